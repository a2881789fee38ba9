// Every command of the command table that writes, replaces or deletes at a
// path the page gives, run with the program's own files as that path: the
// live database, its -wal, a backup, each spelt plainly, through a linked
// folder, with ".." and with repeated separators, and a new name under a
// linked data folder. Each is refused and leaves the files as they were.
// A command with a key that names a path and is in neither list below fails
// the test, so a new one is judged here from its first day.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"
#include "support/app_fixture.hpp"
#include "support/scoped_env.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

// What a command does at the path one of its keys names.
enum class PathUse { Writes, Deletes, Folder, Reads };

// Every key of the command table that names a path, by command.
const std::map<std::pair<std::string, std::string>, PathUse>& path_keys() {
  static const std::map<std::pair<std::string, std::string>, PathUse> keys = {
      {{"save_text_file_as", "destination"}, PathUse::Writes},
      {{"save_base64_as", "destination"}, PathUse::Writes},
      {{"save_temp_file_as", "destination"}, PathUse::Writes},
      {{"delete_backup", "backupPath"}, PathUse::Deletes},
      {{"set_backup_dir", "customPath"}, PathUse::Folder},
      // Read from, never written: a backup restored or imported, a staged
      // document printed or copied, a page of the cloud's site.
      {{"restore_backup", "backupPath"}, PathUse::Reads},
      {{"support_import_from_backup", "backupFilename"}, PathUse::Reads},
      {{"print_temp_pdf_a4", "path"}, PathUse::Reads},
      {{"open_cloud_web", "path"}, PathUse::Reads},
      {{"open_pdf_base64", "fileName"}, PathUse::Reads},
      // Stored and shown, never opened.
      {{"save_delivery_platform", "logoPath"}, PathUse::Reads},
  };
  return keys;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeptDestinationSweep : public AppFixture {
 protected:
  fs::path data() { return database().data_dir(); }

  TempDir m_runtime, m_user;
  ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
};

TEST_F(KeptDestinationSweep, EveryPathTakingCommandRefusesTheProgramsOwnFiles) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);

  const auto made = call("create_backup");
  ASSERT_TRUE(made.ok) << made.json;
  const fs::path backup = nlohmann::json::parse(made.json)["path"].get<std::string>();
  const fs::path live = data() / "merquelia.db";
  const fs::path wal = data() / "merquelia.db-wal";
  ASSERT_TRUE(fs::exists(live));
  ASSERT_TRUE(fs::exists(wal));
  const fs::path linked_data = m_user.path() / "datos";
  fs::create_symlink(data(), linked_data);
  const fs::path linked_file = m_user.path() / "informe.csv";
  fs::create_symlink(live, linked_file);
  const fs::path linked_backup = m_user.path() / "copia.db";
  fs::create_symlink(backup, linked_backup);
  const auto staged = call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}, {"filePrefix", "barrido"}});
  ASSERT_TRUE(staged.ok) << staged.json;
  const std::string staged_pdf = nlohmann::json::parse(staged.json).get<std::string>();

  const std::vector<std::pair<std::string, fs::path>> database_spellings = {
      {"the live database", live},
      {"its -wal", wal},
      {"through a linked folder", linked_data / "merquelia.db"},
      {"a link to it", linked_file},
      {"with ..", data() / "backups" / ".." / "merquelia.db"},
      {"with repeated separators", fs::path(data().string() + "//.//merquelia.db")},
      {"the -wal through a linked folder", linked_data / "." / "merquelia.db-wal"},
  };
  const std::vector<std::pair<std::string, fs::path>> backup_spellings = {
      {"a backup", backup},
      {"a link to a backup", linked_backup},
      {"a backup with ..", backup.parent_path() / ".." / "backups" / backup.filename()},
      {"a new name under the linked data folder", linked_data / "nuevo.txt"},
  };
  const std::vector<std::pair<std::string, fs::path>> folder_spellings = {
      {"the data folder", data()},
      {"the data folder through a link", linked_data},
      {"a folder inside it with ..", data() / "backups" / ".." / "databases"},
  };

  // The files a refusal must leave as they were.
  const auto snapshot = [&] {
    return std::vector<std::string>{file_bytes(live), file_bytes(wal), file_bytes(backup)};
  };
  const std::regex names_path("(path|destination|folder|dir|filename)$", std::regex::icase);
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& row : table.rows()) {
    const std::string name(row.name);
    for (const auto key_view : row.keys) {
      const std::string key(key_view);
      if (!std::regex_search(key, names_path)) continue;
      const auto use = path_keys().find({name, key});
      if (use == path_keys().end()) {
        ADD_FAILURE() << name << " " << key << ": una ruta que nadie ha juzgado aquí";
        continue;
      }
      seen.insert(use->first);
      std::vector<std::pair<std::string, fs::path>> targets;
      switch (use->second) {
        case PathUse::Reads:
          continue;
        case PathUse::Writes:
          targets = database_spellings;
          targets.insert(targets.end(), backup_spellings.begin(), backup_spellings.end());
          break;
        case PathUse::Deletes:
          targets = database_spellings;  // deleting a backup is its purpose
          break;
        case PathUse::Folder:
          targets = folder_spellings;
          break;
      }
      for (const auto& [label, target] : targets) {
        SCOPED_TRACE(name + " " + key + ": " + label);
        json::Json args = json::Json::object();
        args["content"] = "sobrescrito";
        args["dataBase64"] = "eA==";
        args["source"] = staged_pdf;
        args[key] = target.string();
        const auto before = snapshot();
        const auto answer = call(name, args);
        EXPECT_FALSE(answer.ok) << answer.json;
        EXPECT_TRUE(snapshot() == before) << "los archivos cambiaron";
        EXPECT_TRUE(fs::exists(live) && fs::exists(backup));
        EXPECT_FALSE(fs::exists(data() / "nuevo.txt"));
      }
    }
  }
  for (const auto& [at, use] : path_keys()) EXPECT_TRUE(seen.count(at)) << at.first << " " << at.second << ": ya no está";
  // What was refused was refused for its path, not for the arguments.
  EXPECT_TRUE(call("save_text_file_as", {{"destination", (m_user.path() / "informe.txt").string()}, {"content", "x"}}).ok);
  const auto chosen = call("set_backup_dir", {{"customPath", (m_user.path() / "respaldos").string()}});
  EXPECT_TRUE(chosen.ok) << chosen.json;
}

// A backup kept in a folder the user chose is the program's too: saving over
// it is refused, a report beside it is not.
TEST_F(KeptDestinationSweep, ABackupInAChosenFolderIsKeptAndItsNeighboursAreNot) {
  const fs::path chosen = m_user.path() / "respaldos";
  ASSERT_TRUE(call("set_backup_dir", {{"customPath", chosen.string()}}).ok);
  const auto made = call("create_backup");
  ASSERT_TRUE(made.ok) << made.json;
  const fs::path backup = nlohmann::json::parse(made.json)["path"].get<std::string>();
  const std::string before = file_bytes(backup);
  for (const fs::path& target : {backup, fs::path(backup.string() + "-wal"), chosen / "otra.sqlite"}) {
    SCOPED_TRACE(target.string());
    const auto answer = call("save_text_file_as", {{"destination", target.string()}, {"content", "x"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("archivo propio del programa"), std::string::npos) << answer.json;
  }
  EXPECT_EQ(file_bytes(backup), before);
  EXPECT_TRUE(call("save_text_file_as", {{"destination", (chosen / "informe.csv").string()}, {"content", "x"}}).ok);
}

}  // namespace
}  // namespace mq::testing
