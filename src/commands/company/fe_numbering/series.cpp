// Series of documents: their issuer, environment and counter keys.
#include <fmt/format.h>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/db/query.hpp"

namespace mq::fe_numbering {

// The name is also part of the key of a document's retirement log, so changing it would detach the
// stored logs and restart their renumbering counts.
std::string_view document_table(FiscalDocument kind) {
  return kind == FiscalDocument::Invoice ? "sales" : "sale_returns_local";
}

// Each combination of kind, issuer, environment and codes counts on its own. An invoice of main
// issuer 7 in environment 1, series 001 and 002, uses fe_next_secuencial:sridata:7:1:001:002.
// Counters are stored under this text, so a changed format would no longer find them.
std::string counter_key(FiscalDocument kind, const DocumentSeries& series) {
  const std::string_view prefix = kind == FiscalDocument::Invoice ? "fe_next_secuencial" : "fe_next_secuencial_nc";
  return fmt::format("{}:{}:{}:{}:{}:{}", prefix, series.issuer_type, series.issuer_id, series.ambiente,
                     series.establecimiento, series.pto_emision);
}

Result<std::int64_t> issuer_environment(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  constexpr std::string_view kContext = "No se pudo leer el ambiente del emisor";
  auto stmt = rucadicional_id
                  ? c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local "
                              "WHERE remote_id = ?1 AND issuer_type = 'rucadicional' LIMIT 1")
                  : c.prepare("SELECT COALESCE(invoice_environment, 1) FROM issuers_local "
                              "WHERE issuer_type = 'sridata' ORDER BY rowid LIMIT 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  // Only the statement for an additional issuer has a parameter to bind.
  if (rucadicional_id) stmt->bind(1, *rucadicional_id);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // A missing issuer row or a value that is not an integer counts as environment 1, as NULL does
  // through COALESCE. Failures to prepare or step are still reported.
  if (!*row || stmt->column_type(0) != db::ColType::Integer) return std::int64_t{1};
  return stmt->int64(0);
}

Result<DocumentSeries> resolve_document_issuer(db::Conn& c, std::optional<std::int64_t> rucadicional_id,
                                               std::string establecimiento, std::string pto_emision) {
  DocumentSeries series;
  series.rucadicional_id = rucadicional_id;
  series.establecimiento = std::move(establecimiento);
  series.pto_emision = std::move(pto_emision);
  if (rucadicional_id) {
    series.issuer_type = "rucadicional";
    series.issuer_id = *rucadicional_id;
  } else {
    series.issuer_type = "sridata";
    // The main issuer is the first sridata row by rowid, the same choice issuer_environment makes,
    // so id and environment describe the same issuer. Without such a row the id is 0, and the
    // counter key is built with that 0.
    auto id = TRY(db::query_value<std::int64_t>(
        c, "No se pudo leer el emisor principal",
        "SELECT remote_id FROM issuers_local WHERE issuer_type = 'sridata' ORDER BY rowid ASC LIMIT 1"));
    series.issuer_id = id.value_or(0);
  }
  series.ambiente = TRY(issuer_environment(c, rucadicional_id));
  return series;
}

}  // namespace mq::fe_numbering
