// The writer's half of the rebase rule on the rebase table's rows: each
// runs its command on a shop whose products, combos, clients, sales and
// payments were pulled, with the program's row-change hook recording every
// row it changes; each changed row of a table the pull writes carries an
// event or the held mark (written_rows.hpp), and a pull with the cloud's
// records unchanged leaves it as the command left it. The sweep over every
// writing command judges the same way (pulled_rows_sweep_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/sync/pull_rebase/rebase_rows.hpp"
#include "commands/sync/pull_rebase/written_rows.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using WrittenRowsTest = RebaseFixture;

TEST_F(WrittenRowsTest, EveryRowAChangeOfAPulledRecordWritesCarriesAnEventOrTheMark) {
  // The shop's owner, who sees every user's records (a pulled sale is the
  // cloud's user's).
  grant({"record_view"});
  const std::vector<RebasedKind> kinds = {RebasedKind::Product, RebasedKind::Combo,    RebasedKind::Client,
                                          RebasedKind::Sale,    RebasedKind::PulledSale, RebasedKind::Unit,
                                          RebasedKind::Brand,   RebasedKind::Category, RebasedKind::ExpenseCategory};
  // The pulled tables are what the pulls of every kind were seen writing.
  {
    std::int64_t id = 700;
    for (const RebasedKind kind : kinds) seed(kind, ++id);
    ASSERT_FALSE(HasFatalFailure());
    RowChanges pulls;
    id = 700;
    for (const RebasedKind kind : kinds) ASSERT_NO_FATAL_FAILURE(pull(kind, ++id, false));
    std::set<std::string> pulled;
    for (const auto& [table, rowid] : pulls.rows()) {
      if (!std::string_view(table).starts_with("sqlite_")) pulled.insert(table);
    }
    // The rows of a search index follow the rows they index.
    for (const auto& index : rows(database(), "SELECT name FROM sqlite_schema WHERE sql LIKE 'CREATE VIRTUAL TABLE%'")) {
      std::erase_if(pulled, [&](const std::string& table) { return table.starts_with(index + "_"); });
    }
    // The pull's own upkeep is no record: its cursors among the settings, and
    // the note of which products' texts changed that the search reads.
    pulled.erase("app_meta");
    pulled.erase("product_text_changes");
    for (const auto& table : pulled) EXPECT_TRUE(kPulledTables.count(table)) << table << ": the pulls write it";
    ASSERT_FALSE(HasFailure());
  }

  WrittenRowsJudge judge(database());
  std::int64_t id = 3000;
  std::size_t checked = 0;
  for (const auto& row : rebase::rebase_rows()) {
    SCOPED_TRACE(row.command);
    ++id;
    cloud_refunded = 0;
    seed(row.over, id);
    // As the pull leaves it, whatever the seed wrote.
    ASSERT_NO_FATAL_FAILURE(pull(row.over, id, false));
    if (row.before) row.before(*this, id);
    judge.take_before();
    WrittenRowsJudge::Changed changed, inserted;
    {
      RowChanges watched;
      (void)ok(row.command, row.args(id));
      changed = watched.rows();
      inserted = watched.inserted();
    }
    const auto verdict = judge.judge(changed, inserted);
    EXPECT_THAT(verdict.faults, ::testing::IsEmpty());
    checked += verdict.checked;

    // The cloud unchanged: every record pulled again, and what the command
    // left stands.
    for (std::int64_t base = 701; base <= 700 + static_cast<std::int64_t>(kinds.size()); ++base) {
      ASSERT_NO_FATAL_FAILURE(pull(kinds[static_cast<std::size_t>(base - 701)], base, false));
    }
    ASSERT_NO_FATAL_FAILURE(pull(row.over, id, false));
    for (auto [named, was] : verdict.left) {
      const auto& [table, key] = named;
      auto again = judge.read_row(table, key);
      ASSERT_TRUE(again.has_value()) << table << " " << WrittenRowsJudge::text(was)
                                     << " gone after a pull of the unchanged cloud";
      // A pull writes the stock figure it lays with the time of its write.
      if (table == "product_warehouses_local") {
        was.erase("updated_at");
        again->erase("updated_at");
      }
      EXPECT_EQ(WrittenRowsJudge::text(*again), WrittenRowsJudge::text(was))
          << table << ": the pull of the unchanged cloud moved it";
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace mq::testing
