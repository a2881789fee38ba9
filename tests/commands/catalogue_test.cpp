// Every registered command matches its row of the command checklist in docs/:
// name, kind and argument keys in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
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
    EXPECT_EQ(row.kind == command::Kind::Sync ? "sync" : "async", it->second.kind);
    std::vector<std::string> keys(row.keys.begin(), row.keys.end());
    EXPECT_EQ(keys, it->second.keys);
  }
}

}  // namespace
}  // namespace mq
