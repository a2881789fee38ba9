// What a send without a usable answer leaves on the sale. The rule behind
// every branch: a number that may have reached the SRI is never released; only
// a refusal the cloud calls definitive, or a connection that never opened, on
// a sale nothing fiscal has touched, gives the number back.
#include <fmt/format.h>

#include <array>

#include "cloud/failure_text.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/transmit_answer.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::invoice {

namespace {

// A text that is not JSON becomes a null value, not an error. The readers below test for an object
// first, so they treat it as an answer without members.
json::Json cloud_answer_body(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

std::string cloud_answer_code(const json::Json& body) {
  if (!body.is_object()) return "";
  auto it = body.find("code");
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON boolean true counts. The text "true" or the number 1 does not, so a loosely typed
// answer never releases a number by this route.
bool body_says_definitive(const json::Json& body) {
  if (!body.is_object()) return false;
  auto it = body.find("definitive");
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Wraps the message in the payload for an uncertain send. `transmit_outcome` uses it whenever one
// of its own reads or writes fails, so a local failure is not mistaken for a refusal.
Error uncertain_error(std::string_view message) { return Error{invoice_transmit_uncertain_payload(message)}; }

// The two flags are independent. A refused connection chooses the code and message, while
// `release` alone decides `transmit_uncertain`. A sale that may already be at the SRI thus reports
// CONNECT_FAILED and still stays uncertain.
json::Json queued_answer(bool connection_refused, bool release) {
  json::Json answer = json::Json::object();
  answer["error_code"] = connection_refused ? "CONNECT_FAILED" : "INVOICE_TRANSMIT_UNCERTAIN";
  answer["estado_autorizacion"] = "PENDIENTE";
  answer["message"] = connection_refused
                          ? std::string("Sin conexión para facturar. Revisa tu conexión y vuelve a intentarlo más tarde.")
                          : std::string(kSendUnconfirmed);
  answer["queued"] = true;
  answer["sri_state"] = "PENDIENTE";
  answer["transmit_uncertain"] = !release;
  return answer;
}

// Each document's statements, written out: no table name is put into SQL.
struct OutcomeStatements {
  std::string_view read_uncertain;
  std::string_view mark_pending;
  std::string_view mark_uncertain;
};

// The statements are static, so the returned reference stays valid after the call. Both sets
// number their parameters alike, which lets `transmit_outcome` bind the same values whichever
// document it handles.
const OutcomeStatements& outcome_statements(FiscalTable table) {
  static constexpr OutcomeStatements kInvoice{
      "SELECT COALESCE(sri_transmit_uncertain,0)=1 FROM sales WHERE local_id=?1",
      "UPDATE sales SET sri_state = ?1, updated_at = ?2 WHERE local_id = ?3",
      "UPDATE sales SET sri_transmit_uncertain = ?1 WHERE local_id = ?2"};
  static constexpr OutcomeStatements kCreditNote{
      "SELECT COALESCE(sri_transmit_uncertain,0)=1 FROM sale_returns_local WHERE local_id=?1",
      "UPDATE sale_returns_local SET sri_state = ?1, updated_at = ?2 WHERE local_id = ?3",
      "UPDATE sale_returns_local SET sri_transmit_uncertain = ?1 WHERE local_id = ?2"};
  return table == FiscalTable::Sales ? kInvoice : kCreditNote;
}

// Whether an answer touched the document since the attempt began.
Result<bool> current_fiscal_trace(const RequestCtx& ctx, db::Conn& c, FiscalTable table, std::string_view local_id) {
  // Reads the stored row again and does not rely on `prior`, which describes the document as the
  // attempt began.
  if (table == FiscalTable::Sales) return TRY(read_sale_fiscal_identity(ctx, c, local_id)).has_fiscal_trace;
  return TRY(read_credit_note_fiscal_identity(ctx, c, local_id)).has_fiscal_trace;
}

}  // namespace

bool says_definitive(std::string_view text) { return body_says_definitive(cloud_answer_body(text)); }

// Decides whether the refusal is final. Cloud mode relies on the answer's own flag, local mode on
// a fixed list of codes; a few statuses and codes are settled before that for both.
bool classify_cloud_invoice_error(std::optional<std::uint16_t> status, std::string_view text, bool cloud_sync_mode) {
  // Without a status, or outside 400 to 499, the document may have been processed, so the refusal
  // is never final.
  if (!status || *status < 400 || *status > 499) return false;
  const json::Json body = cloud_answer_body(text);
  const std::string code = cloud_answer_code(body);
  // These endings are tested first and win over everything below, including a "definitive": true
  // in the same body.
  if (code.ends_with("NOT_EMITTABLE") || code.ends_with("ATTEMPT_IN_PROGRESS")) return false;
  // Without a code the status has to decide: a bare 403 is final, a bare 400 or 422 is not.
  if (code.empty()) return *status == 401 || *status == 403 || *status == 404 || *status == 429;
  if (*status == 409 && code == "SEQUENTIAL_CONFLICT") return true;
  // In cloud mode the list below is not consulted: INVOICE_VALIDATION_ERROR with status 422 is
  // final only if the body says so. In local mode that code is enough and the flag is not read.
  if (cloud_sync_mode) return body_says_definitive(body);
  constexpr std::array<std::string_view, 6> kFinalCodes = {
      "INVOICE_FORBIDDEN",        "INVOICE_TEST_ORDER",
      "INVOICE_INVALID_PAYLOAD",  "INVOICE_VALIDATION_ERROR",
      "INVOICE_DELIVERY_SALE_CANCELLED", "INVOICE_PEDIDOSYA_SNAPSHOT_MISMATCH"};
  for (std::string_view final_code : kFinalCodes) {
    if (code == final_code) return true;
  }
  return false;
}

TransmitAnswer read_transmit_answer(std::optional<std::uint16_t> status, std::string_view text, bool cloud_sync_mode) {
  TransmitAnswer answer;
  answer.body = cloud_answer_body(text);
  answer.code = cloud_answer_code(answer.body);
  answer.definitive = classify_cloud_invoice_error(status, text, cloud_sync_mode);
  return answer;
}

// Only a definitive refusal is told in the cloud's own words. Otherwise a rejection recognised in
// the body is preferred, and the unconfirmed message is the last resort, so that the user does not
// issue the invoice again.
std::string transmit_refusal_message(const TransmitAnswer& answer, std::uint16_t status, std::string_view text) {
  if (answer.definitive) return cloud::cloud_error_message(status, text);
  if (answer.code == "INVOICE_NOT_EMITTABLE") return "Está en proceso o ya salió por otro canal. Consulta el estado.";
  return classify_sri_rejection(answer.body).value_or(std::string(kSendUnconfirmed));
}

// True only when the check fails with the INVALID_INVOICE_DATE marker. Another validation failure
// gives false, and a time zone that cannot be read is an error. Callers use true to keep the date
// now on the sale instead of putting back one that would be refused.
Result<bool> emission_date_now_invalid(db::Conn& c, std::string_view date) {
  auto checked = datetime::validate_emission_date(TRY(datetime::read_company_timezone(c)), date,
                                                  datetime::DateStrictness::Strict, time::now());
  return !checked.ok() && checked.error().message.find("INVALID_INVOICE_DATE") != std::string::npos;
}

// Puts back the receipt type, state and date the sale had before the attempt. False means the
// conditions were not met and nothing was written; it is not a failure.
Result<bool> restore_sale_after_definitive_rejection(const RequestCtx& ctx, db::Conn& c,
                                                     const SaleFiscalIdentity& prior,
                                                     const fiscal_receipts::FiscalContext& fiscal,
                                                     std::string_view local_id, std::uint16_t status,
                                                     std::string_view body) {
  if (status < 400 || status > 499 || prior.has_fiscal_trace || prior.may_be_at_sri) return false;
  // Stricter than the release test: the body itself must carry the flag. A bare 403 may release
  // the number in `transmit_outcome`, but it stops here, so type and state are not restored.
  if (!says_definitive(body)) return false;
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, c));
  // `prior` can be out of date by now. If an answer has left a fiscal trace on the sale since
  // then, the old state must not overwrite it.
  const SaleFiscalIdentity current = TRY(read_sale_fiscal_identity(ctx, c, local_id));
  if (current.has_fiscal_trace) return false;
  const bool keep_date = TRY(emission_date_now_invalid(c, prior.date));
  // The parameters are numbered, so the bind order is what counts: `keep_date` is ?6 although the
  // text uses it before ?4 and ?5.
  auto restored = db::execute(c, "No se pudo restaurar el estado previo de la venta",
                              "UPDATE sales SET receipt_type = ?1, sri_state = ?2, "
                              "date = CASE WHEN ?6 THEN date ELSE ?3 END, updated_at = ?4 WHERE local_id = ?5",
                              prior.receipt_type, prior.sri_state, prior.date, time::now_rfc3339(), local_id,
                              keep_date);
  if (!restored.ok()) return Error{std::move(restored).error().message};
  log::info("app_lib::commands::invoice",
            fmt::format("sign_invoice: rechazo definitivo; venta {} restaurada, numeración local conservada",
                        redact::redact_text(local_id)));
  return true;
}

// Settles a send that brought no usable answer: it decides on release, writes the pending state
// and the uncertain flag, undoes what a release allows, clears the attempt marker and only then
// builds the reply. A failed step returns an uncertain error at once, so the later steps do not
// run.
Result<json::Json> transmit_outcome(const RequestCtx& ctx, db::Guard& g, const fiscal_receipts::FiscalContext& fiscal,
                                    const SaleFiscalIdentity& prior, std::string_view local_id,
                                    std::optional<std::uint16_t> status, std::string_view text, FiscalTable table) {
  db::Conn& c = g.conn();
  const OutcomeStatements& sql = outcome_statements(table);
  const bool invoice = table == FiscalTable::Sales;
  if (auto checked = fiscal_receipts::check_fiscal_context(ctx, fiscal, c); !checked.ok()) {
    return uncertain_error(checked.error().message);
  }
  const TransmitAnswer answer = read_transmit_answer(status, text, prior.cloud_sync_mode);
  const std::string& code = answer.code;
  const bool definitive = answer.definitive;
  // Only this exact text without a status means that the connection never opened. Any other
  // failure without a status may have come after the request left, so it does not count.
  const bool connection_refused = !status && text == "CONNECT_FAILED";
  auto current_trace = current_fiscal_trace(ctx, c, table, local_id);
  if (!current_trace.ok()) return uncertain_error(current_trace.error().message);

  // A final answer or a refused connection is needed, and also a document with no fiscal trace,
  // neither before the attempt nor now. One sign that it may be at the SRI is enough to keep the
  // number.
  bool release = (definitive || connection_refused) && !prior.may_be_at_sri && !prior.has_fiscal_trace &&
                 !*current_trace;
  if (release) {
    // A document once marked uncertain stays so: only the queue and the recovery settle it.
    auto marked = db::query_value<bool>(c, "No se pudo leer si el envío quedó en duda", sql.read_uncertain, local_id);
    if (!marked.ok()) return uncertain_error(marked.error().message);
    release = !marked->value_or(false);
  }

  const std::string now = time::now_rfc3339();
  // Written even for a release. It has to come before the restore below, which may put the earlier
  // state back; in the other order PENDIENTE would overwrite it.
  if (auto pending = db::execute(c, "No se pudo guardar el estado de la factura", sql.mark_pending, "PENDIENTE", now,
                                 local_id);
      !pending.ok()) {
    return uncertain_error(pending.error().message);
  }
  // Stores 0 for a release and 1 otherwise. Once 1 is stored, the check above blocks a release on
  // later attempts.
  if (auto flagged = db::execute(c, "No se pudo guardar la confirmación del envío", sql.mark_uncertain,
                                 release ? 0 : 1, local_id);
      !flagged.ok()) {
    return uncertain_error(fmt::format("{} {}", kSendUnconfirmed, flagged.error().message));
  }

  if (release && invoice) {
    // A refused connection has no status and skips the restore. The sale then keeps PENDIENTE,
    // which is also what `queued_answer` reports.
    if (status) {
      auto restored = restore_sale_after_definitive_rejection(ctx, c, prior, fiscal, local_id, *status, text);
      if (!restored.ok()) return uncertain_error(restored.error().message);
    }
    // The date is handled again here because the restore may have returned false without writing,
    // and a released sale still needs its date back.
    auto keep_date = emission_date_now_invalid(c, prior.date);
    if (!keep_date.ok()) return uncertain_error(keep_date.error().message);
    // Only local numbering marks the number as reserved, so that it stays with the sale for the
    // next attempt. In cloud mode just the date is touched.
    const std::string_view release_sql =
        prior.cloud_sync_mode
            ? "UPDATE sales SET date = CASE WHEN ?3 THEN date ELSE ?1 END WHERE local_id = ?2"
            : "UPDATE sales SET date = CASE WHEN ?3 THEN date ELSE ?1 END, sri_secuencial_reserved = 1 "
              "WHERE local_id = ?2";
    auto released = db::execute(c, "No se pudo restaurar la fecha y reserva de la factura", release_sql, prior.date,
                                local_id, *keep_date);
    if (!released.ok()) return uncertain_error(released.error().message);
  } else if (release && !prior.cloud_sync_mode) {
    auto released = db::execute(c, "No se pudo restaurar la reserva de la nota de crédito",
                                "UPDATE sale_returns_local SET sri_secuencial_reserved = 1 WHERE local_id = ?1",
                                local_id);
    if (!released.ok()) return uncertain_error(released.error().message);
  }

  const auto marker_empresa = read_current_empresa_id(ctx, c);
  if (!marker_empresa.ok()) return uncertain_error(marker_empresa.error().message);
  // The marker goes only after the document's state is stored. An earlier failure has already
  // returned and leaves it in place.
  if (auto cleared = fe_numbering::clear_invoice_attempt_marker(
          c, *marker_empresa, invoice_recovery::attempt_marker_id(table, local_id));
      !cleared.ok()) {
    return uncertain_error(cleared.error().message);
  }

  // Without an HTTP answer the result is a normal value marked as queued, not an error.
  if (!status) return queued_answer(connection_refused, release);
  if (code == "SEQUENTIAL_CONFLICT") {
    // A number conflict gets its own reply, and `!release` tells that check whether the send is
    // still in doubt.
    return Error{invoice_recovery::check_fiscal_number_retirement(ctx, c, table, local_id, !release)};
  }
  const std::string message = transmit_refusal_message(answer, *status, text);
  // A released document gets the plain message. Otherwise the error text is itself JSON with
  // `uncertain` set, so the caller can tell the two apart.
  if (release) return Error{message};
  json::Json payload = json::Json::object();
  payload["error_code"] = code.empty() ? std::string("INVOICE_TRANSMIT_UNCERTAIN") : code;
  payload["message"] = message;
  payload["uncertain"] = true;
  return Error{json::write_value(payload)};
}

}  // namespace mq::invoice
