// The swap of the active file on the started program: the replacement takes
// its place whole, the old file is kept, a foreign log is never read into
// the new one, and a failure at any step leaves the old file live.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "error_log/error_log.hpp"
#include "platform/file_sync.hpp"
#include "support/app_fixture.hpp"
#include "support/database_files.hpp"
#include "support/table_dump.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

class SwapDatabaseFileTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    active = app().database_path;
    set_live_marker("vieja");
  }
  void TearDown() override {
    for_test_set_swap_step_hook({});
    AppFixture::TearDown();
  }

  void set_live_marker(const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn()
                    .exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('marca_swap', '" +
                          value + "', 'x')")
                    .ok());
  }
  std::string live_marker() {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'marca_swap'");
    if (!stmt.ok() || !stmt->step().value()) return "<sin fila>";
    return stmt->text(0);
  }
  // A migrated database like the live one, with its own marker.
  fs::path replacement(const std::string& marker) {
    const fs::path folder = app().data_dir / "preparada";
    fs::create_directories(folder);
    const fs::path file = folder / (marker + ".db");
    EXPECT_TRUE(copy_live_database(database(), file).ok());
    testing::set_meta_in_file(file, "marca_swap", marker);
    return file;
  }
  Result<void> swap_in(const fs::path& file) {
    auto road = app().gate.close_for_swap(kSwapWait);
    if (!road.ok()) return road.error();
    DatabaseSwap swap;
    swap.file = active;
    swap.replacement = file;
    swap.release_failed = "L: ";
    swap.replace_failed = "R: ";
    swap.reopen_failed = "O: ";
    swap.migrate_failed = "M: ";
    return swap_database_file(database(), road.value(), swap);
  }
  // A warning logged now is stored in the live file.
  bool error_log_reaches_live_file(const std::string& text) {
    log::warn("app_lib", text);
    error_log::process_error_log().for_test_wait_until_written();
    auto guard = database().lock();
    auto stmt = guard.conn().prepare("SELECT count(*) FROM error_log_local WHERE message = ?1");
    if (!stmt.ok()) return false;
    stmt->bind(1, text);
    return stmt->step().value() && stmt->int64(0) == 1;
  }

  fs::path active;
};

TEST_F(SwapDatabaseFileTest, TheReplacementTakesThePlaceOfTheActiveFileWhichIsKept) {
  const fs::path next = replacement("nueva");
  ASSERT_TRUE(swap_in(next).ok());

  EXPECT_EQ(live_marker(), "nueva");
  {
    auto guard = database().lock();
    EXPECT_EQ(guard.conn().file_name(), active.string());
  }
  EXPECT_FALSE(fs::exists(next));
  EXPECT_FALSE(fs::exists(active.string() + ".incoming"));
  EXPECT_EQ(testing::meta_in_file(previous_database_path(active), "marca_swap"), "vieja");
  struct stat st {};
  ASSERT_EQ(::stat(active.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(error_log_reaches_live_file("aviso tras el reemplazo"));
  EXPECT_NE(call("list_users").json, "\"La base de datos se está cambiando; intenta de nuevo en unos segundos.\"");
}

TEST_F(SwapDatabaseFileTest, AForeignLogBesideTheActiveFileIsNeverReadIntoTheNewOne) {
  const fs::path next = replacement("nueva");
  const fs::path wal = testing::foreign_wal_for(next, home() / "ajena", "marca_swap", "ajena");
  // The premise: beside a copy of the new file the log would be read into it.
  const fs::path probe = home() / "prueba.db";
  fs::copy_file(next, probe);
  fs::copy_file(wal, probe.string() + "-wal");
  ASSERT_EQ(testing::meta_in_file(probe, "marca_swap"), "ajena");

  // Planted once the live connection has let go of the file, in each of the
  // names the engine or an older program could read it under.
  for_test_set_swap_step_hook([&](SwapStep step) -> Result<void> {
    if (step != SwapStep::KeepPrevious) return success();
    for (const auto& companion : database_companions(active)) {
      fs::copy_file(wal, companion, fs::copy_options::overwrite_existing);
    }
    return success();
  });
  ASSERT_TRUE(swap_in(next).ok());
  EXPECT_EQ(live_marker(), "nueva");
  auto guard = database().lock();
  auto check = guard.conn().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok() && check->step().value());
  EXPECT_EQ(check->text(0), "ok");
}

TEST_F(SwapDatabaseFileTest, AFailureAtAnyStepLeavesTheOldFileLiveAndNothingBehind) {
  struct Case {
    SwapStep step;
    const char* name;  // also tells the error-log rows apart, which ignore digits
    const char* answer;
  };
  const Case cases[] = {
      {SwapStep::Stage, "stage", "R: fallo simulado"},
      {SwapStep::Check, "check", "R: fallo simulado"},
      {SwapStep::LeaveLog, "leave", "L: fallo simulado"},
      {SwapStep::Release, "release", "L: fallo simulado"},
      {SwapStep::KeepPrevious, "keep", "R: fallo simulado"},
      {SwapStep::Companions, "companions", "R: fallo simulado"},
      {SwapStep::Rename, "rename", "R: fallo simulado"},
      {SwapStep::Reopen, "reopen", "O: fallo simulado"},
      {SwapStep::Migrate, "migrate", "M: fallo simulado"},
  };
  ASSERT_EQ(std::size(cases), kSwapSteps.size());
  const auto before = testing::table_dump(database(), {"app_meta", "desktop_users"});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path next = replacement("nueva" + std::to_string(++n));
    for_test_set_swap_step_hook([&](SwapStep step) -> Result<void> {
      if (step == c.step) return Error{"fallo simulado"};
      return success();
    });
    auto swapped = swap_in(next);
    for_test_set_swap_step_hook({});
    ASSERT_FALSE(swapped.ok());
    EXPECT_EQ(swapped.error().message, c.answer);
    EXPECT_EQ(live_marker(), "vieja");
    EXPECT_EQ(testing::table_dump(database(), {"app_meta", "desktop_users"}), before);
    EXPECT_EQ(testing::meta_in_file(active, "marca_swap"), "vieja");
    EXPECT_FALSE(fs::exists(previous_database_path(active)));
    EXPECT_FALSE(fs::exists(active.string() + ".incoming"));
    EXPECT_TRUE(error_log_reaches_live_file(std::string("aviso tras el fallo en ") + c.name));
    EXPECT_EQ(call("get_edition").json, "\"offline_full\"");
  }
}

TEST_F(SwapDatabaseFileTest, AFileThatIsNoDatabaseIsRefusedBeforeAnythingChanges) {
  const fs::path folder = app().data_dir / "preparada";
  fs::create_directories(folder);
  const fs::path text = folder / "notas.db";
  { std::ofstream(text) << std::string(8192, 'x'); }
  auto swapped = swap_in(text);
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().message, "R: el archivo no es una base de datos de este programa.");
  EXPECT_EQ(live_marker(), "vieja");
  EXPECT_FALSE(fs::exists(previous_database_path(active)));
  EXPECT_FALSE(fs::exists(active.string() + ".incoming"));
}

// A swap whose way back fails too (the disk fails from the reopen on, the
// renames included) leaves the restored file active under an answer that
// says the outcome is unknown: the next start keeps the previous file, says
// which one it works on, and a swap before it refuses rather than replace
// that file. A swap that finished leaves nothing kept.
TEST_F(SwapDatabaseFileTest, ThePreviousFileOfASwapThatNeitherFinishedNorWentBackIsKept) {
  platform::FileFaults faults;
  for_test_set_swap_step_hook([&](SwapStep step) -> Result<void> {
    if (step != SwapStep::Reopen) return success();
    faults = {.fail_at = 1, .stays = true};
    platform::for_test_arm_file_faults(&faults);
    return Error{"fallo simulado"};
  });
  auto swapped = swap_in(replacement("nueva"));
  platform::for_test_arm_file_faults(nullptr);
  for_test_set_swap_step_hook({});
  ASSERT_FALSE(swapped.ok());
  // Not a definite refusal: which file the program works on is the next
  // start's to say.
  EXPECT_EQ(swapped.error().kind, ErrorKind::Unconfirmed);
  EXPECT_EQ(swapped.error().message, DatabaseSwap{}.undecided + "fallo simulado");
  ASSERT_EQ(faults.failed, "rename " + active.string());
  EXPECT_EQ(live_marker(), "nueva");

  auto again = swap_in(replacement("otra"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "R: queda sin confirmar el reemplazo anterior (" +
                                       previous_database_path(active).string() + ")");
  EXPECT_EQ(testing::meta_in_file(previous_database_path(active), "marca_swap"), "vieja");

  // The next start.
  testing::LogCapture log;
  const auto notice = forget_replaced_database(active);
  const fs::path kept = active.string() + ".sin-confirmar-1";
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(*notice,
            "Un reemplazo de la base de datos (una restauración o un cambio de empresa) no terminó de forma "
            "confirmada. El programa trabaja con la que la reemplazó (la restaurada o la de la empresa elegida). Se "
            "conservan las dos bases: la que está en uso y la anterior, guardada como " +
                kept.string() +
                ". Revisa que los datos en uso sean los correctos antes de seguir trabajando; si no lo son, pide "
                "ayuda a soporte y no borres ese archivo. Si lo son, bórralo desde Respaldos, donde aparece como "
                "base anterior sin confirmar.");
  EXPECT_EQ(testing::meta_in_file(kept, "marca_swap"), "vieja");
  EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr("no terminó de forma confirmada")));
  EXPECT_EQ(testing::meta_in_file(active, "marca_swap"), "nueva");

  // Told once; a swap that finishes is forgotten as before.
  ASSERT_TRUE(swap_in(replacement("otra")).ok());
  EXPECT_EQ(forget_replaced_database(active), std::nullopt);
  EXPECT_FALSE(fs::exists(previous_database_path(active)));
  EXPECT_EQ(testing::meta_in_file(kept, "marca_swap"), "vieja");
  EXPECT_EQ(live_marker(), "otra");
}

// A way back that leaves the live connection on no file: the reads never
// read the empty stand-in; each refuses at once in Spanish until the file
// the next start opens can be opened again, and then reads it.
TEST_F(SwapDatabaseFileTest, AfterAWayBackThatOpenedNoFileReadsRefuseUntilTheFileOpens) {
  ASSERT_TRUE(db::release_database_file(database()).ok());
  int tries = 0;
  database().reopen_when_read(active.string(), [&tries](const std::string& file) -> Result<std::unique_ptr<db::Conn>> {
    if (++tries == 1) return Error{"disk I/O error", ErrorKind::Database};
    return db::open_connection(file);
  });
  const auto refused = database().read();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "No se pudo abrir la base de datos para leerla: disk I/O error");
  EXPECT_EQ(refused.error().kind, ErrorKind::Database);
  {
    auto read = database().read();
    ASSERT_TRUE(read.ok()) << read.error().message;
    auto stmt = read->conn().prepare("SELECT value FROM app_meta WHERE key = 'marca_swap'");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->text(0), "vieja");
  }
  // The writer is on the file again too, and the next read opens nothing more.
  EXPECT_EQ(live_marker(), "vieja");
  ASSERT_TRUE(database().read().ok());
  EXPECT_EQ(tries, 2);
}

}  // namespace
}  // namespace mq::database_files

namespace mq::database_files {
namespace {

// The same way back, a write coming before any read: it never lands on the
// empty stand-in, where no start would find it. It refuses in Spanish while
// the file cannot be opened, then writes on the file the next start opens.
TEST_F(SwapDatabaseFileTest, AfterAWayBackThatOpenedNoFileWritesGoToTheFileOrRefuse) {
  ASSERT_TRUE(db::release_database_file(database()).ok());
  int tries = 0;
  database().reopen_when_read(active.string(), [&tries](const std::string& file) -> Result<std::unique_ptr<db::Conn>> {
    if (++tries == 1) return Error{"disk I/O error", ErrorKind::Database};
    return db::open_connection(file);
  });
  const auto write = [this](const std::string& value) {
    auto guard = database().lock();
    return guard.conn().exec("UPDATE app_meta SET value = '" + value + "' WHERE key = 'marca_swap'");
  };
  const auto refused = write("en memoria");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, ::testing::HasSubstr("la base de datos quedó cerrada"));
  ASSERT_TRUE(write("escrita").ok());
  EXPECT_EQ(tries, 2);
  auto next_start = db::open_connection(active.string());
  ASSERT_TRUE(next_start.ok()) << next_start.error().message;
  auto stmt = (*next_start)->prepare("SELECT value FROM app_meta WHERE key = 'marca_swap'");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->text(0), "escrita");
}

}  // namespace
}  // namespace mq::database_files
