// The scale's settings: row 1 of scale_settings_local, stored as the page
// sends it.
#include "commands/catalog/scale/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::scale {
namespace {

constexpr std::string_view kScaleSettingsContext = "No se pudo leer scale_settings_local";

Result<ScaleSettings> read_scale_settings(db::Conn& c) {
  auto row = TRY(db::query_row(c,
                               "SELECT port, baud_rate, data_bits, stop_bits, parity, protocol, transmission_mode, "
                               "enabled, last_connected_at, updated_at FROM scale_settings_local WHERE id = 1"));
  return db::read_current_record<ScaleSettings>(row);
}

}  // namespace

Result<ScaleSettings> get_scale_settings(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  auto settings = read_scale_settings(guard.conn());
  if (!settings.ok() && settings.error().kind == ErrorKind::NotFound) {
    return Error{"Configuración de la balanza no encontrada", ErrorKind::NotFound};
  }
  if (!settings.ok()) return db::db_error(kScaleSettingsContext, settings.error());
  return settings;
}

Result<void> save_scale_settings(const RequestCtx&, db::Database& db, ScaleSettings settings) {
  // The times are not stored, yet a megabyte sent as one is refused like any text.
  using text::bounded_view;
  TRY(text::check_text_bounds({
      {"El puerto de la balanza", bounded_view(settings.port), text::kPathBound},
      {"La paridad de la balanza", settings.parity, text::kLabelBound},
      {"El protocolo de la balanza", settings.protocol, text::kLabelBound},
      {"El modo de transmisión de la balanza", settings.transmission_mode, text::kLabelBound},
      {"La fecha de la última conexión de la balanza", bounded_view(settings.last_connected_at), text::kLabelBound},
      {"La fecha de actualización de la balanza", settings.updated_at, text::kLabelBound},
  }));
  auto guard = db.lock();
  // Stored as sent: the page owns these values. A missing row stays missing.
  // The time is the program's clock, in the form of SQLite's datetime('now').
  TRY(db::execute(guard.conn(), "No se pudo guardar scale_settings_local",
                  "UPDATE scale_settings_local SET port = ?1, baud_rate = ?2, data_bits = ?3, stop_bits = ?4, "
                  "parity = ?5, protocol = ?6, transmission_mode = ?7, enabled = ?8, updated_at = ?9 WHERE id = 1",
                  settings.port, settings.baud_rate, settings.data_bits, settings.stop_bits, settings.parity,
                  settings.protocol, settings.transmission_mode, settings.enabled,
                  time::sqlite_datetime(time::now())));
  return success();
}

}  // namespace mq::scale
