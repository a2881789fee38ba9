// The send of an invoice and what its answer leaves on the sale. A number
// that may have reached the SRI is never released: only a failure before the
// request could leave, or a definitive refusal of a sale nothing fiscal ever
// touched, gives the number back.
#include <chrono>

#include <fmt/format.h>

#include "cloud/http_client.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/debug_quote.hpp"
#include "core/time/clock.hpp"

namespace mq::invoice {

namespace {

// Besides being shown, this text is compared for equality with the recovery's error in
// reword_after_failed_recovery, so it must match that error character for character.
constexpr std::string_view kCloudWithoutKeyStatus = "Esta versión de la nube aún no permite esta consulta.";
constexpr std::string_view kSeriesUnconfirmed = "No pudimos confirmarlo con el SRI. Inténtalo de nuevo en un momento.";

bool is_invoice(const SentEmission& sent) { return sent.table == FiscalTable::Sales; }

// The operation and the document as the log lines name them.
std::string_view send_log_operation(const SentEmission& sent) {
  return is_invoice(sent) ? "sign_invoice" : "sign_credit_note";
}
std::string_view send_log_document(const SentEmission& sent) { return is_invoice(sent) ? "venta" : "devolución"; }

// A log line's outside text: credentials and personal data masked, controls escaped.
std::string loggable(std::string_view text) { return text::escape_control_chars(redact::redact_text(text)); }

// The number the answer gives the document when the attempt sent none.
std::optional<std::string> answered_doc_name(const std::optional<std::string>& sent_doc_name,
                                             const json::Json& data) {
  // A name sent with the request wins over whatever the answer says. Otherwise all three parts
  // must be present, since a partial name is worse than none.
  if (sent_doc_name) return sent_doc_name;
  const auto establecimiento = string_member(data, "establecimiento");
  const auto pto_emision = string_member(data, "pto_emision");
  const auto secuencial = data.is_object() ? invoice_recovery::identity_secuencial(data) : std::nullopt;
  if (!establecimiento || establecimiento->empty() || !pto_emision || pto_emision->empty() || !secuencial) {
    return std::nullopt;
  }
  // Only the sequential is padded, to nine digits: "001", "002" and 123 give "001-002-000000123".
  return fmt::format("{}-{}-{:09}", *establecimiento, *pto_emision, *secuencial);
}

// A refusal after a sequential conflict whose recovery failed says why the
// number could not be settled, whatever the refusal itself said.
Error reword_after_failed_recovery(const Error& refusal, std::string_view recovery_error) {
  // A refusal that is already a JSON object keeps its other members and has just its message
  // replaced. Plain text is dropped for a payload that marks the conflict as uncertain.
  auto parsed = json::parse(refusal.message);
  json::Json payload = parsed.ok() && parsed->is_object()
                           ? std::move(*parsed)
                           : json::Json{{"error_code", "SEQUENTIAL_CONFLICT"}, {"uncertain", true}};
  payload["message"] = recovery_error == kCloudWithoutKeyStatus ? kCloudWithoutKeyStatus : kSeriesUnconfirmed;
  return Error{json::write_value(payload)};
}

// The fiscal context is checked again because the database was unlocked during the send and may
// have changed meanwhile. A recovery error matters only when the outcome is itself an error; a
// successful outcome is returned untouched.
Result<json::Json> settle_refused_answer(const RequestCtx& ctx, db::Guard& g, const SentEmission& sent,
                                         std::uint16_t status, std::string_view body,
                                         const std::optional<std::string>& recovery_error) {
  TRY(fiscal_receipts::check_fiscal_context(ctx, sent.fiscal, g.conn()));
  auto outcome = transmit_outcome(ctx, g, sent.fiscal, sent.prior, sent.local_id, status, body, sent.table);
  if (outcome.ok() || !recovery_error) return outcome;
  return reword_after_failed_recovery(outcome.error(), *recovery_error);
}

// Takes the guard by value so that it can give up the lock halfway: storing the answer needs it,
// while the later steps receive the database and one of them locks it again.
Result<json::Json> settle_accepted_answer(const RequestCtx& ctx, db::Database& db, db::Guard g,
                                          const SentEmission& sent, std::uint16_t status, std::string_view body) {
  auto parsed = fiscal_receipts::parse_fiscal_response(body, fiscal_receipts::FiscalAnswerKind::Emission);
  // A 2xx status does not prove acceptance by itself. A body that cannot be read as an emission
  // answer is judged by the same outcome rules as a refusal, with its status and raw text.
  if (!parsed.ok()) {
    return transmit_outcome(ctx, g, sent.fiscal, sent.prior, sent.local_id, status, body, sent.table);
  }
  const bool has_data = parsed->contains("data");
  const json::Json data = has_data ? (*parsed)["data"] : json::Json::object();
  const std::string state =
      fiscal_receipts::normalize_sri_state(string_member(data, "estado_recepcion").value_or(""),
                                           string_member(data, "estado_autorizacion"));
  const std::optional<std::string> doc_name = answered_doc_name(sent.request.doc_name, data);
  // The result is the status the document ended up with, which can differ from the state in the
  // answer. If storing fails, the cloud has already answered, so the error is reported as an
  // uncertain send and not as a plain failure.
  auto stored = fiscal_receipts::store_fiscal_response_receipt(ctx, g, sent.fiscal, data,
                                                               fiscal_receipts::FiscalAnswerKind::Emission, doc_name,
                                                               invoice_recovery::recovery_absence_path());
  if (!stored.ok()) return Error{invoice_transmit_uncertain_payload(stored.error().message)};
  { auto released = std::move(g); }

  // Both conditions are needed: an answer may say AUTORIZADO while the document stayed PENDIENTE,
  // and then no e-mail goes out.
  if (is_invoice(sent) && state == "AUTORIZADO" && *stored != "PENDIENTE") {
    maybe_auto_send_invoice_email(ctx, db, sent.local_id);
  }
  // A final word the document did not take (a repeat the SRI already holds,
  // an authorisation without its number, an answer about another document)
  // leaves it in doubt: its status decides now.
  const bool unsettled = *stored == "PENDIENTE" && (state == "AUTORIZADO" || state == "DEVUELTA");
  const bool in_process = state == "RECIBIDA" || state == "EN PROCESO";
  if ((in_process || unsettled) && !sent.local_id.empty()) {
    // Gives a document still in process a moment before its status is asked for; an unsettled one
    // is checked at once. The lock is not held during the wait.
    if (in_process) time::wait_for(std::chrono::milliseconds(1500));
    // The session or the fiscal context may have changed during the wait. Unlike a failed status
    // check, a failure here is returned to the caller.
    TRY(fiscal_run::verify_fiscal_session(ctx, db, sent.session));
    {
      // The inner block ends this lock before check_document_status_body, which is handed the
      // database and not the guard.
      auto again = db.lock();
      TRY(fiscal_receipts::check_fiscal_context(ctx, sent.fiscal, again.conn()));
    }
    // A failed check is not shown: the answer's own data is.
    auto checked = check_document_status_body(ctx, db, sent.table, sent.local_id);
    if (checked.ok()) return checked;
  }
  json::Json answer = has_data ? data : json::Json::object();
  if (answer.is_object()) {
    // For an unsettled document the caller sees the stored status, PENDIENTE, and not the answer's
    // AUTORIZADO or DEVUELTA. Data that is not an object is returned as it came, without these two
    // members.
    answer["sri_state"] = unsettled ? *stored : state;
    answer["doc_name"] = doc_name ? json::Json(*doc_name) : json::Json(nullptr);
  }
  return answer;
}

}  // namespace

// Sends once and routes the result: no answer at all goes to transmit_outcome without a status, a
// 409 may first go through series recovery, and the rest is settled by status. The network call
// and the recovery run before the lock is taken.
Result<json::Json> send_invoice_emission(const RequestCtx& ctx, db::Database& db, const SentEmission& sent,
                                         const fiscal_run::EmissionAttempt& attempt) {
  log::info(kInvoiceLogTarget,
            fmt::format("{}: POST {} ({} {})", send_log_operation(sent), loggable(sent.request.url),
                        send_log_document(sent), text::escape_control_chars(sent.local_id)));
  // Raised before the call, not after it, because once the send starts nobody can rule out that
  // the request left. It therefore stays set even when the connection fails.
  if (attempt.request_sent) attempt.request_sent->store(true);

  cloud::HttpRequest request = invoice_recovery::invoice_recovery_request(sent.request.url);
  request.headers.push_back(cloud::Header{"Content-Type", "application/json"});
  request.body = json::write_value(sent.request.body);
  request.bearer = cloud::BearerToken{sent.request.token, sent.request.url};
  // The head of an answer counts as an answer even when its body is cut short.
  std::optional<std::uint16_t> head_status;
  request.on_body_piece = [&head_status](std::uint16_t status, const std::vector<cloud::Header>&, std::string_view) {
    head_status = status;
  };
  auto sent_answer = cloud::shared_http_client().send(request);

  std::uint16_t status = 0;
  std::string body;
  if (sent_answer.ok()) {
    status = sent_answer->status;
    body = std::move(sent_answer).value().body;
  } else if (head_status) {
    // Only the status survived, so the body stays empty: a 200 cut short still goes to
    // settle_accepted_answer, with no text to parse.
    status = *head_status;
  } else {
    const cloud::TransportError& failure = sent_answer.failure();
    log::warn(kInvoiceLogTarget,
              fmt::format("{}: sin conexión, {} {} queda PENDIENTE — {}", send_log_operation(sent),
                          send_log_document(sent), text::escape_control_chars(sent.local_id), loggable(failure.text)));
    // With no status to pass, the body argument tells the two cases apart: "CONNECT_FAILED" when
    // the failure came before anything was sent, empty text when the request may have left.
    auto g = db.lock();
    return transmit_outcome(ctx, g, sent.fiscal, sent.prior, sent.local_id, std::nullopt,
                            failure.before_send ? "CONNECT_FAILED" : "", sent.table);
  }

  classify_support_error(ctx, db, sent.fiscal, status, body);
  std::optional<std::string> recovery_error;
  // Renumbering is tried only on the first attempt of a document with no earlier send or fiscal
  // trace. In any other case its number may already be known to the SRI and must be kept. The
  // first-attempt condition also stops a renumbered retry from renumbering again.
  if (status == 409 && attempt.first_attempt && !sent.prior.may_be_at_sri && !sent.prior.has_fiscal_trace) {
    auto recovery = invoice_recovery::recover_series_sequence(ctx, db, sent.table, sent.local_id, sent.request.body,
                                                              body, sent.recovery_snapshot);
    if (!recovery.ok()) {
      log::warn(kInvoiceLogTarget,
                fmt::format("Recuperación de numeración no aplicada: {}", loggable(recovery.error().message)));
      // Not returned here: the 409 goes on to settle_refused_answer, which uses this text to
      // choose the message shown.
      recovery_error = recovery.error().message;
    } else if (recovery->outcome == invoice_recovery::SeriesRecoveryOutcome::Renumbered) {
      // The error channel carries a signal here, not a failure: the document has a new number and
      // the caller is expected to run the attempt again.
      return Error{std::string(fiscal_run::kRetryRenumbered)};
    } else if (recovery->outcome == invoice_recovery::SeriesRecoveryOutcome::Recovered) {
      return recovery->answer;
    }
  }

  auto g = db.lock();
  // Any status outside 200 to 299, such as 302 or 500, is settled as a refusal, as is a 409 the
  // recovery did not resolve.
  if (status >= 200 && status <= 299) return settle_accepted_answer(ctx, db, std::move(g), sent, status, body);
  return settle_refused_answer(ctx, g, sent, status, body, recovery_error);
}

Result<json::Json> send_document_emission(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                          const fiscal_receipts::FiscalContext& fiscal,
                                          const fiscal_run::FiscalSession& session, const SaleFiscalIdentity& prior,
                                          std::string_view local_id, InvoiceSignRequest request,
                                          json::Json recovery_snapshot, const fiscal_run::EmissionAttempt& attempt) {
  // The id is copied and the request and snapshot are moved into one bundle that lives until the
  // send returns. Its table decides which row the outcome is written to, and any table but Sales
  // skips the automatic e-mail.
  const SentEmission sent{fiscal, session, prior, std::string(local_id), std::move(request),
                          std::move(recovery_snapshot), table};
  return send_invoice_emission(ctx, db, sent, attempt);
}

}  // namespace mq::invoice
