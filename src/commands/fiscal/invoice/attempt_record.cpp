// The durable evidence of an invoice attempt, written before the request
// leaves: a send whose answer never arrives may still have reached the SRI.
#include <fmt/format.h>

#include <utility>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::invoice {

namespace {

// Records an invoice attempt and reads back what a sale looked like before a fiscal change. The
// write side puts a marker in app_meta and updates the sale in one savepoint; the read side
// gathers the marker, the sale's row and its stored XML into a SaleFiscalIdentity. Both build the
// document key through attempt_document_key, so they speak of the same document. The identity must
// be read before the attempt is marked, because marking overwrites the state and date it
// preserves.
constexpr std::string_view kPriorStateUnread = "No se pudo conservar el estado previo de la venta";

// A state only an answer of the SRI or the cloud writes.
bool is_traced_state(std::string_view state) {
  // Trimmed and upper-cased first, so " autorizado " matches. The whole text must match:
  // PENDIENTE, which the attempt itself writes, is not in the list and is no trace.
  const std::string folded = text::ascii_upper(text::trim_unicode_space(state));
  for (std::string_view traced : {"RECIBIDA", "EN PROCESO", "PROCESANDOSE", "DEVUELTA", "NO AUTORIZADO",
                                  "AUTORIZADO", "ANULADA", "ANULADA NC"}) {
    if (folded == traced) return true;
  }
  return false;
}

}  // namespace

// One non-blank text is enough, and the state is consulted only when all of them are blank. A
// PENDIENTE sale with an access key has a trace; the same sale without any answer text has none.
bool shows_fiscal_trace(std::initializer_list<std::optional<std::string>> answer_texts, std::string_view sri_state) {
  for (const auto& answer_text : answer_texts) {
    if (!text::is_blank_text(answer_text)) return true;
  }
  return is_traced_state(sri_state);
}

// One row per company and document: a repeated attempt replaces the time of the earlier one
// instead of failing on the key. For company 7 the key is "fiscal_invoice_attempt:7:" followed by
// the document key.
Result<void> save_invoice_attempt_marker(const RequestCtx& ctx, db::Conn& c, std::string_view document_key,
                                         std::string_view attempt_at) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  TRY(db::execute(c, "No se pudo conservar el intento de factura",
                  "INSERT INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                  fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, document_key),
                  attempt_at));
  return success();
}

Result<void> mark_invoice_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view local_id,
                                  ReservationOnAttempt reservation, std::string_view emission_date,
                                  std::string_view attempt_at) {
  // Every early return below happens before the commit, so a failure leaves neither a marker
  // without its sale update nor the reverse.
  auto opened = g.savepoint("invoice_attempt");
  if (!opened.ok()) return db::db_error("No se pudo registrar el intento de envío", opened.error());
  auto tx = std::move(opened).value();
  db::Conn& c = g.conn();
  TRY(save_invoice_attempt_marker(ctx, c, fe_numbering::attempt_document_key(fe_numbering::FiscalDocument::Invoice,
                                                                             local_id),
                                  attempt_at));
  // Only the exact state CREADA moves to PENDIENTE; DEVUELTA, for instance, stays, so an earlier
  // answer is not hidden by the new attempt. The date is replaced by the one that goes out.
  TRY(db::execute(c, "No se pudo registrar el intento de envío",
                  "UPDATE sales SET receipt_type = '01', "
                  "sri_state = CASE WHEN sri_state = 'CREADA' THEN 'PENDIENTE' ELSE sri_state END, "
                  "date = ?2, sri_last_attempt_at = ?3, updated_at = ?3 WHERE local_id = ?1",
                  local_id, emission_date, attempt_at));
  // With Keep the number stays reserved. With Release the condition on 1 leaves a row alone whose
  // flag is NULL or already 0.
  if (reservation == ReservationOnAttempt::Release) {
    TRY(db::execute(c, "No se pudo registrar el envío de la factura",
                    "UPDATE sales SET sri_secuencial_reserved = 0 WHERE local_id = ?1 AND sri_secuencial_reserved = 1",
                    local_id));
  }
  TRY(tx.commit("No se pudo conservar el intento de envío"));
  return success();
}

Result<SaleFiscalIdentity> sale_fiscal_identity_of(const SaleFiscalColumns& row, bool attempt_marker, db::Conn& c) {
  // Both are copied into plain strings that a later restore may write back, so NULL is refused
  // rather than turned into a made-up value.
  if (!row.sri_state || !row.date) return Error{"la venta no tiene estado o fecha."};
  SaleFiscalIdentity identity;
  identity.receipt_type = row.receipt_type;
  identity.sri_state = *row.sri_state;
  identity.date = *row.date;
  identity.has_fiscal_trace = shows_fiscal_trace(
      {row.clave_acceso, row.infofactura, row.numero_autorizacion, row.fecha_autorizacion, row.xml_autorizado},
      identity.sri_state);
  const fe_numbering::SriEvidence evidence{.transmit_uncertain = row.sri_transmit_uncertain,
                                           .secuencial = row.sri_secuencial,
                                           .secuencial_reserved = row.sri_secuencial_reserved,
                                           .clave_acceso = row.clave_acceso,
                                           .sri_state = identity.sri_state};
  // The marker comes in separately because it lives outside the sale's row; the doubt is judged
  // from both.
  identity.may_be_at_sri = fe_numbering::sri_state_needs_check(evidence, attempt_marker);
  // Only the exact value "cloud" counts. A failed read is an error, since the mode later decides
  // whether the attempt keeps the number reserved.
  identity.cloud_sync_mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  return identity;
}

Result<SaleFiscalIdentity> read_sale_fiscal_identity(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const bool marker = TRY(fe_numbering::invoice_attempt_marker_exists(
      ctx, c, fe_numbering::attempt_document_key(fe_numbering::FiscalDocument::Invoice, local_id)));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The selected columns fill SaleFiscalColumns, whose record leaves out xml_autorizado; that one
  // is read separately below and must be set before the identity is built, or an XML alone would
  // not count as a trace.
  auto row = db::read_record<SaleFiscalColumns, db::ColumnKinds::Converted>(
      c,
      "SELECT receipt_type, sri_state, date, clave_acceso, infofactura, numero_autorizacion, fecha_autorizacion, "
      "sri_transmit_uncertain, sri_secuencial, sri_secuencial_reserved "
      "FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {std::string(local_id), empresa_id});
  if (!row.ok()) return db::db_error(kPriorStateUnread, row.error());
  // The read worked but matched nothing: a deleted sale and one of another company end here too,
  // as NotFound.
  if (!*row) return db::db_error(kPriorStateUnread, Error{"venta no encontrada.", ErrorKind::NotFound});
  (*row)->xml_autorizado = TRY(db::read_stored_document(c, kPriorStateUnread, db::DocumentOwner::Sale,
                                                         db::StoredDocument::AuthorisedXml, local_id));
  auto identity = sale_fiscal_identity_of(**row, marker, c);
  // Puts the context before the inner reason, which is why that reason starts in lower case.
  if (!identity.ok()) return db::db_error(kPriorStateUnread, identity.error());
  return identity;
}

}  // namespace mq::invoice
