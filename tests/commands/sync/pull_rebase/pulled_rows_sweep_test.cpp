// The writer's half of the rebase rule over every writing command: each row
// of the write-fault sweep (the rows and arguments that make its command
// succeed, on the shared fixture and on the fixtures the units hand over)
// runs once on a shop whose rows in the tables the pull writes are as the
// pull leaves them, with the program's row-change hook recording every row
// it changes. Each changed row of a pulled table carries an event naming it
// or the held mark (written_rows.hpp); a command that writes no pulled table
// shows it by writing none, and one whose row marks it a pull writes what
// the cloud sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/sync/pull_rebase/written_rows.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

// The commands whose rows say they write what the cloud sent: the pull's
// half of the rule, not this one.
std::set<std::string> pulls_of_the_table() {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::set<std::string> pulls;
  for (const auto& row : table.rows()) {
    if (row.writes_what_the_cloud_sent) pulls.emplace(row.name);
  }
  return pulls;
}

class PulledRowsSweep : public FaultSweep {
 protected:
  // The fixture's rows of the pulled tables as the pull leaves them: a cloud
  // id on each row the cloud has none for (a provisional one, the till's own
  // record on its way, stays), acknowledged, nothing held.
  void make_pulled() {
    for (const auto& table : kPulledTables) {
      std::string set;
      const auto add = [&set](const std::string& part) { set += (set.empty() ? "" : ", ") + part; };
      for (const auto& column :
           rows(database(), "SELECT name FROM pragma_table_info('" + table + "') WHERE pk = 0")) {
        if (column == "remote_id") add("remote_id = COALESCE(remote_id, 800000000 + rowid)");
        if (column == "sync_status") add("sync_status = 'synced'");
        if (column == "local_edit_over") add("local_edit_over = NULL");
      }
      if (!set.empty()) exec("UPDATE " + table + " SET " + set);
    }
    // The cloud serves the shop's orders, so its orders pull runs.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_supports_order_sync', '1', 'x')");
    // A shop the pull writes syncs with the cloud: its stock changes go out.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'cloud', 'x')");
  }

  // Runs the row once on the pulled shop: the faults of its changed rows,
  // and whether it answered.
  std::vector<std::string> judged(const SweepRow& row, bool& answered) {
    restore(row);
    make_pulled();
    WrittenRowsJudge judge(database());
    judge.take_before();
    WrittenRowsJudge::Changed changed, inserted;
    command::Answer answer;
    {
      RowChanges watched;
      answer = call_row(row, row.args);
      changed = watched.rows();
      inserted = watched.inserted();
    }
    answered = answer.ok;
    std::vector<std::string> faults;
    static const std::set<std::string> kPulls = pulls_of_the_table();
    if (kPulls.count(row.command)) return faults;
    auto verdict = judge.judge(changed, inserted);
    if (verdict.stock_places > 0) m_stock_movers.insert(row.command);
    for (auto& fault : verdict.faults) faults.push_back(row.name() + ": " + fault);
    return faults;
  }
  // The commands whose rows moved stock: each had its figure judged through
  // a pull after its push was answered, refused and answered but lost.
  std::set<std::string> m_stock_movers;
};

TEST_F(PulledRowsSweep, EveryRowAWritingCommandChangesInAPulledTableCarriesAnEventOrTheMark) {
  std::vector<std::string> faults, refused;
  const auto run = [&](const SweepRow& row) {
    bool answered = false;
    for (auto& fault : judged(row, answered)) faults.push_back(std::move(fault));
    if (!answered) refused.push_back(row.name());
  };
  for (const auto& unit : swept_units()) {
    for (const auto& row : unit.rows) run(row);
  }
  for (const auto& served : fixture_rows()) {
    for (const auto& row : served.rows) run(row);
  }
  for (const auto& fault : faults) ADD_FAILURE() << fault;
  EXPECT_THAT(refused, ::testing::IsEmpty());
  if (std::getenv("MQ_FAULT_SWEEP_UNITS") != nullptr) return;
  EXPECT_THAT(m_stock_movers, ::testing::IsSupersetOf({"create_sale", "create_purchase", "adjust_product_stock"}))
      << "the stock of the commands that move it is judged";
}

}  // namespace
}  // namespace mq::testing
