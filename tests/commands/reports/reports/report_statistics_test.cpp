// A file that grows from a few sales to thousands between two reports (a
// first pull, an import, the bootstrap) is planned on its new size: the
// report right after the bulk write runs the plan fresh statistics give.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "commands/reports/reports/report_fixture.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "db/planner_statistics.hpp"

namespace mq::testing {
namespace {

class ReportStatistics : public ReportFixture {
 protected:
  // The statements the command steps, with their bound values.
  std::vector<std::string> statements_of(const std::string& type) {
    std::vector<std::string> texts;
    {
      auto g = database().lock();
      sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &ReportStatistics::on_statement, &texts);
    }
    (void)report(type, "2025-03-01", "2025-03-31");
    auto g = database().lock();
    sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    return texts;
  }

  std::string plan_of(const std::string& sql) {
    std::string plan;
    auto g = database().lock();
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return plan;
    for (auto more = st->step(); more.ok() && *more; more = st->step()) plan += st->text(3) + "\n";
    return plan;
  }

  // `count` sales of the month, each paid in one payment, written as one
  // bulk write: one hold of the lock, one transaction.
  void bulk_sales(int first, int count, const std::string& end = "COMMIT") {
    const std::string range = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
                              " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(first + count - 1) + ") ";
    exec("BEGIN; " + range +
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, created_at, updated_at, "
         "payment_statut, date, grand_total, sub_total, receipt_type) "
         "SELECT 's' || i, 1, 7, 2, 0, 'x', 'x', 'paid', printf('2025-%02d-%02dT15:00:00Z', 1 + i % 12, 1 + i % 28), "
         "2.5, 2.5, '01' FROM n; " +
         range +
         "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, payment_method_id, created_at, updated_at, "
         "date, montant) "
         "SELECT 'p' || i, 's' || i, 1, 31 + i % 3, 'x', 'x', printf('2025-%02d-%02dT15:00:00Z', 1 + i % 12, "
         "1 + i % 28), 2.5 FROM n; " + end);
  }

 private:
  static int on_statement(unsigned, void* out, void* stmt, void*) {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text) static_cast<std::vector<std::string>*>(out)->emplace_back(text);
    sqlite3_free(text);
    return 0;
  }
};

TEST_F(ReportStatistics, AReportAfterABulkWriteIsPlannedOnFreshStatistics) {
  // A few sales, with statistics about them as the program's end leaves them.
  bulk_sales(1, 5);
  {
    auto g = database().lock();
    ASSERT_TRUE(db::analyze_all_tables(g.conn()).ok());
  }
  bulk_sales(6, 4000);
  struct Case {
    const char* report;
    const char* statement_part;
  };
  const Case cases[] = {
      {"sales_by_payment", "FROM payment_sales ps JOIN sales s"},
      {"sales_by_user", "FROM sales"},
  };
  std::vector<std::pair<std::string, std::string>> planned;  // statement, plan after the bulk write
  for (const Case& c : cases) {
    for (const std::string& sql : statements_of(c.report)) {
      if (sql.find(c.statement_part) != std::string::npos) planned.emplace_back(sql, plan_of(sql));
    }
  }
  ASSERT_FALSE(planned.empty());
  // Fresh statistics, gathered as the program gathers them: on a sample.
  {
    auto g = database().lock();
    ASSERT_TRUE(db::analyze_all_tables(g.conn()).ok());
  }
  for (const auto& [sql, plan] : planned) EXPECT_EQ(plan, plan_of(sql)) << sql;
}

// A refused bulk write (rolled back) is no growth: the statistics stay as
// they were, and a run of refused pages never looks like a grown file.
TEST_F(ReportStatistics, ARolledBackBulkWriteLeavesTheStatisticsAlone) {
  const auto sales_statistics = [&] {
    auto g = database().lock();
    auto st = g.conn().prepare("SELECT stat FROM sqlite_stat1 WHERE tbl = 'sales' AND idx IS NULL OR "
                               "tbl = 'sales' ORDER BY idx LIMIT 1");
    EXPECT_TRUE(st.ok());
    if (!st.ok()) return std::string();
    auto row = st->step();
    return row.ok() && *row ? st->text(0) : std::string("none");
  };
  bulk_sales(1, 5);
  {
    auto g = database().lock();
    ASSERT_TRUE(db::analyze_all_tables(g.conn()).ok());
  }
  const std::string before = sales_statistics();
  bulk_sales(6, 50);  // committed, too few rows for a look
  bulk_sales(100, 4000, "ROLLBACK");
  EXPECT_EQ(sales_statistics(), before);
}

}  // namespace
}  // namespace mq::testing
