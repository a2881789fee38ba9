// The print event log: every comanda event the page records, logged first
// and then stored; the table keeps its newest 200 rows.
#include <algorithm>

#include <fmt/format.h>

#include "commands/printing/print_log/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::print_log {
namespace {

constexpr std::string_view kPrintLogTarget = "app_lib::commands::print_log";
constexpr std::int64_t kKeptPrintEvents = 200;

std::string optional_debug(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(";
  text::append_debug_quoted(out, *value);
  return out + ")";
}

std::string optional_debug(const std::optional<std::int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

// The page's texts are escaped to one line and masked, so an event can
// neither forge log lines nor leave a token in the log.
std::string print_event_line(const PrintEventInput& e) {
  std::string line = fmt::format("[rt-comanda] {} origen={} area={} impresora={} items={} event_id={}",
                                 text::escape_control_chars(e.status),
                                 e.origen ? text::escape_control_chars(*e.origen) : std::string("?"),
                                 optional_debug(e.area_id), optional_debug(e.os_printer_name), e.items_count,
                                 optional_debug(e.event_id));
  if (e.error) line += " error=" + text::escape_control_chars(*e.error);
  return redact::redact_credentials(line);
}

log::Level print_event_level(std::string_view status) {
  if (status == "failed") return log::Level::Error;
  if (status == "ignored") return log::Level::Warn;
  return log::Level::Info;
}

// The insert, then the trim to the newest rows, both under the lock, so a
// list sees the rows before the insert or after the trim. Errors carry the
// engine's text alone: the caller's log line gives the context.
Result<void> store_print_event(db::Guard& guard, const PrintEventInput& e) {
  auto& c = guard.conn();
  TRY(db::execute(c, {},
                  "INSERT INTO print_events_local (event_id, received_at, origen, area_id, warehouse_id, "
                  "os_printer_name, titulo, items_count, status, error, detalle) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                  "?7, ?8, ?9, ?10, ?11)",
                  e.event_id, time::now_rfc3339(), e.origen, e.area_id, e.warehouse_id, e.os_printer_name,
                  e.titulo, e.items_count, e.status, e.error, e.detalle));
  // Best effort, outside any transaction: a failed trim only keeps a row
  // more, which the next event's trim takes.
  const auto trimmed = db::execute(
      c, "Error recortando la bitácora de impresión",
      "DELETE FROM print_events_local WHERE id <= (SELECT MAX(id) FROM print_events_local) - ?1", kKeptPrintEvents);
  if (!trimmed.ok()) log::warn(kPrintLogTarget, "[rt-comanda] {}", trimmed.error().message);
  return success();
}

}  // namespace

Result<void> record_print_event(const RequestCtx&, db::Database& db, PrintEventInput event) {
  // Refused before the log line too: the log keeps no megabyte either.
  using text::bounded_view;
  TRY(text::check_text_bounds({
      {"El identificador del evento de impresión", bounded_view(event.event_id), text::kIdBound},
      {"El origen del evento de impresión", bounded_view(event.origen), text::kLabelBound},
      {"El nombre de la impresora", bounded_view(event.os_printer_name), text::kNameBound},
      {"El título del evento de impresión", bounded_view(event.titulo), text::kNameBound},
      {"El estado del evento de impresión", event.status, text::kLabelBound},
      {"El error del evento de impresión", bounded_view(event.error), text::kNoteBound},
      {"El detalle del evento de impresión", bounded_view(event.detalle), text::kNoteBound},
  }));
  log::write(print_event_level(event.status), kPrintLogTarget, print_event_line(event));
  auto guard = db.lock();
  if (auto stored = store_print_event(guard, event); !stored.ok()) {
    log::error(kPrintLogTarget, "[rt-comanda] no se pudo guardar el evento en la bitácora: {}",
               logged_failure(stored.error()));
  }
  return success();
}

Result<std::vector<PrintEvent>> list_print_events(const RequestCtx&, db::Database& db,
                                                  std::optional<std::int64_t> limit) {
  const std::int64_t count = limit ? std::clamp<std::int64_t>(*limit, 1, kKeptPrintEvents) : 50;
  auto guard = TRY(db.read());
  auto st = guard.conn().prepare(
      "SELECT id, event_id, received_at, origen, area_id, warehouse_id, os_printer_name, titulo, items_count, "
      "status, error, detalle FROM print_events_local ORDER BY id DESC LIMIT ?1");
  if (!st.ok()) return db::db_error("Error", st.error());
  st->bind(1, count);
  auto rows = db::read_remaining_fitting_records<PrintEvent>(*st);
  if (!rows.ok()) return db::db_error("Error", rows.error());
  return rows;
}

}  // namespace mq::print_log
