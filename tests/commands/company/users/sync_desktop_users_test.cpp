#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/company/users/users_fixture.hpp"
#include "core/time/clock.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/secrets.hpp"

namespace mq {
namespace {

using json::Json;
using testing::FakeReply;

class SyncDesktopUsersTest : public testing::UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    // A trailing "/" on the stored address must not double the path's slash.
    point_cloud_at(cloud.base_url() + "/");
    time::for_test_set_now(time::TimePoint{std::chrono::seconds(1'750'000'000)});
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    UsersFixture::TearDown();
  }
  void point_cloud_at(const std::string& url) {
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', ?1, 'x')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, url).run().ok());
  }
  void store_token(const std::string& token) {
    auto protected_token = platform::protect_secret(token);
    ASSERT_TRUE(protected_token.ok());
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', ?1, 'x')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, *protected_token).run().ok());
  }
  std::string upload_state() {
    return scalar(
        "SELECT group_concat(row, ' | ') FROM (SELECT remote_id || ':' || sync_state || ':' || "
        "IFNULL(cloud_user_id, '-') || ':' || IFNULL(synced_at, '-') AS row FROM desktop_users ORDER BY remote_id)");
  }
  std::string device_id() { return scalar("SELECT value FROM app_meta WHERE key = 'device_id'"); }

  testing::FakeCloud cloud;
};

TEST_F(SyncDesktopUsersTest, NothingWaitingSendsNothing) {
  add_user({.id = 1001, .name = "Jefa", .cloud_user_id = 500});
  const auto answer = call("sync_desktop_users");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "0");
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(SyncDesktopUsersTest, SendsWaitingUsersWithTheTokenAndRecordsConfirmations) {
  sign_in_as_manager();
  store_token("cabecera.cuerpo.firma");
  add_user({.id = 1001, .name = "Jefa", .sync_state = "pending"});
  add_user({.id = 1002, .name = "Confirmado", .role = "cashier", .pin = "2222", .cloud_user_id = 900});
  add_user({.id = 1003, .name = "Sin id", .role = "supervisor", .pin = "3333"});
  add_user({.id = 1004, .name = "Ex", .role = "cashier", .pin = "4444", .is_active = 0, .sync_state = "pending"});
  exec("UPDATE desktop_users SET email = 'jefa@x.ec', phone = '099' WHERE remote_id = 1001");
  cloud.script("POST", "/users/sync",
               FakeReply::json(200, Json::parse(R"({"synced": [
                   {"local_id": 1001, "cloud_user_id": 501, "status": "synced"},
                   {"local_id": 1003, "status": "synced"},
                   {"local_id": 1004, "cloud_user_id": 504, "status": "failed"},
                   {"local_id": 1004, "cloud_user_id": 504, "status": "Synced"},
                   {"local_id": "1004", "cloud_user_id": 504, "status": "synced"},
                   {"local_id": 1004.0, "cloud_user_id": 504, "status": "synced"},
                   {"local_id": 9999, "cloud_user_id": 1, "status": "synced"}
               ], "otro": true})")).times(1));

  const auto answer = call("sync_desktop_users");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "3");  // 1001, 1003 and the unknown 9999

  ASSERT_EQ(cloud.requests().size(), 1u);
  const auto sent = cloud.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/users/sync");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("authorization"), "Bearer cabecera.cuerpo.firma");
  EXPECT_EQ(sent.body,
            R"({"device_id":")" + device_id() + R"(","empresa_id":7,"users":[)"
            R"({"cloud_user_id":null,"email":"jefa@x.ec","is_active":true,"local_id":1001,"name":"Jefa","phone":"099","role":"admin"},)"
            R"({"cloud_user_id":null,"email":null,"is_active":true,"local_id":1003,"name":"Sin id","phone":null,"role":"supervisor"},)"
            R"({"cloud_user_id":null,"email":null,"is_active":false,"local_id":1004,"name":"Ex","phone":null,"role":"cashier"}]})");

  EXPECT_EQ(upload_state(),
            "1001:synced:501:2025-06-15T15:06:40+00:00 | "
            "1002:synced:900:2024-12-01T00:00:00+00:00 | "
            "1003:synced:-:2025-06-15T15:06:40+00:00 | "
            "1004:pending:-:2024-12-01T00:00:00+00:00");

  // Confirmed without a cloud id, 1003 goes again, beside the unconfirmed 1004.
  cloud.script("POST", "/users/sync", FakeReply::json(200, Json::parse(R"({"synced": []})")));
  const auto again = call("sync_desktop_users");
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(again.json, "0");
  ASSERT_EQ(cloud.requests().size(), 2u);
  const Json users = cloud.requests().at(1).json()["users"];
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]["local_id"], 1003);
  EXPECT_EQ(users[1]["local_id"], 1004);
}

TEST_F(SyncDesktopUsersTest, WithoutSessionOrTokenSendsCompanyZeroAndNoCredential) {
  add_user({.id = 1001, .name = "Jefa", .sync_state = "pending", .cloud_user_id = 12});
  cloud.script("POST", "/users/sync",
               FakeReply::json(200, Json::parse(R"({"synced": [{"local_id": 1001, "status": "synced"}]})")));
  const auto answer = call("sync_desktop_users");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "1");
  ASSERT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(cloud.requests().at(0).json()["empresa_id"], 0);
  EXPECT_EQ(cloud.requests().at(0).header("authorization"), std::nullopt);
  // Confirmed without an id in the answer: the stored id stays.
  EXPECT_EQ(upload_state(), "1001:synced:12:2025-06-15T15:06:40+00:00");
}

TEST_F(SyncDesktopUsersTest, FailedUploadsAnswerTheirSentenceAndChangeNothing) {
  add_user({.id = 1001, .name = "Jefa", .sync_state = "pending"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222"});
  const std::string before = upload_state();
  const std::string html = "<html><body><h1>Algo falló</h1></body></html>";
  struct Case { const char* label; FakeReply reply; std::string error; bool prefix_only; };
  const Case cases[] = {
      {"server error with a web page", FakeReply::text(500, html, "text/html"),
       "Error 500, error interno del servidor: " + html, false},
      {"not found", FakeReply::json(404, Json{{"message", "no"}}), R"(Error 404, no encontrado: {"message":"no"})", false},
      {"status without a phrase", FakeReply::text(599, "raro"), "Error 599, error del servidor: raro", false},
      {"answer that is not JSON", FakeReply::text(200, "hola"), "Respuesta no JSON: ", true},
      {"empty answer", FakeReply::status(200), "Respuesta no JSON: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", "/users/sync", c.reply.times(1));
    const std::string error = error_of(call("sync_desktop_users"));
    if (c.prefix_only) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_GT(error.size(), c.error.size()) << "the parser's reason follows";
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(upload_state(), before);
  }

  point_cloud_at(testing::FakeCloud::refused_base_url());
  const std::string refused = error_of(call("sync_desktop_users"));
  EXPECT_EQ(refused.rfind("Error conectando con la nube: ", 0), 0u) << refused;
  EXPECT_EQ(upload_state(), before);
}

TEST_F(SyncDesktopUsersTest, AConfirmationThatCannotBeRecordedLeavesEveryUserWaiting) {
  add_user({.id = 1001, .name = "Jefa", .sync_state = "pending"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222", .sync_state = "pending"});
  cloud.script("POST", "/users/sync",
               FakeReply::json(200, Json::parse(R"({"synced": [
                   {"local_id": 1001, "cloud_user_id": 501, "status": "synced"},
                   {"local_id": 1002, "cloud_user_id": 502, "status": "synced"}]})")).times(1));
  const std::string before = upload_state();
  exec("CREATE TRIGGER t BEFORE UPDATE ON desktop_users WHEN OLD.remote_id = 1002 "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  EXPECT_EQ(error_of(call("sync_desktop_users")), "Error: disco lleno");
  EXPECT_EQ(upload_state(), before);
}

}  // namespace
}  // namespace mq
