// The stored documents of a return's credit note, as the page shows them.
#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::credit_note {

Result<json::Json> get_credit_note_docs(const RequestCtx& ctx, db::Database& db, std::string returnLocalId) {
  constexpr std::string_view kUnread = "Error leyendo la devolución";
  TRY(returns::require_return_in_view(ctx, db, returnLocalId));
  auto g = TRY(db.read());
  auto st = g.conn().prepare(
      "SELECT COALESCE(doc_name, ''), COALESCE(clave_acceso, '') FROM sale_returns_local WHERE local_id = ?1");
  if (!st.ok()) return db::db_error(kUnread, st.error());
  st->bind(1, returnLocalId);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kUnread, row.error());
  if (!*row) return Error{"Devolución no encontrada.", ErrorKind::NotFound};
  auto documents = TRY(db::read_stored_documents(g.conn(), kUnread, db::DocumentOwner::SaleReturn, returnLocalId));
  return json::Json{{"ride_pdf", documents.ride_pdf.value_or("")},
                    {"xml_autorizado", documents.xml_autorizado.value_or("")},
                    {"doc_name", st->text(0)},
                    {"clave_acceso", st->text(1)}};
}

}  // namespace mq::credit_note
