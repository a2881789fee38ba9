// The numbers other documents of a series hold, and the preview of the next
// invoice number built on them.
#include <fmt/format.h>

#include <limits>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/log/log.hpp"
#include "db/queries/row_read.hpp"

namespace mq::fe_numbering {

namespace {

// The conditions on a row source `d` that has the columns local_id,
// sri_secuencial, empresa_id, rucadicional_id, issuer_unknown,
// establecimiento_code, pto_emision_code, doc_name and clave_acceso. The
// access key's 24th digit is its environment.
constexpr std::string_view kUsedNumberConditions =
    " WHERE d.sri_secuencial IS NOT NULL AND d.sri_secuencial >= ?1 AND d.local_id <> ?2"
    " AND (?3 <= 0 OR d.empresa_id IS NULL OR d.empresa_id = ?3)"
    " AND ((?4 IS NULL AND d.rucadicional_id IS NULL) OR d.rucadicional_id = ?4 OR d.issuer_unknown = 1)"
    " AND ((d.establecimiento_code = ?5 AND d.pto_emision_code = ?6) OR COALESCE(d.doc_name, '') LIKE ?7"
    " OR (COALESCE(d.establecimiento_code, '') = '' AND COALESCE(d.doc_name, '') = ''))"
    " AND (length(COALESCE(d.clave_acceso, '')) <> 49 OR d.clave_acceso GLOB '*[^0-9]*'"
    " OR substr(d.clave_acceso, 24, 1) NOT IN ('1', '2') OR substr(d.clave_acceso, 24, 1) = CAST(?8 AS TEXT))"
    " ORDER BY 1";

// A sale carries its own issuer, so issuer_unknown is a constant 0; it is there so that the shared
// conditions can be applied to both kinds.
constexpr std::string_view kInvoiceNumberSource =
    "SELECT DISTINCT d.sri_secuencial FROM (SELECT *, 0 AS issuer_unknown FROM sales) AS d";

// A return's series comes from its own document number when it has one,
// else from its sale's codes; its issuer is its sale's.
constexpr std::string_view kCreditNoteNumberSource =
    "SELECT DISTINCT d.sri_secuencial FROM (SELECT r.local_id AS local_id, r.sri_secuencial AS sri_secuencial, "
    "r.empresa_id AS empresa_id, r.clave_acceso AS clave_acceso, s.rucadicional_id AS rucadicional_id, "
    "CASE WHEN s.local_id IS NULL THEN 1 ELSE 0 END AS issuer_unknown, "
    "CASE WHEN r.doc_name GLOB '[0-9][0-9][0-9]-[0-9][0-9][0-9]-*' THEN substr(r.doc_name, 1, 3) "
    "WHEN COALESCE(r.doc_name, '') = '' AND length(s.establecimiento_code) = 3 AND length(s.pto_emision_code) = 3 "
    "THEN s.establecimiento_code ELSE '' END AS establecimiento_code, "
    "CASE WHEN r.doc_name GLOB '[0-9][0-9][0-9]-[0-9][0-9][0-9]-*' THEN substr(r.doc_name, 5, 3) "
    "WHEN COALESCE(r.doc_name, '') = '' AND length(s.establecimiento_code) = 3 AND length(s.pto_emision_code) = 3 "
    "THEN s.pto_emision_code ELSE '' END AS pto_emision_code, "
    "CASE WHEN r.doc_name GLOB '[0-9][0-9][0-9]-[0-9][0-9][0-9]-*' THEN r.doc_name ELSE '' END AS doc_name "
    "FROM sale_returns_local r LEFT JOIN sales s ON s.local_id = r.sale_local_id) AS d";

// Each text is joined once and kept for the life of the program, so the reference can be handed
// out. The shared conditions end in ORDER BY 1, which makes the numbers ascending; callers rely on
// that when they take the last one as the highest.
const std::string& used_numbers_sql(FiscalDocument kind) {
  static const std::string invoice = std::string(kInvoiceNumberSource).append(kUsedNumberConditions);
  static const std::string credit_note = std::string(kCreditNoteNumberSource).append(kUsedNumberConditions);
  return kind == FiscalDocument::Invoice ? invoice : credit_note;
}

}  // namespace

// Lists the distinct numbers from `from` upwards that documents other than local_id hold. Rows
// with incomplete data count as used: no company, a return whose sale is missing, neither codes
// nor document number, or an access key that is not 49 digits. Counting one too many only skips a
// number, while leaving one out could give the same number twice.
Result<std::vector<std::int64_t>> list_used_sequentials(const RequestCtx& ctx, db::Conn& c, FiscalDocument kind,
                                                        const DocumentSeries& series, std::int64_t from,
                                                        std::string_view local_id) {
  // With a company id of zero or less the company condition is switched off and rows of every
  // company count.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  constexpr std::string_view kContext = "Error leyendo los secuenciales usados";
  auto prepared = c.prepare(used_numbers_sql(kind));
  if (!prepared.ok()) return db::db_error(kContext, prepared.error());
  db::Stmt& stmt = *prepared;
  // The order follows ?1 to ?8 in kUsedNumberConditions. An empty rucadicional_id binds NULL,
  // which selects the documents of the main issuer. The pattern for ?7 is 001-002-% for series 001
  // and 002, so a document whose code columns do not match is still found by its number text.
  stmt.bind(1, from)
      .bind(2, local_id)
      .bind(3, empresa_id)
      .bind(4, series.rucadicional_id)
      .bind(5, series.establecimiento)
      .bind(6, series.pto_emision)
      .bind(7, fmt::format("{}-{}-%", series.establecimiento, series.pto_emision))
      .bind(8, series.ambiente);
  std::vector<std::int64_t> used;
  for (;;) {
    auto more = stmt.step();
    // One failed step or unreadable number fails the whole list. A partial list could end below
    // the highest used number, and the caller would then pick one already taken.
    if (!more.ok()) return db::db_error(kContext, more.error());
    if (!*more) break;
    auto number = db::read_int(stmt, 0);
    if (!number.ok()) return db::db_error(kContext, number.error());
    used.push_back(*number);
  }
  return used;
}

// Follows the same calculation as reserve_fiscal_sequential but writes nothing, so the number is
// not held: two previews in a row can show the same one, and another document may take it before
// the reservation.
Result<std::int64_t> preview_next_invoice_sequential(const RequestCtx& ctx, db::Conn& c,
                                                     const DocumentSeries& series) {
  const std::int64_t counter = TRY(read_invoice_counter(c, series));
  auto floor = read_series_floor(ctx, c, FiscalDocument::Invoice, series);
  // In this case the counter is returned as it stands, without listing the used numbers. The
  // reservation is stricter: it passes on any error from read_series_floor.
  if (!floor.ok()) {
    // An unusable log only hides the floor from this preview; a database
    // failure is reported.
    if (floor.error().kind != ErrorKind::Other) return std::move(floor).error();
    log::warn("app_lib::commands::fe_numbering", "No se pudo leer la bitácora fiscal: {}", floor.error().message);
    return counter;
  }
  std::int64_t next = std::max(counter, *floor);
  const auto used = TRY(list_used_sequentials(ctx, c, FiscalDocument::Invoice, series, next, ""));
  if (!used.empty()) {
    const std::int64_t last = used.back();
    // The largest 64-bit value is shown as it is, because adding one would overflow; the
    // reservation returns an error there. Normally, counter 12, floor 15 and used numbers 15 and
    // 18 preview 19.
    next = last == std::numeric_limits<std::int64_t>::max() ? last : std::max(next, last + 1);
  }
  return next;
}

}  // namespace mq::fe_numbering
