// The counters of every active issuer's series, and of the series the
// warehouse routes use.
#include <algorithm>

#include "commands/company/company/company.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/fiscal/fe_sequences/operations.hpp"
#include "commands/fiscal/fe_sequences/sequence_settings.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fe_sequences {

namespace {

using fe_numbering::DocumentSeries;
using fe_numbering::FiscalDocument;

// One row of the active-issuer query, whose column names and aliases match these members. The flag
// stays an integer as selected and becomes a bool only when the page row is built.
struct ActiveIssuer {
  std::string issuer_type;
  std::int64_t remote_id = 0;
  std::string ruc;
  std::string legal_name;
  std::int64_t is_default = 0;
};

constexpr auto json_record(const ActiveIssuer*) { return json::record_of<ActiveIssuer>("ActiveIssuer"); }

// Defaults first, then by type and id; a row that cannot be read is left out.
Result<std::vector<ActiveIssuer>> read_active_issuers(db::Conn& c) {
  // COALESCE gives a NULL ruc, name or flag a plain value, and the sort uses that value, so a NULL
  // flag sorts with the non-defaults. The order matters beyond display: issuer_of_route takes the
  // first 'sridata' row it meets.
  auto issuers = db::read_fitting_records<ActiveIssuer>(
      c,
      "SELECT issuer_type, remote_id, COALESCE(ruc, '') AS ruc, COALESCE(legal_name, '') AS legal_name, "
      "COALESCE(is_default, 0) AS is_default FROM issuers_local WHERE is_active = 1 "
      "ORDER BY is_default DESC, issuer_type ASC, remote_id ASC",
      {});
  // Only a failure of the query itself ends here as an error.
  if (!issuers.ok()) return db::db_error("Error leyendo los emisores activos", issuers.error());
  return issuers;
}

// A missing issuer, an inactive one and a failed lookup all give the same refusal. Both savers
// call it after their transaction has begun, so the answer still holds when the counters are
// written.
Result<void> ensure_active_issuer(db::Conn& c, std::string_view issuer_type, std::int64_t issuer_id) {
  auto found = db::query_exists(c, "Error buscando el emisor",
                                "SELECT 1 FROM issuers_local WHERE issuer_type = ?1 AND remote_id = ?2 AND is_active = 1",
                                issuer_type, issuer_id);
  if (!found.ok() || !*found) return Error{"Emisor no encontrado."};
  return success();
}

// The issuer's series under the given codes when both are given and not
// blank, else under its stored default codes. The company's own series is
// always the first 'sridata' row's, whatever id was given.
Result<DocumentSeries> resolve_issuer_series(db::Conn& c, std::string_view issuer_type, std::int64_t issuer_id,
                                             const std::optional<std::string>& estab,
                                             const std::optional<std::string>& pto) {
  // Only a 'rucadicional' issuer passes its id on; for any other type the lookups below get
  // nullopt, which stands for the company's own series.
  const std::optional<std::int64_t> ruc =
      issuer_type == "rucadicional" ? std::optional<std::int64_t>(issuer_id) : std::nullopt;
  fiscal_routing::EmissionCodes codes;
  // The two codes count only as a pair: "002" with a blank pto uses the stored default for both,
  // never "002" with a default pto. A given pair that normalisation refuses ends in its error and
  // does not fall back to the defaults.
  if (fiscal_routing::non_blank_text(estab) && fiscal_routing::non_blank_text(pto)) {
    codes.establecimiento = TRY(fiscal_routing::normalize_fiscal_code(*estab));
    codes.pto_emision = TRY(fiscal_routing::normalize_fiscal_code(*pto));
  } else {
    codes = TRY(fiscal_routing::issuer_emission_codes(c, ruc));
  }
  return fe_numbering::resolve_document_issuer(c, ruc, std::move(codes.establecimiento),
                                               std::move(codes.pto_emision));
}

// Writes the invoice counter, then the credit-note one. It opens no transaction itself, so callers
// must hold one: if the second write fails, the first must not stay behind alone.
Result<void> write_series_counters(db::Conn& c, const DocumentSeries& series, std::int64_t invoice,
                                   std::int64_t credit_note, std::string_view now) {
  TRY(detail::write_counter(c, fe_numbering::counter_key(FiscalDocument::Invoice, series), invoice, now));
  return detail::write_counter(c, fe_numbering::counter_key(FiscalDocument::CreditNote, series), credit_note, now);
}

// Where a listed row came from; it decides the is_default and from_warehouse flags.
enum class RowSource { Issuer, WarehouseRoute };

// Type and id come from the arguments, ruc and name from the issuer, and environment and codes
// from the resolved series, so the row shows the series whose counters were read.
Result<IssuerSequenceRow> build_issuer_sequence_row(const RequestCtx& ctx, db::Conn& c, std::string issuer_type,
                                                    std::int64_t issuer_id, const ActiveIssuer& issuer,
                                                    const DocumentSeries& series, RowSource source) {
  IssuerSequenceRow row;
  row.secuencial_factura = TRY(fe_numbering::read_invoice_counter(c, series));
  // The preview can differ from the stored counter above, which is why the row carries both.
  row.secuencial_factura_efectivo = TRY(fe_numbering::preview_next_invoice_sequential(ctx, c, series));
  // Shown as stored, with blanks around it allowed and no lower bound.
  const auto credit_note = TRY(detail::sequence_setting(c, fe_numbering::counter_key(FiscalDocument::CreditNote, series)));
  // An absent or unreadable counter shows as 1, while a readable one is shown even when the savers
  // would refuse it: " 25 " gives 25 and "0" gives 0.
  row.secuencial_nc = credit_note ? text::parse_int64(text::trim_unicode_space(*credit_note)).value_or(1) : 1;
  row.issuer_type = std::move(issuer_type);
  row.issuer_id = issuer_id;
  row.ruc = issuer.ruc;
  row.legal_name = issuer.legal_name;
  // A route row of the default issuer is not marked as default; the mark belongs to the row of its
  // default series.
  row.is_default = source == RowSource::Issuer && issuer.is_default == 1;
  row.env = series.ambiente;
  row.estab = series.establecimiento;
  row.pto = series.pto_emision;
  row.from_warehouse = source == RowSource::WarehouseRoute;
  return row;
}

// The result points into the given vector, which must outlive it and stay unchanged. A route
// without a rucadicional_id belongs to the first 'sridata' issuer. Null means that the route's
// issuer is not among the active ones read.
const ActiveIssuer* issuer_of_route(const std::vector<ActiveIssuer>& issuers, const fiscal_routing::RoutedSeries& route) {
  const auto found = std::find_if(issuers.begin(), issuers.end(), [&](const ActiveIssuer& issuer) {
    if (route.rucadicional_id) return issuer.issuer_type == "rucadicional" && issuer.remote_id == *route.rucadicional_id;
    return issuer.issuer_type == "sridata";
  });
  return found == issuers.end() ? nullptr : &*found;
}

}  // namespace

// Lists in two passes: each active issuer's default series first, then, in warehouse mode, the
// routed series not listed yet. A series that fails to resolve ends the whole listing with its
// error.
Result<std::vector<IssuerSequenceRow>> get_fe_sequences_all(const RequestCtx& ctx, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  std::vector<IssuerSequenceRow> rows;
  // With the switch off the answer is an empty list, not an error.
  if (!TRY(detail::fe_enabled(c))) return rows;
  const std::vector<ActiveIssuer> issuers = TRY(read_active_issuers(c));
  for (const auto& issuer : issuers) {
    const DocumentSeries series = TRY(resolve_issuer_series(c, issuer.issuer_type, issuer.remote_id, {}, {}));
    rows.push_back(TRY(build_issuer_sequence_row(ctx, c, issuer.issuer_type, issuer.remote_id, issuer, series,
                                                 RowSource::Issuer)));
  }
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (TRY(fiscal_routing::invoice_emission_mode(c, empresa_id)) != fiscal_routing::kModeWarehouse) return rows;

  const auto routes = TRY(fiscal_routing::list_routed_series(c, empresa_id));
  for (const auto& route : routes) {
    const ActiveIssuer* issuer = issuer_of_route(issuers, route);
    if (issuer == nullptr) continue;
    // For the company's own route the id is that of the matched issuer row, the same id the first
    // pass listed it under, so the duplicate check below can match.
    const std::string label = route.rucadicional_id ? "rucadicional" : "sridata";
    const std::int64_t id = route.rucadicional_id ? *route.rucadicional_id : issuer->remote_id;
    // The rows searched include the routes added so far, so two routes on series 001-002 of one
    // issuer give one row, and a route on an issuer's default series gives none.
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const IssuerSequenceRow& row) {
      return row.issuer_type == label && row.issuer_id == id && row.estab == route.establecimiento_code &&
             row.pto == route.pto_emision_code;
    });
    if (listed) continue;
    const DocumentSeries series =
        TRY(resolve_issuer_series(c, label, id, route.establecimiento_code, route.pto_emision_code));
    rows.push_back(TRY(build_issuer_sequence_row(ctx, c, label, id, *issuer, series, RowSource::WarehouseRoute)));
  }
  return rows;
}

Result<void> save_fe_sequences_for(const RequestCtx& ctx, db::Database& db, std::string issuer_type,
                                   std::int64_t issuer_id, std::int64_t secuencial_factura,
                                   std::int64_t secuencial_nc) {
  // Refused before the lock is taken; 1 is the lowest number accepted.
  if (secuencial_factura < 1 || secuencial_nc < 1) return Error{"Los secuenciales deben ser mayores a 0."};
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string now = time::now_rfc3339();
  TRY(company::require_setting_system(ctx, c));
  // An immediate transaction takes SQLite's write lock at once, so no other connection can change
  // the issuer or its codes between the check, the resolution and the write.
  auto tx = TRY(guard.begin_immediate());
  TRY(ensure_active_issuer(c, issuer_type, issuer_id));
  const DocumentSeries series = TRY(resolve_issuer_series(c, issuer_type, issuer_id, {}, {}));
  TRY(write_series_counters(c, series, secuencial_factura, secuencial_nc, now));
  // Every earlier return leaves the counters as they were, because nothing is kept until this
  // commit.
  TRY(tx.commit("Error guardando los secuenciales"));
  return success();
}

Result<std::int64_t> save_fe_sequences_bulk(const RequestCtx& ctx, db::Database& db,
                                            std::vector<IssuerSeqUpdate> updates) {
  // Answered before the lock and the permission check, so an empty list needs neither.
  if (updates.empty()) return std::int64_t{0};
  // The whole list is checked before the database is touched, so a zero in the last update is
  // found before the first one is written.
  for (const auto& update : updates) {
    if (update.secuencial_factura < 1 || update.secuencial_nc < 1) {
      return Error{"Los secuenciales del emisor " + update.issuer_type + " deben ser mayores a 0."};
    }
  }
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string now = time::now_rfc3339();
  TRY(company::require_setting_system(ctx, c));
  // All updates or none: a refused update leaves the earlier ones unwritten.
  auto tx = TRY(guard.begin_immediate());
  // Updates run in list order; when two name the same series, the later numbers replace the
  // earlier ones.
  for (const auto& update : updates) {
    if (auto active = ensure_active_issuer(c, update.issuer_type, update.issuer_id); !active.ok()) {
      return Error{"Error leyendo el emisor: " + active.error().message};
    }
    // With both codes the update reaches that series, such as one listed for a warehouse route;
    // otherwise it reaches the issuer's default series.
    const DocumentSeries series =
        TRY(resolve_issuer_series(c, update.issuer_type, update.issuer_id, update.estab, update.pto));
    TRY(write_series_counters(c, series, update.secuencial_factura, update.secuencial_nc, now));
  }
  TRY(tx.commit("Error guardando los secuenciales"));
  // Counts updates, not counters: three updates make six counter writes and answer 3.
  return static_cast<std::int64_t>(updates.size());
}

}  // namespace mq::fe_sequences
