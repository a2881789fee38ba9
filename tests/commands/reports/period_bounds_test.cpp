// The raw-date bounds beside the local-day test, and the dates well inside
// the period that skip it, change no answer, in any company zone and for
// every stored form of a date at both ends of the period; and with them the
// period queries walk the date indexes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/reports/report_fixture.hpp"
#include "commands/reports/reports.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

class PeriodBoundsTest : public ReportFixture {
 protected:
  // Every dated table gets one row per stored form of each day around the
  // period: UTC at both ends of the day, an explicit offset, a plain date
  // and time, a plain date.
  void dated_rows() {
    row("products_local", {{"remote_id", 1}, {"name", "Pan"}, {"cost", 0.25}, {"stock_alert", 100}});
    row("product_warehouses_local", {{"product_id", 1}, {"qte", 50}});
    int n = 0;
    for (const char* day : {"2025-03-08", "2025-03-09", "2025-03-10", "2025-03-12", "2025-03-13", "2025-03-14"}) {
      const std::string d = day;
      for (const std::string& when : {d + "T00:30:00Z", d + "T23:30:00+00:00", d + "T22:00:00-05:00",
                                      d + "T01:00:00+14:00", d + " 23:59:59", d}) {
        const std::string k = std::to_string(++n);
        const double amount = 0.25 * n;
        row("sales", {{"local_id", "s" + k}, {"date", when}, {"grand_total", amount}, {"sub_total", amount},
                      {"tax_rate", n % 3 == 0 ? 0 : 15}, {"receipt_type", "01"}, {"user_id", n % 3 == 0 ? 8 : 7}});
        row("sale_details", {{"local_id", "d" + k}, {"sale_local_id", "s" + k}, {"product_id", 1},
                             {"product_name", "Pan"}, {"quantity", 1}, {"total_price", amount}, {"total", amount},
                             {"promotion_name", "2x1"}, {"discount_net", 0.25}});
        row("payment_sales", {{"local_id", "p" + k}, {"sale_local_id", "s" + k}, {"date", when}, {"montant", amount}});
        row("sale_returns_local", {{"local_id", "r" + k}, {"sale_local_id", "s" + k}, {"date", when},
                                   {"receipt_type", "04"}, {"grand_total", 0.25}});
        row("sale_return_details_local", {{"local_id", "rd" + k}, {"sale_return_local_id", "r" + k},
                                          {"product_id", 1}, {"quantity", 0.5}, {"total", 0.25}});
        row("payment_sale_returns_local", {{"local_id", "pr" + k}, {"sale_return_local_id", "r" + k}, {"date", when},
                                           {"montant", 0.25}});
        row("expenses_local", {{"local_id", "e" + k}, {"date", when}, {"amount", amount}});
        row("purchases_local", {{"local_id", "c" + k}, {"date", when}, {"grand_total", amount}});
        row("purchase_details_local", {{"local_id", "cd" + k}, {"purchase_local_id", "c" + k}, {"product_id", 1},
                                       {"quantity", 2}});
        row("payment_purchases_local", {{"local_id", "pp" + k}, {"purchase_local_id", "c" + k}, {"date", when},
                                        {"montant", amount}});
        row("stock_adjustments_local", {{"local_id", "a" + k}, {"product_id", 1}, {"delta", -0.75}, {"date", when}});
        row("work_orders_local", {{"local_id", "w" + k}, {"number", n}, {"start_date", when}, {"sub_total", amount},
                                  {"grand_total", amount}, {"sale_local_id", n % 2 ? json::Json("s" + k) : json::Json()}});
        row("work_order_details_local", {{"local_id", "wd" + k}, {"work_order_local_id", "w" + k}, {"product_id", 1},
                                         {"quantity", 1}, {"total", amount}, {"unit_cost", 0.25}});
      }
    }
  }
  // The same answer, success or refusal, with and without the bounds.
  void expect_bounds_change_nothing(const std::string& name, const json::Json& args) {
    reports::for_test_use_date_bounds(true);
    const auto bounded = call(name, args);
    reports::for_test_use_date_bounds(false);
    const auto unbounded = call(name, args);
    reports::for_test_use_date_bounds(true);
    EXPECT_EQ(bounded.ok, unbounded.ok) << name << " " << args.dump();
    EXPECT_EQ(bounded.json, unbounded.json) << name << " " << args.dump();
  }
};

TEST_F(PeriodBoundsTest, EveryAnswerIsTheSameWithAndWithoutTheBounds) {
  dated_rows();
  const std::pair<const char*, const char*> ranges[] = {{"2025-03-09", "2025-03-12"},
                                                        {"2025-03-10", "2025-03-10"},
                                                        {"2025-03-13", "2025-03-09"},
                                                        {"2025-03-09", "12 de marzo"},
                                                        {"2025-3-9", "2025-03-12"},
                                                        // Long enough that dates well inside skip the
                                                        // local-day test: the days next to both ends
                                                        // still take it.
                                                        {"2025-03-06", "2025-03-12"},
                                                        {"2025-03-01", "2025-03-31"}};
  for (const char* zone : {"America/Guayaquil", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    SCOPED_TRACE(zone);
    set_zone(zone);
    for (const auto& [from, to] : ranges) {
      for (const char* type : kReportTypes) {
        expect_bounds_change_nothing("run_report", {{"reportType", type}, {"from", from}, {"to", to}});
      }
      expect_bounds_change_nothing("product_kardex", {{"productId", 1}, {"from", from}, {"to", to}});
      expect_bounds_change_nothing("get_dashboard_report", {{"dateFrom", from}, {"dateTo", to}});
    }
  }
  // The rows do fall inside: a sweep over nothing would prove nothing.
  set_zone("Pacific/Kiritimati");
  const auto taxes = report("taxes", "2025-03-09", "2025-03-12");
  EXPECT_GT(taxes["rows"].size(), 0u);
  EXPECT_LT(taxes["total"].get<double>() + 1, 1e9);
}

// The statements a command steps, with their bound values, through the
// connection's trace.
class TracedStatements {
 public:
  explicit TracedStatements(db::Database& db) : m_db(db) {
    auto g = m_db.lock();
    sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &TracedStatements::on_statement, this);
  }
  ~TracedStatements() {
    auto g = m_db.lock();
    sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
  }
  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text) static_cast<TracedStatements*>(self)->m_texts.emplace_back(text);
    sqlite3_free(text);
    return 0;
  }
  db::Database& m_db;
  std::vector<std::string> m_texts;
};

TEST_F(PeriodBoundsTest, ThePeriodQueriesWalkTheDateIndexes) {
  dated_rows();
  set_zone("America/Guayaquil");
  std::vector<std::string> texts;
  {
    TracedStatements traced(database());
    (void)report("taxes", "2025-03-09", "2025-03-12");
    (void)report("workshop_by_status", "2025-03-09", "2025-03-12");
    (void)answer("product_kardex", {{"productId", 1}, {"from", "2025-03-09"}, {"to", "2025-03-12"}});
    (void)answer("get_dashboard_report", {{"dateFrom", "2025-03-09"}, {"dateTo", "2025-03-12"}});
    texts = traced.texts();
  }
  const auto plan_of = [&](const std::string& sql) {
    std::string plan;
    auto g = database().lock();
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return plan;
    while (true) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      plan += st->text(3) + "\n";
    }
    return plan;
  };
  struct Expected {
    const char* statement_part;
    const char* plan_part;
  };
  const Expected expected[] = {
      {"SELECT s.tax_rate", "date>? AND date<?)"},
      {"'Compra', pd.quantity", "idx_sale_details_product"},
      {"FROM expenses_local WHERE", "idx_expenses_period"},
      {"FROM purchases_local WHERE", "idx_purchases_period"},
      {"FROM payment_sales ps", "idx_payment_sales_period"},
      {"FROM payment_sale_returns_local ps", "idx_payment_sale_returns_period"},
      {"FROM payment_purchases_local pp", "idx_payment_purchases_period"},
      {"LEFT JOIN work_order_statuses_local st", "idx_work_orders_period"},
      // A returned line found as the sale's one line of its product.
      {"HAVING COUNT(*) = 1", "SEARCH k USING INDEX idx_sale_details_sale_product (sale_local_id=? AND product_id=?)"},
  };
  for (const auto& e : expected) {
    bool seen = false;
    for (const auto& sql : texts) {
      // Only the bounded statements: the unbounded run of answer() has none.
      if (sql.find(e.statement_part) == std::string::npos || sql.find(">= '") == std::string::npos) continue;
      seen = true;
      const std::string plan = plan_of(sql);
      EXPECT_NE(plan.find(e.plan_part), std::string::npos) << sql << "\n" << plan;
    }
    EXPECT_TRUE(seen) << e.statement_part;
  }
}

// The dashboard's balances read only the open sales and purchases, however
// many are settled: each statement finds its partial index.
TEST_F(PeriodBoundsTest, TheBalancesReadOnlyTheOpenRows) {
  dated_rows();
  exec("UPDATE sales SET payment_statut = CASE WHEN rowid % 4 = 0 THEN 'partial' ELSE 'paid' END");
  exec("UPDATE purchases_local SET payment_statut = CASE WHEN rowid % 4 = 0 THEN 'unpaid' ELSE 'paid' END");
  std::vector<std::string> texts;
  {
    TracedStatements traced(database());
    (void)answer("get_dashboard_report", {{"dateFrom", "2025-03-09"}, {"dateTo", "2025-03-12"}});
    texts = traced.texts();
  }
  struct Expected {
    const char* statement_part;
    const char* plan;
  };
  const Expected expected[] = {
      {"FROM sales WHERE empresa_id = 1 AND deleted_at IS NULL AND payment_statut != 'paid'",
       "SEARCH sales USING COVERING INDEX idx_sales_open_balance (empresa_id=? AND deleted_at=?)"},
      {"FROM purchases_local WHERE empresa_id = 1 AND deleted_at IS NULL AND payment_statut != 'paid'",
       "SEARCH purchases_local USING COVERING INDEX idx_purchases_open_balance (empresa_id=? AND deleted_at=?)"},
  };
  for (const auto& e : expected) {
    bool seen = false;
    for (const auto& sql : texts) {
      if (sql.find(e.statement_part) == std::string::npos) continue;
      seen = true;
      auto g = database().lock();
      auto plan = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
      ASSERT_TRUE(plan.ok()) << sql;
      std::string shown;
      for (auto more = plan->step(); more.ok() && *more; more = plan->step()) shown += plan->text(3) + "\n";
      EXPECT_NE(shown.find(e.plan), std::string::npos) << sql << "\n" << shown;
    }
    EXPECT_TRUE(seen) << e.statement_part;
  }
}

// The products sold in the period are gathered once, with the period's sales
// as the outer loop; a subquery tied to each product walks the period's
// sales once per product.
TEST_F(PeriodBoundsTest, DeadStockGathersThePeriodsSoldProductsOnce) {
  dated_rows();
  std::string statement;
  {
    TracedStatements traced(database());
    (void)report("dead_stock", "2025-03-09", "2025-03-12");
    // The bounded run: the unbounded one has no date range to walk.
    for (const auto& sql : traced.texts()) {
      if (sql.find("AS frozen") != std::string::npos && sql.find(">= '") != std::string::npos) statement = sql;
    }
  }
  ASSERT_FALSE(statement.empty());
  std::vector<std::string> details;
  {
    auto g = database().lock();
    auto plan = g.conn().prepare("EXPLAIN QUERY PLAN " + statement);
    ASSERT_TRUE(plan.ok()) << statement;
    for (auto more = plan->step(); more.ok() && *more; more = plan->step()) details.push_back(plan->text(3));
  }
  const auto has = [&](std::string_view line) { return std::find(details.begin(), details.end(), line) != details.end(); };
  std::string shown;
  for (const auto& d : details) shown += d + "\n";
  EXPECT_TRUE(has("LIST SUBQUERY 2")) << shown;
  // Each sale's lines found through the sale, their products read from the index alone.
  EXPECT_TRUE(has("SEARCH sd2 USING COVERING INDEX idx_sale_details_sale_product (sale_local_id=?)")) << shown;
}

}  // namespace
}  // namespace mq::testing
