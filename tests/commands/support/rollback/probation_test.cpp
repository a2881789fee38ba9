// The probation of a new version, the page's exceptions and the banner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "commands/support/rollback/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using ::testing::HasSubstr;

class ProbationTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(*time::parse_rfc3339("2026-03-01T10:00:00Z"));
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void at(const char* moment) { time::for_test_set_now(*time::parse_rfc3339(moment)); }
  void set_meta(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  std::optional<std::string> meta(std::string_view key) {
    auto guard = database().lock();
    auto value = db::get_meta_value(guard.conn(), key);
    return value.ok() ? std::optional<std::string>(value.value()) : std::nullopt;
  }
  bool report(const std::string& message = "TypeError: x is undefined") {
    const auto answer = call("record_client_exception", {{"source", "window.onerror"}, {"message", message}});
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json == "true";
  }
  json::Json health() {
    const auto answer = call("get_version_health_status");
    EXPECT_TRUE(answer.ok) << answer.json;
    return json::parse(answer.json).value();
  }
};

TEST_F(ProbationTest, FirstStartOfAVersionBeginsFortyEightHours) {
  set_meta("rollback_error_banner_count", "4");
  set_meta("rollback_error_banner_active", "1");
  set_meta("rollback_error_banner_msg", "[x] kept");
  start_rollback_probation(database(), "0.3.124");
  EXPECT_EQ(meta("last_known_app_version"), "0.3.124");
  EXPECT_EQ(meta("rollback_probation_expires_at"), "2026-03-03T10:00:00+00:00");
  EXPECT_EQ(meta("rollback_error_banner_count"), "0");
  EXPECT_EQ(meta("rollback_error_banner_active"), "0");
  EXPECT_EQ(meta("rollback_error_banner_msg"), "[x] kept");

  // A restart of the same version changes nothing.
  at("2026-03-02T09:00:00Z");
  start_rollback_probation(database(), "0.3.124");
  EXPECT_EQ(meta("rollback_probation_expires_at"), "2026-03-03T10:00:00+00:00");
}

TEST_F(ProbationTest, NewerVersionReleasesTheBlacklistAnOlderOneKeepsIt) {
  struct Case {
    const char* running;
    const char* blacklisted;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"0.3.126", "0.3.125", std::nullopt},
      {"0.3.120", "0.3.124", "0.3.124"},
      {"0.3.125", "0.3.125", "0.3.125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running);
    set_meta("last_known_app_version", "0.0.1");
    set_meta("rollback_blacklisted_version", c.blacklisted);
    start_rollback_probation(database(), c.running);
    EXPECT_EQ(meta("rollback_blacklisted_version"), c.after);
  }
}

TEST_F(ProbationTest, ExceptionsInsideAndAfterTheProbation) {
  start_rollback_probation(database(), "0.3.124");
  // Inside: the first already raises the banner.
  EXPECT_TRUE(report());
  EXPECT_EQ(meta("rollback_error_banner_active"), "1");
  EXPECT_EQ(meta("rollback_error_banner_msg"), "[window.onerror] TypeError: x is undefined");
  EXPECT_EQ(meta("rollback_error_banner_ts"), "2026-03-01T10:00:00+00:00");

  // After: the count starts again only with a new version; here it goes on.
  set_meta("last_known_app_version", "0.3.100");
  start_rollback_probation(database(), "0.3.124");
  at("2026-03-03T10:00:00Z");  // the end itself is outside
  EXPECT_FALSE(report());
  EXPECT_EQ(meta("rollback_error_banner_active"), "0");
  EXPECT_TRUE(report("second"));
  EXPECT_EQ(meta("rollback_error_banner_count"), "2");
  EXPECT_EQ(meta("rollback_error_banner_msg"), "[window.onerror] second");

  // A dismissal keeps the count, so the next exception raises it again.
  ASSERT_EQ(call("dismiss_version_error").json, "null");
  EXPECT_EQ(health()["banner"], nullptr);
  EXPECT_TRUE(report("third"));
  EXPECT_EQ(meta("rollback_error_banner_count"), "3");
}

TEST_F(ProbationTest, UnreadableStoredValues) {
  // An unreadable end is outside probation; an unreadable count is 0.
  set_meta("rollback_probation_expires_at", "mañana");
  set_meta("rollback_error_banner_count", "abc");
  EXPECT_FALSE(report());
  EXPECT_EQ(meta("rollback_error_banner_count"), "1");
  set_meta("rollback_error_banner_count", " 5");
  EXPECT_FALSE(report());
  EXPECT_EQ(meta("rollback_error_banner_count"), "1");
  set_meta("rollback_error_banner_count", "+5");
  EXPECT_TRUE(report());
  EXPECT_EQ(meta("rollback_error_banner_count"), "6");
}

// The keys of one report, and of one probation start, are written together.
TEST_F(ProbationTest, AFailedWriteLeavesEveryKeyAsItWas) {
  set_meta("rollback_error_banner_count", "1");
  set_meta("rollback_blacklisted_version", "0.3.100");
  set_meta("last_known_app_version", "0.3.100");
  struct Case {
    const char* label;
    const char* key;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"report: the banner's text", "rollback_error_banner_msg",
       [&] {
         EXPECT_EQ(call("record_client_exception", {{"source", "s"}, {"message", "m"}}).json,
                   "\"Error guardando el registro de versiones: lleno\"");
       }},
      {"start: the last key", "rollback_error_banner_active",
       [&] { start_rollback_probation(database(), "0.3.124"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = testing::table_dump(database(), {"app_meta"});
    exec(std::string("CREATE TRIGGER t BEFORE INSERT ON app_meta WHEN NEW.key = '") + c.key +
         "' BEGIN SELECT RAISE(ABORT, 'lleno'); END");
    c.run();
    exec("DROP TRIGGER t");
    EXPECT_EQ(testing::table_dump(database(), {"app_meta"}), before);
  }
  start_rollback_probation(database(), "0.3.124");
  EXPECT_EQ(meta("last_known_app_version"), "0.3.124");
  EXPECT_EQ(meta("rollback_blacklisted_version"), std::nullopt);
}

TEST_F(ProbationTest, LongMessagesAreCutAtAWholeCharacter) {
  start_rollback_probation(database(), "0.3.124");
  struct Case {
    const char* label;
    std::string message;
    std::string stored;
  };
  const std::string a160(160, 'a'), a161(161, 'a');
  // "é" is two bytes; here it would straddle byte 157.
  const std::string straddling = std::string(156, 'b') + "é" + std::string(10, 'c');
  const Case cases[] = {
      {"160 bytes whole", a160, a160},
      {"161 bytes cut", a161, std::string(157, 'a') + "..."},
      {"character dropped", straddling, std::string(156, 'b') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(report(c.message));
    EXPECT_EQ(meta("rollback_error_banner_msg"), "[window.onerror] " + c.stored);
  }
}

TEST_F(ProbationTest, HealthRecordShowsProbationAndBanner) {
  start_rollback_probation(database(), "0.3.124");
  auto h = health();
  EXPECT_EQ(h["current_version"], "0.3.124");
  EXPECT_EQ(h["is_in_probation"], true);
  EXPECT_EQ(h["probation_expires_at"], "2026-03-03T10:00:00+00:00");
  EXPECT_EQ(h["banner"], nullptr);
  EXPECT_EQ(h["previous_version"], nullptr);
  EXPECT_EQ(h["has_previous_installer"], false);
  EXPECT_EQ(h["support_phone"], "+593 99 999 9999");

  EXPECT_TRUE(report());
  set_meta("support_whatsapp_phone", "+593 98 123 4567");
  h = health();
  EXPECT_EQ(h["banner"], (json::Json{{"active", true},
                                     {"message", "[window.onerror] TypeError: x is undefined"},
                                     {"timestamp", "2026-03-01T10:00:00+00:00"},
                                     {"error_count", 1}}));
  EXPECT_EQ(h["support_phone"], "+593 98 123 4567");

  // Missing message and time, unreadable count: the defaults.
  {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec("DELETE FROM app_meta WHERE key IN ('rollback_error_banner_msg', "
                                  "'rollback_error_banner_ts')").ok());
  }
  set_meta("rollback_error_banner_count", "x");
  h = health();
  EXPECT_EQ(h["banner"], (json::Json{{"active", true},
                                     {"message", "Se detectaron errores en el funcionamiento de esta versión."},
                                     {"timestamp", ""},
                                     {"error_count", 1}}));
  const auto answer = call("get_version_health_status");
  EXPECT_THAT(answer.json, ::testing::StartsWith(R"({"current_version":"0.3.124","previous_version":null,)"
                                                 R"("has_previous_installer":false,"previous_installer_path":null,)"
                                                 R"("is_in_probation":true,)"));
}

}  // namespace
}  // namespace mq
