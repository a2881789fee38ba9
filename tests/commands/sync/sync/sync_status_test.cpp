// The sync status call against the fake cloud: the readiness handshake over
// successive calls, the stored values when the cloud cannot be used, answers
// discarded because something moved while they were under way, and the
// status gate sharing one run between the callers queued behind another.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "commands/sync/sync/operations.hpp"
#include "core/json/encode.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "fakes/fake_cloud.hpp"
#include "sync_run/evidence.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

// Calls the sync status command against a fake cloud with a fixed clock, and checks the returned
// answer, the rows left in app_meta and the requests the cloud recorded. The readiness state lives
// in app_meta between calls: an observed answer stores a revision, the next call sends a report
// expecting it, and the following answer settles that report or leaves it pending. Tests therefore
// depend on the order of their calls, and tables delete the state before reusing the database. For
// changes during a request, the cloud holds its answer while the test edits rows or queues more
// callers, then releases it.
constexpr const char* kStatusDevice = "5f0c8a52-3f61-4c3b-9d0e-0a1b2c3d4e5f";
constexpr const char* kStatusNow = "2026-01-06T12:00:00+00:00";
constexpr const char* kStatusToken = "eyJ.c3RhdHVz.c2ln";
constexpr const char* kDiscardText = "Cambió el contexto o la evidencia durante /status; respuesta descartada.";

// A 2xx status answer whose readiness part says `status` for `revision`.
json::Json status_answer(const char* status, json::Json revision, json::Json report_id = nullptr,
                         const char* strategy = "incremental_v2") {
  json::Json readiness = json::Json::object();
  readiness["revision"] = std::move(revision);
  // These are the values the reader accepts: the integer protocol 2 below and record version 1.
  // ObservedRevisionEdgesAndProtocolTwoPointZero alters one of them at a time, and the revision is
  // then not stored.
  readiness["v"] = 1;
  readiness["status"] = status;
  readiness["report_id"] = std::move(report_id);
  json::Json sync = json::Json::object();
  sync["protocol"] = 2;
  sync["ready"] = true;
  sync["strategy"] = strategy;
  sync["readiness"] = std::move(readiness);
  json::Json answer = json::Json::object();
  answer["success"] = true;
  answer["sync"] = std::move(sync);
  return answer;
}

// Adds a fake cloud, a fixed time and a known access token to the pulled-section database, so a
// status call has somewhere to go and its retry times are repeatable.
class SyncStatusTest : public PulledSectionFixture {
 protected:
  // The base set-up has to come first: the UPDATE changes only a session row that already exists,
  // and with an empty token no request would be made at all.
  void SetUp() override {
    PulledSectionFixture::SetUp();
    time::for_test_set_now(*time::parse_rfc3339(kStatusNow));
    meta("device_id", kStatusDevice);
    meta("cloud_base_url", cloud.base_url());
    run_sql(std::string("UPDATE auth_session SET access_token = '") + kStatusToken + "'");
  }
  // The release comes first, so a call still waiting on a held answer, as after a failed ASSERT,
  // can finish. The fixed time is set outside the fixture object and would reach later tests if it
  // were not cleared.
  void TearDown() override {
    cloud.release();
    time::for_test_set_now(std::nullopt);
    PulledSectionFixture::TearDown();
  }

  // Catalogue evidence current at kStatusNow: the desktop claims readiness.
  void current_evidence(const std::string& generation = "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b") {
    // Evidence belongs to one session, cloud address included, so it must be stored after the
    // address it is meant for. A test that changes cloud_base_url has to store it again.
    meta("sync_v2_catalog_evidence_v1",
         sync_run::evidence_text(sync_run::Evidence{1, context(), kStatusDevice, generation,
                                                    "2026-01-05T15:00:00+00:00", 400, true,
                                                    "2026-01-05T20:00:00+00:00", "2026-01-06T00:00:00+00:00"}));
  }
  // A refused call is recorded as a failure together with its text, but the test goes on. An
  // answer that does not parse comes back as a null value.
  json::Json status() {
    const command::Answer answer = call("fetch_sync_status");
    EXPECT_TRUE(answer.ok) << answer.json;
    auto parsed = json::parse(answer.json);
    return parsed.ok() ? *parsed : json::Json();
  }
  // A refusal travels as a JSON string, so it is decoded before comparing. Anything else is
  // returned raw, which makes the failed comparison show what really arrived.
  static std::string refusal_of(const command::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    auto parsed = json::parse(answer.json);
    return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : answer.json;
  }
  std::string refused() { return refusal_of(call("fetch_sync_status")); }
  // Lets the test thread go on while the command waits for the cloud, so rows can be changed in
  // the middle of a request. The answer is collected later with get().
  std::future<command::Answer> start_status() {
    return start_call(app().dispatcher(), app().shell(), "fetch_sync_status");
  }
  // Reads the stored row, so a test sees what the next call will start from. Without a row the
  // result is empty; tests that use -> or value() directly rely on an earlier call having written
  // it.
  std::optional<pull_sync::ClientState> client_state() {
    const auto found = dump("SELECT value FROM app_meta WHERE key='sync_readiness_client_v1'");
    if (found.empty()) return std::nullopt;
    return pull_attestation::parse_attestation_state(found.front());
  }
  // Computes the desired state from the database as it is now, at the fixed start time. It matches
  // a stored acknowledgement only while the data it covers has not changed since. The guard is
  // held until the digest is done because the computation reads through its connection.
  std::string digest() {
    auto guard = database().lock();
    return pull_attestation::desired_state_digest(
        pull_attestation::compute_desired_state(guard.conn(), kStatusNow).value());
  }
  // The settings an answer may write, the readiness state left out: the
  // preparation before each request keeps that one up to date.
  std::vector<std::string> answer_settings() {
    // Key and value are joined and sorted, so comparing two snapshots shows a row that appeared or
    // vanished as well as a changed value.
    return dump("SELECT key || '=' || value FROM app_meta WHERE key IN ('desktop_offline_mode', "
                "'desktop_sync_strategy', 'sales_channels') OR key LIKE 'update_%' ORDER BY key");
  }
  // The report the last status request carried; null without one.
  json::Json last_report() {
    const auto sent = cloud.requests("GET", "/status");
    if (sent.empty()) return nullptr;
    const auto header = sent.back().header("x-desktop-sync-readiness");
    return header ? json::parse(*header).value() : json::Json();
  }
  // With evidence, a first call learns revision 4, so the next one carries
  // a report expecting it.
  void observe_revision_four() {
    current_evidence();
    cloud.script("GET", "/status", FakeReply::json(200, status_answer("observed", 4)).times(1));
    // Still legacy although the answer says ready and names incremental_v2: the cloud has
    // acknowledged no report yet. The script above serves one call only, leaving the next call to
    // whatever the test sets up.
    EXPECT_EQ(status()["sync_strategy"], "legacy_full_v1");
  }
  // "/status" answers `status` for `revision`, naming the report the request
  // carried (or another one).
  void answer_report(const char* status, json::Json revision, bool same_report = true,
                     const char* strategy = "incremental_v2") {
    // The answer has to be built from the request because the client makes the report id itself.
    // The handler outlives this function, so it captures copies; status and strategy are copied as
    // pointers, which is why callers pass string literals.
    cloud.route("GET", "/status", [=](const RecordedRequest& request) {
      // This id also goes out when the request carried no report, so such a request can never look
      // acknowledged by its own id.
      json::Json id = "otro";
      if (const auto header = request.header("x-desktop-sync-readiness"); header && same_report) {
        id = json::parse(*header).value()["report_id"];
      }
      return FakeReply::json(200, status_answer(status, revision, id, strategy));
    });
  }
  static json::Json message_body() { return json::Json::parse(R"({"message":"Unauthenticated."})"); }

  // Constructed before SetUp, which needs its address, and destroyed after TearDown has released
  // held answers.
  FakeCloud cloud;
};

// The request is only built here, not sent, so the addresses passed in are never contacted. The
// sales channel and cash headers are not in this list; the handshake test finds them on the
// request that reaches the cloud.
TEST_F(SyncStatusTest, TheRequestCarriesTheReadinessHeadersInOrderThenTheStatusCallsTwo) {
  current_evidence();
  auto guard = database().lock();
  // No revision has been observed in this database yet, so the preparation produces no report and
  // the list ends with the ready header.
  const auto context = pull_attestation::prepare_status_readiness(guard.conn(), kStatusNow).value();
  const cloud::HttpRequest request = sync::readiness_headers(context, "http://127.0.0.1:1/api/status", "tok");
  std::vector<std::string> names;
  for (const auto& h : request.headers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "X-App-Version", "X-Device-Id",
                                             "X-Desktop-Sync-Protocol", "X-Desktop-Sync-Readiness-Context",
                                             "X-Desktop-Sync-V2-Ready"}));
  EXPECT_EQ(request.headers[0].value, "Bearer tok");
  EXPECT_EQ(request.headers[2].value, kStatusDevice);
  EXPECT_EQ(request.headers[4].value, context.desired.context);
  EXPECT_EQ(request.headers[5].value, "true");
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(20000));
  // With a report its header goes last, so the positions checked above stay the same.
  auto with_report = context;
  with_report.report = "{\"report_id\":\"r\"}";
  EXPECT_EQ(sync::readiness_headers(with_report, "u", "tok").headers.back().name, "X-Desktop-Sync-Readiness");
  // The ready claim needs a readiness state as well as current evidence: with the state taken away
  // the header says false, although the evidence has not changed.
  auto unreadable = context;
  unreadable.state.reset();
  EXPECT_EQ(sync::readiness_headers(unreadable, "u", "tok").headers[5].value, "false");
}

// Two calls make the handshake. The first carries no report and stores revision 4; the second
// carries a report expecting 4, and "accepted" with 5, which is 4 + 1, acknowledges it and lets
// the cloud's strategy apply.
TEST_F(SyncStatusTest, TheHandshakeObservesThenAcknowledgesAndTheCloudsStrategyApplies) {
  observe_revision_four();
  const auto first = cloud.requests("GET", "/status").at(0);
  EXPECT_EQ(first.header("authorization"), std::string("Bearer ") + kStatusToken);
  EXPECT_EQ(first.header("x-desktop-sync-protocol"), "2");
  EXPECT_EQ(first.header("x-desktop-sync-v2-ready"), "true");
  EXPECT_EQ(first.header("x-sales-channel-version"), "1");
  EXPECT_EQ(first.header("x-cash-legacy-drained"), "0");
  EXPECT_EQ(first.header_count("x-sales-channel-version"), 1u);
  EXPECT_FALSE(first.header("x-desktop-sync-readiness"));
  EXPECT_EQ(client_state()->revision, 4u);

  answer_report("accepted", 5);
  const json::Json answer = status();
  EXPECT_EQ(last_report()["expected_revision"], 4);
  // Comparing the whole text also catches a member that is added or lost, not only a wrong value.
  // Both sides are written by the same dump, so the spacing of the literal does not matter.
  EXPECT_EQ(answer.dump(), json::Json::parse(R"({"sales_channels":null,"online":true,"desktop_offline_mode":false,
      "compatible":true,"access_message":null,"access_code":null,"sync_strategy":"incremental_v2",
      "sync_v2_ready":true})").dump());
  const auto state = client_state().value();
  EXPECT_EQ(state.revision, 5u);
  EXPECT_EQ(state.acknowledged, digest());
  EXPECT_EQ(state.acknowledged_at, kStatusNow);
  // An acknowledged report leaves nothing to retry: the pending report, the time of the next
  // attempt and the attempt count are all cleared.
  EXPECT_FALSE(state.pending);
  EXPECT_FALSE(state.next_attempt);
  EXPECT_EQ(state.attempts, 0);
  // The answer had no offline flag, no channels and no update part. The flag then reads 0, and the
  // other two leave no rows.
  EXPECT_EQ(answer_settings(),
            (std::vector<std::string>{"desktop_offline_mode=0", "desktop_sync_strategy=incremental_v2"}));
}

// "accepted" and "duplicate" settle a report only with its own id and a revision exactly one above
// the expected one. For a report expecting 4, revision 5 settles it, while 6 or 3 leaves 4 stored
// and the report pending. "stale" needs the same id but may jump: 7 is stored and the report
// dropped, with no acknowledgement.
TEST_F(SyncStatusTest, AnAnswerThatDoesNotFitTheReportKeepsItPendingAndGivesLegacy) {
  struct Case {
    const char* label;
    const char* status;
    json::Json revision;  // the report expects 4 and asks for 5
    bool same_report;
    const char* strategy;
    std::uint64_t revision_after;
    bool pending_after;
    bool acknowledged;
    const char* answered;
  };
  // The last row separates two decisions. The report is settled at revision 5, but the strategy
  // name must match in upper and lower case too, so "Incremental_V2" becomes legacy_full_v1.
  const Case cases[] = {
      {"accepted one above", "accepted", 5, true, "incremental_v2", 5, false, true, "incremental_v2"},
      {"duplicate one above", "duplicate", 5, true, "incremental_v2_shadow", 5, false, true, "incremental_v2_shadow"},
      {"accepted two above", "accepted", 6, true, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"accepted for another report", "accepted", 5, false, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"stale above", "stale", 7, true, "incremental_v2", 7, false, false, "legacy_full_v1"},
      {"stale for another report", "stale", 7, false, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"revision below the stored one", "accepted", 3, true, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"revision past the largest", "accepted", 9007199254740991ULL, true, "incremental_v2", 4, true, false,
       "legacy_full_v1"},
      {"negative revision", "accepted", -1, true, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"unknown status", "taken", 5, true, "incremental_v2", 4, true, false, "legacy_full_v1"},
      {"strategy in another case", "accepted", 5, true, "Incremental_V2", 5, false, true, "legacy_full_v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An acknowledgement left by the previous case would mean that no report is due, and the
    // answer under test would have nothing to fit.
    run_sql("DELETE FROM app_meta WHERE key IN ('sync_readiness_client_v1', 'desktop_sync_strategy')");
    observe_revision_four();
    answer_report(c.status, c.revision, c.same_report, c.strategy);
    EXPECT_EQ(status()["sync_strategy"], c.answered);
    // Legacy is also the result when no report was sent, so the checks below mean something only
    // once the request is known to have carried one.
    ASSERT_TRUE(last_report().is_object());
    const auto state = client_state().value();
    EXPECT_EQ(state.revision, c.revision_after);
    EXPECT_EQ(state.pending.has_value(), c.pending_after);
    EXPECT_EQ(state.acknowledged.has_value(), c.acknowledged);
    // The strategy is stored as answered, after any fall to legacy, not as the cloud named it.
    EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='desktop_sync_strategy'").at(0), c.answered);
  }
}

// Revisions from 0 to 9007199254740990 are stored. The upper end is 2^53 - 2, so the next revision
// a report asks for, one more, is still an integer that a double holds exactly. A rejected record
// does not fail the call; it only leaves the revision empty.
TEST_F(SyncStatusTest, ObservedRevisionEdgesAndProtocolTwoPointZero) {
  struct Case {
    const char* label;
    json::Json answer;
    std::optional<std::uint64_t> revision;
  };
  json::Json float_protocol = status_answer("observed", 8);
  // The JSON library compares 2.0 and 2 as equal, so this row holds only if the reader checks the
  // kind of number as well as its value.
  float_protocol["sync"]["protocol"] = 2.0;
  json::Json old_version = status_answer("observed", 8);
  old_version["sync"]["readiness"]["v"] = 2;
  // An observed answer speaks of no report, so one that names a report id is ignored even though
  // its revision 8 would be valid.
  const Case cases[] = {
      {"largest revision", status_answer("observed", 9007199254740990ULL), 9007199254740990ULL},
      {"revision zero", status_answer("observed", 0), 0},
      {"revision as text", status_answer("observed", "8"), std::nullopt},
      {"protocol 2.0", float_protocol, std::nullopt},
      {"record version 2", old_version, std::nullopt},
      {"observed with a report id", status_answer("observed", 8, "r-1"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key = 'sync_readiness_client_v1'");
    cloud.script("GET", "/status", FakeReply::json(200, c.answer).times(1));
    EXPECT_EQ(status()["sync_strategy"], "legacy_full_v1");
    // The preparation before the request writes a state even when the answer gives no revision, so
    // value() finds a row and a rejected revision shows as an empty member.
    EXPECT_EQ(client_state().value().revision, c.revision);
  }
}

// An observed answer may move the revision, here from 5 to 6, and change the strategy, but it
// leaves the acknowledged digest alone. With that digest still stored, a strategy other than
// legacy applies without a new report.
TEST_F(SyncStatusTest, AnObservedAnswerKeepsAnEarlierAcknowledgement) {
  observe_revision_four();
  answer_report("accepted", 5);
  ASSERT_EQ(status()["sync_strategy"], "incremental_v2");
  // Acknowledged moments ago: no report is due, so the cloud only observes.
  cloud.script("GET", "/status", FakeReply::json(200, status_answer("observed", 6, nullptr, "incremental_v2_shadow")));
  EXPECT_EQ(status()["sync_strategy"], "incremental_v2_shadow");
  EXPECT_TRUE(last_report().is_null());
  EXPECT_EQ(client_state()->revision, 6u);
  EXPECT_EQ(client_state()->acknowledged, digest());
}

TEST_F(SyncStatusTest, AStaleAnswerGivesLegacyUntilTheNextAcknowledgement) {
  observe_revision_four();
  answer_report("stale", 6);
  EXPECT_EQ(status()["sync_strategy"], "legacy_full_v1");
  // The report's retry is not due yet: the cloud only observes, and the
  // cleared acknowledgement keeps the legacy strategy although it is ready.
  cloud.script("GET", "/status", FakeReply::json(200, status_answer("observed", 6)).times(1));
  EXPECT_EQ(status()["sync_strategy"], "legacy_full_v1");
  EXPECT_FALSE(client_state()->acknowledged);
  // Ten minutes later the retry is due. The new report expects 6, the revision taken from the
  // stale answer, so 7 is the one that acknowledges it.
  time::for_test_set_now(*time::parse_rfc3339(kStatusNow) + std::chrono::minutes(10));
  answer_report("accepted", 7);
  EXPECT_EQ(status()["sync_strategy"], "incremental_v2");
  EXPECT_EQ(last_report()["expected_revision"], 6);
}

// A 401 counts as being online and brings the session notice, while a server error, a closed port
// and a cut connection count as offline with no message. In each case the call itself succeeds.
TEST_F(SyncStatusTest, WhenTheCloudCannotBeUsedTheStoredValuesAnswerAndNothingIsWritten) {
  // Neither value is what a plain answer would give, so finding them in the result shows that they
  // were read from the database.
  meta("desktop_offline_mode", "1");
  meta("desktop_sync_strategy", "incremental_v2_shadow");
  // This text and the next one stop just before the value of sync_v2_ready. Each case adds it,
  // since it follows the local evidence and not the cloud's reply.
  const std::string stored = R"("online":false,"desktop_offline_mode":true,"compatible":true,"access_message":null,)"
                             R"("access_code":null,"sync_strategy":"incremental_v2_shadow","sync_v2_ready":)";
  const std::string notice =
      R"("online":true,"desktop_offline_mode":true,"compatible":true,"access_message":"Tu sesión con la nube venció. )"
      R"(Cierra sesión e ingresa con tu correo y contraseña para subir tus ventas. Mientras tanto puedes seguir )"
      R"(vendiendo.","access_code":"DESKTOP_SESSION_EXPIRED","sync_strategy":"incremental_v2_shadow","sync_v2_ready":)";
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // none: nothing listens
    bool evidence;
    std::string answered;  // after "sales_channels":null,
  };
  const Case cases[] = {
      {"401", FakeReply::json(401, message_body()), true, notice + "true"},
      {"401 without evidence", FakeReply::json(401, message_body()), false, notice + "false"},
      {"500", FakeReply::text(500, "boom"), true, stored + "true"},
      {"closed port", std::nullopt, true, stored + "true"},
      {"hang-up", FakeReply::json(200, status_answer("observed", 1)).hang_up(), false, stored + "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key IN ('sync_readiness_client_v1', 'sync_v2_catalog_evidence_v1')");
    // The address is part of the session the evidence belongs to.
    meta("cloud_base_url", c.reply ? cloud.base_url() : FakeCloud::refused_base_url());
    if (c.evidence) current_evidence();
    if (c.reply) cloud.script("GET", "/status", c.reply->times(1));
    const auto before = answer_settings();
    EXPECT_EQ(status().dump(), R"({"sales_channels":null,)" + c.answered + "}");
    EXPECT_EQ(answer_settings(), before);
  }
  // The token stays after a 401: the next call sends it again.
  meta("cloud_base_url", cloud.base_url());
  // The body is an empty object this time and the code is the same, so the 401 alone decides it.
  cloud.script("GET", "/status", FakeReply::json(401, json::Json::object()).times(1));
  EXPECT_EQ(status()["access_code"], "DESKTOP_SESSION_EXPIRED");
  EXPECT_EQ(cloud.requests("GET", "/status").back().header("authorization"), std::string("Bearer ") + kStatusToken);
}

// A 2xx answer that cannot be used is refused, unlike a 500 or a lost connection, where the stored
// values are returned as a normal answer.
TEST_F(SyncStatusTest, AnAnswerThatCannotBeAppliedFailsAndWritesNothing) {
  json::Json not_confirmed = status_answer("observed", 2);
  not_confirmed["success"] = false;
  json::Json null_channels = status_answer("observed", 2);
  null_channels["sales_channels"] = nullptr;
  // A valid flag beside the invalid channels: the stored 0 would turn into 1 if settings were
  // written before the whole answer had been checked.
  null_channels["desktop_offline_mode"] = true;
  struct Case {
    const char* label;
    FakeReply reply;
    std::string refusal;  // a prefix
  };
  const Case cases[] = {
      {"success false", FakeReply::json(200, not_confirmed),
       "La respuesta de /status no confirmó éxito; se conserva el estado anterior."},
      {"sales_channels null", FakeReply::json(200, null_channels), "Configuración de canales inválida."},
      {"not JSON", FakeReply::text(200, "<html>ok</html>"), "Respuesta inválida de /status: "},
  };
  meta("desktop_offline_mode", "0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("GET", "/status", c.reply.times(1));
    const auto before = answer_settings();
    const auto state_before = dump("SELECT value FROM app_meta WHERE key='sync_readiness_client_v1'");
    const std::string refusal = refused();
    // Only the beginning is compared because the refusal for invalid JSON continues after its
    // colon. The full text is printed when the check fails.
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << refusal;
    EXPECT_EQ(answer_settings(), before);
    // Only the preparation before the first request wrote the state.
    if (!state_before.empty()) {
      EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='sync_readiness_client_v1'"), state_before);
    }
  }
}

TEST_F(SyncStatusTest, AnAppliedAnswerMergesTheOfflineFlagAndCompatibility) {
  struct Case {
    const char* label;
    json::Json offline;  // null: key left out
    json::Json compatible;
    const char* stored_before;
    const char* stored_flag;
    bool answered_flag;
    bool answered_compatible;
    const char* address_end;  // after the stored cloud address: "/status" is still the path asked
  };
  // Only a JSON boolean changes the offline flag; otherwise the stored one is kept, and only a
  // stored "1" counts as on. In the second row the text "1" is ignored and the stored "true" reads
  // as off, so "0" is written back. Compatibility is lost only through a boolean false: null and
  // the text "false" both leave it true.
  const Case cases[] = {
      {"boolean true", true, false, "0", "1", true, false, ""},
      {"text 1 keeps the stored flag", "1", nullptr, "true", "0", false, true, "/"},
      {"missing keeps a stored 1", nullptr, "false", "1", "1", true, true, "//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    meta("cloud_base_url", cloud.base_url() + c.address_end);
    meta("desktop_offline_mode", c.stored_before);
    json::Json answer = status_answer("observed", 1);
    if (!c.offline.is_null()) answer["desktop_offline_mode"] = c.offline;
    // Unlike the offline flag, this key is always sent, so the second case tests an explicit null
    // and not a missing key.
    answer["compatible"] = c.compatible;
    answer["update"] = {{"latest_version", "9.9.9"}, {"mandatory", true}};
    cloud.script("GET", "/status", FakeReply::json(200, answer).times(1));
    const json::Json got = status();
    EXPECT_EQ(got["online"], true);
    EXPECT_EQ(got["desktop_offline_mode"], c.answered_flag);
    EXPECT_EQ(got["compatible"], c.answered_compatible);
    EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='desktop_offline_mode'").at(0), c.stored_flag);
    EXPECT_EQ(dump("SELECT value FROM app_meta WHERE key='update_latest_version'").at(0), "9.9.9");
  }
}

// The adoption works on channels already applied, so its failure does not refuse the call. It
// comes back inside sales_channels as local_transition_error, next to the data it concerns.
TEST_F(SyncStatusTest, TheChannelAdoptionRunsAfterAnAppliedAnswerAndItsErrorReachesThePage) {
  json::Json answer = status_answer("observed", 1);
  answer["sales_channels"] = json::Json::parse(
      R"({"revision":1,"mode":"warehouse","warehouses":[{"warehouse_id":4.5,"revision":1,"pending":{"request_id":"r"}}]})");
  cloud.script("GET", "/status", FakeReply::json(200, answer).times(1));
  EXPECT_EQ(status()["sales_channels"]["local_transition_error"], "Almacén pendiente inválido.");

  answer["sales_channels"]["revision"] = 2;
  // The warehouse id is still 4.5, but without a pending part it causes no error: the adoption
  // looks at it only for a pending transition.
  answer["sales_channels"]["warehouses"][0].erase("pending");
  cloud.script("GET", "/status", FakeReply::json(200, answer).times(1));
  const json::Json channels = status()["sales_channels"];
  // The key must be present with null, not left out. The ASSERT also guards the next line, since
  // reading a missing key through a const value is undefined in the JSON library.
  ASSERT_TRUE(channels.contains("local_transition_error"));
  EXPECT_TRUE(channels["local_transition_error"].is_null());
  EXPECT_EQ(channels["revision"], 2);
}

// The same stored answer comes back for standalone mode with a token and for an empty token
// without that mode. The stored "true" is not "1", so offline mode is answered as false, while the
// stored strategy is returned although readiness is false.
TEST_F(SyncStatusTest, WithoutACloudTokenOrInStandaloneModeNoRequestIsMade) {
  meta("desktop_sync_strategy", "incremental_v2");
  meta("desktop_offline_mode", "true");
  meta("sync_mode", "standalone");
  const std::string stored = R"({"sales_channels":null,"online":false,"desktop_offline_mode":false,"compatible":true,)"
                             R"("access_message":null,"access_code":null,"sync_strategy":"incremental_v2",)"
                             R"("sync_v2_ready":false})";
  EXPECT_EQ(status().dump(), stored);
  run_sql("DELETE FROM app_meta WHERE key = 'sync_mode'");
  run_sql("UPDATE auth_session SET access_token = ''");
  EXPECT_EQ(status().dump(), stored);
  EXPECT_TRUE(cloud.requests().empty());
}

// The state the request was prepared from is compared again when the answer arrives, and a
// difference discards the answer before any setting is written. A changed session has its own
// refusal text.
TEST_F(SyncStatusTest, WhatMovesWhileTheAnswerIsHeldDiscardsIt) {
  struct Case {
    const char* label;
    std::string change;
    std::string refusal;
  };
  // The readiness case adds one space at the end, which leaves the same JSON value. It is still
  // discarded, so the stored text itself is compared.
  const Case cases[] = {
      {"standalone mode", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('sync_mode','standalone','x')",
       kDiscardText},
      {"readiness state", "UPDATE app_meta SET value = value || ' ' WHERE key = 'sync_readiness_client_v1'",
       kDiscardText},
      {"moved evidence", "DELETE FROM app_meta WHERE key = 'sync_v2_catalog_evidence_v1'", kDiscardText},
      {"another user", "UPDATE auth_session SET user_id = 4",
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes back what the previous case changed; otherwise standalone mode, for one, would keep
    // the next request from being made.
    run_sql("DELETE FROM app_meta WHERE key IN ('sync_mode', 'sync_readiness_client_v1')");
    run_sql("UPDATE auth_session SET user_id = 3");
    current_evidence();
    cloud.hold_again();
    cloud.script("GET", "/status", FakeReply::json(200, status_answer("observed", 1)).held().times(1));
    const std::size_t before = cloud.requests().size();
    const auto settings = answer_settings();
    auto answer = start_status();
    // Once the request has arrived its preparation is over, so the change falls between
    // preparation and answer. Made any earlier, it would simply be part of what the request was
    // prepared from.
    ASSERT_TRUE(cloud.wait_for_requests(before + 1));
    run_sql(c.change);
    cloud.release();
    EXPECT_EQ(refusal_of(answer.get()), c.refusal);
    EXPECT_EQ(answer_settings(), settings);
  }
}

// A caller that arrives during a run does not receive that run's answer, which may be older than
// its call. The second and third callers wait and share one later run, so three calls make two
// requests.
TEST_F(SyncStatusTest, CallsQueuedBehindAHeldRunShareOneLaterRunErrorsIncluded) {
  json::Json not_confirmed = status_answer("observed", 2);
  not_confirmed["success"] = false;
  struct Case {
    const char* label;
    FakeReply second;
    bool shared_ok;
  };
  const Case cases[] = {
      {"an answer", FakeReply::json(200, status_answer("observed", 2)), true},
      {"an error", FakeReply::json(200, not_confirmed), false},
  };
  // Threads of the test's own: the command pool may have fewer workers than
  // the three callers need at once.
  auto start_run = [this] {
    // The async policy matters: with the default one the call could be put off until get(), and no
    // caller would ever queue.
    return std::async(std::launch::async,
                      [this] { return sync::fetch_sync_status(RequestCtx::local(), database()); });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.hold_again();
    cloud.script("GET", "/status", FakeReply::json(200, status_answer("observed", 1)).held().times(1));
    cloud.script("GET", "/status", c.second.times(1));
    const std::size_t before = cloud.requests("GET", "/status").size();
    // The wait counts requests on every path, while the final check counts only those to
    // "/status", so each needs its own starting number.
    const std::size_t all_before = cloud.requests().size();
    auto first = start_run();
    ASSERT_TRUE(cloud.wait_for_requests(all_before + 1));
    auto second = start_run();
    auto third = start_run();
    // The three are the running call and the two behind it. Releasing before both had queued could
    // let the last one arrive late and start a third run.
    sync_run::sync_status_gate().for_test_wait_until_queued(3);
    cloud.release();
    EXPECT_TRUE(first.get().ok());
    const auto a = second.get();
    const auto b = third.get();
    // Fatal checks, because the lines below read either the value or the error, and only one of
    // the two exists.
    ASSERT_EQ(a.ok(), c.shared_ok);
    ASSERT_EQ(b.ok(), c.shared_ok);
    if (c.shared_ok) {
      EXPECT_EQ(json::encode_text(*a), json::encode_text(*b));
    } else {
      EXPECT_EQ(a.error().message, "La respuesta de /status no confirmó éxito; se conserva el estado anterior.");
      EXPECT_EQ(b.error().message, a.error().message);
    }
    // One request for the held run and one for the run that the two queued callers shared.
    EXPECT_EQ(cloud.requests("GET", "/status").size(), before + 2);
  }
}

}  // namespace
}  // namespace mq::testing
