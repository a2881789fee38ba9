// The start-up sequence run for real in a temporary XDG home: its order, the
// files it leaves, its log lines, and the failures it rides through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/catalogue.hpp"
#include "commands/company/account/operations.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "device_identity/device_identity.hpp"
#include "startup/app.hpp"
#include "startup/crash_records.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as an empty string, so a check that some text is absent from
// the log says nothing about whether the log exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Drives whole runs of the program inside one test process. A test may seed the data folder, call
// start(), look at the App, then stop() it, and repeat that on the same m_home to see what a later
// run makes of the files left behind.
class AppStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
    // The published identity and the crash records are reached through free functions and belong
    // to the process, not to an App. Without a reset, one test's values could reach the next,
    // whose temporary home is a different one.
    device_identity::for_test_forget_published_id();
  }
  void TearDown() override {
    device_identity::for_test_forget_published_id();
    startup::for_test_forget_crash_records();
  }

  // One run of the program: the start-up, then the end of its pool.
  // `add_steps` adds the test's start-up steps after the units' own.
  std::unique_ptr<App> start(const std::function<void(startup::StartupSteps&)>& add_steps = {}) {
    // The pool is a member because setup_app takes it by reference and the App is handed back to
    // the test, so the pool has to live on after this call.
    m_pool = std::make_unique<async::WorkerPool>(2);
    auto app = setup_app(*m_pool, [&](command::CommandTable& table, startup::StartupSteps& steps) {
      // The units register first, so at a shared step point a test's step finds the units' work
      // already done. Swapping these two lines would break the StatesShared checks below.
      register_all(table, steps);
      if (add_steps) add_steps(steps);
    });
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
    // pointer.
    EXPECT_TRUE(app.ok());
    return std::move(app).value();
  }
  // The pool is joined while the App still exists, so its threads have ended before the state they
  // may use goes away. The pool object is freed last because the App was set up with a reference
  // to it. The caller's pointer is null afterwards, so a test reads the App's fields before
  // stopping it.
  void stop(std::unique_ptr<App>& app) {
    m_pool->join();
    app.reset();
    m_pool.reset();
  }

  fs::path data() const { return m_home / "data" / "com.merquelia.desktop.offline"; }
  fs::path logs() const { return m_home / "state" / "com.merquelia.desktop.offline" / "logs"; }
  std::string log_text() const { return read_file(logs() / "merquelia.log"); }

  // A database file left by an earlier run, with some settings.
  void existing_database(const std::vector<std::pair<std::string, std::string>>& settings) {
    // A failed ASSERT leaves this helper but not the test that called it. The connection is local,
    // so it is let go before the test starts the program on the same file.
    auto conn = db::open_connection(data() / "merquelia.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.value()
                    ->exec("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                           "updated_at TEXT NOT NULL)")
                    .ok());
    for (const auto& [key, value] : settings) {
      // Both statements also work on a database that a run has already filled: the table is kept
      // if present, a key given here is overwritten and other keys keep their values. The 'x' just
      // satisfies the NOT NULL updated_at column.
      auto stmt = conn.value()->prepare("INSERT OR REPLACE INTO app_meta VALUES (?1, ?2, 'x')");
      ASSERT_TRUE(stmt.ok());
      ASSERT_TRUE(stmt->bind(1, key).bind(2, value).run().ok());
    }
  }

  // Members are destroyed in reverse order, so if a test returns before stop(), the pool goes
  // before the temporary folder. The test's own App pointer is a local and goes before both.
  testing::TempDir m_home;
  std::unique_ptr<async::WorkerPool> m_pool;
};

TEST_F(AppStartupTest, AFreshDataFolderRunsEveryStepInItsPlace) {
  using startup::StepPoint;
  // Steps append their name here, which proves both that they ran and in what order; the checks
  // inside a step count for nothing unless its name turns up in the final list.
  std::vector<std::string> ran;
  auto add_steps = [&](startup::StartupSteps& steps) {
    // The LAN step is added first though its place is the last, and "error_log" is added before
    // "database_shared" but after "version", so the expected list follows the step points rather
    // than the order of adding.
    steps.add({"lan", StepPoint::LanLaunch, [&](App&) -> Result<void> {
                 ran.push_back("lan");
                 return success();
               }});
    steps.add({"on_open", StepPoint::DatabaseOpened, [&](App&) -> Result<void> {
                 EXPECT_TRUE(fs::exists(data() / "merquelia.db"));
                 // Pins the gap between the two places: the database file is there before the
                 // identity file is written.
                 EXPECT_FALSE(fs::exists(data() / "device_identity"));
                 ran.push_back("on_open");
                 return success();
               }});
    steps.add({"identified", StepPoint::DeviceIdentified, [&](App& app) -> Result<void> {
                 EXPECT_EQ(app.data_dir, data());
                 EXPECT_TRUE(fs::exists(data() / "device_identity"));
                 // The identity is already on disk here, but its log line is written between this
                 // place and PendingWork, where the next step expects to find it.
                 EXPECT_THAT(log_text(), Not(HasSubstr("[device]")));
                 ran.push_back("identified");
                 return success();
               }});
    steps.add({"pending_work", StepPoint::PendingWork, [&](App&) -> Result<void> {
                 EXPECT_THAT(log_text(), HasSubstr("[device] Identidad del equipo: "));
                 ran.push_back("pending_work");
                 return success();
               }});
    steps.add({"version", StepPoint::RunningVersion, [&](App&) -> Result<void> {
                 ran.push_back("version");
                 return success();
               }});
    steps.add({"error_log", StepPoint::ErrorLogStarted, [&](App& app) -> Result<void> {
                 // The database has been open since "on_open", yet a step at this place cannot
                 // find it in the states; it appears there at DatabaseShared, and the units'
                 // states one place later.
                 EXPECT_EQ(app.states.find<db::Database>(), nullptr);
                 ran.push_back("error_log");
                 return success();
               }});
    steps.add({"database_shared", StepPoint::DatabaseShared, [&](App& app) -> Result<void> {
                 EXPECT_NE(app.states.find<db::Database>(), nullptr);
                 EXPECT_EQ(app.states.find<SupportSessionState>(), nullptr);
                 ran.push_back("database_shared");
                 return success();
               }});
    // Two steps of one place run in the order they were added, after the
    // units' own (the account unit's state is there already).
    for (const char* name : {"states_shared 1", "states_shared 2"}) {
      // The name is captured by value because the step runs after the loop variable is gone; the
      // list can be captured by reference because start() runs the steps while it is still in
      // scope.
      steps.add({name, StepPoint::StatesShared, [&ran, name](App& app) -> Result<void> {
                   EXPECT_NE(app.states.find<SupportSessionState>(), nullptr);
                   EXPECT_NE(app.states.find<PinRecoveryState>(), nullptr);
                   ran.push_back(name);
                   return success();
                 }});
    }
  };

  auto app = start(add_steps);
  stop(app);
  // No LAN step on a device that is not a LAN server.
  EXPECT_THAT(ran, ElementsAre("on_open", "identified", "pending_work", "version", "error_log", "database_shared",
                               "states_shared 1", "states_shared 2"));
}

TEST_F(AppStartupTest, AFreshDataFolderLeavesTheDatabaseTheIdentityAndTheLogLines) {
  auto app = start();
  EXPECT_EQ(app->data_dir, data());
  EXPECT_EQ(app->log_dir, logs());
  EXPECT_EQ(app->database_path, data() / "merquelia.db");
  EXPECT_TRUE(fs::exists(data() / "merquelia.db"));
  EXPECT_FALSE(fs::exists(data() / "db_profiles.json"));  // only written when a profile is added
  EXPECT_FALSE(fs::exists(data() / "backups"));           // nothing to keep in a new file
  // A newly made identity file holds exactly the id, with no braces and no newline.
  EXPECT_EQ(read_file(data() / "device_identity"), app->device_id);
  EXPECT_EQ(app->device_id, device_identity::new_uuid_string());
  EXPECT_NE(app->states.find<ScaleState>(), nullptr);
  // Compares addresses: the shared state has to be the App's own database object, not a second
  // one. The gate is checked the same way below.
  EXPECT_EQ(app->states.find<db::Database>(), app->database.get());
  EXPECT_NE(app->states.find<SupportSessionState>(), nullptr);
  EXPECT_NE(app->states.find<PinRecoveryState>(), nullptr);
  EXPECT_EQ(app->states.find<command::Gate>(), &app->gate);
  // The crash handler's records name this run's folders, also after earlier
  // runs in this process.
  EXPECT_EQ(startup::recorded_data_folder(), data());
  EXPECT_EQ(startup::log_folder_path(), logs());

  // The ^ anchors the pattern to the start of the text, so the "iniciando" line must be the first
  // one in the log file.
  const std::string log = log_text();
  EXPECT_THAT(log, ContainsRegex("^\\[[0-9-]+\\]\\[[0-9:]+\\]\\[app_lib\\]\\[INFO\\] Merquelia Desktop iniciando "
                                 "\\(edición: offline_full, debug: (true|false)\\)\n"));
  // The log shows the first eight characters of the id and an ellipsis, as in 6ba7b810… for the
  // fixed identity used further down.
  EXPECT_THAT(log, HasSubstr("[app_lib][INFO] [device] Identidad del equipo: " + app->device_id.substr(0, 8) +
                             "…\n"));
  stop(app);
}

TEST_F(AppStartupTest, TwoStartsOfOneVersionOnANewDatabaseTakeNoCopy) {
  auto first = start();
  stop(first);
  // Removes the first run's lines, so the log check below speaks for the second start, which meets
  // a database file that already exists.
  fs::remove(logs() / "merquelia.log");
  auto second = start();
  stop(second);
  EXPECT_FALSE(fs::exists(data() / "backups"));
  EXPECT_THAT(log_text(), Not(HasSubstr("[ARRANQUE]")));
}

TEST_F(AppStartupTest, AnExistingFolderOpensTheActiveProfileAndKeepsItsIdentity) {
  // An ofstream does not create folders, so the data folder has to exist first. Each temporary
  // stream closes at the end of its statement, which puts the bytes on disk before the start.
  fs::create_directories(data());
  std::ofstream(data() / "db_profiles.json")
      << R"({"active":"company_42","profiles":[{"slug":"principal","name":"Principal","file":"merquelia.db"},)"
      << R"({"slug":"company_42","name":"Empresa #42","file":"databases/merquelia_company_42.db"}]})";
  // Braces, capitals and a final newline are accepted on reading: the App's id is the plain
  // lower-case form, while the file must keep its bytes unchanged.
  std::ofstream(data() / "device_identity") << "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}\n";
  auto app = start();
  EXPECT_EQ(app->database_path, data() / "databases/merquelia_company_42.db");
  EXPECT_TRUE(fs::exists(data() / "databases" / "merquelia_company_42.db"));
  // With company_42 active, the "principal" profile's database is neither opened nor created.
  EXPECT_FALSE(fs::exists(data() / "merquelia.db"));
  EXPECT_EQ(app->device_id, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(read_file(data() / "device_identity"), "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}\n");
  EXPECT_THAT(log_text(), HasSubstr("[device] Identidad del equipo: 6ba7b810…\n"));
  stop(app);
}

TEST_F(AppStartupTest, AnExistingDatabaseOfAnOlderVersionIsCopiedOnce) {
  existing_database({{"last_premig_app_version", "0.3.123"}});
  auto first = start();
  stop(first);
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(data() / "backups")) {
    copies.push_back(entry.path().filename().string());
  }
  // Stops the test here on a wrong count, since copies[0] is read next.
  ASSERT_EQ(copies.size(), 1u);
  // The name carries the version now running, 0.3.124, and not the stored 0.3.123, followed by
  // eight digits of date and six of time.
  EXPECT_THAT(copies[0], ::testing::MatchesRegex("premig_0\\.3\\.124_[0-9]{8}_[0-9]{6}\\.db"));
  EXPECT_THAT(log_text(), HasSubstr("[app_lib::startup][INFO] [ARRANQUE] Respaldo pre-migración creado: " +
                                    (data() / "backups" / copies[0]).string() + "\n"));

  fs::remove(logs() / "merquelia.log");
  auto second = start();
  stop(second);
  // A default-built iterator marks the end, so the distance is the number of entries: still the
  // one copy from the first start.
  EXPECT_EQ(std::distance(fs::directory_iterator(data() / "backups"), fs::directory_iterator()), 1);
  EXPECT_THAT(log_text(), Not(HasSubstr("[ARRANQUE]")));
}

TEST_F(AppStartupTest, FailuresOfTheOtherStepsAreLoggedAndTheStartUpGoesOn) {
  // Each setting opens the way to a failure: the older version makes the start try a copy, and the
  // server role with LAN set to "1" makes the LanLaunch step run.
  existing_database({{"last_premig_app_version", "0.3.1"}, {"device_role", "server"}, {"lan_enabled", "1"}});
  std::ofstream(data() / "backups") << "a file where the folder should be";
  // A folder standing at the temporary file's name makes saving the identity fail.
  fs::create_directories(data() / "device_identity.tmp");
  // A failing step's text is logged as a warning of the start-up and the
  // next step still runs.
  bool later_step_ran = false;
  auto app = start([&](startup::StartupSteps& steps) {
    using startup::StepPoint;
    steps.add({"keys", StepPoint::DeviceIdentified,
               [](App&) -> Result<void> { return Error{"[support] SUPPORT_KEY_STORE_FAILED"}; }});
    steps.add({"recovery", StepPoint::PendingWork,
               [](App&) -> Result<void> { return Error{"[sale_recovery] No se pudo recuperar la cola: tabla bloqueada"}; }});
    steps.add({"after", StepPoint::PendingWork, [&](App&) -> Result<void> {
                 later_step_ran = true;
                 return success();
               }});
    steps.add({"lan", StepPoint::LanLaunch, [](App&) -> Result<void> {
                 return Error{"[LAN] No se pudo iniciar el servidor al arranque: puerto ocupado"};
               }});
  });
  stop(app);
  EXPECT_TRUE(later_step_ran);
  const std::string log = log_text();
  // The first two lines stop at the colon because the system's reason follows it. The steps' own
  // errors are matched up to the newline, so their text must be logged with nothing added.
  for (const char* line : {
           "[app_lib::startup][WARN] [ARRANQUE] No se pudo crear carpeta de backups: ",
           "[app_lib::device_identity][WARN] [device] No se pudo guardar la identidad del equipo: ",
           "[app_lib][WARN] [support] SUPPORT_KEY_STORE_FAILED\n",
           "[app_lib][WARN] [sale_recovery] No se pudo recuperar la cola: tabla bloqueada\n",
           "[app_lib][WARN] [LAN] No se pudo iniciar el servidor al arranque: puerto ocupado\n",
       }) {
    EXPECT_THAT(log, HasSubstr(line));
  }
}

TEST_F(AppStartupTest, ASupportKeyStoreOfAnotherVersionIsLoggedAndLeftAsItIs) {
  fs::create_directories(data());
  const std::string stored = R"({"version":2,"keys":{"7":{"key":"k","confirmed":true}}})";
  std::ofstream(data() / "support-keys.json") << stored;
  // No test step is added here, so the warning comes from a step the units registered themselves.
  auto app = start();
  stop(app);
  EXPECT_THAT(log_text(), HasSubstr("[app_lib][WARN] [support] SUPPORT_KEY_STORE_FAILED\n"));
  EXPECT_EQ(read_file(data() / "support-keys.json"), stored);
}

TEST_F(AppStartupTest, TheLanServerStartsOnlyOnAServerWithLanEnabled) {
  // The value "true" does not count as enabled; "1" does, as the second start shows.
  existing_database({{"device_role", "server"}, {"lan_enabled", "true"}});
  bool started = false;
  auto add_lan_step = [&](startup::StartupSteps& steps) {
    steps.add({"lan", startup::StepPoint::LanLaunch, [&](App&) -> Result<void> {
                 started = true;
                 return success();
               }});
  };
  auto refused = start(add_lan_step);
  stop(refused);
  EXPECT_FALSE(started);

  // Replaces lan_enabled alone; device_role is still "server" from the first call.
  existing_database({{"lan_enabled", "1"}});
  auto accepted = start(add_lan_step);
  stop(accepted);
  EXPECT_TRUE(started);
  EXPECT_THAT(log_text(), Not(HasSubstr("[LAN]")));
}

TEST_F(AppStartupTest, WithoutALogFolderTheStartUpGoesOn) {
  // Copies the value, since the pointer from getenv may not outlive unsetenv. With both variables
  // gone there is no base for the log folder, while XDG_DATA_HOME still gives the data folder.
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_STATE_HOME");
  auto app = start();
  // Restored before the checks, so that a failing one cannot leave later tests without HOME. SetUp
  // sets XDG_STATE_HOME again.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(app->log_dir, fs::path());
  EXPECT_EQ(app->data_dir, data());
  EXPECT_NE(app->states.find<db::Database>(), nullptr);
  stop(app);
}

}  // namespace
}  // namespace mq
