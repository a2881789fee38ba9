// Local copies: taking one (also while the database is being written),
// listing the backup folders, deleting one, and the last copy's time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "commands/support/backup/backup_fixture.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "error_log/error_log.hpp"
#include "support/database_files.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

// Adds to the backup fixture the two things these tests repeat: the names in the order the listing
// gives them, and the choice of a second backup folder.
class BackupCopiesTest : public testing::BackupFixture {
 protected:
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    BackupFixture::TearDown();
  }
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const auto& file : answer_of("list_backups")) names.push_back(file["filename"].get<std::string>());
    return names;
  }
  void choose_folder(const fs::path& folder) {
    // Writes the setting straight into the table. The path goes into the SQL as it is, so it must
    // hold no single quote.
    live_exec("INSERT OR REPLACE INTO app_meta VALUES ('backup_directory', '" + folder.string() + "', 'x')");
  }
};

TEST_F(BackupCopiesTest, ACopyIsNamedAfterTheUtcSecondAndRecordedAsTheLastOne) {
  EXPECT_EQ(refusal_of("get_last_backup_info"), "Sin backup previo");
  // The quarter of a second tells the two uses of the time apart: the file name stops at the
  // second, 132643, while created_at and the recorded date keep .250.
  time::for_test_set_now(time::parse_rfc3339("2026-12-15T13:26:43.250+00:00"));
  const json::Json first = answer_of("create_backup");
  const json::Json second = answer_of("create_backup");  // the same second: the same file, replaced

  // The size expected below is read from disk after the second copy has replaced the first, so
  // both copies have to come out equally large.
  const fs::path file = default_backups() / "respaldo_20261215_132643.db";
  EXPECT_EQ(first, (json::Json{{"filename", "respaldo_20261215_132643.db"},
                               {"path", file.string()},
                               {"size_bytes", fs::file_size(file)},
                               {"created_at", "2026-12-15T13:26:43.250+00:00"}}));
  EXPECT_EQ(second["path"], first["path"]);
  EXPECT_EQ(answer_of("get_last_backup_info"), "2026-12-15T13:26:43.250+00:00");
  EXPECT_EQ(listed_names(), std::vector<std::string>{"respaldo_20261215_132643.db"});
  EXPECT_EQ(testing::integrity_of(file), "ok");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask leaves the permission bits alone. Only the owner may read or write the copy, and only
  // the owner may enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(default_backups().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A copy whose date cannot be recorded is refused and never named: the
// folder and the date stay as they were, an earlier copy of the same second
// included. A commit that fails after the naming takes the copy away.
TEST_F(BackupCopiesTest, ACopyThatCannotBeRecordedLeavesTheFolderAsItWas) {
  time::for_test_set_now(time::parse_rfc3339("2026-12-15T13:26:43.250+00:00"));
  const fs::path file = default_backups() / "respaldo_20261215_132643.db";
  // The database files: reading a copy gives it a log of its own.
  const auto copies_left = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(default_backups())) {
      const std::string name = e.path().filename().string();
      // Everything but SQLite's side files counts, so a half-made copy left under a temporary name
      // would show up too.
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.push_back(name);
    }
    return names;
  };
  // The failing text picks the statement that is made to fail: the write that mentions the date's
  // key, or the commit. Both give the same refusal, though the commit fails after the copy has its
  // name.
  struct Case {
    const char* label;
    const char* failing;
    std::string refusal;
  };
  const Case cases[] = {
      {"the date", "'last_backup_at'",
       std::string("Error guardando la fecha del último backup: ") + db::kWriteFaultMessage},
      {"its commit", "COMMIT", std::string("Error guardando la fecha del último backup: ") + db::kWriteFaultMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // The fault lasts as long as this object. The inner block ends it before the checks below,
      // which run commands of their own.
      testing::FailingStatement failing(database(), c.failing);
      EXPECT_EQ(refusal_of("create_backup"), c.refusal);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_THAT(copies_left(), ::testing::IsEmpty());
    // The date must be gone as well as the file; a date without its copy would tell the user of a
    // backup that does not exist.
    EXPECT_EQ(refusal_of("get_last_backup_info"), "Sin backup previo");
  }

  answer_of("create_backup");
  const std::string earlier = testing::meta_in_file(file, "marca");
  // Changes the live database after the good copy, so a copy wrongly replaced would show the new
  // mark. The clock has not moved, so the next attempt aims at the same file name.
  live_exec("INSERT OR REPLACE INTO app_meta VALUES ('marca', 'despues de la copia', 'x')");
  {
    testing::FailingStatement failing(database(), "'last_backup_at'");
    EXPECT_EQ(refusal_of("create_backup"), cases[0].refusal);
  }
  EXPECT_EQ(testing::meta_in_file(file, "marca"), earlier);
  EXPECT_EQ(copies_left(), std::vector<std::string>{file.filename().string()});
  EXPECT_EQ(answer_of("get_last_backup_info"), "2026-12-15T13:26:43.250+00:00");
}

// Sales written by another thread, each with its lines in one transaction,
// and warnings the error-log writer stores through its own connection: every
// copy is whole, and holds a committed prefix of both. The sales thread waits
// for each warning to be stored before its next sale: back to back, its
// transactions could keep the writer from the lock past its 5 s and the
// warning would never be committed, a loss of the test's making.
TEST_F(BackupCopiesTest, CopiesTakenWhileTheDatabaseIsWrittenHoldACommittedPrefix) {
  // Distinct words: the error log treats texts that differ in digits only as
  // one problem.
  const auto word = [](int n) {
    // Writes n in base 26 with the lowest digit first: 0 gives "aaa" and 27 gives "bba". The words
    // repeat only after 17576 numbers, far beyond the warnings used here.
    std::string w;
    for (int k = 0; k < 3; ++k, n /= 26) w += static_cast<char>('a' + n % 26);
    return "aviso de prueba " + w;
  };
  // Shared between the two threads: the main one sets stop, the writer sets the others.
  std::atomic<bool> stop{false};
  std::atomic<int> committed{0};
  std::atomic<bool> writer_ended{false};
  // Fewer warnings than the error log's channel and table hold, so that none
  // is dropped or trimmed.
  constexpr int kWarnings = 150;
  auto& errors = error_log::process_error_log();
  // The counter belongs to the process and may already hold failures from earlier tests, so it is
  // the difference that counts.
  const auto failures_before = errors.counters().write_failures;
  std::thread writer([&] {
    // A failed assertion inside the thread returns from the lambda early. The destructor sets the
    // flag on every way out, so the main thread stops waiting for sales that will not come.
    struct Ended {
      std::atomic<bool>& flag;
      ~Ended() { flag = true; }
    } ended{writer_ended};
    for (int n = 0, warned = 0; !stop.load() && n < 20000; ++n) {
      {
        // Guard and transaction end with this block, before the warning. The error log writes
        // through another connection, so waiting for it with the transaction still open would keep
        // it from the lock it needs.
        auto guard = database().lock();
        auto tx = guard.begin_immediate();
        ASSERT_TRUE(tx.ok());
        // With at most 20000 sales the numbers run from 100000 to 119999, all of six digits, so
        // sorting the ids as text gives the order in which they were written.
        const std::string id = "venta-" + std::to_string(100000 + n);
        testing::exec(guard.conn(),
                      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
                      "updated_at, grand_total, paid_amount) VALUES ('" + id +
                          "', 1, 5, 1, 0, '2026-05-04T10:00:00Z', 'c', 'u', 3, 3)");
        for (int line = 0; line < 3; ++line) {
          testing::exec(guard.conn(),
                        "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                        "unit_price, total, total_price, updated_at, created_at) VALUES ('" + id + "-" +
                            std::to_string(line) + "', '" + id + "', 1, 10, 1, 1, 1, 1, 'u', 'c')");
        }
        ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
      }
      // Raised only after the commit: a copy started once the count reads 25 must hold at least
      // those 25 sales.
      committed = n + 1;
      // One warning every fourth sale, at n = 0, 4, 8 and so on, so the last of the 150 comes at n
      // = 596 and later sales run without any.
      if (n % 4 == 0 && warned < kWarnings) {
        log::warn("app_lib", word(warned++));
        errors.for_test_wait_until_written();
      }
    }
  });
  std::vector<std::string> copies;
  for (int i = 0; i < 6; ++i) {
    // Each copy starts once more sales are in, while the writer goes on.
    while (committed.load() < 25 * (i + 1) && !writer_ended.load()) std::this_thread::yield();
    // A second of its own for each copy, 40 to 45, gives six file names; with the same second each
    // copy would replace the one before.
    time::for_test_set_now(time::parse_rfc3339("2026-12-15T13:26:4" + std::to_string(i) + "+00:00"));
    copies.push_back(answer_of("create_backup")["path"].get<std::string>());
  }
  stop = true;
  writer.join();
  errors.for_test_wait_until_written();
  // A warning that failed to be stored would leave a gap in the later copies that is no fault of
  // theirs, so the test stops here in that case.
  ASSERT_EQ(errors.counters().write_failures, failures_before);

  std::size_t previous_sales = 0;
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy);
    ASSERT_EQ(testing::integrity_of(copy), "ok");
    auto conn = db::open_connection(copy);
    ASSERT_TRUE(conn.ok());
    const auto sales = testing::rows(*conn.value(),
                                     "SELECT local_id, (SELECT count(*) FROM sale_details d WHERE d.sale_local_id = "
                                     "s.local_id) FROM sales s WHERE local_id LIKE 'venta-%' ORDER BY local_id");
    for (std::size_t n = 0; n < sales.size(); ++n) {
      // The nth row has to be the nth sale with its three lines: the third, for instance, is
      // "venta-100002|3". A missing sale shifts all that follow, and a sale cut in half shows a
      // lower count.
      EXPECT_EQ(sales[n], "venta-" + std::to_string(100000 + n) + "|3");
    }
    EXPECT_GE(sales.size(), previous_sales);
    // The distance from the start of the vector is the copy's index, so the first needs 25 sales
    // and the sixth 150. This works because the loop takes each element by reference.
    EXPECT_GE(sales.size(), 25u * (&copy - copies.data() + 1));
    previous_sales = sales.size();
    const auto warnings = testing::rows(
        *conn.value(), "SELECT message FROM error_log_local WHERE message LIKE 'aviso de prueba %' ORDER BY id");
    // Only order and gaps are checked, not how many warnings there are: a copy may hold fewer than
    // were logged by then, as long as they are the first ones.
    for (std::size_t n = 0; n < warnings.size(); ++n) EXPECT_EQ(warnings[n], word(static_cast<int>(n)));
  }
}

TEST_F(BackupCopiesTest, TheListingTakesBackupFilesOfBothFoldersOnceNewestFirst) {
  const fs::path chosen = home() / "respaldos";
  // These three names in the default folder are also what the count of 3 at the end of the test
  // rests on.
  write_file(default_backups() / "premig_0.3.123_20261201_080000.db", "p");
  write_file(default_backups() / "pre_rollback_v0.3.124_a_v0.3.123_20261202_090000.db", "r");
  write_file(default_backups() / "export_20261203.db", "e");
  write_file(chosen / "viejo.DB", "1");
  write_file(chosen / "mas.Sqlite", "22");
  write_file(chosen / "paquete.zip", "333");
  for (const char* other : {"notas.txt", "sin_extension", "copia.db.bak"}) write_file(chosen / other, "x");
  // A folder and a symbolic link, both with a backup's extension, must stay out of the list: the
  // name alone does not make a file a backup.
  fs::create_directories(chosen / "carpeta.db");
  fs::create_symlink(default_backups() / "export_20261203.db", chosen / "enlace.db");
  // Written last, with four bytes, so that it is the newest and its size is known.
  write_file(chosen / "nuevo.db", "4444");

  choose_folder(chosen);
  const json::Json listed = answer_of("list_backups");
  std::set<std::string> names;
  for (const auto& file : listed) names.insert(file["filename"].get<std::string>());
  // The extension counts in any case, as viejo.DB and mas.Sqlite show. A set drops repeats, so it
  // is the count further down that checks that nothing is listed twice.
  EXPECT_EQ(names, (std::set<std::string>{"premig_0.3.123_20261201_080000.db",
                                          "pre_rollback_v0.3.124_a_v0.3.123_20261202_090000.db",
                                          "export_20261203.db", "viejo.DB", "mas.Sqlite", "paquete.zip", "nuevo.db"}));
  EXPECT_EQ(listed[0]["filename"], "nuevo.db");
  EXPECT_EQ(listed[0]["path"], (chosen / "nuevo.db").string());
  EXPECT_EQ(listed[0]["size_bytes"], 4);
  for (std::size_t i = 1; i < listed.size(); ++i) {
    // Equal times pass, since files written one after another may share one.
    EXPECT_GE(listed[i - 1]["created_at"].get<std::string>(), listed[i]["created_at"].get<std::string>());
  }
  EXPECT_TRUE(time::parse_rfc3339(listed[0]["created_at"].get<std::string>()));

  // The default folder chosen under another spelling is scanned once.
  for (const auto& spelling : {default_backups().string() + "/", default_backups().string() + "/./"}) {
    SCOPED_TRACE(spelling);
    choose_folder(spelling);
    // The three files of the default folder; scanned once per spelling, they would come out as
    // six.
    EXPECT_EQ(answer_of("list_backups").size(), 3u);
  }
}

TEST_F(BackupCopiesTest, OnlyAListedFileIsDeleted) {
  const fs::path copy = fs::path(answer_of("create_backup")["path"].get<std::string>());
  write_file(home() / "fuera" / "ajeno.db", "ajeno");
  write_file(default_backups() / "notas.txt", "notas");
  fs::create_symlink(home() / "fuera" / "ajeno.db", default_backups() / "enlace.db");
  // The answer "<answered>" is what refusal_of gives when the command succeeds. The last member is
  // the file that must still be there afterwards; empty means there is nothing to check.
  struct Case {
    std::string path;
    std::string answer;
    fs::path stays;
  };
  // A file already gone from the backup folder counts as deleted. For the link it is the target
  // that must survive here, and the link itself is checked after the loop. The path through ".."
  // leads back to the folder, which is no file, and the relative path is refused although it names
  // a real copy.
  const Case cases[] = {
      {(default_backups() / "no_existe.db").string(), "<answered>", {}},
      {(home() / "fuera" / "ajeno.db").string(), "Error eliminando backup: no está en una carpeta de respaldos",
       home() / "fuera" / "ajeno.db"},
      {(default_backups() / "notas.txt").string(), "Error eliminando backup: no es un archivo de respaldo",
       default_backups() / "notas.txt"},
      {(default_backups() / "enlace.db").string(), "Error eliminando backup: es un enlace simbólico",
       home() / "fuera" / "ajeno.db"},
      {(default_backups() / ".." / "backups").string(), "Error eliminando backup: no es un archivo", default_backups()},
      {"backups/" + copy.filename().string(), "Error eliminando backup: la ruta debe ser completa", copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", c.path}}), c.answer);
    if (!c.stays.empty()) {
      EXPECT_TRUE(fs::exists(c.stays));
    }
  }
  EXPECT_TRUE(fs::is_symlink(default_backups() / "enlace.db"));

  // Written another way, the folder is still the backup folder.
  add_user();
  const std::string same_file = (default_backups() / "." / copy.filename()).string();
  // The path now passes the folder check, and what stops it is the permission: once a user has
  // been added, deleting asks for a session that may change the settings.
  EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", same_file}}),
            "No tienes permiso para modificar la configuración de la empresa.");
  EXPECT_TRUE(fs::exists(copy));
  sign_in_with_setting_system();
  EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", same_file}}), "<answered>");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_THAT(listed_names(), ::testing::Not(::testing::Contains(copy.filename().string())));
}

// The previous databases an unconfirmed replacement set aside beside the
// active file are listed with what they are, and can be removed from the
// list; other files of that folder cannot.
TEST_F(BackupCopiesTest, UnconfirmedPreviousDatabasesAreListedWithWhatTheyAre) {
  fs::path active;
  {
    // The lock is held only to read the path; the commands below need the database themselves.
    auto guard = database().lock();
    active = guard.conn().file_name();
  }
  const fs::path first = active.string() + ".sin-confirmar-1";
  const fs::path second = active.string() + ".sin-confirmar-2";
  const fs::path not_numbered = active.string() + ".sin-confirmar-x";
  write_file(first, "uno");
  // Four bytes, the size expected in the listing below.
  write_file(second, "dos!");
  write_file(not_numbered, "x");
  // The number in its name is right, but as a symbolic link it has to be left out.
  fs::create_symlink(first, active.string() + ".sin-confirmar-3");
  const json::Json listed = answer_of("list_backups");
  std::map<std::string, json::Json> by_name;
  for (const auto& file : listed) by_name[file["filename"].get<std::string>()] = file;
  // These stop the test if a name is missing, because looking it up in the map below would quietly
  // add an empty entry.
  ASSERT_TRUE(by_name.contains(first.filename().string())) << listed.dump();
  ASSERT_TRUE(by_name.contains(second.filename().string())) << listed.dump();
  EXPECT_FALSE(by_name.contains(not_numbered.filename().string()));
  EXPECT_FALSE(by_name.contains(active.filename().string() + ".sin-confirmar-3"));
  const json::Json& shown = by_name[second.filename().string()];
  EXPECT_EQ(shown["path"], second.string());
  EXPECT_EQ(shown["size_bytes"], 4);
  EXPECT_EQ(shown["note"],
            "Base de datos anterior a un reemplazo (una restauración o un cambio de empresa) que no terminó de forma "
            "confirmada. Se conserva por si los datos en uso no son los correctos; bórrala cuando lo hayas revisado.");
  const fs::path copy = fs::path(answer_of("create_backup")["path"].get<std::string>());
  // The copy just taken is the newest, so it comes first, and an ordinary copy carries no note.
  EXPECT_TRUE(answer_of("list_backups")[0]["note"].is_null()) << copy;

  EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", first.string()}}), "<answered>");
  EXPECT_FALSE(fs::exists(first));
  // The ending must be a number for the file to count as a previous database; with "x" it is
  // refused like any file that is no backup.
  EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", not_numbered.string()}}),
            "Error eliminando backup: no es un archivo de respaldo");
  EXPECT_TRUE(fs::exists(not_numbered));
  // The database in use lies beside the removable ones, but it is refused with a message of its
  // own and must stay.
  EXPECT_EQ(refusal_of("delete_backup", {{"backupPath", active.string()}}),
            "Error eliminando backup: es una base de datos de la empresa");
  EXPECT_TRUE(fs::exists(active));
}

}  // namespace
}  // namespace mq
