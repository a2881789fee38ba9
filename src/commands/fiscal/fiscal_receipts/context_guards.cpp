// The context a fiscal operation is bound to, checked against the live
// connection before every fiscal write: an answer never lands in another
// company's or profile's file, under another device's identity, or on a
// document that is gone.
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "device_identity/device_identity.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::fiscal_receipts {

namespace {

// The stored device id; nullopt for no row or a NULL value.
Result<std::optional<std::string>> fiscal_device_id(db::Conn& c) {
  return db::query_value<std::string>(c, kFiscalPersistence, "SELECT value FROM app_meta WHERE key = 'device_id'");
}

}  // namespace

// Compares the company and the database file the operation began with against the session and
// connection now in use.
Result<void> ensure_fiscal_profile_unchanged(const RequestCtx& ctx, const FiscalContext& fiscal, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The file name is compared as well because two profile files can hold the same company id. An
  // id of zero or less is refused even when both sides agree on it.
  if (fiscal.empresa_id <= 0 || fiscal.empresa_id != empresa_id ||
      fiscal.database_file != c.file_name()) {
    return Error{"Cambió el perfil durante la operación fiscal; no se modificó otro perfil."};
  }
  return success();
}

Result<void> ensure_fiscal_document_exists(db::Conn& c, std::string_view document_table, std::string_view local_id,
                                           std::int64_t empresa_id) {
  // The name is mapped to a known table first, and the query is then picked from two fixed texts,
  // so the caller's name never becomes part of the SQL.
  const auto table = fiscal_table_named(document_table);
  if (!table) return Error{"Tipo de documento fiscal inválido."};
  // A return counts as present only while its sale does too: deleting the sale, or having it under
  // another company, makes the return not found.
  const std::string_view sql =
      *table == FiscalTable::Sales
          ? "SELECT 1 FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL"
          : "SELECT 1 FROM sale_returns_local r JOIN sales s "
            "ON s.local_id = r.sale_local_id AND s.empresa_id = r.empresa_id "
            "WHERE r.local_id = ?1 AND r.empresa_id = ?2 AND r.deleted_at IS NULL AND s.deleted_at IS NULL";
  const bool found = TRY(db::query_exists(c, kFiscalPersistence, sql, local_id, empresa_id));
  if (!found) return Error{"Documento fiscal no encontrado en la empresa activa."};
  return success();
}

// Captures company, file and device, then puts the result through the checks that later steps
// repeat, so an operation does not start with a context that would be refused at its first write.
Result<FiscalContext> load_fiscal_context(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id) {
  FiscalContext fiscal;
  fiscal.local_id = std::string(local_id);
  fiscal.document_table = std::string(document_table);
  fiscal.empresa_id = TRY(read_current_empresa_id(ctx, c));
  fiscal.database_file = c.file_name();
  // An id that could not be kept is replaced by a one-time one, which the
  // read-back below then refuses.
  auto device = device_identity::get_or_create_device_id(c);
  fiscal.device_id = device.ok() && *device ? **device : sync_outbox::new_local_id();

  // Company and file were just read from the same session and connection, so what this call mainly
  // refuses here is a company id that is not positive.
  TRY(ensure_fiscal_profile_unchanged(ctx, fiscal, c));
  TRY(ensure_fiscal_document_exists(c, fiscal.document_table, fiscal.local_id, fiscal.empresa_id));
  // Reads the row that check_fiscal_context will compare with, so an id that exists only in memory
  // is caught now and not after the service has answered.
  const auto stored = TRY(fiscal_device_id(c));
  if (!stored || *stored != fiscal.device_id) {
    return Error{"No se pudo conservar la identidad del dispositivo fiscal."};
  }
  // The value is dropped; the read matters only because its failure ends the load with an error.
  TRY(db::query_value<std::string>(c, kFiscalPersistence, "SELECT value FROM app_meta WHERE key = 'sync_mode'"));
  return fiscal;
}

// Meant to run again right before a write. It only reads the device id and never creates one, so
// an id removed or changed since the context was loaded is refused, not replaced.
Result<void> check_fiscal_context(const RequestCtx& ctx, const FiscalContext& fiscal, db::Conn& c) {
  TRY(ensure_fiscal_profile_unchanged(ctx, fiscal, c));
  const auto stored = TRY(fiscal_device_id(c));
  if (!stored || *stored != fiscal.device_id) {
    return Error{"Cambió el dispositivo antes de completar la operación fiscal."};
  }
  return ensure_fiscal_document_exists(c, fiscal.document_table, fiscal.local_id, fiscal.empresa_id);
}

// A receipt is pending while its applied_at is NULL. Only the current company's receipts are
// looked at, so the same local id under another company does not count.
Result<bool> has_pending_fiscal_receipt(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                        std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  return db::query_exists(c, "Error leyendo las respuestas fiscales pendientes",
                          "SELECT 1 FROM fiscal_response_receipts WHERE empresa_id = ?1 AND document_table = ?2 "
                          "AND local_id = ?3 AND applied_at IS NULL",
                          empresa_id, document_table, local_id);
}

Result<void> apply_pending_fiscal_receipts(const RequestCtx& ctx, db::Guard& g, const FiscalContext& fiscal,
                                           const FiscalAbsencePath& absence) {
  // Checked before any receipt is read, so a changed profile, a changed device or a deleted
  // document stops the run with nothing applied.
  TRY(check_fiscal_context(ctx, fiscal, g.conn()));
  // Oldest first by rowid, at most twenty a call; the same text serves below as the test for what
  // is left.
  constexpr std::string_view kPendingOfDocument =
      "SELECT receipt_id FROM fiscal_response_receipts WHERE empresa_id = ?1 AND document_table = ?2 "
      "AND local_id = ?3 AND applied_at IS NULL ORDER BY rowid LIMIT 20";
  // The ids are gathered before the loop, so a receipt stored meanwhile is not applied in this run
  // but is still seen by the check after it.
  const auto pending = TRY(db::query_column<std::string>(g.conn(), kFiscalPersistence, kPendingOfDocument,
                                                          fiscal.empresa_id, fiscal.document_table, fiscal.local_id));
  for (const std::string& receipt_id : pending) {
    // The first failure ends the run, and later receipts wait, so an answer is never applied ahead
    // of an older one that failed.
    TRY(apply_fiscal_response_receipt(ctx, g, receipt_id, absence));
  }
  // With 25 pending, 20 are applied and 5 remain, so the caller gets the error below and a further
  // call takes the rest. Success therefore means that none were pending at this check.
  const bool remaining = TRY(db::query_exists(g.conn(), kFiscalPersistence, kPendingOfDocument, fiscal.empresa_id,
                                              fiscal.document_table, fiscal.local_id));
  if (remaining) return Error{"Quedan respuestas fiscales guardadas por recuperar; vuelve a consultar el documento."};
  return success();
}

Result<std::optional<FiscalContext>> guard_pending_fiscal_receipts(const RequestCtx& ctx, db::Guard& g,
                                                                   std::string_view document_table,
                                                                   std::string_view local_id,
                                                                   const FiscalAbsencePath& absence) {
  // An empty result means nothing was pending. It comes before the context is loaded, so in this
  // case no device id is created and the document's existence is not checked.
  if (!TRY(has_pending_fiscal_receipt(ctx, g.conn(), document_table, local_id))) return std::optional<FiscalContext>{};
  FiscalContext fiscal = TRY(load_fiscal_context(ctx, g.conn(), document_table, local_id));
  TRY(apply_pending_fiscal_receipts(ctx, g, fiscal, absence));
  // A context in the result tells the caller that receipts were pending and have been applied, and
  // it can serve for the next steps on the document.
  return std::optional<FiscalContext>{std::move(fiscal)};
}

}  // namespace mq::fiscal_receipts
