// One push run: the due outbox rows of this desktop prepared, reserved,
// checked and sent in one request; the answer applied event by event. The
// database lock is held for the local steps only, never during the request.
#include <fmt/format.h>

#include <cstdio>

#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/cash/cash_cycle/records.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_selection.hpp"
#include "sync_outbox/outbox_transport.hpp"
#include "sync_outbox/push_diagnostics.hpp"
#include "sync_outbox/sales_journal.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::outbox_push {
namespace {

constexpr std::string_view kPushLogTarget = "sync";
constexpr std::chrono::seconds kPushRequestLimit{60};

// A reserved row stays out of every selection while the push waits for its
// answer: the lease must outlast connecting and the whole exchange.
static_assert(sync_outbox::kOutboxReservation >
              std::chrono::duration_cast<std::chrono::seconds>(cloud::HttpLimits{}.connect) + kPushRequestLimit);

void push_stderr_line(const std::string& line) {
  const std::string masked = redact::redact_text(line) + "\n";
  std::fputs(masked.c_str(), stderr);
}

// The body as a page error shows it: whole up to 300 bytes, else its first
// 300 characters and "...".
std::string body_excerpt(std::string_view body) {
  if (body.size() <= 300) return redact::redact_text(text::first_repaired_chars(body, 300));
  return redact::redact_text(text::first_repaired_chars(body, 300)) + "...";
}

std::string body_log_cut(std::string_view body) { return text::first_repaired_chars(body, 500); }

// What the local preparation leaves for the request.
struct PreparedPush {
  std::string device_id;
  std::string token;
  std::string base_url;
  std::string reserved_until;
  std::vector<sync_outbox::OutboxRow> reserved;
  std::optional<Result<std::vector<json::Json>>> wire_events;
};

// Steps under one hold of the lock: the session check, the recovery and
// count, the candidates, their preparation, the reservation and the check
// just before transport. None when there is nothing to send.
Result<std::optional<PreparedPush>> prepare_push(db::Database& db, const cloud::SyncSession& session) {
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  PreparedPush push;
  push.device_id = TRY(cloud::current_device_id(c));
  // One instant for the selection and the reservation, so a reserved row is
  // due again exactly one lease after the run's time.
  const time::TimePoint run_time = time::now();
  const std::string now = time::to_rfc3339(run_time);
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) {
    // Only the refusal counts the queue: a pass that sends reads no more
    // rows than it sends.
    const std::int64_t due =
        TRY(sync_outbox::recover_and_count_outbox(c, session.empresa_id, push.device_id, now));
    if (due <= 0) return std::optional<PreparedPush>{};
    return Error{std::to_string(due) + " evento(s) pendiente(s). Conecte la estacion a la nube para sincronizar."};
  }
  TRY(sync_outbox::recover_outbox(c, session.empresa_id, push.device_id, now));
  push.token = std::move(*token);
  push.base_url = session.cloud_base_url;

  auto candidates = TRY(sync_outbox::select_outbox_candidates(c, session.empresa_id, push.device_id, now));
  const std::string identity =
      candidates.empty() ? std::string() : std::string(text::trim_unicode_space(candidates.front().device_id));
  std::vector<sync_outbox::OutboxRow> accepted;
  for (auto& candidate : candidates) {
    if (accepted.size() == sync_outbox::kOutboxBatchSize) break;
    if (text::trim_unicode_space(candidate.device_id) != identity) continue;
    if (!prepare_candidate_payload(c, session.empresa_id, candidate)) continue;
    if (TRY(sync_outbox::build_sale_journal_payload(c, candidate, now)) == sync_outbox::JournalDecision::Hold) {
      continue;
    }
    // A payload that cannot be read holds back its own row only: it is
    // rescheduled with the reader's text, and the rest of the queue goes on.
    if (auto readable = json::parse(candidate.payload_json); !readable.ok()) {
      TRY(sync_outbox::defer_outbox_event(c, candidate, readable.error().message, now));
      continue;
    }
    TRY(cash_cycle::preserve_cash_wire_event(c, {candidate.event_id, candidate.empresa_id, candidate.payload_json}));
    accepted.push_back(std::move(candidate));
  }
  auto batch = TRY(sync_outbox::take_device_batch(std::move(accepted)));
  push.reserved_until = time::to_rfc3339(run_time + sync_outbox::kOutboxReservation);
  auto reserved = TRY(sync_outbox::reserve_batch_transport(c, batch, push.reserved_until, now, push.device_id));
  push.reserved = std::move(reserved.reserved);
  push.wire_events = std::move(reserved.wire_events);
  return std::optional<PreparedPush>{std::move(push)};
}

// The session and this desktop's device must be the ones the run began
// with before anything of the answer is written. The device is compared
// with the one read at the start, not with the batch's: a batch another
// device left in this file would otherwise never be confirmed.
Result<void> ensure_push_identity(const cloud::SyncSession& session, const PreparedPush& push, db::Conn& c) {
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const std::string device_now = TRY(cloud::current_device_id(c));
  if (device_now != push.device_id) {
    return Error{"Cambió el equipo durante el envío; las operaciones se conservan."};
  }
  return success();
}

// The batch's local confirmations in one transaction: each event keeps its
// own savepoint inside it, so a failed one is undone alone, and the batch
// reaches the disk with one sync instead of one per event. An event whose
// confirmation is lost with the transaction stays reserved and is sent
// again, as after a failed request.
template <class Confirm>
auto in_one_transaction(db::Conn& c, Confirm&& confirm) -> decltype(confirm()) {
  auto tx = db::savepoint_in(c, "push_answer");
  if (!tx.ok()) return db::db_error("No se pudo guardar la confirmación", tx.error());
  auto confirmed = confirm();
  TRY(tx->commit("No se pudo guardar la confirmación"));
  return confirmed;
}

// Every reserved event rescheduled with `message`, then the run's failure.
Error fail_batch(db::Conn& c, const PreparedPush& push, std::string_view message, Error failure) {
  auto confirmed = in_one_transaction(c, [&] {
    return confirm_pushed_events(c, push.reserved, push.reserved_until, message, time::now_rfc3339());
  });
  if (!confirmed.ok()) return std::move(confirmed).error();
  return failure;
}

}  // namespace

namespace {

// The device the batch was written on: the first reserved row that names one.
std::string batch_device_of(const PreparedPush& push) {
  for (const auto& row : push.reserved) {
    if (!text::trim_unicode_space(row.device_id).empty()) return std::string(text::trim_unicode_space(row.device_id));
  }
  return {};
}

cloud::HttpRequest push_request(const PreparedPush& push, const std::string& address, const std::string& batch_device,
                                const std::vector<json::Json>& events) {
  json::Json body = json::Json::object();
  body["schema_version"] = 1;
  body["device_id"] = batch_device;
  body["app_version"] = std::string(kRunningVersion);
  body["events"] = json::Json::array();
  for (const auto& event : events) body["events"].push_back(event);
  push_stderr_line(fmt::format("[push] POST {} | {} events | device {}", address, events.size(), batch_device));
  log::info(kPushLogTarget, "Push iniciado app_version={} events={} sale_events={}", kRunningVersion, events.size(),
            sync_outbox::count_sale_created_events(push.reserved));

  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, address, body);
  request.headers.push_back({"Accept", "application/json"});
  request.bearer = cloud::BearerToken{push.token, push.base_url};
  request.timeout = kPushRequestLimit;
  return request;
}

// A request that got no answer leaves its rows for the next run.
Error push_transport_failure(db::Database& db, const cloud::SyncSession& session, const PreparedPush& push,
                             const std::string& reason, const std::string& address, std::size_t event_count) {
  auto guard = db.lock();
  TRY(ensure_push_identity(session, push, guard.conn()));
  auto confirmed = in_one_transaction(guard.conn(), [&] {
    return confirm_pushed_events(guard.conn(), push.reserved, push.reserved_until, "Error de transporte",
                                 time::now_rfc3339());
  });
  if (!confirmed.ok()) return std::move(confirmed).error();
  log::error(kPushLogTarget, "Push sin respuesta app_version={} events={} error={}", kRunningVersion, event_count,
             redact::redact_text(reason));
  return Error{"Error de conexion al servidor (" + address + "): " + redact::redact_text(reason)};
}

// The cloud's answer applied event by event, or the whole batch failed with
// the reason its answer gives.
Result<std::vector<PushEventOutcome>> apply_push_answer(db::Conn& c, const PreparedPush& push,
                                                        const cloud::HttpResponse& answer, const std::string& address,
                                                        std::size_t event_count) {
  if (!answer.is_success()) {
    push_stderr_line(
        fmt::format("[push] HTTP {} from {} | body: {}", answer.status, address, body_log_cut(answer.body)));
    log::error(kPushLogTarget, redact::redact_text(fmt::format("Error HTTP {} al enviar {} eventos a {}: {}",
                                                               answer.status, event_count, address,
                                                               body_log_cut(answer.body))));
    return fail_batch(
        c, push, "HTTP " + std::to_string(answer.status),
        Error{fmt::format("Error del servidor HTTP {} al enviar {} eventos a {}. Verifique que la URL de la nube sea "
                          "correcta y el servidor este en linea. Respuesta: {}",
                          answer.status, event_count, address, body_excerpt(answer.body))});
  }
  auto parsed = json::parse(answer.body);
  if (!parsed.ok()) {
    const std::string& reason = parsed.error().message;
    push_stderr_line(fmt::format("[push] JSON parse error from {}: {}", address, body_log_cut(answer.body)));
    log::error(kPushLogTarget, redact::redact_text(fmt::format("Respuesta no es JSON válido de {}: {} | Cuerpo: {}",
                                                               address, reason, body_log_cut(answer.body))));
    return fail_batch(c, push, "Respuesta no es JSON válido",
                      Error{"Respuesta no es JSON: " + reason + " => " + body_excerpt(answer.body)});
  }
  if (parsed->is_object()) {
    if (const auto results = parsed->find("results"); results != parsed->end() && results->is_array()) {
      ConfirmationContext context{push_results_by_event(*results), time::now_rfc3339(), address};
      return in_one_transaction(
          c, [&] { return confirm_pushed_event_ids(c, push.reserved, push.reserved_until, context); });
    }
  }
  std::string message = "sin mensaje";
  if (parsed->is_object()) {
    if (const auto text = parsed->find("message"); text != parsed->end() && text->is_string()) {
      message = text->get<std::string>();
    }
  }
  log::error(kPushLogTarget,
             redact::redact_text(fmt::format("Respuesta de push sin 'results' desde {}: {}", address, message)));
  return fail_batch(c, push, "Respuesta sin results", Error{"Respuesta sin 'results': " + redact::redact_text(message)});
}

}  // namespace

Result<std::vector<PushEventOutcome>> push_outbox_batch(const RequestCtx& ctx, db::Database& db) {
  cloud::SyncSession session;
  bool cash_work = false;
  {
    auto guard = db.lock();
    cash_work = TRY(sync_outbox::cash_cycle_work_pending(guard.conn(), TRY(read_current_empresa_id(ctx, guard.conn()))));
    session = TRY(cloud::load_sync_session(guard.conn()));
  }
  if (cash_work) (void)TRY(cash_cycle::cash_cycle_state(true));

  auto prepared = TRY(prepare_push(db, session));
  if (!prepared || prepared->reserved.empty()) return std::vector<PushEventOutcome>{};
  PreparedPush& push = *prepared;
  const std::string batch_device = batch_device_of(push);
  if (batch_device.empty()) return Error{"La outbox no conserva la identidad de su equipo; se mantiene pendiente."};
  if (!push.wire_events->ok()) {
    auto guard = db.lock();
    const Error failure = push.wire_events->error();
    return fail_batch(guard.conn(), push, failure.message, failure);
  }

  const std::vector<json::Json>& events = push.wire_events->value();
  const std::string address = push.base_url + "/push";
  const cloud::HttpRequest request = push_request(push, address, batch_device, events);
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return push_transport_failure(db, session, push, sent.failure().text, address, events.size());

  const cloud::HttpResponse& answer = sent.value();
  log::info(kPushLogTarget, "Push respondió app_version={} http_status={} events={}", kRunningVersion, answer.status,
            events.size());
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(ensure_push_identity(session, push, c));
  return apply_push_answer(c, push, answer, address, events.size());
}

Result<json::Json> sync_pending_events(const RequestCtx& ctx, db::Database& db) {
  auto run_lock = sync_run::push_run_lock().guard();
  cloud::SyncSession session;
  {
    auto guard = db.lock();
    session = TRY(cloud::load_sync_session(guard.conn()));
  }
  Result<json::Json> outcome = sync_run::push_run_gate().run([&]() -> Result<json::Json> {
    auto outcomes = push_outbox_batch(ctx, db);
    if (!outcomes.ok()) return std::move(outcomes).error();
    return json::encode(*outcomes);
  });
  auto guard = db.lock();
  auto& c = guard.conn();
  // An answer for another session leaves that session's diagnostics alone.
  if (cloud::ensure_sync_session_unchanged(session, c).ok()) {
    const std::string code = outcome.ok() || outcome.error().message.empty()
                                 ? std::string()
                                 : sync_outbox::normalize_cash_channel_error(outcome.error().message);
    auto written = [&]() -> Result<void> {
      const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
      TRY(db::execute(c, "No se pudo guardar diagnóstico de sincronización",
                      "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) ON CONFLICT(key) DO UPDATE SET "
                      "value=excluded.value,updated_at=excluded.updated_at",
                      "channel_last_push_error:" + std::to_string(empresa_id), code, time::now_rfc3339()));
      return success();
    }();
    if (!written.ok()) {
      log::warn("app_lib::commands::sales", "{}", written.error().message);
    }
  }
  return outcome;
}

}  // namespace mq::outbox_push
