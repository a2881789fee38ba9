// The identity and credentials carried from the running database into a
// restored file, and the refusal of a file that fails its integrity check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "commands/support/backup/backup.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"
#include "support/database_files.hpp"
#include "database_files/database_file.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

// Used to show that a refused file was not touched. A file that cannot be opened reads as empty.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// These tests call the reading and the writing of the carry-over directly, without the command or
// the swap. The running database supplies the values, and a changed copy of it stands for the file
// about to be restored.
class RestoreCarryOverTest : public testing::AppFixture {
 protected:
  void run_live(const std::string& sql) {
    auto guard = database().lock();
    testing::exec(guard.conn(), sql);
  }
  // A copy of the live database with its own identity and session token.
  fs::path restored_file() {
    // The path is the same at each call, so a test works with one restored file at a time.
    const fs::path file = home() / "restaurada.db";
    EXPECT_TRUE(database_files::copy_live_database(database(), file).ok());
    auto conn = db::open_connection(file);
    EXPECT_TRUE(conn.ok());
    // The copy gets an identity and token of its own, so the origin of each value can be told
    // afterwards. Its issue date is deleted, so a date found later can only have come from the
    // running database.
    testing::exec(*conn.value(),
                  "INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-del-respaldo', 'x');"
                  "INSERT OR REPLACE INTO app_meta VALUES ('cloud_access_token', 'token.del.respaldo', 'x');"
                  "DELETE FROM app_meta WHERE key = 'cloud_token_issued_at';"
                  "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                  "user_name, user_email) VALUES (1, 3, 9, 'token.del.respaldo', 'x', 'Ana', 'ana@x.ec');");
    return file;
  }
  std::string in_file(const fs::path& file, const std::string& sql) {
    // A new connection for each query reads what the carry-over left in the file. A query that
    // finds nothing gives "<no row>", which the second case below expects.
    auto conn = db::open_connection(file);
    EXPECT_TRUE(conn.ok());
    return testing::value(*conn.value(), sql);
  }
};

// The device id always comes from the running database. A running token replaces the backup's in
// app_meta and in the session row alike, together with its issue date; with no running token, the
// backup's own token stays in both places and no date is added.
TEST_F(RestoreCarryOverTest, TheRunningIdentityAndTokenReplaceTheRestoredOnes) {
  struct Case {
    const char* label;
    const char* live;  // app_meta rows of the running database
    const char* device;
    const char* token;
    const char* session_token;
    const char* issued;
  };
  const Case cases[] = {
      {"with a token",
       "INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-actual', 'x');"
       "INSERT OR REPLACE INTO app_meta VALUES ('cloud_access_token', 'mqsec1:protegido', 'x');"
       "INSERT OR REPLACE INTO app_meta VALUES ('cloud_token_issued_at', '2026-01-02T03:04:05+00:00', 'x');",
       "equipo-actual", "mqsec1:protegido", "mqsec1:protegido", "2026-01-02T03:04:05+00:00"},
      {"without a token",
       "INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-actual', 'x');"
       "DELETE FROM app_meta WHERE key IN ('cloud_access_token', 'cloud_token_issued_at');",
       "equipo-actual", "token.del.respaldo", "token.del.respaldo", "<no row>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The running rows are set before the copy is made, because restored_file copies them and then
    // puts the backup's values on top.
    run_live(c.live);
    const fs::path file = restored_file();
    const RestoreCarryOver carried = read_restore_carry_over(database()).value();
    ASSERT_TRUE(restore_carry_over(carried, std::nullopt, file).ok());
    EXPECT_EQ(in_file(file, "SELECT value FROM app_meta WHERE key = 'device_id'"), c.device);
    EXPECT_EQ(in_file(file, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'"), c.token);
    EXPECT_EQ(in_file(file, "SELECT access_token FROM auth_session WHERE id = 1"), c.session_token);
    EXPECT_EQ(in_file(file, "SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'"), c.issued);
  }
}

// A restored file that cannot take this device's identity or sign-in would
// be another device, or signed out: the restore is refused.
TEST_F(RestoreCarryOverTest, ACarryOverThatCannotBeWrittenRefusesTheRestore) {
  // The token is needed for the second case: without one the carry-over leaves the session row
  // alone, and the trigger on its update would not fire.
  run_live("INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-actual', 'x');"
           "INSERT OR REPLACE INTO app_meta VALUES ('cloud_access_token', 'mqsec1:protegido', 'x');");
  const RestoreCarryOver carried = read_restore_carry_over(database()).value();
  struct Case {
    const char* label;
    const char* trigger;  // in the restored file
  };
  // The WHEN clause limits the first trigger to the device_id row, so other app_meta writes still
  // pass. The second lets app_meta be written and stops the later update of the session. Both end
  // in the same message.
  const Case cases[] = {
      {"the device id", "BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id'"},
      {"the session's token", "BEFORE UPDATE OF access_token ON auth_session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = restored_file();
    {
      auto conn = db::open_connection(file);
      ASSERT_TRUE(conn.ok());
      // RAISE(ABORT) undoes the statement and makes its text the SQLite error, which is why the
      // refusal ends in "disco lleno".
      testing::exec(*conn.value(), std::string("CREATE TRIGGER no_carry ") + c.trigger +
                                       " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    }
    const auto refused = restore_carry_over(carried, std::nullopt, file);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Error guardando la identidad del equipo en la base restaurada: disco lleno");
    // The next round uses the same path, and the file must not bring this round's trigger with it.
    fs::remove(file);
  }
}

TEST_F(RestoreCarryOverTest, AFileThatFailsTheIntegrityCheckIsRefusedAndNotWritten) {
  run_live("INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'equipo-actual', 'x')");
  const RestoreCarryOver carried = read_restore_carry_over(database()).value();

  const fs::path text = home() / "notas.db";
  // The stream is a temporary that closes at the end of the statement, so the text is on file
  // before the check opens it.
  std::ofstream(text) << std::string(4096, 'x');
  auto refused = restore_carry_over(carried, std::nullopt, text);
  ASSERT_FALSE(refused.ok());
  // A file the check cannot even read is not called damaged: it is no database.
  EXPECT_EQ(refused.error().message,
            "Error verificando la base de respaldo: el archivo no es una base de datos de este programa.");

  // A page of the sales table overwritten in the middle of the file.
  const fs::path damaged = restored_file();
  {
    // Opened for reading as well so the file is not truncated. At 4096 bytes a page, 12288 bytes
    // cover at least two whole pages even if the middle of the file falls inside one.
    std::fstream out(damaged, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(fs::file_size(damaged) / 2));
    out << std::string(3 * 4096, '\x5a');
  }
  // Read after the damage is done, so the comparison at the end shows only what the refused call
  // did: the integrity check has to come before the first write.
  const std::string before = file_bytes(damaged);
  refused = restore_carry_over(carried, std::nullopt, damaged);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, ::testing::StartsWith("Fallo de integridad en base de respaldo: "));
  EXPECT_EQ(refused.error().message,
            "Fallo de integridad en base de respaldo: la copia está dañada y no se puede usar; elige otra copia de "
            "respaldo.");
  // Callers can recognise a damaged copy by its kind, without reading the Spanish text.
  EXPECT_EQ(refused.error().kind, ErrorKind::Corrupt);
  EXPECT_EQ(file_bytes(damaged), before);
}

}  // namespace
}  // namespace mq::backup
