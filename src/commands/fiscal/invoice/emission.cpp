// The emission of one invoice up to the moment its request leaves: the checks
// in the order the user sees their refusals, the number, the recovery
// identity and the attempt record. Every check that decides the outcome runs
// again under the document's fiscal lock, since the entry checks without it.
#include <fmt/format.h>

#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/sign_request.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice {

namespace {

constexpr std::string_view kEmissionNotConfigured =
    "Para emitir facturas primero debes configurar la facturación electrónica (certificado .p12) en Configuración "
    "→ Empresa.";

std::string override_debug_form(const std::optional<std::string>& override_date) {
  if (!override_date) return "None";
  std::string out = "Some(";
  text::append_debug_quoted(out, *override_date);
  out += ')';
  return out;
}

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// What leaves with the request, decided with the database lock held.
struct StagedEmission {
  SaleFiscalIdentity prior;
  InvoiceSignRequest request;
};

// Holding the lock from the context check to the attempt record: nothing
// another command does can slip between the checks and the record.
Result<std::variant<json::Json, StagedEmission>> stage_invoice_emission(
    const RequestCtx& ctx, db::Guard& g, const fiscal_receipts::FiscalContext& fiscal, std::string_view local_id,
    const std::optional<std::string>& override_date) {
  using Staged = std::variant<json::Json, StagedEmission>;
  db::Conn& c = g.conn();
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, c));
  const EmissionDateCheck check = TRY(resolve_invoice_emission_date(ctx, c, local_id, as_view(override_date)));
  if (check.verdict == EmissionDateVerdict::AlreadyAuthorised) return Staged{already_authorised_answer()};

  TRY(require_issuer_ruc(TRY(sale_issuer_ruc(c, local_id))));
  if (!TRY(is_electronic_invoicing_enabled(c))) return Error{std::string(kEmissionNotConfigured)};
  const InvoiceSaleRow sale = TRY(read_invoice_sale_row(ctx, c, local_id));
  const InvoiceDetails details = TRY(build_invoice_details(c, local_id, sale.grand_total));

  // Once a send may have reached the SRI, or a key came back, the date that
  // went out is the date: no override and no "now" in its place.
  const bool frozen = check.identity.may_be_at_sri;
  const bool has_key = !text::trim_unicode_space(sale.clave_acceso).empty();
  std::string candidate = sale.date;
  if (!frozen && !has_key) {
    auto chosen = TRY(parse_override_date(as_view(override_date), false));
    if (chosen) candidate = std::move(*chosen);
  }
  const DateRule rule =
      sale.sri_secuencial.has_value() || frozen || has_key ? DateRule::Strict : DateRule::NowIfUnreadable;
  auto emission_date = effective_emission_date(c, candidate, rule);
  if (!emission_date.ok()) {
    return Error{annotate_date_error(std::move(emission_date).error().message, frozen || has_key, has_key)};
  }

  // A sale the queue gave up on starts counting its attempts afresh.
  if (text::ascii_upper(sale.sri_state) == "ERROR") {
    TRY(db::execute(c, "No se pudo guardar el estado de la factura",
                    "UPDATE sales SET sri_attempts = 0, sri_first_attempt_at = NULL, sri_next_attempt_at = NULL "
                    "WHERE local_id = ?1",
                    local_id));
  }

  const std::string attempt_at = time::now_rfc3339();
  InvoiceSignRequest request = TRY(build_invoice_sign_request(ctx, g, sale, details, *emission_date, attempt_at));
  StagedEmission staged{check.identity, std::move(request)};
  TRY(invoice_recovery::save_recovery_identity(
      ctx, c, FiscalTable::Sales, local_id, staged.request.body,
      frozen ? invoice_recovery::EarlierSend::MayHaveReached : invoice_recovery::EarlierSend::CannotHaveReached));
  TRY(mark_invoice_attempt(ctx, g, local_id,
                           check.identity.cloud_sync_mode ? ReservationOnAttempt::Keep : ReservationOnAttempt::Release,
                           *emission_date, attempt_at));
  return Staged{std::move(staged)};
}

}  // namespace

Result<PreparedEmission> prepare_invoice_emission(const RequestCtx& ctx, db::Guard& g, std::string_view local_id,
                                                  std::optional<std::string_view> override_date) {
  const std::string_view sales = fiscal_receipts::fiscal_table_sql(FiscalTable::Sales);
  auto guarded = TRY(fiscal_receipts::guard_pending_fiscal_receipts(ctx, g, sales, local_id,
                                                                    invoice_recovery::recovery_absence_path()));
  PreparedEmission prepared;
  prepared.check = TRY(resolve_invoice_emission_date(ctx, g.conn(), local_id, override_date));
  if (guarded) {
    prepared.fiscal = std::move(*guarded);
  } else {
    prepared.fiscal = TRY(fiscal_receipts::load_fiscal_context(ctx, g.conn(), sales, local_id));
  }
  return prepared;
}

Result<json::Json> emit_invoice(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                const fiscal_run::EmissionAttempt& attempt) {
  PreparedEmission prepared;
  {
    auto g = db.lock();
    prepared = TRY(prepare_invoice_emission(ctx, g, local_id, as_view(attempt.requested_date)));
  }
  if (prepared.check.verdict == EmissionDateVerdict::AlreadyAuthorised) return already_authorised_answer();
  const fiscal_run::FiscalSession session =
      TRY(fiscal_run::open_fiscal_operation(ctx, db, FiscalTable::Sales, local_id));
  log::info(kInvoiceLogTarget, fmt::format("sign_invoice: inicio — venta local_id={}, override_date={}",
                                           text::escape_control_chars(local_id),
                                           override_debug_form(attempt.requested_date)));
  // A failed renewal stops nothing here: without a usable token the request
  // assembly refuses before anything is recorded.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);

  StagedEmission staged;
  {
    auto g = db.lock();
    auto outcome = TRY(stage_invoice_emission(ctx, g, prepared.fiscal, local_id, attempt.requested_date));
    if (auto* answer = std::get_if<json::Json>(&outcome)) return std::move(*answer);
    staged = std::move(std::get<StagedEmission>(outcome));
  }
  json::Json snapshot;
  {
    auto g = db.lock();
    snapshot = TRY(invoice_recovery::load_recovery_identity(ctx, g.conn(), FiscalTable::Sales, local_id));
  }
  const SentEmission sent{prepared.fiscal, session, staged.prior, std::string(local_id), std::move(staged.request),
                          std::move(snapshot)};
  return send_invoice_emission(ctx, db, sent, attempt);
}

}  // namespace mq::invoice
