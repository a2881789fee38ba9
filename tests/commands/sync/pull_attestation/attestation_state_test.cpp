// The readiness handshake's client state on the migrated schema: what each
// status preparation decides and stores, over texts of now that move as a
// clock would, and when the pull counts the attestation as acknowledged.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_attestation/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_run/evidence.hpp"

namespace mq::testing {
namespace {

using pull_sync::ClientState;
using pull_sync::Desired;

// Works on one JSON text in app_meta, the client's readiness state, and on what changes it: the
// device id, the catalogue evidence and a now passed in as text. A test stores these, calls
// prepare, and compares the returned state and report with the row left behind; acknowledged gives
// the pull's view. Evidence has to be stored before acknowledged_state, which digests the Desired
// of that moment. Rows written by meta carry x as their time and preparations write their now, so
// the time tells who wrote last.
constexpr const char* kAttestDevice = "5f0c8a52-3f61-4c3b-9d0e-0a1b2c3d4e5f";
constexpr const char* kAttestNow = "2026-01-06T12:00:00+00:00";

// base must parse, as the result is dereferenced unchecked. With kAttestNow and -299 it gives
// 11:55:01 of that day.
std::string attest_time_plus(const std::string& base, std::int64_t seconds) {
  return time::to_rfc3339(*time::parse_rfc3339(base) + std::chrono::seconds(seconds));
}

// Positive when to is the later one. Both texts become instants first, so differing offsets do not
// matter.
std::int64_t attest_seconds_between(const std::string& from, const std::string& to) {
  return std::chrono::duration_cast<std::chrono::seconds>(*time::parse_rfc3339(to) - *time::parse_rfc3339(from))
      .count();
}

class AttestationStateTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    meta("device_id", kAttestDevice);
  }
  // The stored state and the time it was written, "<none>" when absent.
  std::string stored() {
    // The time is joined in so that a rewrite with the same value would still be seen.
    const auto found = dump("SELECT value || ' @ ' || updated_at FROM app_meta WHERE key='sync_readiness_client_v1'");
    return found.empty() ? "<none>" : found.front();
  }
  ClientState stored_state() {
    const auto found = dump("SELECT value FROM app_meta WHERE key='sync_readiness_client_v1'");
    return pull_attestation::parse_attestation_state(found.at(0)).value();
  }
  // Evidence reconciled at 2026-01-06T00:00:00Z, current for that day.
  void current_evidence(const std::string& generation = "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b") {
    const std::string ctx = context();
    meta("sync_v2_catalog_evidence_v1",
         sync_run::evidence_text(sync_run::Evidence{1, ctx, kAttestDevice, generation, "2026-01-05T15:00:00+00:00",
                                                    400, true, "2026-01-05T20:00:00+00:00",
                                                    "2026-01-06T00:00:00+00:00"}));
  }
  Desired desired(const std::string& now = kAttestNow) {
    auto guard = database().lock();
    return pull_attestation::compute_desired_state(guard.conn(), now).value();
  }
  Result<pull_attestation::StatusReadinessContext> prepare(const std::string& now = kAttestNow) {
    auto guard = database().lock();
    return pull_attestation::prepare_status_readiness(guard.conn(), now);
  }
  bool acknowledged(const std::string& now = kAttestNow) {
    auto guard = database().lock();
    return pull_attestation::load_attestation_state(guard.conn(), now).value();
  }
  // A state of the current Desired acknowledged at `acked_at`.
  ClientState acknowledged_state(const std::string& acked_at) {
    ClientState s;
    s.desired = desired();
    s.revision = 5;
    // The acknowledgement is tied to the content: a change of device, generation or evidence gives
    // another digest, and the stored one no longer matches.
    s.acknowledged = pull_attestation::desired_state_digest(s.desired);
    s.acknowledged_at = acked_at;
    return s;
  }
  void store(const ClientState& s) { meta("sync_readiness_client_v1", json::encode_text(s)); }
};

// Pins the digest to fixed values. Stored acknowledgements are compared with freshly computed
// digests, so a change in the text they are taken over would make existing ones stop matching.
TEST_F(AttestationStateTest, TheDigestIsTakenOverTheDesiredsFixedTextWithSortedEvidence) {
  Desired d{std::string(64, 'a'), "d1", "0.3.124", "g", json::Json::parse(R"({"v":1,"anchor":"x"})")};
  EXPECT_EQ(pull_attestation::desired_state_digest(d),
            "f7b0b6a73cb5b277aa19b15c2de7b406353013580a07a594dd94dd622d82be1d");
  Desired bare{std::string(64, 'a'), "", "0.3.124", std::nullopt, std::nullopt};
  EXPECT_EQ(pull_attestation::desired_state_digest(bare),
            "22afb7dbbb0f8b9524ff989fb7b17e7b501263f39c5d4dfc1c7f813fa363f8a3");
}

TEST_F(AttestationStateTest, AFirstStatusCallStoresTheStateAndWaitsForARevision) {
  const auto first = prepare().value();
  ASSERT_TRUE(first.state.has_value());
  EXPECT_FALSE(first.report.has_value());
  EXPECT_FALSE(first.state->revision.has_value());
  EXPECT_FALSE(first.desired.evidence.has_value());
  EXPECT_EQ(first.desired.device, kAttestDevice);
  EXPECT_EQ(first.desired.app_version, "0.3.124");
  EXPECT_EQ(stored(), *first.stored_text + " @ " + kAttestNow);

  // The same text again is not written again.
  const auto second = prepare(attest_time_plus(kAttestNow, 60)).value();
  EXPECT_EQ(second.stored_text, first.stored_text);
  EXPECT_EQ(stored(), *first.stored_text + " @ " + kAttestNow);
  EXPECT_FALSE(acknowledged());

  // Without evidence a revision brings one report with ready false, which
  // stays quiet once acknowledged.
  ClientState s = stored_state();
  s.revision = 9007199254740990ULL;
  store(s);
  const auto reported = prepare().value();
  ASSERT_TRUE(reported.report.has_value());
  const auto report = json::Json::parse(*reported.report);
  EXPECT_EQ(report["ready"], false);
  EXPECT_EQ(report["expected_revision"], 9007199254740990ULL);
  EXPECT_TRUE(report["evidence"].is_null());
  // Handing out a report counts as an attempt before any answer is known.
  EXPECT_EQ(reported.state->attempts, 1);
  s = *reported.state;
  // Imitates the cloud's acceptance: the pending report, its retry time and the count go, and the
  // digest of the reported Desired is kept.
  s.pending.reset();
  s.next_attempt.reset();
  s.attempts = 0;
  s.acknowledged = pull_attestation::desired_state_digest(s.desired);
  // More than five days before now, far beyond the 300 seconds after which an acknowledgement with
  // evidence is reported again. Without evidence, age alone brings no new report.
  s.acknowledged_at = "2026-01-01T00:00:00+00:00";
  store(s);
  EXPECT_FALSE(prepare().value().report.has_value());
  EXPECT_FALSE(acknowledged()) << "acknowledged, but without evidence";
}

// Each case stores one state, prepares once, and expects either a new report or an untouched row.
// Limits are probed from both sides: 299 against 300 seconds, and a retry one second away against
// one due now.
TEST_F(AttestationStateTest, EachPreparationDecidesFromTheStoredState) {
  current_evidence();
  const std::string now = kAttestNow;
  const struct {
    const char* name;
    std::function<ClientState()> state;
    bool report;
  } cases[] = {
      {"acknowledged 299 s ago", [&] { return acknowledged_state(attest_time_plus(now, -299)); },
       false},
      {"acknowledged 300 s ago", [&] { return acknowledged_state(attest_time_plus(now, -300)); },
       true},
      {"acknowledged in the future",
       [&] { return acknowledged_state(attest_time_plus(now, 1)); }, true},
      {"waiting for its retry",
       [&] {
         // At 400 seconds the acknowledgement is old enough to be reported again, so the retry
         // time one second ahead is the sole reason for silence.
         auto s = acknowledged_state(attest_time_plus(now, -400));
         s.next_attempt = attest_time_plus(now, 1);
         return s;
       },
       false},
      {"its retry is due now",
       [&] {
         auto s = acknowledged_state(attest_time_plus(now, -400));
         s.next_attempt = now;
         return s;
       },
       true},
      {"no revision yet",
       [&] {
         // The acknowledgement is old enough here too, but without a revision there is no
         // expected_revision to put in a report.
         auto s = acknowledged_state(attest_time_plus(now, -400));
         s.revision.reset();
         return s;
       },
       false},
  };
  // An acknowledgement dated in the future is reported again, so a clock set back cannot keep the
  // client silent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientState before = c.state();
    store(before);
    const auto prepared = prepare(now).value();
    ASSERT_TRUE(prepared.state.has_value());
    EXPECT_EQ(prepared.report.has_value(), c.report);
    if (!c.report) {
      EXPECT_EQ(stored(), json::encode_text(before) + " @ x") << "nothing changed, nothing written";
      continue;
    }
    const auto report = json::Json::parse(*prepared.report);
    EXPECT_EQ(report["ready"], true);
    EXPECT_EQ(report["expected_revision"], 5);
    EXPECT_EQ(report["generation"], "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b");
    EXPECT_EQ(report["report_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(json::write_value(report), *prepared.report) << "members in ascending key order";
    // The report is in the stored state by the time it is returned, which is what lets a later
    // call repeat it unchanged.
    EXPECT_EQ(stored_state().pending, prepared.report);
    EXPECT_EQ(stored_state().attempts, 1);
  }
  // Two reports never share an id.
  store(acknowledged_state(attest_time_plus(now, -300)));
  const auto one = json::Json::parse(*prepare(now).value().report);
  // Storing again drops the pending report of the first call; with it in place the second call
  // would repeat the same report and id.
  store(acknowledged_state(attest_time_plus(now, -300)));
  const auto two = json::Json::parse(*prepare(now).value().report);
  EXPECT_NE(one["report_id"], two["report_id"]);
}

TEST_F(AttestationStateTest, AnAcknowledgedCurrentDesiredIsWhatThePullAsksFor) {
  current_evidence();
  store(acknowledged_state(attest_time_plus(kAttestNow, -10)));
  EXPECT_TRUE(acknowledged());
  // Reconciled at 2026-01-06T00:00:00Z, the evidence is exactly 24 hours old here, and that limit
  // already excludes it.
  EXPECT_FALSE(acknowledged("2026-01-07T00:00:00+00:00")) << "the evidence is a day old there";

  ClientState no_revision = acknowledged_state(kAttestNow);
  no_revision.revision.reset();
  store(no_revision);
  EXPECT_FALSE(acknowledged());

  ClientState other_digest = acknowledged_state(kAttestNow);
  other_digest.acknowledged = std::string(64, '0');
  store(other_digest);
  EXPECT_FALSE(acknowledged());

  // A new walk's generation alone keeps the revision, so the same call
  // reports it; another device clears it, so that call waits.
  store(acknowledged_state(kAttestNow));
  // The order matters: the acknowledgement above was taken with the old generation, so this change
  // leaves its digest behind.
  current_evidence("1c8e4d2f-3e5b-4f60-9bac-2d3e4f5a6b7c");
  EXPECT_FALSE(acknowledged());
  const auto regenerated = prepare().value();
  ASSERT_TRUE(regenerated.report.has_value());
  EXPECT_EQ(regenerated.state->revision, 5u);
  EXPECT_EQ(json::Json::parse(*regenerated.report)["generation"], "1c8e4d2f-3e5b-4f60-9bac-2d3e4f5a6b7c");

  store(acknowledged_state(kAttestNow));
  meta("device_id", "9a8b7c6d-0000-4000-8000-000000000001");
  const auto moved = prepare().value();
  EXPECT_FALSE(moved.report.has_value());
  EXPECT_FALSE(moved.state->revision.has_value());
  EXPECT_FALSE(moved.desired.evidence.has_value()) << "the evidence belongs to the other device";
  EXPECT_FALSE(stored_state().acknowledged.has_value());
}

TEST_F(AttestationStateTest, AnUnansweredReportBacksOffAndAClockGoneBackIsClamped) {
  current_evidence();
  ClientState s = acknowledged_state(attest_time_plus(kAttestNow, -400));
  store(s);
  // Least waits in seconds after the first to the sixth attempt; the last step repeats.
  const std::int64_t ladder[] = {30, 120, 600, 1800, 3600, 3600};
  std::string now = kAttestNow;
  std::optional<std::string> first_report;
  for (const std::int64_t base : ladder) {
    SCOPED_TRACE(base);
    const auto prepared = prepare(now).value();
    ASSERT_TRUE(prepared.report.has_value());
    if (!first_report) first_report = prepared.report;
    EXPECT_EQ(prepared.report, first_report) << "the pending report is sent again unchanged";
    const std::string next = *prepared.state->next_attempt;
    const std::int64_t wait = attest_seconds_between(now, next);
    EXPECT_GE(wait, base);
    // Up to a fifth is added to the step: 30 gives 30 to 36 seconds, 3600 gives 3600 to 4320.
    EXPECT_LE(wait, base + base * 20 / 100);
    EXPECT_FALSE(prepare(attest_time_plus(next, -1)).value().report.has_value()) << "not due a second early";
    now = next;
  }

  // Ten hours ahead with two attempts is pulled back to the wait of the first.
  s = stored_state();
  // Two attempts belong to the second step, 120 to 144 seconds. A retry 36000 seconds away is
  // beyond its top, so the wait is set anew from now.
  s.attempts = 2;
  s.next_attempt = attest_time_plus(kAttestNow, 36000);
  store(s);
  const auto clamped = prepare(kAttestNow).value();
  EXPECT_FALSE(clamped.report.has_value());
  const std::int64_t wait = attest_seconds_between(kAttestNow, *clamped.state->next_attempt);
  EXPECT_GE(wait, 120);
  EXPECT_LE(wait, 144);
  EXPECT_EQ(stored_state().next_attempt, clamped.state->next_attempt);

  // The retry time is written in the offset of now; the count stops at its top.
  s = stored_state();
  // The largest signed 32-bit value: one more would overflow, so the attempt is made and the count
  // stays.
  s.attempts = 2147483647;
  s.next_attempt.reset();
  store(s);
  // The same instant as kAttestNow in another offset, which is why the wait below can be measured
  // from kAttestNow.
  const auto top = prepare("2026-01-06T07:00:00-05:00").value();
  ASSERT_TRUE(top.report.has_value());
  EXPECT_EQ(top.state->attempts, 2147483647);
  EXPECT_EQ(top.state->next_attempt->substr(top.state->next_attempt->size() - 6), "-05:00");
  const std::int64_t top_wait = attest_seconds_between(kAttestNow, *top.state->next_attempt);
  EXPECT_GE(top_wait, 3600);
  EXPECT_LE(top_wait, 4320);
}

TEST_F(AttestationStateTest, AReportAboveTheHeaderLimitIsRefused) {
  ClientState s;
  s.desired = desired();
  s.revision = 3;
  // A whole report except its closing brace, matching the Desired without evidence and revision 3,
  // so that size is the one thing put to the test.
  const std::string head = R"({"context":")" + s.desired.context +
                           R"(","evidence":null,"expected_revision":3,"generation":null,"ready":false,)"
                           R"("report_id":"2a4b6c8d-1e3f-4a5b-8c7d-9e0f1a2b3c4d","v":1)";
  // JSON allows spaces before the closing brace, so the padding changes the length and not the
  // content. One byte is kept for the brace; the later text without that allowance has 2049.
  const std::string at_limit = head + std::string(2048 - head.size() - 1, ' ') + "}";
  ASSERT_EQ(at_limit.size(), 2048u);
  s.pending = at_limit;
  store(s);
  const auto sent = prepare().value();
  ASSERT_TRUE(sent.state.has_value()) << "a 2048-byte report is a readable state";
  // The stored text goes out as it is; encoding it again would drop the padding.
  EXPECT_EQ(sent.report, at_limit);

  ClientState over = s;
  over.pending = head + std::string(2048 - head.size(), ' ') + "}";
  const auto refused = pull_attestation::step_attestation_state(over, s.desired, kAttestNow);
  EXPECT_EQ(refused.error().message, "La atestación excede el tamaño técnico del protocolo.");

  // A failing step writes nothing.
  const std::string before = stored();
  EXPECT_EQ(prepare("mañana").error().message, "Fecha de atestación inválida.");
  EXPECT_EQ(stored(), before);
}

// Stores six texts that each break a rule of the state and expects no state, no report and an
// untouched row for all.
TEST_F(AttestationStateTest, AnUnreadableStateIsKeptAndAnswersWithoutAState) {
  ClientState good;
  good.desired = desired();
  const std::string text = json::encode_text(good);
  const std::string with_revision = [&] {
    ClientState s = good;
    s.revision = 9007199254740990ULL;
    return json::encode_text(s);
  }();
  // The replacement below needs this text to be found; with no match the position would be out of
  // range and replace would throw.
  ASSERT_NE(with_revision.find("9007199254740990"), std::string::npos);
  const std::string unreadable[] = {
      text.substr(0, text.size() - 1) + R"(,"extra":1})",
      [&] {
        std::string t = with_revision;
        t.replace(t.find("9007199254740990"), 16, "9007199254740991");
        return t;
      }(),
      [&] {
        ClientState s = good;
        s.v = 2;
        return json::encode_text(s);
      }(),
      [&] {
        ClientState s = good;
        s.attempts = -1;
        return json::encode_text(s);
      }(),
      [&] {
        ClientState s = good;
        s.next_attempt = "pronto";
        return json::encode_text(s);
      }(),
      [&] {
        ClientState s = good;
        s.revision = 1;
        // Valid JSON but without the other members of a report. A revision is set so that its
        // absence is not what makes the state unreadable.
        s.pending = R"({"v":1})";
        return json::encode_text(s);
      }(),
  };
  ::testing::internal::CaptureStderr();
  for (const auto& t : unreadable) {
    SCOPED_TRACE(t);
    meta("sync_readiness_client_v1", t);
    const auto prepared = prepare().value();
    EXPECT_FALSE(prepared.state.has_value());
    EXPECT_FALSE(prepared.report.has_value());
    EXPECT_EQ(prepared.stored_text, t);
    EXPECT_EQ(stored(), t + " @ x");
    EXPECT_FALSE(acknowledged());
  }
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "[sync-readiness] Estado de reporte ilegible conservado; optimización deshabilitada, status operativo "
      "disponible.\n";
  // Six texts were each read by prepare and acknowledged, yet the notice appears once.
  EXPECT_EQ(told, line);

  meta("sync_readiness_client_v1", with_revision);
  EXPECT_TRUE(prepare().value().state.has_value()) << "the highest revision is taken";
}

}  // namespace
}  // namespace mq::testing
