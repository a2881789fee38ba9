// The numbers of electronic invoices and credit notes. A series is the
// issuer, its environment, the establishment and the emission point; each
// series and document kind has a counter in app_meta holding the next number
// to use (a missing counter means 1). A document is numbered once, above the
// counter, above the floor that renumbered documents left in the retirement
// log, and above every number another document of the series holds. The
// emissions and the recovery call these from inside their per-document
// fiscal lock, holding the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/command/request_ctx.hpp"

namespace mq::db {
class Conn;
class Guard;
}  // namespace mq::db

namespace mq::fe_numbering {

// Invoices live in `sales`, credit notes in `sale_returns_local`.
enum class FiscalDocument { Invoice, CreditNote };

// The numbering series of one document.
struct DocumentSeries {
  std::optional<std::int64_t> rucadicional_id;  // absent: the company's own issuer
  std::string establecimiento;
  std::string pto_emision;
  std::string issuer_type;     // "rucadicional" or "sridata"
  std::int64_t issuer_id = 0;  // the RUC id, or the company issuer's remote id (0 without one)
  std::int64_t ambiente = 1;   // 1 test, 2 production
};

// The document's table name as written into settings keys ("sales",
// "sale_returns_local"); never used as SQL.
std::string_view document_table(FiscalDocument kind);

// "fe_next_secuencial:" (invoice) or "fe_next_secuencial_nc:" (credit note)
// and the five parts of the series joined by ":". Written to storage and into
// the retirement log: never change the form.
std::string counter_key(FiscalDocument kind, const DocumentSeries& series);

// The issuer's environment: COALESCE(invoice_environment, 1) of the
// additional RUC's row, or of the first 'sridata' row by rowid; 1 when there
// is no such row or its value is not an integer.
Result<std::int64_t> issuer_environment(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The series of a document issued by the RUC (or the company's issuer, the
// first 'sridata' row by rowid, 0 without one) under the two codes, which are
// copied as given.
Result<DocumentSeries> resolve_document_issuer(db::Conn& c, std::optional<std::int64_t> rucadicional_id,
                                               std::string establecimiento, std::string pto_emision);

// The lenient counter: a missing key, a NULL, text that is not a whole
// number (after trimming) or a value below 1 reads as 1.
Result<std::int64_t> read_sequence_counter(db::Conn& c, std::string_view key);
Result<std::int64_t> read_invoice_counter(db::Conn& c, const DocumentSeries& series);

// The lowest number the retirement log of the caller's company allows for
// the series and kind: at least 1. An entry of the series without a usable
// number, or a log that is not a JSON array, fails.
Result<std::int64_t> read_series_floor(const RequestCtx& ctx, db::Conn& c, FiscalDocument kind,
                                       const DocumentSeries& series);

// The distinct numbers at or above `from` that documents of the series other
// than `local_id` hold, ascending. A document counts in the series when its
// codes or its document number say so, or when it carries neither; a credit
// note whose sale is missing counts for every issuer; an access key of the
// other environment rules a document out.
Result<std::vector<std::int64_t>> list_used_sequentials(const RequestCtx& ctx, db::Conn& c, FiscalDocument kind,
                                                        const DocumentSeries& series, std::int64_t from,
                                                        std::string_view local_id);

// The number the next invoice of the series would take. An unusable
// retirement log is logged and leaves the counter as the answer.
Result<std::int64_t> preview_next_invoice_sequential(const RequestCtx& ctx, db::Conn& c,
                                                     const DocumentSeries& series);

// Numbers the document (by its local_id) unless it already has a number,
// which is answered unchanged. Writes the number, for a credit note its
// document number (doc_name), and the raised counter, all in the savepoint
// "fe_numbering": inside a caller's transaction it becomes durable with the
// caller's commit; outside one it commits by itself.
Result<std::int64_t> reserve_fiscal_sequential(const RequestCtx& ctx, db::Guard& g, FiscalDocument kind,
                                               const DocumentSeries& series, std::string_view local_id,
                                               std::string_view now);

// Why a number is retired; the reason is stored in the retirement log.
enum class RetiredNumber {
  Conflict,      // "SEQUENTIAL_CONFLICT": the new number is reserved later
  UsedElsewhere  // "number_used_by_other_comprobante": reserved at once
};

// Retires the document's number after a conflict: clears it from the
// document, raises the series counter to at least highest_claimed + 1, logs
// the retirement, deletes the document's emission-attempt marker and, for a
// number used elsewhere, reserves the new number, all or nothing. A document
// with authorisation evidence, or marked uncertain when the number is not
// known to be used elsewhere, is refused. Answers false, changing nothing,
// once a document has been renumbered three times.
Result<bool> renumber_after_conflict(const RequestCtx& ctx, db::Guard& g, FiscalDocument kind,
                                     const DocumentSeries& series, std::string_view local_id,
                                     std::int64_t retired_number, std::int64_t highest_claimed,
                                     std::string_view now, RetiredNumber why);

// The key of a document in the emission-attempt markers: the local_id of a
// sale, or "credit_note:" and the local_id of a return.
std::string attempt_document_key(FiscalDocument kind, std::string_view local_id);

// Deletes the marker "fiscal_invoice_attempt:{empresa_id}:{document_key}";
// deleting a missing marker succeeds.
Result<void> clear_invoice_attempt_marker(db::Conn& c, std::int64_t empresa_id, std::string_view document_key);

// Whether the caller's company holds the marker of the document. Error: "No se
// pudo leer el intento de factura: …".
Result<bool> invoice_attempt_marker_exists(const RequestCtx& ctx, db::Conn& c, std::string_view document_key);

// The fiscal columns of a sale or a return that tell whether it may have
// reached the SRI.
struct SriEvidence {
  std::optional<std::int64_t> transmit_uncertain;
  std::optional<std::int64_t> secuencial;
  std::optional<std::int64_t> secuencial_reserved;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> sri_state;
};

// Whether the document may already be at the SRI, so that its buyer and
// totals must not change before its state is checked: always with an
// attempt marker; else by the uncertainty flag when set; else not when its
// number is only reserved, it has none, or it holds an access key; else not
// in a settled state ("AUTORIZADO", "NO AUTORIZADO", "CREADA").
bool sri_state_needs_check(const SriEvidence& doc, bool attempt_marker_exists);

}  // namespace mq::fe_numbering
