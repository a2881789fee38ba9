/*
 * Decides whether a status request carries a readiness report, and keeps the exchange in one
 * app_meta row so that a pending report outlives the process. prepare_status_readiness computes
 * the Desired, parses the stored text, lets step_attestation_state change the state in memory, and
 * commits the result before handing the report to its caller. A digest of the Desired ties an
 * acknowledgement to what was reported: it counts only while the two are equal. Equality is judged
 * on encoded text, so that encoding must stay stable. load_attestation_state only reads, and
 * answers whether the current Desired is acknowledged.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>

#include "commands/sync/pull_attestation/operations.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "device_identity/device_identity.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::pull_attestation {

namespace {

using pull_sync::ClientState;
using pull_sync::Desired;

// Equal to 2^53 - 2, so an accepted revision and the one after it are both exact as doubles. The
// limit covers the stored revision and a pending report's expected_revision.
constexpr std::uint64_t kMaxRevision = 9007199254740990ULL;
constexpr std::size_t kMaxReportBytes = 2048;
constexpr const char* kDateText = "Fecha de atestación inválida.";

Result<time::TimePoint> attestation_date(std::string_view text) {
  const auto parsed = time::parse_rfc3339(text);
  if (!parsed) return Error{kDateText};
  return *parsed;
}

// The Desired's text with its evidence's members sorted, so equal values
// always give the same bytes, whatever order a stored text kept.
std::string canonical_text(const Desired& desired) {
  // Only the evidence is rebuilt through the parser; the other members keep the order encode_text
  // gives them. The digest and the comparisons of two Desired values rest on this form.
  Desired copy = desired;
  if (copy.evidence) copy.evidence = json::parse(json::write_value(*copy.evidence)).value();
  return json::encode_text(copy);
}

// Absent and JSON null both give "null", which is also what new_report writes for a missing
// member, so report_fits needs no separate case for them.
std::string json_of(const std::optional<json::Json>& value) {
  return value ? json::write_value(*value) : std::string("null");
}

std::string json_of(const std::optional<std::string>& value) {
  return value ? json::write_value(json::Json(*value)) : std::string("null");
}

// Evidence that holds JSON null counts as none. The answer becomes a report's ready member.
bool has_evidence(const Desired& d) { return d.evidence.has_value() && !d.evidence->is_null(); }

// Whether `text` is a report this state could have created for `desired`.
bool report_fits(std::string_view text, const Desired& desired) {
  if (text.size() > kMaxReportBytes) return false;
  const auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed.value().is_object()) return false;
  const json::Json& r = parsed.value();
  const auto member = [&](const char* key) -> const json::Json* {
    const auto found = r.find(key);
    return found == r.end() ? nullptr : &*found;
  };
  // Each member's type is tested before its value is taken, so a malformed stored report answers
  // false.
  const json::Json* v = member("v");
  if (!v || !v->is_number_integer() || v->get<std::int64_t>() != 1) return false;
  const json::Json* context = member("context");
  if (!context || !context->is_string() || context->get<std::string>() != desired.context) return false;
  const json::Json* generation = member("generation");
  const json::Json* evidence = member("evidence");
  if (!generation || json::write_value(*generation) != json_of(desired.generation)) return false;
  if (!evidence || json::write_value(*evidence) != json_of(desired.evidence)) return false;
  const json::Json* ready = member("ready");
  if (!ready || !ready->is_boolean() || ready->get<bool>() != has_evidence(desired)) return false;
  const json::Json* expected = member("expected_revision");
  // The revision is checked for range only, not against the state's own revision. A negative
  // number is not unsigned and fails here.
  if (!expected || !expected->is_number_unsigned() || expected->get<std::uint64_t>() > kMaxRevision) return false;
  const json::Json* id = member("report_id");
  return id && id->is_string() && device_identity::is_uuid_text(id->get<std::string>());
}

// The report_id is new on each call, so a report is built once and kept in pending; a retry then
// sends the same text with the same id. Whatever is written here must pass report_fits, or the
// next parse rejects the whole stored state.
std::string new_report(const Desired& desired, std::uint64_t revision) {
  json::Json report = json::Json::object();
  report["context"] = desired.context;
  report["evidence"] = desired.evidence ? *desired.evidence : json::Json(nullptr);
  report["expected_revision"] = revision;
  report["generation"] = desired.generation ? json::Json(*desired.generation) : json::Json(nullptr);
  report["ready"] = has_evidence(desired);
  report["report_id"] = sync_outbox::new_local_id();
  report["v"] = 1;
  return json::write_value(report);
}

// `t` written in the offset `now` was written in.
std::string in_offset_of(time::TimePoint t, std::string_view now) {
  // With `now` ending in "-05:00", offset becomes -300 minutes: 15:00 UTC is shifted to 10:00,
  // written as if it were UTC, and its last six characters are replaced by "-05:00". A `now`
  // ending in Z has no sign at that place and keeps "+00:00".
  std::string suffix = "+00:00";
  std::chrono::minutes offset{0};
  if (now.size() > 6) {
    const std::string_view tail = now.substr(now.size() - 6);
    if ((tail[0] == '+' || tail[0] == '-') && tail[3] == ':') {
      const int minutes = ((tail[1] - '0') * 10 + (tail[2] - '0')) * 60 + (tail[4] - '0') * 10 + (tail[5] - '0');
      offset = std::chrono::minutes(tail[0] == '-' ? -minutes : minutes);
      suffix = std::string(tail);
    }
  }
  std::string text = time::to_rfc3339(t + offset);
  return text.substr(0, text.size() - 6) + suffix;
}

void warn_unreadable_state_once() {
  // exchange returns the previous value, so even concurrent callers print the warning once per
  // process.
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::fputs(
      "[sync-readiness] Estado de reporte ilegible conservado; optimización deshabilitada, status operativo "
      "disponible.\n",
      stderr);
}

Result<std::optional<std::string>> stored_state_text(db::Conn& c) {
  return db::query_value<std::string>(
      c, "Error leyendo el estado de la preparación", "SELECT value FROM app_meta WHERE key=?1",
      pull_sync::kReadinessClientKey);
}

}  // namespace

Result<Desired> compute_desired_state(db::Conn& c, std::string_view now) {
  auto evidence = TRY(pull_readiness::attestation_evidence(c, now));
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  Desired desired;
  desired.context = cloud::sync_session_to_json(session);
  desired.device =
      TRY(db::query_value<std::string>(
          c, "Error leyendo el identificador del equipo",
          "SELECT value FROM app_meta WHERE key=?1", "device_id")).value_or("");
  desired.app_version = std::string(kRunningVersion);
  // Without evidence both members stay empty, which later gives a report whose ready is false.
  if (evidence) {
    desired.generation = std::move(evidence->generation);
    desired.evidence = std::move(evidence->proof);
  }
  return desired;
}

std::string desired_state_digest(const Desired& desired) { return crypto::sha256_hex(canonical_text(desired)); }

std::optional<ClientState> parse_attestation_state(std::string_view text) {
  auto decoded = json::decode_text<ClientState>(text);
  if (!decoded.ok()) return std::nullopt;
  ClientState state = std::move(decoded).value();
  if (state.v != 1 || state.attempts < 0) return std::nullopt;
  if (state.revision && *state.revision > kMaxRevision) return std::nullopt;
  if (state.next_attempt && !time::parse_rfc3339(*state.next_attempt)) return std::nullopt;
  if (state.acknowledged_at && !time::parse_rfc3339(*state.acknowledged_at)) return std::nullopt;
  // The pending report is held against the state's own desired, not the current one. A state left
  // from older evidence therefore still parses, and step_attestation_state can bring it up to
  // date.
  if (state.pending && !report_fits(*state.pending, state.desired)) return std::nullopt;
  return state;
}

Result<void> save_attestation_state(db::Conn& c, const ClientState& state, std::string_view now) {
  TRY(db::execute(
      c, "Error guardando el estado de la preparación",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)",
      pull_sync::kReadinessClientKey, json::encode_text(state), std::string(now)));
  return success();
}

Result<std::optional<std::string>> step_attestation_state(ClientState& state, const Desired& desired,
                                                          std::string_view now) {
  // The pending report, the acknowledgement and the retry clock all speak for the old Desired, so
  // a change drops them and the new one is due at once.
  if (canonical_text(state.desired) != canonical_text(desired)) {
    const Desired& old = state.desired;
    // The cloud's revision belongs to one context, device and version; new
    // evidence of the same ones keeps it.
    if (old.context != desired.context || old.device != desired.device || old.app_version != desired.app_version) {
      // Without a revision no report can be created below; the state waits until it holds one
      // again.
      state.revision.reset();
    }
    state.desired = desired;
    state.pending.reset();
    state.acknowledged.reset();
    state.acknowledged_at.reset();
    state.next_attempt.reset();
    state.attempts = 0;
  }
  const time::TimePoint now_at = TRY(attestation_date(now));
  const std::string digest = desired_state_digest(desired);
  if (state.next_attempt) {
    const time::TimePoint next = TRY(attestation_date(*state.next_attempt));
    // attempts was raised after the wait was set, so attempts - 1 gives back the delay used then.
    // If that delay is 60 s, the next attempt is 12:01 and the clock now reads 11:00, the wait is
    // cut to 11:01.
    const std::chrono::seconds delay(pull_sync::reconcile_retry_delay(state.attempts - 1, digest));
    // A clock that went back must not leave the report waiting for longer
    // than one retry.
    if (next > now_at + delay) state.next_attempt = in_offset_of(now_at + delay, now);
  }
  const bool due = !state.next_attempt || now_at >= TRY(attestation_date(*state.next_attempt));
  bool stale = false;
  if (state.acknowledged_at) {
    const time::TimePoint acked = TRY(attestation_date(*state.acknowledged_at));
    // An acknowledgement is stale from exactly 300 s on. One dated after `now` is stale too, as
    // its age cannot be told.
    stale = now_at < acked || now_at - acked >= std::chrono::seconds(300);
  }
  bool send = false;
  bool create = false;
  // The order of the cases matters. Before the retry time nothing is sent, and a pending report is
  // repeated before a new one is considered. With evidence, a missing or stale acknowledgement
  // asks for a new report even if the digest matches; without evidence age is ignored, and only a
  // differing digest asks for one.
  if (!due) {
  } else if (state.pending) {
    send = true;
  } else if (has_evidence(desired) && (!state.acknowledged_at || stale)) {
    create = true;
  } else if (state.acknowledged != digest) {
    create = true;
  }
  if (create && state.revision) {
    state.pending = new_report(desired, *state.revision);
    send = true;
  }
  if (!send) return std::optional<std::string>{};
  // The error leaves prepare_status_readiness before it saves, so an oversized report is not
  // stored.
  if (state.pending->size() > kMaxReportBytes) return Error{"La atestación excede el tamaño técnico del protocolo."};
  const std::chrono::seconds delay(pull_sync::reconcile_retry_delay(state.attempts, digest));
  // The next attempt is scheduled before the report is sent, so a lost answer leads to a repeat
  // after the delay. The count stops at its maximum to avoid signed overflow.
  state.next_attempt = in_offset_of(now_at + delay, now);
  if (state.attempts < std::numeric_limits<std::int32_t>::max()) ++state.attempts;
  return std::optional<std::string>{*state.pending};
}

Result<StatusReadinessContext> prepare_status_readiness(db::Conn& c, std::string_view now) {
  auto tx = TRY(db::savepoint_in(c, "prepare_status_readiness"));
  StatusReadinessContext out;
  out.session = TRY(cloud::load_sync_session(c));
  out.desired = TRY(compute_desired_state(c, now));
  out.stored_text = TRY(stored_state_text(c));
  std::optional<ClientState> state;
  if (out.stored_text) {
    state = parse_attestation_state(*out.stored_text);
    if (!state) {
      warn_unreadable_state_once();
      // The caller still gets the session, the Desired and the unreadable text, but neither state
      // nor report.
      TRY(tx.rollback());
      return out;
    }
  } else {
    state = ClientState{};
    state->desired = out.desired;
  }
  out.report = TRY(step_attestation_state(*state, out.desired, now));
  std::string text = json::encode_text(*state);
  // An absent text differs from any string, so a first state is always written; an unchanged one
  // costs no write.
  if (out.stored_text != text) {
    TRY(save_attestation_state(c, *state, now));
    out.stored_text = std::move(text);
  }
  TRY(tx.commit("Error guardando el estado de sincronización"));
  out.state = std::move(state);
  return out;
}

Result<bool> load_attestation_state(db::Conn& c, std::string_view now) {
  const auto stored = TRY(stored_state_text(c));
  if (!stored) return false;
  const auto state = parse_attestation_state(*stored);
  if (!state) return false;
  const Desired desired = TRY(compute_desired_state(c, now));
  // The stored desired must match as well as the digest, and a revision must be known. Neither a
  // pending report nor the acknowledgement's age is considered here.
  return has_evidence(desired) && canonical_text(desired) == canonical_text(state->desired) && state->revision &&
         state->acknowledged == desired_state_digest(desired);
}

}  // namespace mq::pull_attestation
