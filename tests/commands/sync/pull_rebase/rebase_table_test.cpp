// Every writing command of the units whose rows the pull writes (products,
// combos, their prices, taxes and stock, units, brands and categories, clients,
// suppliers, sales, their payments, returns and refunds, expenses and their
// categories, purchases) has a row (rebase_rows.hpp): how it changes a
// pulled record, or why it changes none. Each change is made on a pulled
// record; a pull with the cloud's record unchanged leaves it standing, with
// an event naming it when the cloud keeps books of it; a pull with the
// cloud's record changed brings the cloud's change (a figure keeps the local
// delta over it; a change kept local gives way whole, with a log line).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "commands/catalogue.hpp"
#include "commands/sync/pull_rebase/rebase_rows.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/startup_steps.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

using rebase::rebase_rows;
namespace fs = std::filesystem;

using RebaseTableTest = RebaseFixture;

// The units whose rows are pulled records, by the folder that registers
// their commands.
const std::set<std::string> kPulledRecordUnits = {"products", "combos",      "inventory",           "imports",
                                                  "clients",  "sales",       "returns",             "receivables",
                                                  "expenses", "purchases",   "payment_corrections"};

// The folder registering each command, as the write-fault sweep reads it.
std::map<std::string, std::string> registering_units() {
  std::map<std::string, std::string> unit_of;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(MQ_SOURCE_DIR) / "src" / "commands")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string mark = "CMD(\"";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      const auto begin = at + mark.size();
      unit_of[text.substr(begin, text.find('"', begin) - begin)] = entry.path().parent_path().filename().string();
    }
  }
  return unit_of;
}

TEST(RebaseTable, EveryWritingCommandOfAPulledKindHasARow) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  const auto unit_of = registering_units();
  std::set<std::string> expected;
  for (const auto& row : table.rows()) {
    const std::string name(row.name);
    const auto unit = unit_of.find(name);
    if (unit == unit_of.end() || !kPulledRecordUnits.count(unit->second) || kWritesNothing.count(name)) continue;
    expected.insert(name);
  }
  std::set<std::string> listed;
  std::set<std::pair<std::string, int>> over;
  for (const auto& row : rebase_rows()) {
    listed.insert(row.command);
    // A command may change records of several kinds, one row each.
    EXPECT_TRUE(over.insert({row.command, row.over ? static_cast<int>(*row.over) : -1}).second)
        << row.command << " has two rows over one kind";
    EXPECT_NE(row.over.has_value(), std::string(row.why).size() > 0) << row.command << ": a change or a reason";
  }
  std::vector<std::string> without_row, not_writing;
  std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(), std::back_inserter(without_row));
  std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(), std::back_inserter(not_writing));
  EXPECT_THAT(without_row, ::testing::IsEmpty()) << "a writing command of a pulled kind without its row";
  EXPECT_THAT(not_writing, ::testing::IsEmpty()) << "a row of no writing command of those units";
}

TEST_F(RebaseTableTest, EveryChangeOfAPulledRecordStandsUntilTheCloudChangesIt) {
  std::int64_t id = 900;
  for (const auto& row : rebase_rows()) {
    if (!row.over) continue;
    SCOPED_TRACE(row.command);
    ++id;
    const auto with_id = [&](const std::string& text) { return rebase::for_record(text, id); };
    const std::string last_event = rebase::run_on_pulled_record(*this, row, id);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(row.read(*this, id), with_id(row.made));
    const auto events = rows(database(), "SELECT type FROM sync_events WHERE rowid > " + last_event);
    if (*row.event) {
      EXPECT_NE(std::find(events.begin(), events.end(), row.event), events.end()) << ::testing::PrintToString(events);
    }
    {
      LogCapture quiet;
      ASSERT_NO_FATAL_FAILURE(pull(*row.over, id, false));
      EXPECT_EQ(row.read(*this, id), with_id(row.made)) << "the cloud's record unchanged";
      for (const auto& line : quiet.messages()) EXPECT_EQ(line.find("la nube cambió el registro"), std::string::npos);
    }
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(pull(*row.over, id, true));
    EXPECT_EQ(row.read(*this, id), with_id(row.after_cloud)) << "the cloud's record changed";
    if (!*row.event) {
      bool named = false;
      for (const auto& line : log.messages()) named = named || line.find("la nube cambió el registro") != std::string::npos;
      EXPECT_TRUE(named) << "a change kept local gives way with a line naming it";
    }
  }
}

}  // namespace
}  // namespace mq::testing
