// The emission of a return's credit note, from the page's command or the
// invoice queue pass to the cloud's answer. It follows the invoice's: the
// checks, the number, the recovery identity and the attempt record under the
// document's fiscal lock, then the invoice's send and outcome rules on the
// return's row.
#include <fmt/format.h>

#include <variant>

#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/credit_note/note_emission.hpp"
#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::credit_note {

namespace {

constexpr auto kNotesTable = fiscal_receipts::FiscalTable::SaleReturns;

constexpr std::string_view kNotAuthorisedInvoice =
    "La venta original no es una factura AUTORIZADA; esta devolución no genera nota de crédito electrónica.";
constexpr std::string_view kNotesNotConfigured =
    "Para emitir notas de crédito primero debes configurar la facturación electrónica en Configuración → Empresa.";
constexpr std::string_view kUnusableNoteDate =
    "La fecha de la nota de crédito no es válida para emitir. Contacta a soporte; conservamos su fecha y número.";
constexpr std::string_view kInvalidNoteSeries =
    "La nota de crédito tiene número pero su serie no es válida. Revisa el comprobante antes de reenviar.";
constexpr std::string_view kNoteInFlight =
    "El SRI ya recibió esta nota de crédito y está pendiente su autorización. Usa «Consultar SRI»; no se vuelve a "
    "enviar.";

bool is_invoice_receipt(const std::optional<std::string>& receipt_type) {
  return receipt_type && (*receipt_type == "01" || *receipt_type == "1" || *receipt_type == "Factu");
}

// What leaves with the request, decided with the database lock held.
struct StagedNote {
  invoice::SaleFiscalIdentity prior;
  invoice::InvoiceSignRequest request;
};

// The invoice's outcome rules read the note's trace, doubt and mode only.
invoice::SaleFiscalIdentity as_prior(const invoice::CreditNoteFiscalIdentity& identity) {
  invoice::SaleFiscalIdentity prior;
  prior.has_fiscal_trace = identity.has_fiscal_trace;
  prior.may_be_at_sri = identity.needs_check;
  prior.cloud_sync_mode = identity.cloud_mode;
  return prior;
}

// The note may be at the SRI: a re-send must go to the environment of the
// earlier one, and only the issuer's environment is sent.
bool environment_unknown(const CreditNoteRow& note, const invoice::CreditNoteFiscalIdentity& identity,
                         std::int64_t issuer_ambiente) {
  if (!identity.needs_check) return false;
  return !note.sri_emission_env || *note.sri_emission_env != issuer_ambiente;
}

// The record of the attempt, all or nothing, before the request leaves: the
// marker, the note as pending, the date and time of the attempt, the number
// no longer only reserved outside the cloud's numbering, and the environment
// the note is sent to.
Result<void> mark_credit_note_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view local_id, bool cloud_mode,
                                      std::string_view emission_date, std::int64_t ambiente,
                                      std::string_view attempt_at) {
  auto tx = TRY(g.savepoint("credit_note_attempt"));
  db::Conn& c = g.conn();
  TRY(invoice::save_invoice_attempt_marker(ctx, c, invoice_recovery::attempt_marker_id(kNotesTable, local_id),
                                           attempt_at));
  TRY(db::execute(c, "No se pudo registrar el intento de envío",
                  "UPDATE sale_returns_local SET "
                  "sri_state = CASE WHEN sri_state IS NULL OR sri_state = 'CREADA' THEN 'PENDIENTE' ELSE sri_state END, "
                  "date = ?2, sri_last_attempt_at = ?3, updated_at = ?3, sri_emission_env = ?4 WHERE local_id = ?1",
                  local_id, emission_date, attempt_at, ambiente));
  if (!cloud_mode) {
    TRY(db::execute(c, "No se pudo registrar el envío de la nota de crédito",
                    "UPDATE sale_returns_local SET sri_secuencial_reserved = 0 "
                    "WHERE local_id = ?1 AND sri_secuencial_reserved = 1",
                    local_id));
  }
  TRY(tx.commit("No se pudo conservar el intento de envío"));
  return success();
}

// Holding the lock from the context check to the attempt record: nothing
// another command does can slip between the checks and the record.
Result<std::variant<json::Json, StagedNote>> stage_credit_note(const RequestCtx& ctx, db::Guard& g,
                                                               const fiscal_receipts::FiscalContext& fiscal,
                                                               std::string_view local_id) {
  using Staged = std::variant<json::Json, StagedNote>;
  db::Conn& c = g.conn();
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, c));
  const invoice::CreditNoteFiscalIdentity identity = TRY(invoice::read_credit_note_fiscal_identity(ctx, c, local_id));
  const CreditNoteRow note = TRY(read_credit_note_row(ctx, c, local_id));

  if (!is_invoice_receipt(note.sale_receipt_type) || text::ascii_upper(note.sale_sri_state) != "AUTORIZADO" ||
      note.doc_mod_kind != "01") {
    return Error{std::string(kNotAuthorisedInvoice)};
  }
  const std::string state = note.sri_state ? text::ascii_upper(text::trim_unicode_space(*note.sri_state)) : "";
  if (state == "AUTORIZADO") return Staged{invoice::already_authorised_answer()};
  if (invoice::is_sri_in_flight_state(state)) return Error{std::string(kNoteInFlight)};
  if (!TRY(invoice::is_electronic_invoicing_enabled(c))) return Error{std::string(kNotesNotConfigured)};

  // Once the note is numbered, may be at the SRI or holds a key, its date is
  // the date; a fresh note with an unreadable date goes out dated now.
  const bool has_key = !text::trim_unicode_space(note.clave_acceso).empty();
  const invoice::DateRule rule = note.sri_secuencial.has_value() || identity.needs_check || has_key
                                     ? invoice::DateRule::Strict
                                     : invoice::DateRule::NowIfUnreadable;
  auto emission_date = invoice::effective_emission_date(c, note.date, rule);
  if (!emission_date.ok()) return Error{std::string(kUnusableNoteDate)};
  if (note.sri_secuencial && !numbered_note_series(note)) return Error{std::string(kInvalidNoteSeries)};

  const invoice::IssuerProfile issuer = TRY(invoice::load_issuer_profile(c, note.rucadicional_id));
  if (environment_unknown(note, identity, issuer.ambiente)) return Error{invoice::fiscal_env_unknown_payload()};
  const invoice::InvoiceDetails details = TRY(build_credit_note_details(c, local_id, note.grand_total));

  const std::string attempt_at = time::now_rfc3339();
  StagedNote staged{as_prior(identity),
                    TRY(build_credit_note_request(ctx, g, note, details, issuer, *emission_date, attempt_at))};
  TRY(invoice_recovery::save_recovery_identity(ctx, c, kNotesTable, local_id, staged.request.body,
                                               identity.needs_check ? invoice_recovery::EarlierSend::MayHaveReached
                                                                    : invoice_recovery::EarlierSend::CannotHaveReached));
  TRY(mark_credit_note_attempt(ctx, g, local_id, identity.cloud_mode, *emission_date, issuer.ambiente, attempt_at));
  return Staged{std::move(staged)};
}

// The emission step the fiscal run calls, at most twice per emission.
Result<json::Json> emit_credit_note(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                    const fiscal_run::EmissionAttempt& attempt) {
  fiscal_receipts::FiscalContext fiscal;
  {
    auto g = db.lock();
    const std::string_view notes = fiscal_receipts::fiscal_table_sql(kNotesTable);
    auto guarded = TRY(fiscal_receipts::guard_pending_fiscal_receipts(ctx, g, notes, local_id,
                                                                      invoice_recovery::recovery_absence_path()));
    if (guarded) {
      fiscal = std::move(*guarded);
    } else {
      fiscal = TRY(fiscal_receipts::load_fiscal_context(ctx, g.conn(), notes, local_id));
    }
  }
  const fiscal_run::FiscalSession session = TRY(fiscal_run::open_fiscal_operation(ctx, db, kNotesTable, local_id));
  log::info(invoice::kInvoiceLogTarget,
            fmt::format("sign_credit_note: inicio — devolución local_id={}", text::escape_control_chars(local_id)));
  // A failed renewal stops nothing here: without a usable token the request
  // assembly refuses before anything is recorded.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);

  StagedNote staged;
  {
    auto g = db.lock();
    auto outcome = TRY(stage_credit_note(ctx, g, fiscal, local_id));
    if (auto* answer = std::get_if<json::Json>(&outcome)) return std::move(*answer);
    staged = std::move(std::get<StagedNote>(outcome));
  }
  json::Json snapshot;
  {
    auto g = db.lock();
    snapshot = TRY(invoice_recovery::load_recovery_identity(ctx, g.conn(), kNotesTable, local_id));
  }
  return invoice::send_document_emission(ctx, db, kNotesTable, fiscal, session, staged.prior, local_id,
                                         std::move(staged.request), std::move(snapshot), attempt);
}

}  // namespace

Result<json::Json> run_credit_note_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                            fiscal_run::EmissionMode mode) {
  const bool automatic = mode == fiscal_run::EmissionMode::Automatic;
  if (automatic) {
    auto g = db.lock();
    if (!TRY(fiscal_run::automatic_emission_allowed(ctx, g.conn(), kNotesTable, local_id))) {
      return json::Json{{"auto_skipped", true}};
    }
  }
  bool ran_here = false;
  const std::string id(local_id);
  auto result = fiscal_run::run_document_emission(
      ctx, db, kNotesTable, local_id, std::nullopt, mode, ran_here,
      [&](const fiscal_run::EmissionAttempt& attempt) { return emit_credit_note(ctx, db, id, attempt); });
  if (!automatic) return result;
  auto g = db.lock();
  return fiscal_run::skip_automatic_emission(ctx, g.conn(), kNotesTable, local_id, ran_here, std::move(result));
}

Result<json::Json> sign_credit_note(const RequestCtx& ctx, db::Database& db, std::string returnLocalId) {
  TRY(returns::require_return_in_view(ctx, db, returnLocalId));
  return run_credit_note_emission(ctx, db, returnLocalId, fiscal_run::EmissionMode::Manual);
}

}  // namespace mq::credit_note
