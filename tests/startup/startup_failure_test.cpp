// A fatal start-up step ends the process with exit code 1 after its dialog;
// a database step also leaves a redacted STARTUP_DB_FAILURE entry and files
// the automatic report.
#include "startup/startup_failure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/log/log_setup.hpp"
#include "startup/crash_handler.hpp"
#include "startup/crash_records.hpp"
#include "startup/crash_test_folder.hpp"

namespace mq::startup {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

class StartupFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  fs::path logs() const { return m_folder.path() / "logs"; }
  fs::path data() const { return m_folder.path() / "data"; }
  fs::path report_marker() const { return m_folder.path() / "report-filed"; }

  // In the child: the records as the start-up leaves them before a failure.
  void fail(std::string_view step, std::string_view error) {
    install_panic_hook();
    record_log_folder(logs());
    record_data_folder(data());
    ASSERT_TRUE(log::init(logs()).ok());
    startup_failure(step, error, [this](const fs::path& data_dir, const std::optional<fs::path>& log_dir) {
      std::ofstream(report_marker()) << data_dir.string() << "|" << (log_dir ? log_dir->string() : "");
    });
  }

  testing::CrashTestFolder m_folder;
};

TEST_F(StartupFailureTest, DatabaseFailureLogsRedactsReportsShowsTheDialogAndExits) {
  fs::create_directories(data() / "backups");
  std::ofstream(data() / "backups" / "premig_0.3.123_20260101_101010.db") << "SQLite format 3";
  const std::string error = "no se pudo abrir: Authorization: Bearer abcdefghij0123456789";
  const std::string dialog =
      "Merquelia — No se pudo iniciar\n\n"
      "Ocurrió un problema al abrir la base de datos.\n\n"
      "Tus datos NO se han perdido: hay un respaldo automático en la carpeta \"backups\" dentro de "
      "los datos de la aplicación.\n\n"
      "Detalle técnico:\n" +
      error +
      "\n\n"
      "Si el problema persiste, envía a soporte este archivo:\n" +
      (logs() / "merquelia.log").string() + "\n";
  EXPECT_EXIT(fail("abrir la base de datos", error), ::testing::ExitedWithCode(1), HasSubstr(dialog));

  const std::string crashes = testing::read_text_file(logs() / "crash.log");
  EXPECT_THAT(crashes, HasSubstr("] STARTUP_DB_FAILURE: no se pudo abrir: Authorization: ***\n"));
  EXPECT_THAT(crashes, Not(HasSubstr("abcdefghij")));
  // The log masks the credential too.
  const std::string log = testing::read_text_file(logs() / "merquelia.log");
  EXPECT_THAT(log, HasSubstr("[app_lib::startup][ERROR] [ARRANQUE] Fallo al abrir la base de datos: "
                             "no se pudo abrir: Authorization: ***\n"));
  EXPECT_THAT(log, Not(HasSubstr("abcdefghij")));
  EXPECT_EQ(testing::read_text_file(report_marker()), data().string() + "|" + logs().string());
}

// The dialog tells of a backup only when "backups" holds one: an empty
// file, a folder or another kind of file is none.
TEST_F(StartupFailureTest, TheDialogNamesTheBackupOnlyWhenThereIsOne) {
  const std::string kReassurance = "Tus datos NO se han perdido";
  fs::create_directories(data() / "backups" / "carpeta.db");
  std::ofstream(data() / "backups" / "vacio.db");
  std::ofstream(data() / "backups" / "notas.txt") << "x";
  EXPECT_EXIT(fail("abrir la base de datos", "no abre"), ::testing::ExitedWithCode(1),
              ::testing::AllOf(HasSubstr("Ocurrió un problema al abrir la base de datos.\n\nDetalle técnico:\nno abre\n"),
                               Not(HasSubstr(kReassurance))));
  std::ofstream(data() / "backups" / "auto_20260101_101010.db") << "SQLite format 3";
  EXPECT_EXIT(fail("abrir la base de datos", "no abre"), ::testing::ExitedWithCode(1), HasSubstr(kReassurance));
}

TEST_F(StartupFailureTest, OnlyTheDatabaseStepsLeaveAnEntryAndAReport) {
  EXPECT_EXIT(fail("ubicar el directorio de datos", "sin HOME"), ::testing::ExitedWithCode(1),
              HasSubstr("Ocurrió un problema al ubicar el directorio de datos.\n"));
  EXPECT_FALSE(fs::exists(logs() / "crash.log"));
  EXPECT_FALSE(fs::exists(report_marker()));

  EXPECT_EXIT(fail("actualizar la base de datos", "tabla rota"), ::testing::ExitedWithCode(1),
              HasSubstr("Detalle técnico:\ntabla rota\n"));
  EXPECT_EXIT(fail("actualizar la base de datos", "otra vez"), ::testing::ExitedWithCode(1),
              HasSubstr("Detalle técnico:\notra vez\n"));
  const std::string crashes = testing::read_text_file(logs() / "crash.log");
  EXPECT_THAT(crashes, ::testing::ContainsRegex("\\] STARTUP_DB_FAILURE: tabla rota\n\\[[^]]+\\] "
                                                "STARTUP_DB_FAILURE: otra vez\n$"));
  EXPECT_TRUE(fs::exists(report_marker()));
}

}  // namespace
}  // namespace mq::startup
