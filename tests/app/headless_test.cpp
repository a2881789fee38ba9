// The headless program as scripts use it: its exit codes and its output.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

struct HeadlessRun {
  int exit_code = -1;
  std::string out;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// The standard output, or with `errors` the standard error alone.
HeadlessRun run_headless(const testing::TempDir& home, const std::string& args, bool errors = false) {
  const std::string cmd = "env XDG_DATA_HOME=" + quoted((home.path() / "data").string()) +
                          " XDG_STATE_HOME=" + quoted((home.path() / "state").string()) + " " +
                          MQ_HEADLESS_BIN + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  HeadlessRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) run.out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Headless, InvokeAnswersOneJsonValueWithItsExitCode) {
  testing::TempDir home;
  struct Case { std::string args; int exit_code; std::string out; };
  const Case cases[] = {
      {"invoke get_edition", 0, "\"offline_full\"\n"},
      {"invoke get_edition '{\"a\":1}'", 0, "\"offline_full\"\n"},
      {"invoke get_edition_x", 3, "\"Command get_edition_x not found\"\n"},
      {"invoke dev_tools_enabled", 0, "false\n"},
      {"invoke get_edition 'not json'", 2, ""},
      {"", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const HeadlessRun r = run_headless(home, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
  }
}

// A request cut in the middle of a password: the refusal says where the
// text is wrong in Spanish, never what it read.
TEST(Headless, InvokeRefusesBadJsonWithoutItsBytes) {
  testing::TempDir home;
  for (const std::string args : {R"('{"password":"Hunter2-secreto')", R"('{"pin":"Hunter2-secreto" x}')"}) {
    SCOPED_TRACE(args);
    const HeadlessRun r = run_headless(home, "invoke get_edition " + args, true);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out.find("Hunter2"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.starts_with("JSON inválido: el texto recibido no es JSON válido (línea 1, columna ")) << r.out;
  }
}

// The command list is docs/commands.tsv as the table makes it.
TEST(Headless, CommandsListsTheChecklist) {
  testing::TempDir home;
  const HeadlessRun r = run_headless(home, "commands");
  EXPECT_EQ(r.exit_code, 0);
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/docs/commands.tsv");
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(r.out, file.str());
}

TEST(Headless, ARunThatLoggedAWarningLeavesNoWalOrShmFileBehind) {
  testing::TempDir home;
  const std::filesystem::path data = home.path() / "data" / "com.merquelia.desktop.offline";
  // A folder where the identity file goes: its save fails with a warning,
  // which the error-log writer stores through a connection of its own.
  std::filesystem::create_directories(data / "device_identity");
  const HeadlessRun r = run_headless(home, "invoke get_edition");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\"offline_full\"\n");
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-shm"));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((data / "merquelia.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  int warnings = 0;
  sqlite3_exec(db, "SELECT count(*) FROM error_log_local WHERE level = 'warn' AND message LIKE "
                   "'[device] No se pudo guardar la identidad del equipo:%'",
               [](void* out, int, char** values, char**) {
                 *static_cast<int*>(out) = std::atoi(values[0]);
                 return 0;
               },
               &warnings, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(warnings, 1);
}

// What a shell command writes to its standard output, and its status.
struct ShellRun {
  int status = -1;
  std::string out;
};

ShellRun run_shell(const std::string& cmd) {
  ShellRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) run.out.append(buf.data(), n);
  run.status = ::pclose(pipe);
  return run;
}

// libcurl, libcups and libzip, with the thirty-odd libraries they need, are
// opened at their first use: the program does not load them to start; nor
// cpp-httplib with libssl, which its HTTP library's shared object needs.
// spdlog and {fmt} are compiled into it.
TEST(Headless, StartsWithoutTheHttpsPrintingAndZipLibraries) {
  const ShellRun ldd = run_shell("ldd " MQ_HEADLESS_BIN " 2>&1");
  const std::string& listed = ldd.out;
  ASSERT_EQ(ldd.status, 0) << listed;
  ASSERT_NE(listed.find("libc.so.6"), std::string::npos) << listed;
  for (const char* library :
       {"libcurl.so", "libcups.so", "libgnutls.so", "libkrb5.so", "libldap", "libzip.so", "libbz2.so", "libspdlog.so",
        "libfmt.so", "libcpp-httplib.so", "libssl.so", "libbrotlienc.so"}) {
    EXPECT_EQ(listed.find(library), std::string::npos) << library << "\n" << listed;
  }
}

// What the loader opens in a whole one-command run, as it tells it: the HTTP
// library is opened only by a server or a LAN client.
TEST(Headless, OneCommandRunOpensNoHttpLibrary) {
  testing::TempDir home;
  const std::string cmd = "env LD_DEBUG=files XDG_DATA_HOME=" + quoted((home.path() / "data").string()) +
                          " XDG_STATE_HOME=" + quoted((home.path() / "state").string()) + " " MQ_HEADLESS_BIN
                          " invoke get_edition 2>&1 >/dev/null";
  const ShellRun run = run_shell(cmd);
  const std::string& told = run.out;
  ASSERT_EQ(run.status, 0) << told;
  ASSERT_NE(told.find("libc.so.6"), std::string::npos) << told;
  for (const char* library : {"/proc/self/fd/", "libcpp-httplib.so", "libssl.so"}) {
    EXPECT_EQ(told.find(library), std::string::npos) << library << "\n" << told;
  }
}

// Commands that print a diagnostic line: standard output still carries the
// answer alone, one JSON value; the line goes to standard error and the log.
TEST(Headless, InvokePrintsTheAnswerAloneAndTheDiagnosticsElsewhere) {
  testing::TempDir home;
  ASSERT_EQ(run_headless(home, "invoke get_edition").exit_code, 0);
  const std::filesystem::path data = home.path() / "data" / "com.merquelia.desktop.offline";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "merquelia.db").c_str(), &db), SQLITE_OK);
  const int seeded = sqlite3_exec(
      db,
      "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
      "user_email) VALUES (1, 7, 1, 'token', '2025-01-01T00:00:00+00:00', 'Ana', 'ana@example.com');"
      "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1);",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(seeded, SQLITE_OK);

  const std::string settings =
      R"({"settings":{"mostrar_logo":1,"mostrar_nombre_comercial":0,"mostrar_ruc":1,"mostrar_numero_venta":1,)"
      R"("mostrar_metodos_pago":0,"separate_product_lines":1,"impresion_directa":1,"cambio_simple":0,"show_note":1,)"
      R"("default_receipt_type":"01","control_caja":1,"print_format":"58mm","show_all_products":1,"decimal_number":3}})";
  struct Case {
    std::vector<std::string> args;
    std::string answer;
    std::string diagnostic;
  };
  const Case cases[] = {
      {{"invoke", "get_show_all_products"}, "0", "[get_show_all_products] = 0"},
      {{"invoke", "save_pos_local_settings", settings}, "null", "[save_pos_local_settings] show_all_products = 1"},
      {{"invoke", "get_show_all_products"}, "1", "[get_show_all_products] = 1"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> argv = {MQ_HEADLESS_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto err = home.path() / ("stderr-" + std::to_string(++run));
    testing::ChildProcess child(argv,
                                {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                 "XDG_STATE_HOME=" + (home.path() / "state").string()},
                                err);
    ASSERT_TRUE(child.started());
    const std::string out = child.read_all();
    EXPECT_EQ(child.wait(), 0) << testing::file_text(err);
    ASSERT_TRUE(nlohmann::json::accept(out)) << out;
    EXPECT_EQ(nlohmann::json::parse(out).dump(), c.answer);
    EXPECT_NE(testing::file_text(err).find(c.diagnostic), std::string::npos) << testing::file_text(err);
    const std::string log =
        testing::file_text(home.path() / "state" / "com.merquelia.desktop.offline" / "logs" / "merquelia.log");
    EXPECT_NE(log.find("[INFO] " + c.diagnostic + "\n"), std::string::npos);
  }
}

// A restore from a script: the answer is null and the program ends; it does
// not start itself again (a start would run the same restore once more).
TEST(Headless, InvokeRestoreBackupAnswersNullAndTheNextStartRunsOnTheRestoredFile) {
  testing::TempDir home;
  const std::filesystem::path data = home.path() / "data" / "com.merquelia.desktop.offline";
  const HeadlessRun copy = run_headless(home, "invoke create_backup");
  ASSERT_EQ(copy.exit_code, 0) << copy.out;
  const std::string path = nlohmann::json::parse(copy.out)["path"].get<std::string>();
  const HeadlessRun restored =
      run_headless(home, "invoke restore_backup " + quoted(R"({"backupPath":")" + path + "\"}"));
  EXPECT_EQ(restored.exit_code, 0);
  EXPECT_EQ(restored.out, "null\n");
  EXPECT_TRUE(std::filesystem::exists(data / "merquelia.db.previous"));

  EXPECT_EQ(run_headless(home, "invoke get_edition").out, "\"offline_full\"\n");
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db.previous"));
  const std::string log =
      testing::file_text(home.path() / "state" / "com.merquelia.desktop.offline" / "logs" / "merquelia.log");
  std::size_t restores = 0;
  for (std::size_t at = log.find("Respaldo restaurado desde"); at != std::string::npos;
       at = log.find("Respaldo restaurado desde", at + 1)) {
    ++restores;
  }
  EXPECT_EQ(restores, 1u);
}

}  // namespace
}  // namespace mq
