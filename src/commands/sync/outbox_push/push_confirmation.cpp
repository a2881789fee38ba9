// The cloud's answer applied one reserved event at a time, each in its own
// transaction that first checks the event still holds this run's
// reservation; a late or repeated answer changes nothing.
#include <set>

#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "sync_outbox/outbox_confirmation.hpp"
#include "sync_outbox/outbox_transport.hpp"
#include "sync_outbox/push_answer.hpp"
#include "sync_outbox/push_errors.hpp"
#include "sync_outbox/push_retry.hpp"

namespace mq::outbox_push {
namespace {

constexpr std::string_view kConfirmLogTarget = "sync";

// A missing key, a null, a number and a value that is not an object all come back as nullopt, so
// callers can pass whatever the cloud sent. An empty string counts as present: an error whose code
// is "" keeps "" and does not become "UNKNOWN" in apply_rejection.
std::optional<std::string> result_text(const json::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Returns a reference into `object`, so that object must outlive the use of the result. When the
// key is missing or holds something else, the reference is to one shared value that is not an
// object, which result_text answers with nullopt; lookups can therefore be chained without a check
// between them.
const json::Json& result_object(const json::Json& object, const char* key) {
  static const json::Json kAbsent;
  if (!object.is_object()) return kAbsent;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : kAbsent;
}

// Builds the answer only and writes nothing to the database: each caller stores the matching row
// state first. The remote fields keep their defaults, because no entity was acknowledged.
PushEventOutcome failed_outcome(const sync_outbox::OutboxRow& event, std::string status, std::string error,
                                const ConfirmationContext& context) {
  PushEventOutcome outcome;
  outcome.event_id = event.event_id;
  outcome.status = std::move(status);
  outcome.error = std::move(error);
  outcome.push_url = context.push_url;
  return outcome;
}

// Rescheduled with the message (stored cut and masked; the outcome keeps it whole).
Result<PushEventOutcome> reschedule_with(db::Conn& c, const sync_outbox::OutboxRow& event, std::string message,
                                         const ConfirmationContext& context) {
  // The message is stored before the next line moves it into the outcome. If the retry cannot be
  // stored, the error leaves here and confirm_push_result rolls the event back.
  TRY(sync_outbox::schedule_outbox_retry(c, event.event_id, message, context.now));
  return failed_outcome(event, "failed", std::move(message), context);
}

// Sorts a refusal into one to retry and one that is final. Both are successful results for the
// caller, so their writes are committed; an error from here means that the local write failed, not
// that the cloud refused.
Result<PushEventOutcome> apply_rejection(db::Conn& c, const sync_outbox::OutboxRow& event, const json::Json& result,
                                         const std::string& status, const ConfirmationContext& context) {
  // An answer without an error object still gets a text: code and message fall back separately,
  // giving "UNKNOWN: Error desconocido" when both are missing.
  const json::Json& error = result_object(result, "error");
  const std::string code = result_text(error, "code").value_or("UNKNOWN");
  // For this code the cloud's own message is dropped for a fixed one. The code is still put in
  // front of it, in the stored text as well as in the outcome.
  const std::string message = code == "SALE_PLATFORM_COLLECTION_REQUIRES_WEB"
                                  ? "Esta venta la cobró PedidosYa y no se puede anular aquí."
                                  : result_text(error, "message").value_or("Error desconocido");
  log::warn(kConfirmLogTarget, "Evento {} ({}) rechazado por la nube: {}: {}", event.event_id, event.type, code,
            message);
  const bool correction = payment_corrections::is_payment_correction_rejection(event.type, code);
  // Only a boolean false makes the refusal final. A missing flag, a null or the string "false"
  // leaves the decision to the other conditions, and a true does not override them.
  bool retryable_false = false;
  if (error.is_object()) {
    const auto retryable = error.find("retryable");
    retryable_false = retryable != error.end() && retryable->is_boolean() && !retryable->get<bool>();
  }
  // Any one condition is enough. Two codes count here only together with their event type:
  // PLATFORM_SETTLEMENT_LOCKED is final through this clause for expense.deleted, while on another
  // type it must qualify through one of the other conditions.
  const bool permanent = sync_outbox::is_permanent_push_failure(code, status) || retryable_false ||
                         (event.type == "sale.cancelled" && code == "SALE_FISCAL_CANCELLATION_REQUIRED") ||
                         (event.type == "expense.deleted" && code == "PLATFORM_SETTLEMENT_LOCKED") ||
                         code == "SALE_PLATFORM_COLLECTION_REQUIRES_WEB" || correction;
  std::string text = code + ": " + message;
  if (!permanent) return reschedule_with(c, event, std::move(text), context);
  // A correction is always permanent by the expression above, so the early return for retries
  // cannot skip this step.
  if (correction) {
    // The handler gets the bare code and message, and what it returns replaces the combined text
    // in both the row and the outcome. It works on the same connection inside the event's
    // transaction, so its writes and the status below stand or fall together.
    text = payment_corrections::handle_payment_correction_rejection(c, event.empresa_id, code, message, event.payload_json,
                                                            context.now);
  }
  // Clearing next_retry_at leaves no retry time on a refused event. The WHERE needs only the event
  // id, because confirm_push_result has checked the reservation earlier in this transaction.
  TRY(db::execute(c, "No se pudo guardar el rechazo de sync",
                  "UPDATE sync_events SET status = 'failed_permanent', error_message = ?1, attempts = "
                  "attempts + 1, next_retry_at = NULL, updated_at = ?2 WHERE event_id = ?3",
                  text, context.now, event.event_id));
  return failed_outcome(event, "failed_permanent", std::move(text), context);
}

// A pushed sale, later payment or client whose cloud id another local row
// holds already (a pull took it in while the push's answer was lost), or a
// client a pull tied to another cloud id, is refused for good with the pair
// named, and waits for a person to reconcile the two.
Result<std::optional<std::string>> identity_conflict(db::Conn& c, const sync_outbox::OutboxRow& event,
                                                     std::int64_t remote_id) {
  if (event.type == "sale.created") {
    const auto holder = TRY(sale_holding_remote_id(c, event.empresa_id, remote_id, event.local_entity_id));
    if (!holder) return std::optional<std::string>{};
    return std::optional<std::string>{"La nube identificó esta venta con el ID remoto " + std::to_string(remote_id) +
                                      ", que ya tiene la venta local " + *holder + "; se conserva para conciliación."};
  }
  if (event.type == "payment.created") {
    const auto holder = TRY(payment_holding_remote_id(c, event.empresa_id, remote_id, event.local_entity_id));
    if (!holder) return std::optional<std::string>{};
    return std::optional<std::string>{"La nube identificó este abono con el ID remoto " + std::to_string(remote_id) +
                                      ", que ya tiene el abono local " + *holder + "; se conserva para conciliación."};
  }
  if (event.type == "client.created" || event.type == "client.updated") {
    const auto clash = TRY(client_id_clash(c, event.empresa_id, remote_id, event.local_entity_id));
    if (!clash) return std::optional<std::string>{};
    const std::string id = std::to_string(remote_id);
    // The client's own other id is tested first, so when it is set the message names that id and
    // the holder is not mentioned.
    if (clash->own_other) {
      return std::optional<std::string>{"La nube identificó este cliente con el ID remoto " + id +
                                        ", pero el cliente local " + event.local_entity_id + " ya tiene el ID remoto " +
                                        std::to_string(*clash->own_other) + "; se conserva para conciliación."};
    }
    return std::optional<std::string>{"La nube identificó este cliente con el ID remoto " + id +
                                      ", que ya tiene el cliente local " + clash->holder +
                                      "; se conserva para conciliación."};
  }
  // Other event types are not compared at all, which also lets through the 0 that apply_acceptance
  // gives a quotation.
  return std::optional<std::string>{};
}

// An "applied" status is not enough by itself. The answer must pass the revision check, yield a
// remote id and clash with no local row before anything is written to the entity; each failed step
// ends in a retry or a final refusal.
Result<PushEventOutcome> apply_acceptance(db::Conn& c, const sync_outbox::OutboxRow& event, const json::Json& result,
                                          const ConfirmationContext& context) {
  if (sync_outbox::is_revision_type(event.type)) {
    const auto version = result.find("operation_version");
    // The version must be the integer 2. A missing field, the string "2" or the number 2.0 sends
    // the event back for a later retry.
    const bool v2 = version != result.end() && version->is_number_integer() && version->get<std::int64_t>() == 2;
    if (!v2) {
      return reschedule_with(c, event, "La nube no confirmó soporte de revisión v2; se conserva pendiente.", context);
    }
  }
  std::optional<std::int64_t> remote_id = sync_outbox::read_push_remote_id(result, event.type);
  // A quotation answered without an id but with at least one warning code goes on with remote id
  // 0, and that 0 is stored on the event. With an empty warning list it stays without an id and
  // takes the branch below.
  if (!remote_id && event.type == "quotation.created") {
    const auto codes = result.find("warning_codes");
    if (codes != result.end() && codes->is_array() && !codes->empty()) remote_id = 0;
  }
  if (!remote_id) {
    // The order matters: an acknowledgement known to carry no entity is closed for good, while any
    // other missing id is rescheduled as an incomplete answer.
    if (sync_outbox::is_entityless_ack(result, event.type)) {
      std::string message =
          "La nube descartó el evento sin crear una entidad. Se conserva para revisión; no se reintenta "
          "automáticamente.";
      auto stored = db::execute(c, "No se pudo guardar el resultado sin entidad",
                                "UPDATE sync_events SET status = 'failed_permanent', error_message = ?1, "
                                "next_retry_at = NULL, updated_at = ?2 WHERE event_id = ?3",
                                message, context.now, event.event_id);
      if (!stored.ok()) return std::move(stored).error();
      return failed_outcome(event, "failed_permanent", std::move(message), context);
    }
    return reschedule_with(c, event, "applied sin remote_id válido del servidor", context);
  }
  if (auto conflict = TRY(identity_conflict(c, event, *remote_id))) {
    log::warn(kConfirmLogTarget, "Evento {} ({}): {}", event.event_id, event.type, *conflict);
    auto stored = db::execute(c, "No se pudo guardar el conflicto de identidad",
                              "UPDATE sync_events SET status = 'failed_permanent', error_message = ?1, "
                              "next_retry_at = NULL, updated_at = ?2 WHERE event_id = ?3",
                              *conflict, context.now, event.event_id);
    if (!stored.ok()) return std::move(stored).error();
    return failed_outcome(event, "failed_permanent", std::move(*conflict), context);
  }
  // The entity is updated before its event is marked applied, both in one transaction. If either
  // fails, neither remains and the event can be sent again.
  AckFacts facts = TRY(acknowledge_pushed_entity(c, event, context.now, result, *remote_id));
  TRY(db::execute(c, "No se pudo aplicar el ACK local",
                  "UPDATE sync_events SET status = 'applied', remote_id = ?1, next_retry_at = NULL, "
                  "error_message = NULL, updated_at = ?2 WHERE event_id = ?3",
                  *remote_id, context.now, event.event_id));
  PushEventOutcome outcome;
  outcome.event_id = event.event_id;
  outcome.status = "applied";
  // Despite its name, this field receives the remote id of whatever entity was acknowledged, a
  // client or a payment as well as a sale.
  outcome.remote_sale_id = *remote_id;
  outcome.remote_ref = std::move(facts.remote_ref);
  outcome.remote_payment_statut = result_text(result_object(result, "remote"), "payment_statut");
  outcome.remote_sri_state = std::move(facts.remote_sri_state);
  outcome.remote_doc_name = std::move(facts.remote_doc_name);
  outcome.warnings = std::move(facts.warnings);
  outcome.accounting = std::move(facts.accounting);
  outcome.push_url = context.push_url;
  return outcome;
}

}  // namespace

std::map<std::string, json::Json> push_results_by_event(const json::Json& results) {
  std::map<std::string, json::Json> by_event;
  std::set<std::string> repeated;
  for (const auto& result : results) {
    const auto id = result_text(result, "event_id");
    if (!id) continue;
    // The set remembers ids already erased from the map. Without it a third answer would look new:
    // for A, B, A, A only B must remain, yet the last A would be put back. Such an event then
    // counts as having no result and is rescheduled.
    if (repeated.count(*id) != 0) continue;
    // An id the cloud answered twice is answered by neither result.
    if (by_event.count(*id) != 0) {
      by_event.erase(*id);
      repeated.insert(*id);
      continue;
    }
    by_event.emplace(*id, result);
  }
  return by_event;
}

Result<PushEventOutcome> apply_push_results(db::Conn& c, const sync_outbox::OutboxRow& event,
                                            const ConfirmationContext& context) {
  const auto found = context.results.find(event.event_id);
  if (found == context.results.end()) return reschedule_with(c, event, "Evento sin resultado del servidor", context);
  const json::Json& result = found->second;
  // A missing status compares unequal to each literal, so it falls through to the unknown status
  // and a retry. The dereference below is reached only after a match.
  const auto status = result_text(result, "status");
  if (status == "failed" || status == "technical_conflict") return apply_rejection(c, event, result, *status, context);
  if (status == "applied") return apply_acceptance(c, event, result, context);
  return reschedule_with(c, event, "Estado de respuesta desconocido", context);
}

// Has three endings: an error when the local work failed, an empty optional when the event no
// longer holds the reservation and nothing was written, and an outcome once the transaction is
// committed.
Result<std::optional<PushEventOutcome>> confirm_push_result(db::Conn& c, const sync_outbox::OutboxRow& event,
                                                            std::string_view reserved_until,
                                                            const ConfirmationContext& context) {
  auto tx = TRY(sync_outbox::begin_reserved_event(c, event, reserved_until));
  if (!tx) return std::optional<PushEventOutcome>{};
  // Not wrapped in TRY, so that the failure path can roll back explicitly before returning the
  // error.
  auto outcome = apply_push_results(c, event, context);
  if (!outcome.ok()) {
    tx->rollback().ignore("the outcome's error is the answer; the dropped transaction rolls back");
    return std::move(outcome).error();
  }
  TRY(tx->commit("No se pudo guardar la confirmación"));
  return std::optional<PushEventOutcome>{std::move(outcome).value()};
}

Result<std::vector<PushEventOutcome>> confirm_pushed_event_ids(db::Conn& c,
                                                               const std::vector<sync_outbox::OutboxRow>& reserved,
                                                               std::string_view reserved_until,
                                                               const ConfirmationContext& context) {
  std::vector<PushEventOutcome> outcomes;
  std::optional<Error> first_failure;
  for (const auto& event : reserved) {
    auto outcome = confirm_push_result(c, event, reserved_until, context);
    if (outcome.ok()) {
      // An event whose reservation was lost adds nothing, so the list can be shorter than
      // `reserved` and must not be matched to it by position.
      if (*outcome) outcomes.push_back(std::move(**outcome));
      continue;
    }
    // A failed application is undone; the event is rescheduled with its
    // text so it does not stand first in every later batch, and the rest of
    // the batch is still confirmed. Best effort: the push answers the
    // failure anyway, and an event left unrescheduled comes back when its
    // reservation ends.
    log::warn(kConfirmLogTarget, "No se pudo aplicar la respuesta del evento {}: {}", event.event_id,
              outcome.error().message);
    // The failed attempt has already been rolled back, so this opens a fresh confirmation under
    // the same reservation.
    const auto rescheduled =
        sync_outbox::confirm_local_event(c, event, reserved_until, outcome.error().message, context.now);
    if (!rescheduled.ok()) {
      log::warn(kConfirmLogTarget, "No se pudo reprogramar el evento {}: {}", event.event_id,
                rescheduled.error().message);
    }
    // Moves the error out, so it must stay after the log line and the reschedule that read its
    // message.
    if (!first_failure) first_failure = std::move(outcome).error();
  }
  // One failure replaces the whole list in the answer, although the other events' rows have been
  // updated.
  if (first_failure) return *first_failure;
  return outcomes;
}

Result<void> confirm_pushed_events(db::Conn& c, const std::vector<sync_outbox::OutboxRow>& reserved,
                                   std::string_view reserved_until, std::string_view message,
                                   std::string_view now) {
  // Used when one message covers the whole batch, such as a transport error. Unlike the loop
  // above, TRY stops at the first event that cannot be stored, and the later ones are left
  // untouched.
  for (const auto& event : reserved) TRY(sync_outbox::confirm_local_event(c, event, reserved_until, message, now));
  return success();
}

}  // namespace mq::outbox_push
