// The stored documents of a return's credit note, as the page shows them.
#include "commands/credit_note/operations.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::credit_note {

Result<json::Json> get_credit_note_docs(const RequestCtx&, db::Database& db, std::string returnLocalId) {
  const Error missing{"Devolución no encontrada."};
  auto g = db.lock();
  auto st = g.conn().prepare(
      "SELECT COALESCE(doc_name, ''), COALESCE(clave_acceso, '') FROM sale_returns_local WHERE local_id = ?1");
  if (!st.ok()) {
    // The page has one sentence for any failed read; the cause stays in the log.
    log::warn("app_lib::commands::credit_note", "get_credit_note_docs: {}", st.error().message);
    return missing;
  }
  st->bind(1, returnLocalId);
  auto row = st->step();
  if (!row.ok()) {
    log::warn("app_lib::commands::credit_note", "get_credit_note_docs: {}", row.error().message);
    return missing;
  }
  if (!*row) return missing;
  auto documents = db::read_stored_documents(g.conn(), "", db::DocumentOwner::SaleReturn, returnLocalId);
  if (!documents.ok()) {
    log::warn("app_lib::commands::credit_note", "get_credit_note_docs: {}", documents.error().message);
    return missing;
  }
  return json::Json{{"ride_pdf", documents->ride_pdf.value_or("")},
                    {"xml_autorizado", documents->xml_autorizado.value_or("")},
                    {"doc_name", st->text(0)},
                    {"clave_acceso", st->text(1)}};
}

}  // namespace mq::credit_note
