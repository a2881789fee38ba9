// The page's two readers of the local error log: sums of occurrences, the
// newest local time, the clamped limit and the answer shapes.
#include "commands/support/diagnostics/operations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "support/app_fixture.hpp"

namespace mq::diagnostics {
namespace {

using ::testing::StartsWith;

class ReadErrorLogTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Whatever the start-up itself logged is stored first, then cleared, so
    // the table holds only what each test puts there.
    error_log::process_error_log().for_test_wait_until_written();
    exec("DELETE FROM error_log_local");
    exec("DELETE FROM sqlite_sequence WHERE name = 'error_log_local'");
  }

  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }

  void add_row(const std::string& level, std::int64_t occurrences, const std::string& occurred_local,
               const std::string& message = "Venta rechazada") {
    exec("INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, code, message, "
         "context_json, fingerprint, occurrences, last_seen_at, app_version) VALUES ('2026-03-01T17:00:00Z', " +
         occurred_local + ", '" + level + "', 'backend', 'app_lib::sales', NULL, '" + message +
         "', NULL, 'f', " + std::to_string(occurrences) + ", '2026-03-01T17:00:30Z', '0.3.124')");
  }
};

TEST_F(ReadErrorLogTest, SummaryCountsOccurrencesAndTakesTheNewestRowsLocalTime) {
  const error_log::ErrorLogCounters counters{3, 7};
  EXPECT_EQ(json::encode_text(summarize_error_log(database(), counters).value()),
            R"({"total":0,"errores":0,"avisos":0,"ultimo":null,"escrituras_fallidas":3,"descartados":7})");

  add_row("error", 3, "'2026-03-01 12:00:00'");
  add_row("warn", 2, "'2026-03-01 12:05:00'");
  add_row("error", 1, "'2026-03-01 11:00:00'");
  EXPECT_EQ(json::encode_text(summarize_error_log(database(), counters).value()),
            R"({"total":6,"errores":4,"avisos":2,"ultimo":"2026-03-01 11:00:00",)"
            R"("escrituras_fallidas":3,"descartados":7})");

  // The newest row decides even when it has no local time.
  add_row("warn", 1, "NULL");
  EXPECT_EQ(summarize_error_log(database(), counters).value().ultimo, std::nullopt);

  // Through the road: the process's own counters, whatever they are.
  const auto answer = call("error_log_summary");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(answer.json, StartsWith(R"({"total":7,"errores":4,"avisos":3,"ultimo":null,"escrituras_fallidas":)"));
}

// A support screen that answered 0 errors for a table it could not read would
// show a clean log as real.
TEST_F(ReadErrorLogTest, SummaryOfAnUnreadableLogIsAnErrorNotZero) {
  exec("DROP TABLE error_log_local");
  const auto summary = summarize_error_log(database(), error_log::ErrorLogCounters{});
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().message, "Error leyendo el registro de errores: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  const auto answer = call("error_log_summary");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Error leyendo el registro de errores: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.\"");
}

TEST_F(ReadErrorLogTest, EventsComeNewestFirstWithEveryColumnTheyAnswer) {
  add_row("error", 2, "'2026-03-01 12:00:00'", "Primera");
  exec("INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, code, message, "
       "context_json, fingerprint, occurrences, last_seen_at, app_version, user_id, device_role) VALUES "
       "('2026-03-02T10:00:00Z', NULL, 'warn', 'frontend', 'frontend', 'E42', 'Segunda', '{\"a\":1}', 'g', 1, "
       "'2026-03-02T10:00:00Z', '0.3.125', 9, 'main')");
  const auto answer = call("list_error_events");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The fingerprint, the user and the device role are not answered.
  EXPECT_EQ(answer.json,
            R"([{"id":2,"occurred_at":"2026-03-02T10:00:00Z","occurred_local":null,"level":"warn",)"
            R"("source":"frontend","scope":"frontend","code":"E42","message":"Segunda","context_json":"{\"a\":1}",)"
            R"("occurrences":1,"last_seen_at":"2026-03-02T10:00:00Z","app_version":"0.3.125"},)"
            R"({"id":1,"occurred_at":"2026-03-01T17:00:00Z","occurred_local":"2026-03-01 12:00:00","level":"error",)"
            R"("source":"backend","scope":"app_lib::sales","code":null,"message":"Primera","context_json":null,)"
            R"("occurrences":2,"last_seen_at":"2026-03-01T17:00:30Z","app_version":"0.3.124"}])");
}

TEST_F(ReadErrorLogTest, TheLimitIsHeldBetweenOneAndThreeHundred) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 320) "
       "INSERT INTO error_log_local (occurred_at, level, source, scope, message, fingerprint, last_seen_at, "
       "app_version) SELECT '2026-03-01T17:00:00Z', 'error', 'backend', 'x', 'm' || i, 'f' || i, "
       "'2026-03-01T17:00:00Z', '0.3.124' FROM n");
  struct Case {
    const char* label;
    json::Json args;
    std::size_t rows;
  };
  const Case cases[] = {
      {"no limit", json::Json::object(), 100},
      {"null limit", {{"limit", nullptr}}, 100},
      {"within range", {{"limit", 7}}, 7},
      {"zero", {{"limit", 0}}, 1},
      {"negative", {{"limit", -5}}, 1},
      {"above the cap", {{"limit", 1000}}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = call("list_error_events", c.args);
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto list = json::Json::parse(answer.json);
    ASSERT_EQ(list.size(), c.rows);
    EXPECT_EQ(list.front()["message"], "m320");
  }
  const auto wrong = call("list_error_events", {{"limit", "diez"}});
  EXPECT_FALSE(wrong.ok);
}

TEST_F(ReadErrorLogTest, AnUnreadableRowOrTableFailsTheListing) {
  add_row("error", 1, "NULL");
  exec("UPDATE error_log_local SET message = X'00FF'");
  EXPECT_FALSE(call("list_error_events").ok);

  exec("DROP TABLE error_log_local");
  const auto answer = call("list_error_events");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, StartsWith(R"("Error leyendo el registro de errores: la base de datos no pudo hacer la consulta)"));
}

}  // namespace
}  // namespace mq::diagnostics
