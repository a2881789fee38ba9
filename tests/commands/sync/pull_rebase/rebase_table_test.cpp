// The rebase table's rows (rebase_rows.hpp): how a command changes a pulled
// record, or why it changes none. Each change is made on a pulled
// record; a pull with the cloud's record unchanged leaves it standing, with
// an event naming it when the cloud keeps books of it; a pull with the
// cloud's record changed brings the cloud's change (a figure keeps the local
// delta over it; a change kept local gives way whole, with a log line).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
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

using RebaseTableTest = RebaseFixture;

// Each row names a registered command that writes, once per kind of record
// it changes. Which commands change pulled rows
// at all is what they write: the sweep over every writing command judges
// that (pulled_rows_sweep_test.cpp).
TEST(RebaseTable, EachRowIsAWritingCommandOnceOverEachKind) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::set<std::string> writing;
  for (const auto& row : table.rows()) {
    if (!kWritesNothing.count(std::string(row.name))) writing.insert(std::string(row.name));
  }
  std::set<std::pair<std::string, int>> over;
  for (const auto& row : rebase_rows()) {
    EXPECT_TRUE(writing.count(row.command)) << row.command << " is no registered command that writes";
    // A command may change records of several kinds, one row each.
    EXPECT_TRUE(over.insert({row.command, static_cast<int>(row.over)}).second)
        << row.command << " has two rows over one kind";
  }
}

TEST_F(RebaseTableTest, EveryChangeOfAPulledRecordStandsUntilTheCloudChangesIt) {
  std::int64_t id = 900;
  for (const auto& row : rebase_rows()) {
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
      ASSERT_NO_FATAL_FAILURE(pull(row.over, id, false));
      EXPECT_EQ(row.read(*this, id), with_id(row.made)) << "the cloud's record unchanged";
      for (const auto& line : quiet.messages()) EXPECT_EQ(line.find("la nube cambió el registro"), std::string::npos);
    }
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(pull(row.over, id, true));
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
