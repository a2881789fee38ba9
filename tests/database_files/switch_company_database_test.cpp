// The switch of the live database to a company's own file, on the started
// program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "support/app_fixture.hpp"
#include "support/held_command.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

// Runs against the started program, whose live connection, gate and data directory the tests share
// with the code that switches them. The helpers below read the live connection, so their answers
// change with each successful switch.
class SwitchCompanyDatabaseTest : public testing::AppFixture {
 protected:
  // The hook goes first because a test's hook captures that test's locals by reference. The held
  // write is released before the program is taken down, so a command still blocked in it can end.
  void TearDown() override {
    for_test_set_before_migration({});
    m_held.release();
    AppFixture::TearDown();
  }

  // Gives nullopt for a missing key and also when the query cannot be prepared, as in a file
  // without app_meta. A test expecting nullopt therefore needs another check that the table is
  // there.
  std::optional<std::string> meta(const std::string& key) {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = ?1");
    if (!stmt.ok()) return std::nullopt;
    stmt->bind(1, key);
    if (!stmt->step().value()) return std::nullopt;
    return stmt->text(0);
  }
  // Asks the open connection itself, not the stored profiles, so a test can tell the two apart
  // when only one has moved.
  std::string live_file() {
    auto guard = database().lock();
    return guard.conn().file_name();
  }
  fs::path data() { return app().data_dir; }
  fs::path company_file(int id) { return data() / fmt::format("databases/merquelia_company_{}.db", id); }

  testing::HeldWrite m_held;
};

const std::string kSwitchRefusal = "\"La base de datos se está cambiando; intenta de nuevo en unos segundos.\"";

// Opens a connection of its own, so it can look into a file that is no longer, or not yet, the
// live one. The ordering makes the result comparable with ElementsAre.
std::vector<std::string> app_meta_keys(const fs::path& file) {
  auto conn = db::open_connection(file);
  EXPECT_TRUE(conn.ok());
  auto stmt = conn.value()->prepare("SELECT key FROM app_meta WHERE key LIKE 'held_%' ORDER BY key");
  EXPECT_TRUE(stmt.ok());
  std::vector<std::string> keys;
  while (stmt->step().value()) keys.push_back(stmt->text(0));
  return keys;
}

TEST_F(SwitchCompanyDatabaseTest, AddsTheCompanyProfileAndMovesTheLiveDatabaseToItsFile) {
  {
    auto guard = database().lock();
    // A marker in the first file: if it can still be read after the switch, the connection has not
    // really moved.
    ASSERT_TRUE(guard.conn().exec("INSERT INTO app_meta VALUES ('marca_principal', '1', 'x')").ok());
  }
  ASSERT_TRUE(switch_company_database(database(), app().gate, 42, std::nullopt).ok());
  EXPECT_EQ(live_file(), (data() / "databases/merquelia_company_42.db").string());
  // This key also shows that app_meta exists in the new file, which gives the nullopt of the next
  // check its meaning.
  EXPECT_EQ(meta("db_company_id"), "42");
  EXPECT_EQ(meta("marca_principal"), std::nullopt);  // a new, empty company database

  // With a name the profile becomes "Empresa" plus that name; without one, as for 42 above, it is
  // "Empresa #42".
  ASSERT_TRUE(switch_company_database(database(), app().gate, 7, std::string("Ferretería Sur")).ok());
  const DbProfilesState state = load_db_profiles(data());
  EXPECT_EQ(state.active, "company_7");
  ASSERT_EQ(state.profiles.size(), 3u);
  EXPECT_EQ(state.profiles[0].slug, "principal");
  EXPECT_EQ(state.profiles[1].name, "Empresa #42");
  EXPECT_EQ(state.profiles[1].file, "databases/merquelia_company_42.db");
  EXPECT_EQ(state.profiles[2].name, "Empresa Ferretería Sur");
  EXPECT_EQ(active_db_path(data()), data() / "databases/merquelia_company_7.db");
}

TEST_F(SwitchCompanyDatabaseTest, AnExistingProfileKeepsItsNameAndFile) {
  // The stored name and file both differ from what the switch would make up for id 5, so
  // overwriting either would show. The slug company_5 is what ties the profile to the id.
  ASSERT_TRUE(save_db_profiles(data(), DbProfilesState{"principal",
                                                      {{"principal", "Principal", "merquelia.db"},
                                                       {"company_5", "Tienda renombrada", "databases/propia.db"}}})
                  .ok());
  ASSERT_TRUE(switch_company_database(database(), app().gate, 5, std::string("Otro nombre")).ok());
  const DbProfilesState state = load_db_profiles(data());
  EXPECT_EQ(state.active, "company_5");
  ASSERT_EQ(state.profiles.size(), 2u);
  EXPECT_EQ(state.profiles[1].name, "Tienda renombrada");
  EXPECT_EQ(live_file(), (data() / "databases/propia.db").string());
}

TEST_F(SwitchCompanyDatabaseTest, AFileThatCannotBeOpenedLeavesEverythingAsItWas) {
  // A directory under the database's name makes SQLite fail to open it.
  fs::create_directories(data() / "databases" / "merquelia_company_9.db");
  auto switched = switch_company_database(database(), app().gate, 9, std::nullopt);
  ASSERT_FALSE(switched.ok());
  EXPECT_TRUE(switched.error().message.starts_with("Error al conmutar base de datos para la empresa 9: "))
      << switched.error().message;
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  EXPECT_EQ(active_db_path(data()), data() / "merquelia.db");
}

TEST_F(SwitchCompanyDatabaseTest, AFailedMigrationGoesBackToThePreviousFile) {
  {
    auto company = db::open_connection(data() / "databases" / "merquelia_company_3.db");
    ASSERT_TRUE(company.ok());
    // The file opens, but the view occupies a name the migration needs, so the failure comes after
    // opening. The block closes this connection before the switch starts.
    ASSERT_TRUE(company.value()->exec("CREATE VIEW products_local AS SELECT 1 AS remote_id").ok());
  }
  auto switched = switch_company_database(database(), app().gate, 3, std::nullopt);
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error().message, "la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  EXPECT_EQ(load_db_profiles(data()).active, "principal");
  // The connection gone back to must answer queries, not merely report the right file name.
  auto guard = database().lock();
  EXPECT_TRUE(guard.conn().exec("SELECT count(*) FROM app_meta").ok());
}

TEST_F(SwitchCompanyDatabaseTest, CommandsArrivingDuringTheSwitchAreRefusedAndNoneSeesTheUnmigratedFile) {
  std::string live_mid_switch;
  // Starts at -1 so that a hook that never ran cannot pass for an empty file, which counts 0.
  std::int64_t tables_mid_switch = -1;
  std::vector<std::string> answers_mid_switch;
  for_test_set_before_migration([&] {
    {
      // The guard ends with this block, so the two calls below are made without the database lock
      // held.
      auto guard = database().lock();
      live_mid_switch = guard.conn().file_name();
      auto tables = guard.conn().prepare("SELECT count(*) FROM sqlite_master");
      if (tables.ok() && tables->step().value()) tables_mid_switch = tables->int64(0);
    }
    answers_mid_switch.push_back(call("list_users").json);        // synchronous
    answers_mid_switch.push_back(call("get_company_info").json);  // on the worker pool
  });
  ASSERT_TRUE(switch_company_database(database(), app().gate, 42, std::nullopt).ok());

  // The live connection was already on the new, empty file: a command let in
  // then would have met it unmigrated.
  EXPECT_EQ(live_mid_switch, company_file(42).string());
  EXPECT_EQ(tables_mid_switch, 0);
  EXPECT_THAT(answers_mid_switch, ::testing::ElementsAre(kSwitchRefusal, kSwitchRefusal));
  // Only the refusal is ruled out here: the point is that the gate opens again after the switch.
  EXPECT_NE(call("list_users").json, kSwitchRefusal);
  EXPECT_NE(call("get_company_info").json, kSwitchRefusal);
  EXPECT_EQ(meta("db_company_id"), "42");
}

TEST_F(SwitchCompanyDatabaseTest, TheSwitchWaitsForACommandUnderWayWhichEndsWholeOnTheOldFile) {
  app().states.add(m_held);
  command::CommandTable table;
  testing::add_held_command(table);
  // The table is the test's own but the gate is the program's, so the switch has to wait for this
  // command.
  const command::Dispatcher road(table, app().gate);
  auto held = testing::start_call(road, app().shell(), "write_two_rows_held");
  // Without this wait the switch could close the gate first, and the command would be refused
  // instead of held.
  m_held.wait_until_inside();
  // Runs on another thread because the switch blocks until the held command ends, and this thread
  // is the one that releases it.
  auto switched = std::async(std::launch::async, [this] {
    return switch_company_database(database(), app().gate, 42, std::nullopt);
  });
  // From here on the gate refuses newcomers, so the next call cannot slip in ahead of the switch.
  app().gate.for_test_wait_until_closing();
  EXPECT_EQ(call("list_users").json, kSwitchRefusal);
  EXPECT_EQ(load_db_profiles(data()).active, "principal");  // nothing switched yet

  m_held.release();
  ASSERT_TRUE(switched.get().ok());
  EXPECT_EQ(held.get().json, "null");
  EXPECT_EQ(live_file(), company_file(42).string());
  // Both rows are in the old file and neither is in the new one: the write was not split by the
  // switch.
  EXPECT_THAT(app_meta_keys(data() / "merquelia.db"), ::testing::ElementsAre("held_first", "held_second"));
  EXPECT_THAT(app_meta_keys(company_file(42)), ::testing::IsEmpty());
}

}  // namespace
}  // namespace mq::database_files
