// The fatal start-up failures as a user meets them: the headless program run
// on a broken data folder ends with the start-up dialog on standard error
// (there is no display) and exit code 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::startup {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Exit {
  int code = -1;
  std::string err;
};

class StartupExitTest : public ::testing::Test {
 protected:
  fs::path data() const { return m_home / "data" / "com.merquelia.desktop.offline"; }
  fs::path logs() const { return m_home / "state" / "com.merquelia.desktop.offline" / "logs"; }

  // Runs "invoke get_edition" with `environment` alone (env -i).
  Exit run(const std::string& environment) {
    const fs::path err = m_home / "stderr.txt";
    const std::string cmd = "env -i " + environment + " " + MQ_HEADLESS_BIN + " invoke get_edition >/dev/null 2>" +
                            quoted(err.string());
    const int status = std::system(cmd.c_str());
    return Exit{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err)};
  }
  Exit run_with_folders() {
    return run("HOME=" + quoted(m_home.path().string()) +
               " XDG_DATA_HOME=" + quoted((m_home / "data").string()) +
               " XDG_STATE_HOME=" + quoted((m_home / "state").string()));
  }

  testing::TempDir m_home;
};

// The dialog names the automatic backup only when the start has made one.
enum class Backup { None, Made };
std::string dialog(const std::string& step, const std::string& detail, const std::string& log_file,
                   Backup backup = Backup::None) {
  return "Merquelia — No se pudo iniciar\n\n"
         "Ocurrió un problema al " + step + ".\n\n" +
         (backup == Backup::Made ? "Tus datos NO se han perdido: hay un respaldo automático en la carpeta "
                                   "\"backups\" dentro de los datos de la aplicación.\n\n"
                                 : "") +
         "Detalle técnico:\n" + detail + "\n\n"
         "Si el problema persiste, envía a soporte este archivo:\n" + log_file + "\n";
}

TEST_F(StartupExitTest, NoDataFolderEndsTheStartUp) {
  const Exit exit = run("");
  EXPECT_EQ(exit.code, 1);
  EXPECT_THAT(exit.err, HasSubstr(dialog("ubicar el directorio de datos",
                                         "No se encontró la carpeta personal del usuario (HOME).",
                                         "$XDG_STATE_HOME/<app>/logs/merquelia.log")));
}

TEST_F(StartupExitTest, ADamagedDatabaseFileEndsTheStartUp) {
  fs::create_directories(data());
  std::ofstream(data() / "merquelia.db") << std::string(8192, 'x');
  const Exit exit = run_with_folders();
  EXPECT_EQ(exit.code, 1);
  EXPECT_THAT(exit.err,
              HasSubstr(dialog("abrir la base de datos",
                               "El archivo de la base de datos parece dañado. Restaura un respaldo desde la "
                               "carpeta \"backups\" (Configuración › Soporte).",
                               (logs() / "merquelia.log").string())));
  EXPECT_THAT(read_file(logs() / "crash.log"), HasSubstr("] STARTUP_DB_FAILURE: El archivo de la base de datos"));
  EXPECT_THAT(read_file(logs() / "merquelia.log"),
              HasSubstr("[app_lib::startup][ERROR] [ARRANQUE] Fallo al abrir la base de datos: "));
}

TEST_F(StartupExitTest, ADatabaseHeldByAnotherProgramEndsTheStartUp) {
  fs::create_directories(data());
  auto holder = db::open_connection(data() / "merquelia.db");
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE(holder.value()->exec("PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE t (x); BEGIN EXCLUSIVE;").ok());
  const Exit exit = run_with_folders();
  EXPECT_EQ(exit.code, 1);
  EXPECT_THAT(exit.err, HasSubstr("Detalle técnico:\nLa base de datos está en uso. Es posible que otra ventana de "
                                  "Merquelia (o una versión anterior) siga abierta. Ciérrala o reinicia el "
                                  "equipo e inténtalo de nuevo.\n"));
}

TEST_F(StartupExitTest, AFolderHeldByAnotherProgramEndsTheStartUpWithNothingWritten) {
  {
    auto conn = db::open_connection(data() / "merquelia.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.value()->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)").ok());
  }
  const std::string stored = read_file(data() / "merquelia.db");
  // The other program's claim on the folder.
  const int holder = ::open((data() / "merquelia.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const Exit exit = run_with_folders();
  ::close(holder);

  EXPECT_EQ(exit.code, 1);
  EXPECT_THAT(exit.err,
              HasSubstr(dialog("abrir la base de datos",
                               "La base de datos está en uso. Es posible que otra ventana de Merquelia (o una "
                               "versión anterior) siga abierta. Ciérrala o reinicia el equipo e inténtalo de nuevo.",
                               (logs() / "merquelia.log").string())));
  EXPECT_THAT(read_file(logs() / "crash.log"), HasSubstr("] STARTUP_DB_FAILURE: La base de datos está en uso."));
  EXPECT_THAT(read_file(logs() / "merquelia.log"),
              HasSubstr("[app_lib][INFO] [ARRANQUE] Otro programa usa la carpeta de datos; se espera hasta 5 s a que "
                        "termine.\n"));
  EXPECT_EQ(read_file(data() / "merquelia.db"), stored);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(data())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"merquelia.db", "merquelia.lock"}));
}

TEST_F(StartupExitTest, AFailedDatabaseUpdateEndsTheStartUp) {
  {
    auto conn = db::open_connection(data() / "merquelia.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.value()->exec("CREATE VIEW products_local AS SELECT 1 AS remote_id").ok());
  }
  const Exit exit = run_with_folders();
  EXPECT_EQ(exit.code, 1);
  // The copy before the migrations was made: the dialog names it.
  // The dialog's technical detail and the crash log keep the engine's English beside its sentence.
  const std::string detail = "la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos. [Cannot add a column to a view]";
  EXPECT_THAT(exit.err, HasSubstr(dialog("actualizar la base de datos", detail,
                                         (logs() / "merquelia.log").string(), Backup::Made)));
  EXPECT_THAT(read_file(logs() / "crash.log"), HasSubstr("] STARTUP_DB_FAILURE: " + detail + "\n"));
}

}  // namespace
}  // namespace mq::startup
