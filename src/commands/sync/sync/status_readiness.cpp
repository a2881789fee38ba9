// The readiness handshake of the status request: its headers, the check that
// nothing moved while it was under way, and the answer's acknowledgement.
#include <cstdint>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/pull_sync/records.hpp"
#include "commands/sync/sync/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"

namespace mq::sync {
namespace {

using pull_attestation::StatusReadinessContext;

// This is 2^53 - 2, so a revision at the limit plus one still fits the integers a double holds
// exactly. An answer with a larger revision gets the legacy strategy.
constexpr std::uint64_t kLargestRevision = 9007199254740990ULL;
constexpr std::string_view kDiscarded = "Cambió el contexto o la evidencia durante /status; respuesta descartada.";

// A missing member reads as null, like a null one.
const json::Json& member_or_null(const json::Json& object, std::string_view key) {
  // Static because callers keep the returned reference. The other return points into `object`,
  // which therefore has to outlive the result.
  static const json::Json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

bool is_integer_equal(const json::Json& value, std::int64_t expected) {
  // Unsigned values are compared as unsigned: 2^64 - 1 read as a signed number would become -1 and
  // equal an expected -1. A fraction such as 2.0 matches neither branch.
  if (value.is_number_unsigned()) return expected >= 0 && value.get<std::uint64_t>() == std::uint64_t(expected);
  return value.is_number_integer() && value.get<std::int64_t>() == expected;
}

// The answers that may change the stored client state. Any other combination returns the legacy
// strategy before anything is saved.
enum class Outcome { Acknowledged, Stale, RevisionOnly };

}  // namespace

bool readiness_claim(const StatusReadinessContext& context) {
  return context.state.has_value() && context.desired.evidence.has_value();
}

cloud::HttpRequest readiness_headers(const StatusReadinessContext& context, std::string url, std::string_view token) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = std::move(url);
  request.timeout = std::chrono::seconds(20);
  // Sent by hand so it leads the list; the address is always the cloud's.
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  request.headers.push_back({"X-App-Version", context.desired.app_version});
  request.headers.push_back({"X-Device-Id", context.desired.device});
  request.headers.push_back({"X-Desktop-Sync-Protocol", "2"});
  request.headers.push_back({"X-Desktop-Sync-Readiness-Context", context.desired.context});
  request.headers.push_back({"X-Desktop-Sync-V2-Ready", readiness_claim(context) ? "true" : "false"});
  // Whether a report was sent decides which answers count later: "accepted", "duplicate" and
  // "stale" need one, "observed" needs none.
  if (context.report) request.headers.push_back({"X-Desktop-Sync-Readiness", *context.report});
  return request;
}

Result<void> ensure_status_context_unchanged(const StatusReadinessContext& context, db::Conn& c,
                                             std::string_view now) {
  TRY(cloud::ensure_sync_session_unchanged(context.session, c));
  const pull_sync::Desired desired = TRY(pull_attestation::compute_desired_state(c, now));
  // The desired state is computed afresh and compared by digest, the same digest an
  // acknowledgement stores.
  if (pull_attestation::desired_state_digest(desired) != pull_attestation::desired_state_digest(context.desired)) {
    return Error{std::string(kDiscarded)};
  }
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo la preparación de la sincronización", "SELECT value FROM app_meta WHERE key=?1",
      pull_sync::kReadinessClientKey));
  // The raw text is compared, so any rewrite of the record counts as a change, even one with the
  // same meaning.
  if (stored != context.stored_text) return Error{std::string(kDiscarded)};
  const auto mode = TRY(db::query_value<std::string>(
      c, "Error leyendo el modo de sincronización", "SELECT value FROM app_meta WHERE key=?1", "sync_mode"));
  // Only an explicit "standalone" discards the answer; a missing mode row passes.
  if (mode == "standalone") return Error{std::string(kDiscarded)};
  return success();
}

Result<std::string> parse_readiness_answer(const StatusReadinessContext& context, db::Conn& c,
                                           const json::Json& answer, std::string_view now) {
  const std::string legacy(kLegacyStrategy);
  // The check below and the save further down must share one transaction, or another writer could
  // change the state between them.
  if (!c.in_transaction()) return Error{"La respuesta de readiness requiere transacción."};
  TRY(ensure_status_context_unchanged(context, c, now));
  // Returning legacy is a success, not an error: the caller still commits the rest of the answer,
  // while the client state stays as it was.
  if (member_or_null(answer, "success") != json::Json(true)) return legacy;
  const json::Json& sync = member_or_null(answer, "sync");
  if (!is_integer_equal(member_or_null(sync, "protocol"), 2) || !context.state) return legacy;

  pull_sync::ClientState working = *context.state;
  const json::Json& readiness = member_or_null(sync, "readiness");
  const json::Json& revision_value = member_or_null(readiness, "revision");
  if (!revision_value.is_number_unsigned() || revision_value.get<std::uint64_t>() > kLargestRevision) return legacy;
  const std::uint64_t revision = revision_value.get<std::uint64_t>();
  if (!is_integer_equal(member_or_null(readiness, "v"), 1)) return legacy;
  // A revision below the stored one is ignored, an equal one goes on: with 7 stored, 6 yields
  // legacy and 7 is examined.
  if (working.revision && revision < *working.revision) return legacy;

  const json::Json& status_value = member_or_null(readiness, "status");
  const std::string status = status_value.is_string() ? status_value.get<std::string>() : std::string();
  const json::Json& report_id = member_or_null(readiness, "report_id");
  bool matches = false;
  std::optional<std::uint64_t> expected;
  if (context.report) {
    // Held in a local because the references taken from it below point into it.
    const json::Json evidence = TRY(json::parse(*context.report));
    matches = report_id == member_or_null(evidence, "report_id");
    const json::Json& expected_value = member_or_null(evidence, "expected_revision");
    if (expected_value.is_number_unsigned()) expected = expected_value.get<std::uint64_t>();
  }

  Outcome outcome;
  // With an expected revision of 4, "accepted" or "duplicate" must carry exactly 5, while "stale"
  // may carry 5 or more. Both must also name the report that was sent.
  if ((status == "accepted" || status == "duplicate") && context.report && matches && expected &&
      revision == *expected + 1) {
    outcome = Outcome::Acknowledged;
  } else if (status == "stale" && context.report && matches && expected && revision > *expected) {
    outcome = Outcome::Stale;
  } else if (status == "observed" && !context.report && report_id.is_null()) {
    outcome = Outcome::RevisionOnly;
  } else {
    return legacy;
  }

  const std::string digest = pull_attestation::desired_state_digest(context.desired);
  if (outcome == Outcome::Acknowledged) {
    working.pending.reset();
    // The digest records which desired state was acknowledged, so a later change to that state no
    // longer matches it.
    working.acknowledged = digest;
    working.acknowledged_at = std::string(now);
    working.next_attempt.reset();
    working.attempts = 0;
  } else if (outcome == Outcome::Stale) {
    // The report and any earlier acknowledgement are dropped, but the retry time and attempt count
    // stay as they were.
    working.pending.reset();
    working.acknowledged.reset();
    working.acknowledged_at.reset();
  }
  working.revision = revision;
  // Skips the write when nothing changed, as when "observed" repeats the stored revision.
  if (json::encode_text(working) != context.stored_text) {
    TRY(pull_attestation::save_attestation_state(c, working, now));
  }

  const json::Json& strategy = member_or_null(sync, "strategy");
  // An "observed" answer can also earn an incremental strategy, provided an earlier
  // acknowledgement still matches the current digest. Without a stored acknowledgement the
  // comparison fails, and an unknown strategy name falls back to legacy.
  if (outcome != Outcome::Stale && context.desired.evidence && member_or_null(sync, "ready") == json::Json(true) &&
      working.acknowledged == digest && strategy.is_string() &&
      (strategy == "incremental_v2" || strategy == "incremental_v2_shadow")) {
    return strategy.get<std::string>();
  }
  return legacy;
}

}  // namespace mq::sync
