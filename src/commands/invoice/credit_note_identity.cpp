// A return's credit note as it stands before a fiscal change: whether a send
// may have reached the SRI and whether an answer ever touched it.
#include "commands/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/invoice/emission.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::invoice {

// Reads its columns by position, so the caller's SELECT must keep the order: doubt flag, the two
// numbers, access key, state, then the four answer texts. Errors leave here unworded; the caller
// adds the wording.
Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity_row(db::Stmt& st, bool attempt_marker,
                                                                      db::Conn& c) {
  auto row = st.step();
  if (!row.ok()) return std::move(row).error();
  if (!*row) return Error{"devolución no encontrada.", ErrorKind::NotFound};
  const auto clave = st.opt_text(3);
  const auto state = st.opt_text(4);
  const fe_numbering::SriEvidence evidence{.transmit_uncertain = st.opt_int64(0),
                                           .secuencial = st.opt_int64(1),
                                           .secuencial_reserved = st.opt_int64(2),
                                           .clave_acceso = clave,
                                           .sri_state = state};
  CreditNoteFiscalIdentity identity;
  identity.needs_check = fe_numbering::sri_state_needs_check(evidence, attempt_marker);
  // A NULL state counts as "" here, while the evidence above keeps it as none. A row with no state
  // and only `infofactura` filled still has a trace.
  identity.has_fiscal_trace = shows_fiscal_trace(
      {clave, st.opt_text(5), st.opt_text(6), st.opt_text(7), st.opt_text(8)}, state.value_or(""));
  // Only the exact text "cloud" turns this on. A failed read fails the whole identity instead of
  // passing for local numbering.
  identity.cloud_mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  return identity;
}

Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity(const RequestCtx& ctx, db::Conn& c,
                                                                  std::string_view local_id) {
  constexpr std::string_view kUnread = "No se pudo conservar el estado previo de la devolución";
  // The marker is looked up under a key made from the document kind and the local id. Errors of
  // this read and the next are passed on without the kUnread wording.
  const bool marker = TRY(fe_numbering::invoice_attempt_marker_exists(
      ctx, c, fe_numbering::attempt_document_key(fe_numbering::FiscalDocument::CreditNote, local_id)));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A return of another company or a deleted one gives no row, so it ends as not found.
  auto st = c.prepare(
      "SELECT sri_transmit_uncertain, sri_secuencial, sri_secuencial_reserved, clave_acceso, sri_state, "
      "infofactura, numero_autorizacion, fecha_autorizacion, xml_autorizado "
      "FROM sale_returns_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
  if (!st.ok()) return db::db_error(kUnread, st.error());
  st->bind(1, local_id).bind(2, empresa_id);
  auto identity = read_credit_note_fiscal_identity_row(*st, marker, c);
  // A missing return is worded with the same prefix as a database failure.
  if (!identity.ok()) return db::db_error(kUnread, identity.error());
  return identity;
}

}  // namespace mq::invoice
