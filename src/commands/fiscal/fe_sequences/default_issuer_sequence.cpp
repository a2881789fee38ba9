// The default issuer's invoice counter, under its codes exactly as stored.
#include <fmt/format.h>

#include "commands/company/company/company.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fe_sequences/operations.hpp"
#include "commands/fiscal/fe_sequences/sequence_settings.hpp"
#include "core/db/database.hpp"
#include "core/text/integer.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fe_sequences {

namespace {

// Type and id together identify the issuer in the setting keys and in the counter key; the
// environment takes part in the counter key only.
struct DefaultIssuer {
  std::string issuer_type;
  std::int64_t remote_id = 0;
  std::int64_t environment = 1;
};

constexpr auto json_record(const DefaultIssuer*) { return json::record_of<DefaultIssuer>("DefaultIssuer"); }

// If several active issuers are marked default, the lowest rowid wins. A failed query and an
// unreadable row give the same message as a missing issuer, so the cause is not reported. A NULL
// environment reads as 1.
Result<DefaultIssuer> read_default_issuer_row(db::Conn& c) {
  auto row = db::query_row(c,
                           "SELECT issuer_type, remote_id, COALESCE(invoice_environment, 1) AS environment "
                           "FROM issuers_local WHERE is_default = 1 AND is_active = 1 ORDER BY rowid ASC LIMIT 1");
  const Error missing{"No hay emisor principal configurado."};
  if (!row.ok()) return missing;
  auto issuer = db::read_current_record<DefaultIssuer>(*row);
  if (!issuer.ok()) return missing;
  return std::move(issuer).value();
}

// The issuer's own setting, else the company-wide one, else "001"; a stored
// text is used as it is, even empty.
Result<std::string> raw_code(db::Conn& c, std::string_view setting, const DefaultIssuer& issuer) {
  // The issuer's key is the setting name followed by type and id: for type "a" and id 7,
  // "fe_pto_emision:a:7". The company-wide key is the bare setting name.
  if (auto own = TRY(detail::sequence_setting(c, fmt::format("{}:{}:{}", setting, issuer.issuer_type,
                                                             issuer.remote_id)))) {
    return std::move(*own);
  }
  if (auto company_wide = TRY(detail::sequence_setting(c, setting))) return std::move(*company_wide);
  return std::string("001");
}

struct DefaultSeries {
  std::string estab;
  std::string pto;
  std::string counter_key;
};

// Reading and saving both get the counter key from here, so a saved value is found again as long
// as the issuer, its codes and its environment stay the same. Changing any of them points to
// another counter.
Result<DefaultSeries> default_series(db::Conn& c, const DefaultIssuer& issuer) {
  DefaultSeries series;
  series.estab = TRY(raw_code(c, "fe_establecimiento", issuer));
  series.pto = TRY(raw_code(c, "fe_pto_emision", issuer));
  fe_numbering::DocumentSeries numbering;
  numbering.establecimiento = series.estab;
  numbering.pto_emision = series.pto;
  numbering.issuer_type = issuer.issuer_type;
  numbering.issuer_id = issuer.remote_id;
  numbering.ambiente = issuer.environment;
  series.counter_key = fe_numbering::counter_key(fe_numbering::FiscalDocument::Invoice, numbering);
  return series;
}

}  // namespace

Result<FeSequenceSettings> get_fe_sequences(db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  // Checked before the issuer is read, so a company with the feature off gets the default settings
  // and not the error about a missing issuer.
  if (!TRY(detail::fe_enabled(c))) return FeSequenceSettings{};
  const DefaultIssuer issuer = TRY(read_default_issuer_row(c));
  const DefaultSeries series = TRY(default_series(c, issuer));
  FeSequenceSettings settings;
  settings.fe_enabled = true;
  // The whole text must be the number: no blanks. A value of 0 or below is
  // shown as stored.
  const auto stored = TRY(detail::sequence_setting(c, series.counter_key));
  // "12" gives 12 and "0" gives 0; a missing counter or a text such as "12 " gives 1.
  settings.secuencial_factura = stored ? text::parse_int64(*stored).value_or(1) : 1;
  settings.estab = series.estab;
  settings.pto = series.pto;
  return settings;
}

// The range is checked before the lock is taken, so a value below 1 is refused without touching
// the database.
Result<void> save_fe_sequences(const RequestCtx& ctx, db::Database& db, std::int64_t secuencial_factura) {
  if (secuencial_factura < 1) return Error{"El secuencial debe ser mayor a 0."};
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string now = time::now_rfc3339();
  // Has to pass before the counter is written; a refusal returns here and leaves the stored value
  // as it was.
  TRY(company::require_setting_system(ctx, c));
  const DefaultIssuer issuer = TRY(read_default_issuer_row(c));
  const DefaultSeries series = TRY(default_series(c, issuer));
  return detail::write_counter(c, series.counter_key, secuencial_factura, now);
}

}  // namespace mq::fe_sequences
