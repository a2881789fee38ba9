// The switch of the live database to a company's own file, on the started
// program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "support/app_fixture.hpp"
#include "support_profiles/db_profiles.hpp"

namespace mq::support_profiles {
namespace {

namespace fs = std::filesystem;

// Switches the started application between company databases and checks three places that must
// agree: the file of the live connection, the saved profile list, and the rows found through the
// connection. Successful switches must move all of them together. The failing ones are stopped at
// two different stages, opening the file and migrating it, and must leave the previous file live
// and active.
class SwitchCompanyDatabaseTest : public testing::AppFixture {
 protected:
  // Reads through whichever file is live at the moment. A missing key and a statement that cannot
  // be prepared both give nullopt.
  std::optional<std::string> meta(const std::string& key) {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = ?1");
    if (!stmt.ok()) return std::nullopt;
    stmt->bind(1, key);
    if (!stmt->step().value()) return std::nullopt;
    return stmt->text(0);
  }
  // Asks the connection itself, so it shows the file really in use and not what the profile list
  // claims.
  std::string live_file() {
    auto guard = database().lock();
    return guard.conn().file_name();
  }
  fs::path data() { return app().data_dir; }
};

TEST_F(SwitchCompanyDatabaseTest, AddsTheCompanyProfileAndMovesTheLiveDatabaseToItsFile) {
  {
    auto guard = database().lock();
    // A marker row in the first file. If it could still be read after the switch, the connection
    // would not have moved.
    ASSERT_TRUE(guard.conn().exec("INSERT INTO app_meta VALUES ('marca_principal', '1', 'x')").ok());
  }
  // No name is given, so the profile is called after the number: "Empresa #42".
  ASSERT_TRUE(switch_company_database(database(), app().gate, 42, std::nullopt).ok());
  EXPECT_EQ(live_file(), (data() / "databases/merquelia_company_42.db").string());
  EXPECT_EQ(meta("db_company_id"), "42");
  EXPECT_EQ(meta("marca_principal"), std::nullopt);  // a new, empty company database

  // Starts from company 42's file, not the principal one, so the list grows to three entries in
  // the order of the switches.
  ASSERT_TRUE(switch_company_database(database(), app().gate, 7, std::string("Ferretería Sur")).ok());
  const DbProfilesState state = load_db_profiles(data());
  EXPECT_EQ(state.active, "company_7");
  ASSERT_EQ(state.profiles.size(), 3u);
  EXPECT_EQ(state.profiles[0].slug, "principal");
  EXPECT_EQ(state.profiles[1].name, "Empresa #42");
  // The profile stores its path relative to the data folder; active_db_path below returns it
  // joined to that folder.
  EXPECT_EQ(state.profiles[1].file, "databases/merquelia_company_42.db");
  EXPECT_EQ(state.profiles[2].name, "Empresa Ferretería Sur");
  EXPECT_EQ(active_db_path(data()), data() / "databases/merquelia_company_7.db");
}

TEST_F(SwitchCompanyDatabaseTest, AnExistingProfileKeepsItsNameAndFile) {
  // Name and file both differ from what a new profile for company 5 would get, so a rewritten
  // entry would be noticed. The file itself is not created here.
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
  // A directory at the path of the company's file cannot be opened as a database, so the switch
  // fails before any migration.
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
    // The file opens normally, but a view holds the name of a table that the migrations alter, so
    // the failure comes after the connection has moved.
    auto company = db::open_connection(data() / "databases" / "merquelia_company_3.db");
    ASSERT_TRUE(company.ok());
    ASSERT_TRUE(company.value()->exec("CREATE VIEW products_local AS SELECT 1 AS remote_id").ok());
  }
  auto switched = switch_company_database(database(), app().gate, 3, std::nullopt);
  ASSERT_FALSE(switched.ok());
  // SQLite's own message arrives unchanged, without the prefix used when the file cannot be
  // opened.
  EXPECT_EQ(switched.error().message, "Cannot add a column to a view");
  EXPECT_EQ(live_file(), (data() / "merquelia.db").string());
  EXPECT_EQ(load_db_profiles(data()).active, "principal");
  // A matching file name alone would not prove that the connection works, so a query is run on it.
  auto guard = database().lock();
  EXPECT_TRUE(guard.conn().exec("SELECT count(*) FROM app_meta").ok());
}

}  // namespace
}  // namespace mq::support_profiles
