// A push whose answer arrives after the session or the device changed, and
// two pushes asked for at once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

// Both tests act while a push is in flight, so start_push hands back a future instead of waiting
// for the answer.
class PushConcurrencyTest : public PushFixture {
 protected:
  std::future<command::Answer> start_push() { return start_call(app().dispatcher(), app().shell(), "sync_pending_events"); }
  // A refusal comes as a JSON string and is unquoted here; an answer of another shape is returned
  // as raw text, so a failed comparison shows it whole.
  static std::string sentence_of(const command::Answer& answer) {
    auto parsed = json::parse(answer.json);
    return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : answer.json;
  }
};

TEST_F(PushConcurrencyTest, AnAnswerForAnotherSessionOrDeviceIsDropped) {
  const std::string session_changed =
      "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.";
  struct Case {
    const char* label;
    const char* change;
    std::string refusal;
    // Whether the refusal is also recorded under channel_last_push_error:1; only the device change
    // expects it.
    bool diagnostics;
  };
  const Case cases[] = {
      {"signed in again", "UPDATE auth_session SET logged_in_at = '2026-05-01T11:59:00+00:00' WHERE id = 1",
       session_changed, false},
      {"another company", "UPDATE auth_session SET empresa_id = 2 WHERE id = 1", session_changed, false},
      {"another cloud address",
       "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', 'http://127.0.0.1:9/api', 'x')",
       session_changed, false},
      {"another device", "UPDATE app_meta SET value = 'new-device' WHERE key = 'device_id'",
       "Cambió el equipo durante el envío; las operaciones se conservan.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database and reuse the id held-1, so each first puts back what the one
    // before changed.
    exec("DELETE FROM sync_events WHERE 1");
    exec("DELETE FROM app_meta WHERE key = 'channel_last_push_error:1'");
    point_at_fake_cloud();
    exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
         "', 'x')");
    sign_in();
    give_cloud_token();
    queue_row({.id = "held-1", .type = "sale.cancelled"});
    cloud.hold_again();
    cloud.route("POST", "/push", [this](const RecordedRequest& request) {
      return FakeReply::json(200, model.answer(request.json())).held();
    });
    // Requests of earlier cases stay in the count, so the wait below is for one more than there
    // were.
    const std::size_t before = cloud.requests().size();
    auto answer = start_push();
    // The change must land after the request is out and before release(): made earlier, the push
    // would start from the new session or device and have nothing to drop.
    ASSERT_TRUE(cloud.wait_for_requests(before + 1));
    exec(c.change);
    cloud.release();
    EXPECT_EQ(sentence_of(answer.get()), c.refusal);
    // Nothing confirmed: the row keeps its reservation, due again once the
    // lease has passed.
    EXPECT_EQ(event_column("held-1", "status"), "pending");
    EXPECT_EQ(event_column("held-1", "attempts"), "0");
    EXPECT_EQ(event_column("held-1", "remote_id"), "NULL");
    // The clock stands at 12:00:00, so a lease of two minutes ends at 12:02:00.
    EXPECT_EQ(event_column("held-1", "next_retry_at"), "2026-05-01T12:02:00+00:00");
    EXPECT_EQ(count("app_meta", "key = 'channel_last_push_error:1'"), c.diagnostics ? 1 : 0);
  }
}

TEST_F(PushConcurrencyTest, TwoPushesAtOnceSendDisjointBatches) {
  for (int i = 0; i < 25; ++i) {
    queue_row({.id = fmt::format("c-{:02}", i), .type = "sale.cancelled",
               .created_at = fmt::format("2026-05-01T10:00:{:02}+00:00", i)});
  }
  cloud.route("POST", "/push", [this](const RecordedRequest& request) {
    return FakeReply::json(200, model.answer(request.json())).held();
  });
  auto first = start_push();
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second = start_push();
  // Released any sooner, the first push could finish before the second was asked for, and the two
  // would not overlap.
  sync_run::push_run_lock().for_test_wait_until_queued(2);
  cloud.release();
  const auto a = json::parse(first.get().json);
  const auto b = json::parse(second.get().json);
  ASSERT_TRUE(a.ok() && b.ok());
  // Of 25 rows the first push takes 20 and the second the 5 left; the first is ahead because its
  // request was out before the second started.
  EXPECT_EQ(a->size(), 20u);
  EXPECT_EQ(b->size(), 5u);
  const auto requests = cloud.requests("POST", "/push");
  ASSERT_EQ(requests.size(), 2u);
  std::set<std::string> sent;
  for (const auto& request : requests) {
    const json::Json body = request.json();
    for (const auto& event : body["events"]) {
      // insert() reports false for an id already seen, so an event in both batches fails here.
      EXPECT_TRUE(sent.insert(event["event_id"].get<std::string>()).second) << event["event_id"];
    }
  }
  EXPECT_EQ(sent.size(), 25u);
}

}  // namespace
}  // namespace mq::testing
