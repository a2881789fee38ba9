// The marker an emission leaves while a document may have been transmitted.
#include <fmt/format.h>

#include "commands/fe_numbering/fe_numbering.hpp"
#include "core/db/query.hpp"

namespace mq::fe_numbering {

std::string attempt_document_key(FiscalDocument kind, std::string_view local_id) {
  if (kind == FiscalDocument::Invoice) return std::string(local_id);
  return fmt::format("credit_note:{}", local_id);
}

Result<void> clear_invoice_attempt_marker(db::Conn& c, std::int64_t empresa_id, std::string_view document_key) {
  TRY(db::execute(c, "No se pudo confirmar el resultado del intento", "DELETE FROM app_meta WHERE key = ?1",
                  fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, document_key)));
  return success();
}

}  // namespace mq::fe_numbering
