// A return's credit note as it stands before a fiscal change: whether a send
// may have reached the SRI and whether an answer ever touched it.
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::invoice {

// Condenses a return's fiscal columns, its attempt marker and the sync mode into the credit note's
// identity, without writing anything. The reading function fetches the marker, the row and the
// stored XML in turn, then hands them to the one that judges them. Doubt about an earlier send and
// the trace of an answer are judged separately, so a note may show either one without the other.
Result<CreditNoteFiscalIdentity> credit_note_fiscal_identity_of(const DocumentFiscalColumns& row,
                                                                bool attempt_marker, db::Conn& c) {
  const fe_numbering::SriEvidence evidence{.transmit_uncertain = row.sri_transmit_uncertain,
                                           .secuencial = row.sri_secuencial,
                                           .secuencial_reserved = row.sri_secuencial_reserved,
                                           .clave_acceso = row.clave_acceso,
                                           .sri_state = row.sri_state};
  CreditNoteFiscalIdentity identity;
  identity.needs_check = fe_numbering::sri_state_needs_check(evidence, attempt_marker);
  // Unlike a sale, a return may have a NULL state: it then counts as untraced and the answer texts
  // alone decide.
  identity.has_fiscal_trace = shows_fiscal_trace(
      {row.clave_acceso, row.infofactura, row.numero_autorizacion, row.fecha_autorizacion, row.xml_autorizado},
      row.sri_state.value_or(""));
  // Any value other than exactly "cloud" means the other mode; a failed read is passed on as an
  // error.
  identity.cloud_mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  return identity;
}

Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity(const RequestCtx& ctx, db::Conn& c,
                                                                  std::string_view local_id) {
  constexpr std::string_view kUnread = "No se pudo conservar el estado previo de la devolución";
  // The key is built for CreditNote, so an invoice's marker is not taken for this document's.
  const bool marker = TRY(fe_numbering::invoice_attempt_marker_exists(
      ctx, c, fe_numbering::attempt_document_key(fe_numbering::FiscalDocument::CreditNote, local_id)));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // xml_autorizado is no column of this row; it is added from the stored documents before the
  // identity is built, because it counts towards the trace.
  auto row = db::read_record<DocumentFiscalColumns, db::ColumnKinds::Converted>(
      c,
      "SELECT sri_transmit_uncertain, sri_secuencial, sri_secuencial_reserved, clave_acceso, sri_state, "
      "infofactura, numero_autorizacion, fecha_autorizacion "
      "FROM sale_returns_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {std::string(local_id), empresa_id});
  if (!row.ok()) return db::db_error(kUnread, row.error());
  // A return that is deleted or belongs to another company is reported like one that does not
  // exist.
  if (!*row) return db::db_error(kUnread, Error{"devolución no encontrada.", ErrorKind::NotFound});
  (*row)->xml_autorizado = TRY(db::read_stored_document(c, kUnread, db::DocumentOwner::SaleReturn,
                                                         db::StoredDocument::AuthorisedXml, local_id));
  auto identity = credit_note_fiscal_identity_of(**row, marker, c);
  // What can fail in there is the read of the sync mode; its error gets the same context as the
  // failures above.
  if (!identity.ok()) return db::db_error(kUnread, identity.error());
  return identity;
}

}  // namespace mq::invoice
