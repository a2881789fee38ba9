// The announcement list and its read marks through the page's road and the
// terminals' LAN rows: who may read, what is active, and whose marks are
// whose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "announcement_cache/announcement_cache.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/app_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq::announcements {
namespace {

// sha256sum of the device ids.
constexpr const char* kDeskDeviceDigest = "dab0325a8d63ac41a7785fd962788e4b6eabc1c659fe27a362e1198f830ebdd5";
// Written out rather than computed, so the expected keys do not depend on the hashing the commands
// use. Each digest is the last part of a key under which read marks are stored, which makes marks
// separate per device.
constexpr const char* kTerminalADigest = "4a55ea7f760944742edf1212577217263da70910f4437ba5b7338394faf07a6a";
constexpr const char* kTerminalBDigest = "27b0afd86db4031fafa929103b8beac308dfb45eba589491db16b212c9d244b3";

// The quotes belong to the value: call() gives the answer as JSON, so a refusal is a JSON string.
// The LAN road gives the same kind of text after "error: " and without quotes.
const std::string kSignInForNews = "\"Inicia sesión para consultar los avisos.\"";

// The parentheses matter: 'a' gives 64 times "a", while braces would build a string of two
// characters.
std::string feed_revision(char digit) { return std::string(64, digit); }

// The id is 1 for every digit, so two notices differ by revision and title. expires_on stays
// 2027-01-01 even when another expires_at is passed, so a test that moves the expiry exercises
// expires_at alone.
json::Json delivered_notice(char digit, const std::string& expires_at = "2027-01-01T00:00:00Z") {
  return json::Json{{"desktop_announcement",
                     {{"id", 1},
                      {"revision", feed_revision(digit)},
                      {"title", std::string("Aviso ") + digit},
                      {"body", "Texto"},
                      {"action_label", "Ver"},
                      {"action_url", nullptr},
                      {"image_url", nullptr},
                      {"expires_on", "2027-01-01"},
                      {"expires_at", expires_at}}}};
}

// Fixes the clock at noon UTC on 1 June 2026, names the device and turns the permission on, but
// opens no session: a test signs in itself or passes a LAN session. Deliveries go straight into
// the cache, with no cloud involved.
class AnnouncementFeedTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(*time::parse_rfc3339("2026-06-01T12:00:00Z"));
    // The desk's session key ends in the digest of this id, so changing the id means changing
    // kDeskDeviceDigest with it.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-1', 'x')");
    exec("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('announcements_view', 1)");
  }
  void TearDown() override {
    // The fixed time is set through a free function, not held by the fixture, so it has to be
    // cleared here or it would reach later tests of the process.
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void exec(const std::string& sql) {
    // The lock lasts until this helper returns, so the commands called afterwards can take it. A
    // failed assertion ends the helper only; the test itself goes on.
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // The old session is deleted first because the new one takes the same row id, 1. Zeros are
  // stored as given, which the refusal cases use for a session with no user or no company.
  void sign_in_as(std::int64_t user, std::int64_t company) {
    exec("DELETE FROM auth_session WHERE 1");
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, " + std::to_string(user) + ", " + std::to_string(company) + ", 't', 'x', 'n', 'e')");
  }
  void deliver(std::int64_t company, const json::Json& answer) {
    auto guard = database().lock();
    ASSERT_TRUE(announcement_cache::store_delivered_announcement(guard.conn(), company, answer).ok());
  }
  json::Json feed() {
    const auto answer = call("get_desktop_announcements");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(answer.json).value();
  }
  // The marker "<sin fila>" keeps a missing row apart from a row with an empty value, so a test
  // can tell that nothing was ever written.
  std::string meta(const std::string& key) {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT value FROM app_meta WHERE key = ?1");
    st->bind(1, key);
    if (!st->step().value()) return "<sin fila>";
    return st->text(0);
  }
  // User and device come from the arguments and the company is always 9; the desk's auth_session
  // row is left alone. The result is text: the JSON answer, or "error: " and the message.
  std::string lan(const char* cmd, const json::Json& args, std::int64_t user, const char* device) {
    LanSessionContext session;
    session.device_id = device;
    session.permissions = {"announcements_view"};
    session.user_id = user;
    session.empresa_id = 9;
    return testing::run_lan_row(app(), cmd, args, session);
  }
};

TEST_F(AnnouncementFeedTest, OnlyASignedInUserWithThePermissionReads) {
  deliver(9, delivered_notice('a'));
  // This key matches no session, yet the cases expect the sign-in message: the check of who is
  // asking has to come before the comparison of keys.
  const json::Json mark = {{"revision", feed_revision('a')}, {"sessionKey", "x"}};
  struct Case {
    const char* label;
    std::int64_t user;
    std::int64_t company;
    bool permitted;
  };
  // Each case breaks one condition and leaves the others in place. A user of -1 means that no
  // session row is inserted at all.
  const Case cases[] = {
      {"no session", -1, 9, true},
      {"no company", 41, 0, true},
      {"no user", 0, 9, true},
      {"without announcements_view", 41, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes away the previous case's session; sign_in_as, which would replace it, is not called
    // for the case without one.
    exec("DELETE FROM auth_session WHERE 1");
    if (c.user >= 0) sign_in_as(c.user, c.company);
    exec(std::string("UPDATE permissions SET enabled = ") + (c.permitted ? "1" : "0") +
         " WHERE name = 'announcements_view'");
    EXPECT_EQ(call("get_desktop_announcements").json, kSignInForNews);
    EXPECT_EQ(call("mark_desktop_announcement_read", mark).json, kSignInForNews);
  }
  EXPECT_EQ(meta(std::string("desktop_announcement_reads.v1.9.41.") + kDeskDeviceDigest), "<sin fila>");
}

TEST_F(AnnouncementFeedTest, TheCurrentRevisionIsActiveUntilItsExpiryInstant) {
  sign_in_as(41, 9);
  // An empty list still carries the session key, and last_checked_at stays null until a first
  // delivery.
  EXPECT_EQ(json::write_value(feed()), std::string(R"({"items":[],"last_checked_at":null,"session_key":")") +
                                           "desktop_announcement_reads.v1.9.41." + kDeskDeviceDigest + "\"}");
  deliver(9, delivered_notice('a'));
  // Takes the place of 'a' as the current notice and expires one second after the fixed noon:
  // active at 12:00:00, no longer at 12:00:01.
  deliver(9, delivered_notice('b', "2026-06-01T12:00:01Z"));
  deliver(7, delivered_notice('c'));  // another company's

  auto listed = feed();
  ASSERT_EQ(listed["items"].size(), 2u);
  EXPECT_EQ(listed["items"][0]["revision"], feed_revision('b'));
  EXPECT_EQ(listed["items"][0]["active"], true);
  EXPECT_EQ(listed["items"][1]["active"], false);  // no longer current
  EXPECT_EQ(listed["items"][1]["read"], false);
  EXPECT_EQ(listed["last_checked_at"], "2026-06-01T12:00:00+00:00");

  time::for_test_set_now(*time::parse_rfc3339("2026-06-01T12:00:01Z"));
  EXPECT_EQ(feed()["items"][0]["active"], false);  // equal to now
  deliver(9, json::Json{{"desktop_announcement", nullptr}});
  // At 11:00 the expiry of 'b', 12:00:01, is again ahead, so its being inactive can only come from
  // the delivery of a null notice. The notice itself stays in the list.
  time::for_test_set_now(*time::parse_rfc3339("2026-06-01T11:00:00Z"));
  EXPECT_EQ(feed()["items"][0]["active"], false);  // none is current
}

TEST_F(AnnouncementFeedTest, MarksBelongToTheSessionThatSawTheListAndFollowTheCache) {
  sign_in_as(41, 9);
  deliver(9, delivered_notice('a'));
  // Taken from the list, as a mark must send back the key of the list it was made from.
  const std::string key = feed()["session_key"].get<std::string>();

  // The key is compared whole: one letter more and the mark counts as another session's. The next
  // call has the right key but a revision that was never delivered, and the read after both shows
  // that neither wrote a row.
  EXPECT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key + "x"}}).json,
            "\"La sesión cambió. Vuelve a abrir el aviso.\"");
  EXPECT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('f')}, {"sessionKey", key}}).json,
            "\"Este aviso ya no está disponible.\"");
  EXPECT_EQ(meta(key), "<sin fila>");
  ASSERT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key}}).json,
            "null");
  // Marking twice succeeds both times and stores the revision once, so a repeated request does no
  // harm.
  ASSERT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key}}).json,
            "null");
  EXPECT_EQ(meta(key), "[\"" + feed_revision('a') + "\"]");
  EXPECT_EQ(feed()["items"][0]["read"], true);

  // Another user of the company reads under a key of its own.
  sign_in_as(42, 9);
  EXPECT_EQ(feed()["items"][0]["read"], false);
  EXPECT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key}}).json,
            "\"La sesión cambió. Vuelve a abrir el aviso.\"");

  // Five newer versions push 'a' out; its mark goes at the next mark.
  sign_in_as(41, 9);
  for (char digit : {'1', '2', '3', '4', '5'}) deliver(9, delivered_notice(digit));
  EXPECT_EQ(feed()["items"].size(), 5u);
  ASSERT_EQ(call("mark_desktop_announcement_read", {{"revision", feed_revision('3')}, {"sessionKey", key}}).json,
            "null");
  // The key is the same as before user 42 signed in: it is built from company, user and device, so
  // signing in again finds the old marks.
  EXPECT_EQ(meta(key), "[\"" + feed_revision('3') + "\"]");
}

TEST_F(AnnouncementFeedTest, TerminalsReadUnderTheirUsersSessionAndDevice) {
  deliver(9, delivered_notice('a'));
  const std::string key_a = std::string("desktop_announcement_reads.v1.9.41.") + kTerminalADigest;
  const std::string key_b = std::string("desktop_announcement_reads.v1.9.41.") + kTerminalBDigest;
  const auto listed = json::parse(lan("get_desktop_announcements", json::Json::object(), 41, "terminal-a")).value();
  EXPECT_EQ(listed["session_key"], key_a);
  EXPECT_EQ(lan("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key_a}}, 41,
                "terminal-a"),
            "null");
  // Same user and company, other device: the key of terminal-a is refused on terminal-b.
  EXPECT_EQ(lan("mark_desktop_announcement_read", {{"revision", feed_revision('a')}, {"sessionKey", key_a}}, 41,
                "terminal-b"),
            "error: La sesión cambió. Vuelve a abrir el aviso.");
  // An empty array passes as arguments here, while the null sent further down is refused.
  const auto on_b = json::parse(lan("get_desktop_announcements", json::Json::array(), 41, "terminal-b")).value();
  EXPECT_EQ(on_b["session_key"], key_b);
  EXPECT_EQ(on_b["items"][0]["read"], false);
  const auto other_user = json::parse(lan("get_desktop_announcements", json::Json::object(), 43, "terminal-a")).value();
  EXPECT_EQ(other_user["items"][0]["read"], false);

  EXPECT_EQ(lan("get_desktop_announcements", nullptr, 41, "terminal-a"),
            "error: Dato inválido en los argumentos del comando get_desktop_announcements: se esperaba un objeto y "
            "llegó un valor nulo");
  EXPECT_EQ(lan("mark_desktop_announcement_read", {{"revision", feed_revision('a')}}, 41, "terminal-a"),
            "error: Dato inválido en «sessionKey» del comando mark_desktop_announcement_read: es obligatorio y no "
            "llegó");

  // Without a LAN session a terminal is told to sign in, whoever uses the desk.
  sign_in_as(41, 9);
  // The row is run directly because lan() always fills in a session. The desk is signed in as user
  // 41 with the permission on, so a list in the answer would mean that the row had fallen back on
  // the desk's session.
  const command::LanRow* row = app().dispatcher().find_lan("get_desktop_announcements");
  ASSERT_NE(row, nullptr);
  const RequestCtx nobody = RequestCtx::lan({});
  const json::Json none = json::Json::object();
  const command::Shell shell = app().shell();
  const auto answer = row->run(command::LanCall{"get_desktop_announcements", none, nobody, "terminal-a", false, shell});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "Inicia sesión para consultar los avisos.");
}

}  // namespace
}  // namespace mq::announcements
