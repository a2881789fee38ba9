// Every registered command matches its row of the command checklist in docs/:
// name, kind, argument keys in order and the unit whose binding file holds
// it; a key that holds a secret is marked
// so; and every command's arguments decode through the dispatcher without
// running it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "core/json/json.hpp"
#include "startup/startup_steps.hpp"

namespace mq {
namespace {

struct ChecklistRow {
  std::string kind;
  std::vector<std::string> keys;
};

std::map<std::string, ChecklistRow> read_checklist() {
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/docs/commands.tsv");
  std::map<std::string, ChecklistRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, kind, keys;
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, keys, '\t');
    ChecklistRow row{kind, {}};
    std::istringstream key_list(keys);
    for (std::string key; std::getline(key_list, key, ',');) row.keys.push_back(key);
    rows.emplace(name, row);
  }
  return rows;
}

TEST(Catalogue, ChecklistHoldsTheWholeCommandSet) {
  const auto checklist = read_checklist();
  ASSERT_EQ(checklist.size(), 496u);
  int sync = 0;
  for (const auto& [name, row] : checklist) {
    EXPECT_TRUE(row.kind == "sync" || row.kind == "async") << name;
    sync += row.kind == "sync";
    EXPECT_GE(name.size(), 7u) << name;
    EXPECT_LE(name.size(), 35u) << name;
  }
  EXPECT_EQ(sync, 372);
}

TEST(Catalogue, EveryRegisteredCommandMatchesItsChecklistRow) {
  const auto checklist = read_checklist();
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  ASSERT_FALSE(table.rows().empty());
  for (const auto& row : table.rows()) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    auto it = checklist.find(name);
    ASSERT_NE(it, checklist.end()) << "not in the checklist";
    EXPECT_EQ(row.kind == command::Kind::Async ? "async" : "sync", it->second.kind);
    std::vector<std::string> keys(row.keys.begin(), row.keys.end());
    EXPECT_EQ(keys, it->second.keys);
  }
}

// The checklist is the table itself: a command moved to another unit, or a
// key renamed, changes the file. `merquelia-headless commands` (or
// MQ_WRITE_CHECKLIST=<file> on this test) writes it as registered now.
TEST(Catalogue, TheChecklistIsTheRegisteredTable) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/docs/commands.tsv");
  std::stringstream file;
  file << in.rdbuf();
  const std::string registered_now = command::command_checklist(table);
  EXPECT_EQ(file.str(), registered_now);
  if (const char* out = std::getenv("MQ_WRITE_CHECKLIST"); out != nullptr && *out != '\0') {
    std::ofstream(out) << registered_now;
  }
  // Every command is bound in a unit's binding file.
  for (const auto& row : table.rows()) EXPECT_NE(row.unit.find('/'), std::string_view::npos) << row.name;
}

command::CommandTable registered() {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  return table;
}

// PINs, passwords, pass phrases, key files, recovery and pairing codes.
bool names_a_secret(std::string_view command, std::string_view key) {
  for (std::string_view end : {"pin", "Pin", "password", "token", "Token", "firma", "pairingCode"}) {
    if (key.ends_with(end)) return true;
  }
  return key == "code" && command.ends_with("_verify");
}

TEST(Catalogue, EveryKeyNamingASecretIsMarkedSecret) {
  const command::CommandTable table = registered();
  for (const auto& row : table.rows()) {
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      if (!names_a_secret(row.name, row.keys[i])) continue;
      EXPECT_TRUE(i < row.secret.size() && row.secret[i]) << row.name << " " << row.keys[i];
    }
  }
}

// Decodes as the command's run would, running nothing.
std::optional<command::Answer> decode(const command::Dispatcher& dispatcher, std::string_view name,
                                      const json::Json& args) {
  command::Invocation inv;
  inv.name = std::string(name);
  inv.args = args;
  std::optional<command::Answer> answer;
  inv.reply = command::Reply([&answer](command::Answer a) { answer = std::move(a); });
  if (!dispatcher.decode_args(inv)) return std::nullopt;
  EXPECT_TRUE(answer.has_value()) << name;
  return answer;
}

bool refuses_key(const std::optional<command::Answer>& answer, std::string_view key) {
  return answer && !answer->ok && answer->json.find(fmt::format("Dato inválido en «{}»", key)) != std::string::npos;
}

// Each secret key, reached past the keys before it, is refused a number with a
// fraction without quoting it; unknown names are not decoded.
TEST(Catalogue, ArgumentsDecodeWithoutRunningAndARefusedSecretIsNotQuoted) {
  const command::CommandTable table = registered();
  const command::Dispatcher dispatcher(table);
  std::set<std::string> refused;
  for (const auto& row : table.rows()) {
    json::Json args = json::Json::object();
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      const std::string key(row.keys[i]);
      if (i < row.secret.size() && row.secret[i]) {
        args[key] = 987654321.5;
        const auto answer = decode(dispatcher, row.name, args);
        if (refuses_key(answer, key)) {
          EXPECT_EQ(answer->json.find("987654321"), std::string::npos) << answer->json;
          refused.insert(fmt::format("{}.{}", row.name, key));
        }
      }
      for (const char* value : {"1", "\"a\"", "true", "[]", "{}", "null"}) {
        args[key] = json::Json::parse(value);
        if (!refuses_key(decode(dispatcher, row.name, args), key)) break;
      }
    }
  }
  for (const char* key : {"pin_recovery_complete.newPin", "open_cash_drawer.pin", "support_unlock.password",
                          "auth_login.password", "lan_pair.pairingCode"}) {
    EXPECT_TRUE(refused.contains(key)) << key;
  }
  EXPECT_FALSE(decode(dispatcher, "no_such_command", json::Json::object()).has_value());
}

}  // namespace
}  // namespace mq
