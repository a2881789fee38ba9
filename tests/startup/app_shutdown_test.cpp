// The end of the started program: the command road closes, the command under
// way ends whole, the error log and the database are closed, and only then
// does the process end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "db/connection.hpp"
#include "error_log/error_log.hpp"
#include "startup/app.hpp"
#include "support/app_fixture.hpp"
#include "support/held_command.hpp"
#include "updater/program_exit.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kEndingRefusal = "\"El programa se está cerrando.\"";

class AppShutdownTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app().states.add(m_held);
    testing::add_held_command(m_table);
    m_road.emplace(m_table, app().gate);
  }
  void TearDown() override {
    updater::for_test_set_end_program({});
    m_held.release();
    AppFixture::TearDown();
  }

  std::shared_future<command::Answer> start_held_command() {
    auto answer = testing::start_call(*m_road, app().shell(), "write_two_rows_held").share();
    m_held.wait_until_inside();
    return answer;
  }

  fs::path database_file() const { return home().path() / "data" / "com.merquelia.desktop.offline" / "merquelia.db"; }
  bool side_files_exist() const {
    return fs::exists(database_file().string() + "-wal") || fs::exists(database_file().string() + "-shm");
  }

  // One column of `sql` on a connection of its own.
  std::vector<std::string> column_of(const std::string& sql) const {
    auto conn = db::open_connection(database_file());
    EXPECT_TRUE(conn.ok());
    auto stmt = conn.value()->prepare(sql);
    EXPECT_TRUE(stmt.ok());
    std::vector<std::string> values;
    while (stmt->step().value()) values.push_back(stmt->text(0));
    return values;
  }

  testing::HeldWrite m_held;
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_road;
};

TEST_F(AppShutdownTest, TheEndWaitsForTheCommandUnderWayThenClosesEverythingBeforeTheProcessEnds) {
  log::warn("app_lib", "aviso antes del cierre");
  error_log::process_error_log().for_test_wait_until_written();
  ASSERT_TRUE(side_files_exist());  // open connections keep them

  install_program_shutdown(app());
  std::mutex mutex;
  std::vector<std::string> ends;
  bool answered_before_end = false;
  const auto held = start_held_command();
  updater::for_test_set_end_program([&](int code) {
    std::lock_guard lock(mutex);
    ends.push_back("end " + std::to_string(code));
    answered_before_end = held.wait_for(0s) == std::future_status::ready;
  });
  std::thread ending([] { updater::end_program(0); });
  app().gate.for_test_wait_until_closing();
  EXPECT_EQ(call("get_edition").json, kEndingRefusal);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ends.empty());
  }

  m_held.release();
  ending.join();
  EXPECT_THAT(ends, ElementsAre("end 0"));
  EXPECT_TRUE(answered_before_end);
  EXPECT_EQ(held.get().json, "null");
  EXPECT_EQ(call("get_edition").json, kEndingRefusal);
  // Every connection was closed: the main one and the error-log writer's.
  EXPECT_FALSE(side_files_exist());
  EXPECT_THAT(column_of("SELECT key FROM app_meta WHERE key LIKE 'held_%' ORDER BY key"),
              ElementsAre("held_first", "held_second"));
  EXPECT_THAT(column_of("SELECT message FROM error_log_local WHERE message = 'aviso antes del cierre'"),
              ElementsAre("aviso antes del cierre"));
}

// The end gathers no statistics from the sales the run wrote and read: the
// next run plans with the shop's, as this one did.
TEST_F(AppShutdownTest, TheEndLeavesTheShopsStatistics) {
  const auto sales_statistics = [&] {
    return column_of("SELECT stat FROM sqlite_stat1 WHERE idx = 'sqlite_autoindex_sales_1'");
  };
  {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, "
                          "created_at, updated_at) SELECT 's' || i, 1, 7, 1, 1, 'x', 'x', 'x' FROM n")
                    .ok());
    auto read = guard.conn().prepare("SELECT count(*) FROM sales WHERE empresa_id = 1 AND deleted_at IS NULL");
    ASSERT_TRUE(read.ok() && read->step().value());
  }
  EXPECT_THAT(sales_statistics(), ElementsAre("200000 1"));
  ASSERT_TRUE(app().shut_down());
  EXPECT_THAT(sales_statistics(), ElementsAre("200000 1"));
}

TEST_F(AppShutdownTest, ACommandStillRunningAtTheLimitIsNotCutOffAndTheEndIsLogged) {
  const auto held = start_held_command();
  EXPECT_FALSE(app().shut_down(0ms));
  EXPECT_EQ(call("get_edition").json, kEndingRefusal);

  m_held.release();
  EXPECT_EQ(held.get().json, "null");
  // Nothing was closed under the command: it ended whole on the live file.
  {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare("SELECT count(*) FROM app_meta WHERE key LIKE 'held_%'");
    ASSERT_TRUE(stmt.ok() && stmt->step().value());
    EXPECT_EQ(stmt->int64(0), 2);
  }
  std::ifstream log_file(app().log_dir / "merquelia.log");
  std::stringstream log_text;
  log_text << log_file.rdbuf();
  EXPECT_THAT(log_text.str(),
              HasSubstr("[salida] Hay comandos en curso después de 0 ms de espera; el programa termina igual."));
}

// An App ended without shut_down, as every test ends, takes the error-log
// writer with it: its thread does not go on, with its connection on the
// run's file, up to the process's exit.
TEST_F(AppShutdownTest, AnAppDestroyedWithoutItsShutdownEndsTheErrorLogWriter) {
  log::warn("app_lib", "aviso antes de soltar el programa");
  error_log::process_error_log().for_test_wait_until_written();
  ASSERT_TRUE(side_files_exist());  // the writer's connection and the App's

  drop_program();
  EXPECT_FALSE(side_files_exist());
}

}  // namespace
}  // namespace mq
