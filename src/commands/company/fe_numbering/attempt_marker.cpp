// The marker an emission leaves while a document may have been transmitted.
#include <fmt/format.h>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fe_numbering {

// The prefix keeps the two kinds apart among the markers: the local_id "ab" gives "ab" for an
// invoice and "credit_note:ab" for a credit note.
std::string attempt_document_key(FiscalDocument kind, std::string_view local_id) {
  if (kind == FiscalDocument::Invoice) return std::string(local_id);
  return fmt::format("credit_note:{}", local_id);
}

// The key must match the one built in invoice_attempt_marker_exists, or a cleared marker would
// still be found.
Result<void> clear_invoice_attempt_marker(db::Conn& c, std::int64_t empresa_id, std::string_view document_key) {
  TRY(db::execute(c, "No se pudo confirmar el resultado del intento", "DELETE FROM app_meta WHERE key = ?1",
                  fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, document_key)));
  return success();
}

Result<bool> invoice_attempt_marker_exists(const RequestCtx& ctx, db::Conn& c, std::string_view document_key) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  return db::query_exists(c, "No se pudo leer el intento de factura", "SELECT 1 FROM app_meta WHERE key = ?1",
                          fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, document_key));
}

bool sri_state_needs_check(const SriEvidence& doc, bool attempt_marker_exists) {
  if (attempt_marker_exists) return true;
  // A flag that is present decides alone: 0 answers false even if the state below is unsettled.
  if (doc.transmit_uncertain) return *doc.transmit_uncertain != 0;
  if (doc.secuencial_reserved == 1 || !doc.secuencial) return false;
  if (doc.clave_acceso && !text::trim_unicode_space(*doc.clave_acceso).empty()) return false;
  // A missing state becomes empty text, which is not settled: a document with number 12, no access
  // key and no state needs the check, while " autorizado " does not.
  const std::string state = text::ascii_upper(text::trim_unicode_space(doc.sri_state.value_or("")));
  return state != "AUTORIZADO" && state != "NO AUTORIZADO" && state != "CREADA";
}

}  // namespace mq::fe_numbering
