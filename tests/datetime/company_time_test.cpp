/*
 * Checks the company's time zone and the SQL day functions on a real SQLite connection. The zone
 * is stored in the session row, and there are two ways to it: read_company_timezone, local_today
 * and format_sri_date read the row on each call, while local_day, local_month and local_day_within
 * use a cached zone. refresh_timezone_cache carries the row's zone into that cache, so a changed
 * row reaches the day functions only after a refresh. The cache is shared beyond a single
 * connection, which is why each test puts it back.
 */
#include "datetime/company_time.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "datetime/local_time.hpp"
#include "datetime/zone_cache.hpp"
#include "support/temp_dir.hpp"

namespace mq::datetime {
namespace {

namespace fs = std::filesystem;

// A real database file with the session table, the day functions registered
// and the zone cache back at its default afterwards.
class CompanyTime : public ::testing::Test {
 protected:
  // SQLite functions belong to one connection, so they are registered on this one before a test
  // prepares any query with them.
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((m_dir / "data.db").c_str(), &raw,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    m_conn = std::make_unique<db::Conn>(raw);
    ASSERT_TRUE(conn().exec("CREATE TABLE auth_session (id INTEGER PRIMARY KEY, timezone TEXT)").ok());
    ASSERT_TRUE(register_local_time_functions(conn()).ok());
  }

  void TearDown() override {
    store_cached_zone(nullptr);
    m_conn.reset();
  }

  db::Conn& conn() { return *m_conn; }

  // Leaves exactly one row, with NULL for nullopt, and does not touch the cache. Tests of the day
  // functions must call refresh_timezone_cache themselves.
  void set_session_zone(std::optional<std::string> zone) {
    ASSERT_TRUE(conn().exec("DELETE FROM auth_session WHERE 1").ok());
    auto stmt = conn().prepare("INSERT INTO auth_session (id, timezone) VALUES (1, ?1)");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(1, zone);
    ASSERT_TRUE(stmt->run().ok());
  }

  void remove_session() { ASSERT_TRUE(conn().exec("DELETE FROM auth_session WHERE 1").ok()); }

  // The value of a one-column query, nullopt for NULL.
  std::optional<std::string> scalar(const std::string& sql) {
    auto stmt = conn().prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    // Failures return a marker text rather than nullopt, so a broken query cannot pass where NULL
    // is expected.
    if (!stmt.ok()) return "<prepare failed>";
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && row.value()) << sql;
    if (!row.ok() || !row.value()) return "<no row>";
    if (stmt->column_type(0) == db::ColType::Null) return std::nullopt;
    EXPECT_EQ(stmt->column_type(0), db::ColType::Text) << sql;
    return stmt->text(0);
  }

  // The function name is joined into the SQL because a name cannot be bound; the text is bound, so
  // it needs no quoting.
  std::optional<std::string> day_key(const char* function, const std::string& text) {
    auto stmt = conn().prepare(std::string("SELECT ") + function + "(?1)");
    EXPECT_TRUE(stmt.ok());
    if (!stmt.ok()) return "<prepare failed>";
    stmt->bind(1, text);
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && row.value());
    if (!row.ok() || !row.value() || stmt->is_null(0)) return std::nullopt;
    return stmt->text(0);
  }

 private:
  testing::TempDir m_tmp;
  // Must stay after m_tmp, whose path initialises it. Members are destroyed in reverse order, so
  // the connection goes before the directory.
  const fs::path m_dir = m_tmp.path();
  std::unique_ptr<db::Conn> m_conn;
};

TEST_F(CompanyTime, ZoneComesFromTheSessionRowOrIsTheDefault) {
  struct Case { std::optional<std::string> stored; const char* zone; };
  // Blanks around a name are trimmed, but its case must match: "america/bogota" is not found and
  // gives the default. So do an offset such as "GMT-5", an empty text and NULL.
  const Case cases[] = {
      {" America/Bogota ", "America/Bogota"},
      {"Asia/Tokyo", "Asia/Tokyo"},
      {"america/bogota", "America/Guayaquil"},
      {"GMT-5", "America/Guayaquil"},
      {"", "America/Guayaquil"},
      {std::nullopt, "America/Guayaquil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("NULL"));
    set_session_zone(c.stored);
    EXPECT_EQ(read_company_timezone(conn()).value()->name(), c.zone);
  }
  remove_session();
  EXPECT_EQ(read_company_timezone(conn()).value()->name(), "America/Guayaquil");
}

// A session that cannot be read is never the default zone: a day, a document
// date or a printed hour in the wrong zone cannot be taken back. The cache
// keeps the zone it held.
TEST_F(CompanyTime, AnUnreadSessionZoneIsAnErrorForEveryReader) {
  // Tokyo is put in the cache first because it differs from the default, so the last check can
  // tell a kept zone from a reset one.
  set_session_zone("Asia/Tokyo");
  ASSERT_TRUE(refresh_timezone_cache(conn()).ok());
  // A missing table is a failed read, unlike a missing row, which means the default zone.
  ASSERT_TRUE(conn().exec("DROP TABLE auth_session").ok());
  const auto zone = read_company_timezone(conn());
  const auto today = local_today(conn());
  const auto sri = format_sri_date(conn(), "2024-05-01T20:00:00Z");
  const auto refreshed = refresh_timezone_cache(conn());
  // A null pointer stands for a call that succeeded, which the first assertion in the loop
  // rejects. The pointers lead into the four results above, which outlive the loop.
  for (const std::string* message : {zone.ok() ? nullptr : &zone.error().message,
                                     today.ok() ? nullptr : &today.error().message,
                                     sri.ok() ? nullptr : &sri.error().message,
                                     refreshed.ok() ? nullptr : &refreshed.error().message}) {
    ASSERT_NE(message, nullptr);
    EXPECT_THAT(*message, ::testing::StartsWith("Error leyendo la zona horaria de la empresa: "));
  }
  // 20:00 UTC is 05:00 of the next day in Tokyo, but 15:00 of the same day in the default zone.
  EXPECT_EQ(day_key("local_day", "2024-05-01T20:00:00Z"), "2024-05-02");
}

TEST_F(CompanyTime, DayFunctionsInTheDefaultZone) {
  struct Case { const char* text; const char* day; const char* month; };
  // The default zone is five hours behind UTC, so 03:00Z is 22:00 of the day before. A moment
  // written at midnight is not moved but keeps its UTC date: 00:00+02:00 is 22:00Z on 30 April.
  // Text that is no moment is cut to its first 10 or 7 characters, hence "01/05/2" as a month.
  const Case cases[] = {
      {"2024-05-01T03:00:00Z", "2024-04-30", "2024-04"},
      {"2024-05-01 03:00:00", "2024-04-30", "2024-04"},
      {"2024-05-01T00:00:00Z", "2024-05-01", "2024-05"},
      {"2024-05-01T00:00:00+02:00", "2024-04-30", "2024-04"},
      {"2024-05-01T04:59:59Z", "2024-04-30", "2024-04"},
      {"2024-05-01T05:00:00Z", "2024-05-01", "2024-05"},
      {"01/05/2024", "01/05/2024", "01/05/2"},
      {"2024-05-01T10:00:00.5", "2024-05-01", "2024-05"},
      {"2024-05-01", "2024-05-01", "2024-05"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(day_key("local_day", c.text), c.day);
    EXPECT_EQ(day_key("local_month", c.text), c.month);
  }
}

TEST_F(CompanyTime, DayFunctionsAnswerNullForAnythingButText) {
  const char* args[] = {"NULL", "20240501", "2024.5", "X'323032342D30352D3031'"};
  for (const char* arg : args) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(scalar(std::string("SELECT local_day(") + arg + ")"), std::nullopt);
    EXPECT_EQ(scalar(std::string("SELECT local_month(") + arg + ")"), std::nullopt);
  }
  // The same number as text is no moment and has 8 characters, under the limit of 10, so it comes
  // back whole.
  EXPECT_EQ(scalar("SELECT local_day(CAST(20240501 AS TEXT))"), "20240501");
}

TEST_F(CompanyTime, DayFunctionsCountCharactersOfRepairedText) {
  // 0xFF is no UTF-8: it becomes one U+FFFD, counted as one character.
  EXPECT_EQ(scalar("SELECT local_day(CAST(X'FF32303234616263646566' AS TEXT))"),
            "\uFFFD2024abcde");
  // The two-byte ñ counts once: a, ñ, o, the dash, 2, 0 and 2 make the seven characters of the
  // month key.
  EXPECT_EQ(scalar("SELECT local_month('a\u00F1o-2024-05')"), "a\u00F1o-202");
}

TEST_F(CompanyTime, DayFunctionsKeepANulInTheirKey) {
  // Comparing in hex shows what follows the NUL. The texts have 8 and 5 bytes, within the limits
  // of 10 and 7, so nothing is cut and the NUL must not end them early.
  EXPECT_EQ(scalar("SELECT hex(local_day(CAST(X'32303234002D3035' AS TEXT)))"), "32303234002D3035");
  EXPECT_EQ(scalar("SELECT hex(local_month(CAST(X'3230323400' AS TEXT)))"), "3230323400");
}

// The reports' period test in one call answers as the expression it stands
// for, NULL included, for every stored form around the ends of a period, a
// period too short for an inner range, and zones on both sides of UTC.
TEST_F(CompanyTime, LocalDayWithinAnswersAsTheTestItStandsFor) {
  // These are SQL literals, quotes included, pasted into the query so that numbers, blobs and NULL
  // keep their own type.
  const char* values[] = {
      "'2025-03-10T12:00:00Z'", "'2025-03-03T02:00:00Z'", "'2025-03-01T03:00:00Z'", "'2025-03-31T23:30:00-05:00'",
      "'2025-04-01T01:00:00Z'", "'2025-04-01T00:00:00+02:00'", "'2025-03-10T25:00:00Z'", "'2025-03-15'",
      "'2025-03-1'", "'2025-03-1Z'", "'2025-3-10'", "' 2025-03-10'", "'2025-03-10 '", "'2025-03-10garbage'",
      // "2025-03-0" and a no-break space; a NUL inside a date; no UTF-8.
      "CAST(X'323032352D30332D30C2A0' AS TEXT)", "CAST(X'323032352D30332D313000' AS TEXT)",
      "CAST(X'323032352D30332D3130FF' AS TEXT)", "''", "20250310", "2025.5", "X'323032352D30332D3130'", "NULL"};
  // The inner range takes in inner_from but not inner_to. For March it runs from the 3rd to the
  // 29th, two days inside each end, so an offset and a zone together cannot carry a stored date
  // out of the period. In the two short periods it is empty.
  struct Bounds { const char* from; const char* to; const char* inner_from; const char* inner_to; };
  const Bounds periods[] = {{"2025-03-01", "2025-03-31", "2025-03-03", "2025-03-30"},
                            {"2025-03-10", "2025-03-10", "2025-03-12", "2025-03-09"},
                            {"2025-03-09", "2025-03-12", "2025-03-11", "2025-03-11"}};
  std::set<std::string> answers;
  for (const char* zone : {"America/Guayaquil", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    store_cached_zone(date::locate_zone(zone));
    for (const auto& b : periods) {
      for (const char* x : values) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", zone, b.from, b.to, x));
        const std::string args =
            fmt::format("{0}, '{1}', '{2}', '{3}', '{4}'", x, b.from, b.to, b.inner_from, b.inner_to);
        // A text shaped like a date that falls in the inner range is accepted as written; the rest
        // go through local_day.
        const std::string stood_for = fmt::format(
            "(({0} GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND {0} >= '{3}' AND {0} < '{4}') "
            "OR local_day({0}) BETWEEN '{1}' AND '{2}')",
            x, b.from, b.to, b.inner_from, b.inner_to);
        // IS yields 1 when both sides are NULL, where = would yield NULL. The cast is there
        // because scalar expects text.
        EXPECT_EQ(scalar("SELECT CAST(local_day_within(" + args + ") IS " + stood_for + " AS TEXT)"), "1");
        answers.insert(scalar("SELECT CAST(local_day_within(" + args + ") AS TEXT)").value_or("NULL"));
      }
    }
  }
  // Makes sure the values reached all three outcomes; otherwise the comparisons above could agree
  // on a single answer.
  EXPECT_EQ(answers, (std::set<std::string>{"0", "1", "NULL"}));
  // A bound that is not text is found only when the function runs, so the prepare succeeds and the
  // step fails.
  auto stmt = conn().prepare("SELECT local_day_within('2025-03-10', 1, '2025-03-31', '2025-03-03', '2025-03-30')");
  ASSERT_TRUE(stmt.ok());
  auto row = stmt->step();
  ASSERT_FALSE(row.ok());
  EXPECT_THAT(row.error().message, ::testing::HasSubstr("los límites del periodo deben ser textos"));
}

TEST_F(CompanyTime, WrongArgumentCountIsTheEnginesError) {
  const char* queries[] = {"SELECT local_day()", "SELECT local_day('a', 'b')",
                           "SELECT local_month()"};
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    // SQLite matches the argument count while preparing, so no step is needed to see this error.
    auto stmt = conn().prepare(sql);
    ASSERT_FALSE(stmt.ok());
    EXPECT_THAT(stmt.error().detail, ::testing::HasSubstr("wrong number of arguments"));
  }
}

TEST_F(CompanyTime, DayFunctionsUseTheCachedZoneUntilRefreshed) {
  set_session_zone("Asia/Tokyo");
  EXPECT_EQ(day_key("local_day", "2024-05-01T20:00:00Z"), "2024-05-01");  // cache not refreshed
  ASSERT_TRUE(refresh_timezone_cache(conn()).ok());
  EXPECT_EQ(day_key("local_day", "2024-05-01T20:00:00Z"), "2024-05-02");
  // Midnight-written, so still the UTC date, even though that instant is 07:00 on 1 May in Tokyo.
  EXPECT_EQ(day_key("local_day", "2024-05-01T00:00:00+02:00"), "2024-04-30");
  // Without a row the refresh succeeds and puts the default back in the cache.
  remove_session();
  ASSERT_TRUE(refresh_timezone_cache(conn()).ok());
  EXPECT_EQ(day_key("local_day", "2024-05-01T20:00:00Z"), "2024-05-01");
}

TEST_F(CompanyTime, SriDateAndTodayReadTheSessionZoneOnEveryCall) {
  // No refresh follows the changes of zone in this test: these readers do not depend on the cache.
  set_session_zone("Asia/Tokyo");
  EXPECT_EQ(format_sri_date(conn(), "2024-05-01T20:00:00Z").value(), "02/05/2024");
  // Not a day-first date, since there is no month 31, but three pieces with a four-digit year are
  // passed on unchecked.
  EXPECT_EQ(format_sri_date(conn(), "12/31/2024").value(), "12/31/2024");
  set_session_zone(" America/Bogota ");
  EXPECT_EQ(format_sri_date(conn(), "2024-05-01T03:00:00Z").value(), "30/04/2024");

  // Today is taken around the call, so a day change during it still matches.
  const date::time_zone* bogota = date::locate_zone("America/Bogota");
  const std::string before = local_today_in(bogota, std::chrono::system_clock::now());
  const std::string today = local_today(conn()).value();
  const std::string sri = format_sri_date(conn(), "").value();
  const std::string after = local_today_in(bogota, std::chrono::system_clock::now());
  EXPECT_TRUE(today == before || today == after) << today;
  // Stops here on a short text, because substr throws when its start lies past the end.
  ASSERT_EQ(sri.size(), 10u);
  // Turns day/month/year into the key form: "01/05/2024" becomes "2024-05-01".
  const std::string sri_as_key = sri.substr(6, 4) + "-" + sri.substr(3, 2) + "-" + sri.substr(0, 2);
  EXPECT_TRUE(sri_as_key == before || sri_as_key == after) << sri;
}

}  // namespace
}  // namespace mq::datetime
