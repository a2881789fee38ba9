// The LAN list in docs/ beside the page's checklist: every name a terminal
// may send, how its arguments are read, its gate, whose identity it acts for
// and whether it waits; the registered LAN table holds exactly the rows the
// list marks built.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq {
namespace {

// Loads docs/lan_commands.tsv into a map keyed by command name and checks it from two sides. One
// test looks at the form of the cells row by row. The other fills a command table through
// register_all and compares its LAN rows with the list in both directions. Each test reads the
// file again for itself, so they share no state and can run in any order.
struct LanListRow {
  std::vector<std::string> fields;  // group, args, gate, acting, waits, built
};

std::map<std::string, LanListRow> read_lan_list() {
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/docs/lan_commands.tsv");
  std::map<std::string, LanListRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    std::string name;
    std::getline(cells, name, '\t');
    LanListRow row;
    // A tab at the end of a line adds no empty last cell, so a row whose last column is blank
    // comes out with five fields and fails the size check.
    for (std::string cell; std::getline(cells, cell, '\t');) row.fields.push_back(cell);
    EXPECT_TRUE(rows.emplace(name, row).second) << "listed twice: " << name;
  }
  return rows;
}

TEST(LanCommandList, EveryRowSaysHowItsCommandIsRead) {
  const auto list = read_lan_list();
  // A file that cannot be opened gives no lines and so an empty map, over which the loop below
  // would pass without checking anything.
  ASSERT_FALSE(list.empty());
  const std::regex name_form("[a-z0-9_]{9,34}");
  // "record:" with no keys after the colon matches, and so does "direct:productId,warehouseId"; a
  // trailing comma does not.
  const std::regex args_form("ignored|(record|direct|step):([A-Za-z0-9_]+(,[A-Za-z0-9_]+)*)?");
  const std::set<std::string> acting{"context", "session", "stamped"};
  const std::set<std::string> yes_no{"yes", "no"};
  const std::set<std::string> built{"yes", "absent"};
  for (const auto& [name, row] : list) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(name, name_form));
    // Fatal, because the lines below index up to field 5.
    ASSERT_EQ(row.fields.size(), 6u);
    EXPECT_TRUE(std::regex_match(row.fields[1], args_form)) << row.fields[1];
    EXPECT_FALSE(row.fields[2].empty());
    EXPECT_TRUE(acting.contains(row.fields[3])) << row.fields[3];
    EXPECT_TRUE(yes_no.contains(row.fields[4])) << row.fields[4];
    EXPECT_TRUE(built.contains(row.fields[5])) << row.fields[5];
  }
}

TEST(LanCommandList, TheRegisteredLanTableIsWhatTheListMarksBuilt) {
  const auto list = read_lan_list();
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::set<std::string> registered;
  for (const auto& row : table.lan_rows()) {
    const std::string name(row.name);
    registered.insert(name);
    const auto it = list.find(name);
    if (it == list.end()) {
      ADD_FAILURE() << "a LAN row the list does not name: " << name;
    } else {
      EXPECT_EQ(it->second.fields.back(), "yes") << "a LAN row the list marks absent: " << name;
    }
  }
  for (const auto& [name, row] : list) {
    // The size is tested again before indexing, as this test can run without the other.
    if (row.fields.size() == 6 && row.fields[5] == "yes") {
      EXPECT_TRUE(registered.contains(name)) << "listed as built without a LAN row: " << name;
    }
  }
}

}  // namespace
}  // namespace mq
