// Reserving a document's sequential number.
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "commands/company/fe_numbering/credit_note_counter.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"

namespace mq::fe_numbering {

namespace {

// Each kind's statements, written out: no table name is put into SQL.
struct NumberingStatements {
  // Takes the document as ?1.
  std::string_view read_number;
  // Takes the number as ?1 and the document as ?2. The IS NULL condition keeps a number already
  // assigned from being overwritten; the update then changes no row.
  std::string_view assign_number;
};

// The statements are static, so the returned reference stays valid after the call.
const NumberingStatements& numbering_statements(FiscalDocument kind) {
  static constexpr NumberingStatements kInvoice{
      "SELECT sri_secuencial FROM sales WHERE local_id = ?1",
      "UPDATE sales SET sri_secuencial = ?1, sri_secuencial_reserved = 1 WHERE local_id = ?2 AND sri_secuencial IS NULL"};
  static constexpr NumberingStatements kCreditNote{
      "SELECT sri_secuencial FROM sale_returns_local WHERE local_id = ?1",
      "UPDATE sale_returns_local SET sri_secuencial = ?1, sri_secuencial_reserved = 1 "
      "WHERE local_id = ?2 AND sri_secuencial IS NULL"};
  return kind == FiscalDocument::Invoice ? kInvoice : kCreditNote;
}

// Only a missing row is "not found"; a read that fails says so.
Result<std::optional<std::int64_t>> stored_number(db::Conn& c, FiscalDocument kind, std::string_view local_id) {
  // There are three outcomes: an error, an empty optional for a document that exists without a
  // number, and the number itself. The caller assigns a number only on the empty one.
  constexpr std::string_view kContext = "Error leyendo el secuencial del documento";
  auto stmt = db::query_row(c, numbering_statements(kind).read_number, local_id);
  if (!stmt.ok() && stmt.error().kind == ErrorKind::NotFound) {
    return db::db_error("Venta no encontrada", stmt.error());
  }
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto number = db::read_opt_int(*stmt, 0);
  if (!number.ok()) return db::db_error(kContext, number.error());
  return std::move(number).value();
}

Result<std::int64_t> counter_of(db::Conn& c, FiscalDocument kind, const std::string& key) {
  // A broken invoice counter reads as 1: the used numbers and the floor still
  // keep the reservation above every number in use. A credit-note counter
  // fails loudly instead.
  if (kind == FiscalDocument::Invoice) return read_sequence_counter(c, key);
  const auto counter = TRY(detail::read_credit_note_counter(c, key));
  if (!counter) {
    return Error{"El contador de notas de crédito no es válido. Revisa la configuración de secuenciales."};
  }
  return *counter;
}

}  // namespace

// Repeating the call for the same document is harmless: the number it holds is returned and the
// counter is left alone. Otherwise the new number goes above the counter, the series floor and the
// used numbers listed for the series, and the counter is moved to the one after it.
Result<std::int64_t> reserve_fiscal_sequential(const RequestCtx& ctx, db::Guard& g, FiscalDocument kind,
                                               const DocumentSeries& series, std::string_view local_id,
                                               std::string_view now) {
  db::Conn& c = g.conn();
  // The savepoint opens before the first read, so looking up the number, choosing one and storing
  // it form one unit. It also lets this run inside the savepoint of renumber_after_conflict.
  auto opened = g.savepoint("fe_numbering");
  if (!opened.ok()) return db::db_error("Error asignando secuencial", opened.error());
  auto sp = std::move(opened).value();
  if (const auto held = TRY(stored_number(c, kind, local_id))) {
    TRY(sp.commit("Error guardando el secuencial reservado"));
    return *held;
  }
  const std::string key = counter_key(kind, series);
  const std::int64_t counter = TRY(counter_of(c, kind, key));
  const std::int64_t floor = TRY(read_series_floor(ctx, c, kind, series));
  // The search starts at the higher of the two, so a counter that lags behind the retirement log
  // cannot bring back a retired number.
  const std::int64_t next = std::max(counter, floor);
  const auto used = TRY(list_used_sequentials(ctx, c, kind, series, next, local_id));

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t candidate = next;
  // The list is ascending, so its last element is the highest number in use and gaps are not
  // filled. With counter 40, floor 38 and used numbers 42 and 45, the candidate is 46 and the
  // counter is stored as 47.
  if (!used.empty()) {
    if (used.back() == kMax) return Error{"Secuencial fuera de rango."};
    candidate = std::max(next, used.back() + 1);
  }
  // The counter stores candidate + 1, which would overflow for this value even when no used number
  // led to it.
  if (candidate == kMax) return Error{"Secuencial fuera de rango."};

  const int assigned = TRY(db::execute(c, "Error asignando secuencial", numbering_statements(kind).assign_number,
                                       candidate, local_id));
  if (assigned != 1) return Error{"No se pudo asignar el secuencial de la factura."};
  // The number text also fixes the series of the return: the search for used numbers reads a
  // return's codes from doc_name first and falls back to its sale's codes only when doc_name is
  // blank. Series 001 and 002 with number 46 gives 001-002-000000046.
  if (kind == FiscalDocument::CreditNote) {
    TRY(db::execute(c, "No se pudo conservar la serie de la nota de crédito",
                    "UPDATE sale_returns_local SET doc_name = ?1 WHERE local_id = ?2",
                    fmt::format("{}-{}-{:09}", series.establecimiento, series.pto_emision, candidate), local_id));
  }
  // The counter holds the next number to try, not the last one given. It is cast because app_meta
  // values are kept as text.
  TRY(db::execute(c, "Error guardando secuencial",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, CAST(?2 AS TEXT), ?3)", key,
                  candidate + 1, now));
  TRY(sp.commit("Error guardando el secuencial reservado"));
  return candidate;
}

}  // namespace mq::fe_numbering
