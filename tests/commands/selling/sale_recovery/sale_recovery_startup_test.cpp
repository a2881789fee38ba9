// The sale-event recovery as the programs run it at their start: through a
// start of the headless program, and with another connection holding the
// write lock while the start-up reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/program_units.hpp"
#include "commands/selling/sale_recovery/stranded_sales.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "device_identity/device_identity.hpp"
#include "startup/app.hpp"
#include "startup/crash_records.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the recovery at program start, once with the real headless binary and once with the app
// set up in this process. Both tests keep their data and logs below a temporary home, which SetUp
// passes on through the XDG variables. The first test starts the binary to create the database,
// seeds it, and starts it again. The second adds its own steps before and after the programs'
// steps, so that another connection holds the write lock just while the recovery runs.
class SaleRecoveryStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (m_home.path() / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_home.path() / "state").c_str(), 1);
    // The device id is remembered for the process, while each test has a data directory of its
    // own, so it is forgotten both before and after a test.
    device_identity::for_test_forget_published_id();
  }
  void TearDown() override {
    set_rollback_hooks({});
    device_identity::for_test_forget_published_id();
    startup::for_test_forget_crash_records();
  }
  fs::path data() const { return m_home.path() / "data" / "com.merquelia.desktop.offline"; }
  std::string log_text() const {
    std::ifstream in(m_home.path() / "state" / "com.merquelia.desktop.offline" / "logs" / "merquelia.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  int run_headless(const std::string& args) {
    // The paths are quoted for the shell and handed to the child by env; its output is dropped,
    // since the tests judge it by exit code, log and database.
    const std::string cmd = "env XDG_DATA_HOME='" + (m_home.path() / "data").string() + "' XDG_STATE_HOME='" +
                            (m_home.path() / "state").string() + "' " + MQ_HEADLESS_BIN + " " + args +
                            " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    // A child ended by a signal, or one that could not be started, gives -1, which cannot be
    // mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> outbox_of_file() {
    auto conn = db::open_connection(data() / "merquelia.db");
    // ASSERT needs a function that returns void, so a failed open is recorded here and answered
    // with no rows; the caller's check of the row count then stops the test.
    EXPECT_TRUE(conn.ok());
    return conn.ok() ? testing::rows(*conn.value(), testing::kOutboxRows) : std::vector<std::string>{};
  }

  testing::TempDir m_home;
};

TEST_F(SaleRecoveryStartupTest, AStartOfTheHeadlessProgramPutsTheEventsBack) {
  // The first start is there to create the database with its tables, which the seed needs. The
  // block below closes its connection before the program starts again.
  ASSERT_EQ(run_headless("invoke get_edition"), 0);
  {
    auto conn = db::open_connection(data() / "merquelia.db");
    ASSERT_TRUE(conn.ok());
    testing::exec(*conn.value(), testing::stranded_sales_seed());
  }
  // Drops the log of the first start, so that the count found below was logged by the second one.
  fs::remove(m_home.path() / "state" / "com.merquelia.desktop.offline" / "logs" / "merquelia.log");
  ASSERT_EQ(run_headless("invoke get_edition"), 0);
  const auto rows = outbox_of_file();
  ASSERT_EQ(rows.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(rows[i]);
    // Compares two booleans, so it fails both when one of e1 to e4 was not put back and when a
    // later event was. The '|' after the id keeps e1 from matching e10.
    EXPECT_EQ(rows[i].starts_with("e" + std::to_string(i + 1) + "|pending|0|NULL|NULL|"), i < 4);
  }
  EXPECT_THAT(log_text(), HasSubstr("[app_lib::commands::sale_recovery][INFO] [sale_recovery] Eventos recuperados: 4\n"));
}

TEST_F(SaleRecoveryStartupTest, AWriteLockHeldElsewhereIsLoggedAndTheStartGoesOn) {
  // The steps capture these by reference, so they are declared ahead of the app. The connection
  // has to stay open from the step that takes the lock to the one that gives it up.
  std::unique_ptr<db::Conn> other;
  std::vector<std::string> seeded;
  bool went_on = false;
  async::WorkerPool pool(2);
  auto app = setup_app(pool, [&](command::CommandTable& table, startup::StartupSteps& steps) {
    using startup::StepPoint;
    // Seeded once migrated, just before the recovery; then another
    // connection takes the write lock and this one stops waiting for it.
    steps.add({"hold", StepPoint::PendingWork, [&](App& a) -> Result<void> {
                 auto guard = a.database->lock();
                 testing::exec(guard.conn(), testing::stranded_sales_seed());
                 seeded = testing::rows(guard.conn(), testing::kOutboxRows);
                 other = std::move(db::open_connection(a.database_path)).value();
                 testing::exec(*other, "BEGIN IMMEDIATE");
                 // Without this the start would wait for the lock before reporting it as busy.
                 sqlite3_busy_timeout(guard.conn().raw(), 0);
                 return success();
               }});
    // The registration stands between the two steps of the test: all are pending work, and the
    // order they are added in puts the recovery inside the time the lock is held.
    register_program(table, steps);
    steps.add({"after", StepPoint::PendingWork, [&](App& a) -> Result<void> {
                 // The lock is released first, then the app's connection gets a five-second wait
                 // back for the work that follows.
                 testing::exec(*other, "ROLLBACK");
                 auto guard = a.database->lock();
                 sqlite3_busy_timeout(guard.conn().raw(), 5000);
                 EXPECT_EQ(testing::rows(guard.conn(), testing::kOutboxRows), seeded);
                 went_on = true;
                 return success();
               }});
  });
  ASSERT_TRUE(app.ok()) << app.error().message;
  // The workers are finished before the app they may use is destroyed, and the log is read after
  // both.
  pool.join();
  app.value().reset();
  // Without this flag a start that broke off early would pass, because the comparison inside the
  // last step would never have run.
  EXPECT_TRUE(went_on);
  // Shows that the comparison was made on the full seed and not between two empty lists.
  EXPECT_EQ(seeded.size(), 15u);
  EXPECT_THAT(log_text(), HasSubstr("[app_lib][WARN] [sale_recovery] No se pudo recuperar la cola: No se pudo empezar "
                                    "a guardar en la base de datos: la base de datos está ocupada; intenta de nuevo en unos segundos. [database is locked]\n"));
  EXPECT_THAT(log_text(), Not(HasSubstr("Eventos recuperados")));
}

}  // namespace
}  // namespace mq
