// The error log's channel and writer with their own database files: repeats
// merged within 61 seconds, the table bounded to 300 ids, the bounded waits,
// the counters, and the writer following the active database.
#include "error_log/error_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "core/db/conn.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "error_log/error_log_schema.hpp"
#include "support/temp_dir.hpp"

namespace mq::error_log {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

time::TimePoint at(const char* text) { return *time::parse_rfc3339(text); }

ErrorLogEvent event(std::string_view message, time::TimePoint when, log::Level level = log::Level::Error) {
  const std::string line = std::string("[app_lib::sales][") + (level == log::Level::Error ? "ERROR" : "WARN") +
                           "] " + std::string(message);
  return make_error_event(log::Record{level, "app_lib::sales", message, line}, when);
}

struct Row {
  std::int64_t id;
  std::string message;
  std::int64_t occurrences;
  std::string occurred_at;
  std::string last_seen_at;
};

class ErrorLogTest : public ::testing::Test {
 protected:
  void TearDown() override { time::for_test_set_now(std::nullopt); }

  fs::path database(const std::string& name) {
    const fs::path path = m_tmp / name;
    auto conn = db::open_connection(path);
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(testing::create_error_log_schema(*conn.value()).ok());
    return path;
  }

  std::vector<Row> rows(const fs::path& path) {
    auto conn = db::open_connection(path);
    EXPECT_TRUE(conn.ok());
    auto stmt = conn.value()->prepare(
        "SELECT id, message, occurrences, occurred_at, last_seen_at FROM error_log_local ORDER BY id");
    EXPECT_TRUE(stmt.ok());
    std::vector<Row> out;
    while (stmt->step().value()) {
      out.push_back({stmt->int64(0), stmt->text(1), stmt->int64(2), stmt->text(3), stmt->text(4)});
    }
    return out;
  }

  testing::TempDir m_tmp;
};

TEST_F(ErrorLogTest, RepeatsWithinTheWindowMergeIntoOneRow) {
  const fs::path path = database("a.db");
  ErrorLog errors;
  errors.start_writer(path);
  const auto start = at("2025-03-01T17:00:00Z");
  time::for_test_set_now(start + std::chrono::seconds(60));
  std::string last;
  for (int i = 0; i < 1000; ++i) {
    auto e = event("Venta " + std::to_string(i) + " rechazada", start + std::chrono::milliseconds(50 * i));
    last = e.occurred_at;
    errors.deliver(std::move(e));
    if (i % 100 == 99) errors.for_test_wait_until_written();
  }
  errors.for_test_wait_until_written();
  const auto written = rows(path);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].message, "Venta 0 rechazada");
  EXPECT_EQ(written[0].occurrences, 1000);
  EXPECT_EQ(written[0].occurred_at, "2025-03-01T17:00:00+00:00");
  EXPECT_EQ(written[0].last_seen_at, last);
  EXPECT_EQ(errors.counters().dropped_events, 0u);
  EXPECT_EQ(errors.counters().write_failures, 0u);
}

TEST_F(ErrorLogTest, SixtyOneSecondsLaterTheSameProblemStartsANewRow) {
  const fs::path path = database("a.db");
  ErrorLog errors;
  errors.start_writer(path);
  const auto write_at = [&](const char* when, const char* message) {
    time::for_test_set_now(at(when));
    errors.deliver(event(message, at(when)));
    errors.for_test_wait_until_written();
  };
  write_at("2025-03-01T17:00:00Z", "Caja 1 sin abrir");
  write_at("2025-03-01T17:01:00.999Z", "Caja 2 sin abrir");  // 60.999 s: the same row
  write_at("2025-03-01T17:02:02Z", "Caja 3 sin abrir");      // 61 s after the last repeat
  write_at("2025-03-01T17:02:30Z", "Caja 4 sin abrir");
  time::for_test_set_now(at("2025-03-01T17:00:00Z"));       // a row seen "in the future" also merges
  errors.deliver(event("Caja 5 sin abrir", at("2025-03-01T17:00:00Z")));
  errors.for_test_wait_until_written();
  const auto written = rows(path);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].occurrences, 2);
  EXPECT_EQ(written[0].last_seen_at, "2025-03-01T17:01:00.999+00:00");
  EXPECT_EQ(written[1].message, "Caja 3 sin abrir");
  EXPECT_EQ(written[1].occurrences, 3);
}

std::string distinct_text(int n) {
  std::string s = "fallo ";
  for (int i = 0; i < 3; ++i, n /= 26) s += static_cast<char>('a' + n % 26);
  return s;
}

TEST_F(ErrorLogTest, TheTableKeepsTheNewest300IdsAndAMergeNeverTrims) {
  const fs::path path = database("a.db");
  ErrorLog errors;
  errors.start_writer(path);
  const auto now = at("2025-03-01T17:00:00Z");
  time::for_test_set_now(now);
  for (int i = 0; i < 301; ++i) {
    errors.deliver(event(distinct_text(i), now));
    if (i % 100 == 99) errors.for_test_wait_until_written();
  }
  errors.for_test_wait_until_written();
  auto written = rows(path);
  ASSERT_EQ(written.size(), 300u);
  EXPECT_EQ(written.front().id, 2);
  EXPECT_EQ(written.back().id, 301);

  errors.deliver(event(distinct_text(300), now));
  errors.for_test_wait_until_written();
  written = rows(path);
  EXPECT_EQ(written.size(), 300u);
  EXPECT_EQ(written.back().occurrences, 2);
}

TEST_F(ErrorLogTest, RowsCarryTheSessionUserTheRoleAndTheVersion) {
  const fs::path path = database("a.db");
  {
    auto conn = db::open_connection(path);
    ASSERT_TRUE(conn.value()
                    ->exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
                           "user_email) VALUES (1, 77, 1, 't', 'x', 'n', 'e');"
                           "INSERT INTO app_meta VALUES ('device_role', 'terminal', 'x');")
                    .ok());
  }
  ErrorLog errors(&open_writer_connection, "9.9.9");
  errors.start_writer(path);
  errors.deliver(event("uno", time::now(), log::Level::Warn));
  errors.for_test_wait_until_written();
  auto conn = db::open_connection(path);
  auto stmt = conn.value()->prepare(
      "SELECT level, source, scope, code, context_json, app_version, user_id, device_role, fingerprint "
      "FROM error_log_local");
  ASSERT_TRUE(stmt.ok() && stmt->step().value());
  EXPECT_EQ(stmt->text(0), "warn");
  EXPECT_EQ(stmt->text(1), "native");
  EXPECT_EQ(stmt->text(2), "app_lib::sales");
  EXPECT_TRUE(stmt->is_null(3));
  EXPECT_TRUE(stmt->is_null(4));
  EXPECT_EQ(stmt->text(5), "9.9.9");
  EXPECT_EQ(stmt->int64(6), 77);
  EXPECT_EQ(stmt->text(7), "terminal");
  EXPECT_EQ(stmt->text(8), error_fingerprint("warn", "app_lib::sales", "uno"));
}

struct DeniedColumn {
  const char* table;
  const char* column;
};

int refuse_column_read(void* data, int action, const char* table, const char* column, const char*, const char*) {
  const auto* denied = static_cast<const DeniedColumn*>(data);
  const bool hit = action == SQLITE_READ && table != nullptr && column != nullptr &&
                   std::string_view(table) == denied->table && std::string_view(column) == denied->column;
  return hit ? SQLITE_DENY : SQLITE_OK;
}

// A read the row depends on that fails writes nothing: not a row without its
// user or role, nor a repeat stored as a row of its own.
TEST_F(ErrorLogTest, AFailedReadOfWhatTheRowCarriesFailsTheWrite) {
  struct Case {
    DeniedColumn denied;
    const char* message;  // a new problem, or a repeat of the stored one
    const char* error;
  };
  const Case cases[] = {
      {{"auth_session", "user_id"}, "dos", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {{"app_meta", "value"}, "dos", "Error leyendo el rol del equipo: la base de datos no autorizó la operación."},
      {{"error_log_local", "last_seen_at"}, "uno",
       "Error leyendo el registro de errores: la base de datos no autorizó la operación."},
  };
  const fs::path path = database("a.db");
  auto conn = db::open_connection(path);
  ASSERT_TRUE(conn.ok());
  db::Conn& c = **conn;
  ASSERT_TRUE(c.exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
                     "user_email) VALUES (1, 77, 1, 't', 'x', 'n', 'e');"
                     "INSERT INTO app_meta VALUES ('device_role', 'terminal', 'x');")
                  .ok());
  const auto now = at("2025-03-01T17:00:00Z");
  ASSERT_TRUE(record_error_event(c, event("uno", now), "1.0", now).ok());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.denied.column);
    DeniedColumn denied = k.denied;
    sqlite3_set_authorizer(c.raw(), refuse_column_read, &denied);
    const auto written = record_error_event(c, event(k.message, now), "1.0", now);
    sqlite3_set_authorizer(c.raw(), nullptr, nullptr);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, k.error);
    const auto stored = rows(path);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].occurrences, 1);
  }
}

TEST_F(ErrorLogTest, BeforeTheStart200EventsWaitAndTheRestAreDropped) {
  const fs::path path = database("a.db");
  ErrorLog errors;
  for (int i = 0; i < 201; ++i) errors.deliver(event(distinct_text(i), time::now()));
  EXPECT_EQ(errors.counters().dropped_events, 1u);
  errors.start_writer(path);
  errors.for_test_wait_until_written();
  const auto written = rows(path);
  ASSERT_EQ(written.size(), 200u);
  EXPECT_EQ(written.front().message, distinct_text(0));
  EXPECT_EQ(written.back().message, distinct_text(199));
}

TEST_F(ErrorLogTest, AWriterThatCannotOpenItsFileCountsOnceThenDropsEverything) {
  ErrorLog errors([](const fs::path&) -> Result<std::unique_ptr<db::Conn>> {
    return Error{"unable to open database file"};
  });
  errors.deliver(event("antes", time::now()));
  errors.start_writer(m_tmp / "x.db");
  errors.for_test_wait_until_written();
  errors.deliver(event("despues", time::now()));
  errors.deliver(event("otra", time::now()));
  EXPECT_EQ(errors.counters().write_failures, 1u);
  EXPECT_EQ(errors.counters().dropped_events, 2u);
}

// A trim that fails is a failed write, not a table that grows unnoticed.
TEST_F(ErrorLogTest, AFailedTrimFailsTheWrite) {
  auto conn = db::open_connection(database("a.db"));
  ASSERT_TRUE(conn.ok());
  db::Conn& c = **conn;
  const auto now = at("2025-03-01T17:00:00Z");
  ASSERT_TRUE(record_error_event(c, event(distinct_text(0), now), "1.0", now).ok());
  ASSERT_TRUE(c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                     "INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, code, message, "
                     "context_json, fingerprint, occurrences, last_seen_at, app_version, user_id, device_role) "
                     "SELECT occurred_at, occurred_local, level, source, scope, code, message, context_json, "
                     "fingerprint || i, occurrences, last_seen_at, app_version, user_id, device_role "
                     "FROM error_log_local, n")
                  .ok());
  ASSERT_TRUE(c.exec("CREATE TRIGGER no_trim BEFORE DELETE ON error_log_local BEGIN SELECT RAISE(ABORT, 'lleno'); END")
                  .ok());
  const auto written = record_error_event(c, event(distinct_text(1), now), "1.0", now);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "lleno");
}

TEST_F(ErrorLogTest, EveryFailedWriteIsCounted) {
  const fs::path path = m_tmp / "sin_tabla.db";
  ErrorLog errors;
  errors.start_writer(path);
  errors.deliver(event("uno", time::now()));
  errors.deliver(event("dos", time::now()));
  errors.for_test_wait_until_written();
  EXPECT_EQ(errors.counters().write_failures, 2u);
  EXPECT_EQ(errors.counters().dropped_events, 0u);
}

TEST_F(ErrorLogTest, TheWriterFollowsTheActiveDatabase) {
  const fs::path first = database("principal.db");
  const fs::path company = database("databases_company_42.db");
  ErrorLog errors;
  errors.start_writer(first);
  errors.deliver(event("en la principal", time::now()));
  errors.follow_database(company);
  errors.deliver(event("en la empresa", time::now()));
  errors.for_test_wait_until_written();
  ASSERT_EQ(rows(first).size(), 1u);
  EXPECT_EQ(rows(first)[0].message, "en la principal");
  ASSERT_EQ(rows(company).size(), 1u);
  EXPECT_EQ(rows(company)[0].message, "en la empresa");

  fs::create_directories(m_tmp / "a-folder.db");  // cannot be opened as a database
  errors.follow_database(m_tmp / "a-folder.db");
  errors.deliver(event("sigue en la empresa", time::now()));
  errors.for_test_wait_until_written();
  EXPECT_EQ(errors.counters().write_failures, 1u);
  EXPECT_EQ(rows(company).size(), 2u);
}

TEST_F(ErrorLogTest, StopStoresWhatIsQueuedAndLetsGoOfTheFile) {
  const fs::path path = database("a.db");
  const auto side_files_exist = [&] {
    return fs::exists(path.string() + "-wal") || fs::exists(path.string() + "-shm");
  };
  ErrorLog errors;
  errors.start_writer(path);
  for (int i = 0; i < 50; ++i) errors.deliver(event(distinct_text(i), time::now()));
  errors.stop();
  // The writer's connection was the last one on the file.
  EXPECT_FALSE(side_files_exist());
  EXPECT_EQ(rows(path).size(), 50u);

  // Afterwards events wait as before the start, and a new start stores them.
  errors.deliver(event("tras la parada", time::now()));
  errors.for_test_wait_until_written();
  EXPECT_EQ(rows(path).size(), 50u);
  errors.start_writer(path);
  errors.for_test_wait_until_written();
  EXPECT_EQ(rows(path).back().message, "tras la parada");
  EXPECT_EQ(errors.counters().dropped_events, 0u);
  EXPECT_EQ(errors.counters().write_failures, 0u);
  errors.stop();
  errors.stop();  // harmless
  EXPECT_FALSE(side_files_exist());
}

TEST_F(ErrorLogTest, AfterLeavingTheWriterHoldsNoFileAndTheEventsWaitForTheFileItFollows) {
  const fs::path path = database("activa.db");
  const fs::path replaced = database("reemplazo.db");
  ErrorLog errors;
  errors.leave_database();  // before the start: nothing to leave
  errors.start_writer(path);
  errors.deliver(event("antes", time::now()));
  errors.leave_database();
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
  errors.deliver(event("durante", time::now()));
  errors.for_test_wait_until_written();
  errors.follow_database(replaced);
  errors.deliver(event("despues", time::now()));
  errors.for_test_wait_until_written();

  ASSERT_EQ(rows(path).size(), 1u);
  EXPECT_EQ(rows(path)[0].message, "antes");
  std::vector<std::string> in_replaced;
  for (const auto& row : rows(replaced)) in_replaced.push_back(row.message);
  EXPECT_THAT(in_replaced, ::testing::ElementsAre("durante", "despues"));
  EXPECT_EQ(errors.counters().dropped_events, 0u);
  errors.stop();
}

// Most runs log nothing: they open no file and start no writer; the first
// event after the start still reaches the file the writer follows by then,
// and one it cannot open still leaves it on its file.
TEST_F(ErrorLogTest, TheWriterOpensItsFileAtTheFirstEventOnly) {
  const fs::path first = database("principal.db");
  const fs::path company = database("empresa.db");
  fs::create_directories(m_tmp / "a-folder.db");  // cannot be opened as a database
  std::vector<fs::path> opened;
  ErrorLog errors([&](const fs::path& path) {
    opened.push_back(path);
    return open_writer_connection(path);
  });

  errors.start_writer(first);
  errors.follow_database(company);
  errors.for_test_wait_until_written();
  errors.stop();
  EXPECT_THAT(opened, IsEmpty());

  errors.start_writer(first);
  errors.follow_database(m_tmp / "a-folder.db");
  errors.deliver(event("en la principal", time::now()));
  errors.stop();
  errors.start_writer(first);
  errors.follow_database(company);
  errors.deliver(event("en la empresa", time::now()));
  errors.stop();

  EXPECT_THAT(opened, ElementsAre(m_tmp / "a-folder.db", first, company));
  ASSERT_EQ(rows(first).size(), 1u);
  EXPECT_EQ(rows(first)[0].message, "en la principal");
  ASSERT_EQ(rows(company).size(), 1u);
  EXPECT_EQ(rows(company)[0].message, "en la empresa");
  EXPECT_EQ(errors.counters().write_failures, 1u);
  EXPECT_EQ(errors.counters().dropped_events, 0u);
}

}  // namespace
}  // namespace mq::error_log
