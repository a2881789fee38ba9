// The raw-date bounds beside the local-day test, and the dates well inside
// the period that skip it, change no answer, in any company zone and for
// every stored form of a date at both ends of the period; and with them the
// period queries walk the date indexes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "commands/reports/reports/operations.hpp"
#include "commands/reports/reports/report_fixture.hpp"
#include "commands/reports/reports/reports.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "datetime/company_time.hpp"
#include "support/traced_statements.hpp"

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
  struct Expected {
    const char* statement_part;
    const char* plan_part;
  };
  const Expected expected[] = {
      {"SELECT s.tax_rate", "date>? AND date<?)"},
      {"'Compra', COALESCE(pd.stock_quantity", "idx_sale_details_product"},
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
      const std::string plan = plan_of(database(), sql);
      EXPECT_NE(plan.find(e.plan_part), std::string::npos) << sql << "\n" << plan;
    }
    EXPECT_TRUE(seen) << e.statement_part;
  }
}

// The dashboard's balances read only the open sales and purchases, however
// many are settled: each statement finds its partial index, which covers it
// (what a sale owes reads its refunds by the sale's id, which the index holds).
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
      {"FROM sales s WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND s.payment_statut != 'paid'",
       "SEARCH s USING COVERING INDEX idx_sales_open_balance_ids (empresa_id=? AND deleted_at=?)"},
      {"FROM purchases_local WHERE empresa_id = 1 AND deleted_at IS NULL AND payment_statut != 'paid'",
       "SEARCH purchases_local USING COVERING INDEX idx_purchases_open_balance (empresa_id=? AND deleted_at=?)"},
  };
  for (const auto& e : expected) {
    bool seen = false;
    for (const auto& sql : texts) {
      if (sql.find(e.statement_part) == std::string::npos) continue;
      seen = true;
      const std::string shown = plan_of(database(), sql);
      EXPECT_NE(shown.find(e.plan), std::string::npos) << sql << "\n" << shown;
    }
    EXPECT_TRUE(seen) << e.statement_part;
  }
}

// The products sold in the period are gathered once, with the period's sales
// as the outer loop. No statement of the stock lists looks a product's sales,
// lines or stock up on its own (that walks each product's lines over all
// time), nor sorts in SQL: the listed rows are ordered once they are read.
TEST_F(PeriodBoundsTest, DeadStockGathersThePeriodsSoldProductsOnce) {
  dated_rows();
  std::vector<std::string> statements;
  {
    TracedStatements traced(database());
    for (const char* type : {"dead_stock", "inventory_value", "stock_alerts", "low_stock"}) {
      (void)report(type, "2025-03-09", "2025-03-12");
    }
    statements = traced.texts();
  }
  bool sold_seen = false;
  for (const auto& sql : statements) {
    std::vector<std::string> details;
    {
      auto g = database().lock();
      auto plan = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
      ASSERT_TRUE(plan.ok()) << sql;
      for (auto more = plan->step(); more.ok() && *more; more = plan->step()) details.push_back(plan->text(3));
    }
    std::string shown;
    for (const auto& d : details) shown += d + "\n";
    EXPECT_EQ(shown.find("CORRELATED"), std::string::npos) << sql << "\n" << shown;
    EXPECT_EQ(shown.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << shown;
    // The bounded run's walk of the period: the unbounded one has no date range.
    if (sql.find("AS product_id FROM sales s") == std::string::npos || sql.find(">= '") == std::string::npos) continue;
    sold_seen = true;
    const auto has = [&](std::string_view line) { return std::find(details.begin(), details.end(), line) != details.end(); };
    EXPECT_TRUE(has("SEARCH s USING INDEX idx_sales_empresa_date (empresa_id=? AND deleted_at=? AND date>? AND date<?)"))
        << shown;
    // Each sale's lines found through the sale, their products read from the index alone.
    EXPECT_TRUE(has("SEARCH sd USING COVERING INDEX idx_sale_details_sale_product (sale_local_id=?)")) << shown;
  }
  EXPECT_TRUE(sold_seen);
}

// The economic lines as they were written before the product's row was read
// only for the lines that fall back on it; {0} to {3} as in
// economic_lines_sql.
constexpr const char* kEconomicLinesBefore =
    "SELECT sd.sale_local_id AS sale_local_id, sd.empresa_id AS empresa_id, sd.product_id AS product_id, "
    "sd.product_name AS product_name, sd.quantity AS quantity, sd.unit_cost AS unit_cost, "
    "s.date AS economic_date, sd.total_price AS original_gross, "
    "(CASE WHEN sd.line_cost IS NULL THEN {0} ELSE COALESCE(sd.snapshot_subtotal,sd.total) "
    "+ CASE WHEN sd.line_cost_includes_tax = 1 THEN COALESCE(sd.snapshot_tax,sd.tax_net,0) ELSE 0 END END) "
    "AS economic_revenue, "
    "sale_economic_cost(sd.quantity, sd.unit_cost, sd.line_cost, COALESCE(sd.line_cost_quantity,sd.quantity), "
    "sd.line_cost_includes_tax, COALESCE(p.cost,0), u.operator, u.operator_value, COALESCE(sd.tax_percent,0), "
    "COALESCE(sd.type_product,p.type_product,''), 1) AS economic_cost, "
    "sale_is_service(CASE WHEN sd.line_cost IS NULL THEN COALESCE(sd.type_product,'') "
    "ELSE COALESCE(sd.type_product,p.type_product,'') END) AS is_service, "
    "(sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0) AS uses_catalog "
    "FROM sale_details sd JOIN sales s ON s.local_id=sd.sale_local_id AND s.empresa_id=sd.empresa_id "
    "LEFT JOIN products_local p ON p.remote_id=sd.product_id AND p.empresa_id=sd.empresa_id "
    "LEFT JOIN units_local u ON u.remote_id=sd.sale_unit_id "
    "WHERE s.empresa_id=?1 AND s.deleted_at IS NULL AND {2}"
    " UNION ALL "
    "SELECT sr.sale_local_id, sr.empresa_id, rd.product_id, COALESCE(sd.product_name,p.name), -rd.quantity, "
    "COALESCE(sd.unit_cost,0), sr.date, 0, "
    "-(CASE WHEN {1} THEN rd.total ELSE ROUND(rd.total/(1+COALESCE(rd.tax_net,0)/100.0),2) END), "
    "sale_economic_cost(rd.quantity, sd.unit_cost, sd.line_cost, "
    "COALESCE(sd.line_cost_quantity,sd.quantity,rd.quantity), sd.line_cost_includes_tax, COALESCE(p.cost,0), "
    "u.operator, u.operator_value, COALESCE(sd.tax_percent,rd.tax_net,0), "
    "COALESCE(sd.type_product,p.type_product,''), "
    "CASE WHEN sale_is_service(COALESCE(sd.type_product,p.type_product,''))=0 "
    "AND COALESCE(sr.restock_inventory,1)=1 AND COALESCE(sr.return_condition,'saleable')='saleable' "
    "THEN -1 ELSE 0 END), "
    "sale_is_service(CASE WHEN sd.line_cost IS NULL THEN COALESCE(sd.type_product,'') "
    "ELSE COALESCE(sd.type_product,p.type_product,'') END), "
    "(sd.line_cost IS NULL AND COALESCE(sd.unit_cost,0)<=0) "
    "FROM sale_return_details_local rd JOIN sale_returns_local sr ON sr.local_id=rd.sale_return_local_id "
    "JOIN sales s ON s.local_id=sr.sale_local_id AND s.empresa_id=sr.empresa_id AND s.deleted_at IS NULL "
    "LEFT JOIN sale_details sd ON sd.local_id = COALESCE("
    "(SELECT l.local_id FROM sale_details l WHERE l.local_id = rd.sale_detail_local_id "
    "AND l.sale_local_id = sr.sale_local_id AND l.empresa_id = sr.empresa_id AND l.product_id = rd.product_id), "
    "(SELECT MIN(k.local_id) FROM sale_details k WHERE k.sale_local_id = sr.sale_local_id "
    "AND k.empresa_id = sr.empresa_id AND k.product_id = rd.product_id AND k.sale_unit_id IS rd.sale_unit_id "
    "HAVING COUNT(*) = 1)) "
    "AND sd.sale_local_id=sr.sale_local_id AND sd.empresa_id=sr.empresa_id AND sd.product_id=rd.product_id "
    "LEFT JOIN products_local p ON p.remote_id=rd.product_id AND p.empresa_id=sr.empresa_id "
    "LEFT JOIN units_local u ON u.remote_id=COALESCE(sd.sale_unit_id,rd.sale_unit_id) "
    "WHERE sr.empresa_id=?1 AND sr.deleted_at IS NULL AND {3}";

std::string economic_lines_before(bool gross_for_uncosted_lines, const reports::Period& p) {
  return fmt::format(fmt::runtime(kEconomicLinesBefore),
                     gross_for_uncosted_lines ? "sd.total_price" : "COALESCE(sd.snapshot_subtotal,sd.total)",
                     gross_for_uncosted_lines ? "sd.line_cost IS NULL OR COALESCE(sd.line_cost_includes_tax,0)=1"
                                              : "COALESCE(sd.line_cost_includes_tax,0)=1",
                     reports::in_period("s.date", p), reports::in_period("sr.date", p));
}

// Every line costed at its own cost, its unit cost or the catalogue's
// through each kind of unit, goods and services, sold and returned, beside
// an annulled sale and another company's lines: each line reads the same
// with the product's row read only where the line falls back on it.
TEST_F(PeriodBoundsTest, TheEconomicLinesReadAsBeforeTheProductRowWasReadOnDemand) {
  dated_rows();
  row("products_local", {{"remote_id", 2}, {"name", "Corte"}, {"cost", 4}, {"type_product", "is_service"}});
  row("products_local", {{"remote_id", 3}, {"name", "Caja"}, {"cost", 12}, {"type_product", "is_single"}});
  row("products_local", {{"remote_id", 4}, {"name", "Ajeno"}, {"cost", 9}, {"empresa_id", 2}});
  row("units_local", {{"remote_id", 1}, {"name", "Docena"}, {"operator", "*"}, {"operator_value", 12}});
  row("units_local", {{"remote_id", 2}, {"name", "Media"}, {"operator", "/"}, {"operator_value", 2}});
  row("units_local", {{"remote_id", 3}, {"name", "Rota"}, {"operator", "/"}, {"operator_value", 0}});
  struct Line {
    int product;
    json::Json unit_cost, line_cost, covered, includes_tax, type, unit;
  };
  const json::Json null;
  const Line lines[] = {
      {3, 0, null, null, null, null, 1},            // catalogue cost by the dozen
      {3, 0, null, null, null, null, 2},            // catalogue cost by the half
      {3, -1, null, null, null, null, 3},           // a unit without a factor
      {3, 1.5, null, null, null, null, 1},          // its unit cost, the unit aside
      {3, 1.5, 7.25, 2, 0, null, null},             // its own cost over part of it
      {3, 0, 7.25, null, 1, null, null},            // its own cost with the tax
      {2, 0, null, null, null, null, null},         // a service, from the catalogue
      {2, 0, 3, 1, 0, null, null},                  // a costed service: the product's type
      {2, 0, 3, 1, 0, "is_single", null},           // the line's own type first
      {1, 0, null, null, null, "is_service", 2},    // a line typed service
      {9, 0, null, null, null, null, null},         // a product no longer in the catalogue
  };
  int n = 0;
  for (const char* sale : {"live", "annulled", "other"}) {
    const std::string id = std::string("x-") + sale;
    const int empresa = std::string(sale) == "other" ? 2 : 1;
    row("sales", {{"local_id", id}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", 40}, {"empresa_id", empresa},
                  {"deleted_at", std::string(sale) == "annulled" ? json::Json("2025-03-11") : null}});
    for (const auto& l : lines) {
      const std::string k = id + "-" + std::to_string(++n);
      row("sale_details", {{"local_id", k}, {"sale_local_id", id}, {"empresa_id", empresa}, {"product_id", l.product},
                           {"product_name", "L" + k}, {"quantity", 3}, {"total_price", 11.5}, {"total", 10},
                           {"tax_net", 1.5}, {"tax_percent", 15}, {"unit_cost", l.unit_cost},
                           {"line_cost", l.line_cost}, {"line_cost_quantity", l.covered},
                           {"line_cost_includes_tax", l.includes_tax}, {"type_product", l.type},
                           {"sale_unit_id", l.unit}});
      // Every other line comes back: named, or found as the sale's line of
      // its product, on a credit note that restocks or one that does not.
      if (n % 2 == 0) continue;
      row("sale_returns_local", {{"local_id", "r" + k}, {"sale_local_id", id}, {"date", "2025-03-11T15:00:00Z"},
                                 {"receipt_type", "04"}, {"grand_total", 4}, {"empresa_id", empresa},
                                 {"restock_inventory", n % 4 == 1 ? 1 : 0}});
      row("sale_return_details_local",
          {{"local_id", "rd" + k}, {"sale_return_local_id", "r" + k}, {"product_id", l.product}, {"quantity", 1},
           {"total", 3.45}, {"tax_net", 15}, {"sale_unit_id", l.unit},
           {"sale_detail_local_id", n % 3 == 0 ? json::Json(k) : null}});
    }
  }
  const auto lines_of = [&](const std::string& sql, const reports::Period& p) {
    std::vector<std::string> out;
    auto g = database().lock();
    auto st = reports::prepare_report(
        g.conn(),
        "SELECT quote(sale_local_id)||'|'||quote(empresa_id)||'|'||quote(product_id)||'|'||quote(product_name)||'|'"
        "||quote(quantity)||'|'||quote(unit_cost)||'|'||quote(economic_date)||'|'||quote(original_gross)||'|'"
        "||quote(economic_revenue)||'|'||quote(economic_cost)||'|'||quote(is_service)||'|'||quote(uses_catalog) "
        "FROM (" + sql + ")",
        {std::int64_t{1}, p.from, p.to}, &p);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    if (!st.ok()) return out;
    while (true) {
      auto more = st->step();
      EXPECT_TRUE(more.ok()) << (more.ok() ? "" : more.error().message);
      if (!more.ok() || !*more) break;
      out.push_back(st->text(0));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  set_zone("America/Guayaquil");
  for (const auto& [from, to] : {std::pair{"2025-03-09", "2025-03-12"}, std::pair{"2025-03-01", "2025-03-31"}}) {
    const auto p = reports::make_period(from, to);
    for (const bool gross : {false, true}) {
      SCOPED_TRACE(std::string(from) + (gross ? " gross" : " net"));
      const auto before = lines_of(economic_lines_before(gross, p), p);
      EXPECT_GT(before.size(), std::size(lines) * 3 / 2);
      EXPECT_EQ(lines_of(reports::economic_lines_sql(gross, p), p), before);
    }
  }
  // The dashboard's product profit, its chart and the previous period's, as
  // the one grouping of the whole union gave them.
  const auto profit_of = [&](const std::string& key, const std::string& from, const std::string& to) {
    std::map<std::string, double> out;
    const auto p = reports::make_period(from, to);
    auto g = database().lock();
    auto st = reports::prepare_report(g.conn(),
                                      "SELECT " + key + "(economic_date), SUM(money_cents(economic_revenue)"
                                      "-money_cents(economic_cost)) FROM (" + economic_lines_before(false, p) +
                                          ") WHERE is_service=0 GROUP BY 1",
                                      {std::int64_t{1}, p.from, p.to}, &p);
    EXPECT_TRUE(st.ok());
    if (!st.ok()) return out;
    for (auto more = st->step(); more.ok() && *more; more = st->step()) out[st->text(0)] = st->int64(1) / 100.0;
    return out;
  };
  const auto total = [](const std::map<std::string, double>& m) {
    double cents = 0;
    for (const auto& [k, v] : m) cents += std::round(v * 100);
    return cents / 100;
  };
  struct Range {
    const char *from, *to, *prev_from, *prev_to, *key;
  };
  for (const auto& r : {Range{"2025-03-11", "2025-03-12", "2025-03-09", "2025-03-10", "local_day"},
                        Range{"2025-03-10", "2025-06-30", "2024-11-17", "2025-03-09", "local_month"}}) {
    SCOPED_TRACE(r.from);
    const auto board = answer("get_dashboard_report", {{"dateFrom", r.from}, {"dateTo", r.to}});
    const auto chart = profit_of(r.key, r.from, r.to);
    ASSERT_FALSE(chart.empty());
    EXPECT_DOUBLE_EQ(board["product_profit"].get<double>(), total(chart));
    EXPECT_DOUBLE_EQ(board["product_profit_prev"].get<double>(), total(profit_of("local_day", r.prev_from, r.prev_to)));
    ASSERT_EQ(board["days"].size(), board["profit_series"].size());
    for (std::size_t i = 0; i < board["days"].size(); ++i) {
      const auto it = chart.find(board["days"][i].get<std::string>());
      EXPECT_DOUBLE_EQ(board["profit_series"][i].get<double>(), it == chart.end() ? 0.0 : it->second) << i;
    }
  }
}

// The best customers as they were read before the sales were summed per
// pair of client ids: one look-up of the client per sale. {0} is the
// period's test on s.date.
constexpr const char* kTopCustomersBefore =
    "SELECT COALESCE(c.name, 'CONSUMIDOR FINAL') AS name, COALESCE(SUM(money_cents(s.grand_total)), 0) AS total "
    "FROM sales s LEFT JOIN clients_local c ON c.local_id = COALESCE("
    "(SELECT l.local_id FROM clients_local l WHERE l.local_id = s.client_local_id AND l.empresa_id = s.empresa_id), "
    "(SELECT MIN(r.local_id) FROM clients_local r WHERE s.client_id > 0 AND r.remote_id = s.client_id "
    "AND r.empresa_id = s.empresa_id)) "
    "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND {0}"
    " GROUP BY COALESCE(c.local_id, CAST(s.client_id AS TEXT)) ORDER BY total DESC LIMIT 5";

// A sale's client found by its local id, by its cloud id, not in another
// company, or not at all,
// beside annulled and other companies' sales and the fixture's sales near
// both ends of the period: the dashboard's best customers read as before.
TEST_F(PeriodBoundsTest, TheBestCustomersReadAsWhenEachSaleLookedUpItsClient) {
  dated_rows();
  row("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}});
  row("clients_local", {{"local_id", "c2"}, {"remote_id", 9}, {"name", "Beto"}});
  row("clients_local", {{"local_id", "c3"}, {"remote_id", 12}, {"name", "Caro"}});
  row("clients_local", {{"local_id", "x9"}, {"remote_id", 20}, {"name", "Ajena"}, {"empresa_id", 2}});
  // The fixture's own sales go to a few clients, so the cut at five bites.
  exec("UPDATE sales SET client_id = CASE rowid % 4 WHEN 0 THEN 5 WHEN 1 THEN 12 WHEN 2 THEN 33 ELSE 0 END");
  const json::Json null;
  struct Sale {
    const char* id;
    json::Json local;
    int cloud;
    double total;
    int empresa;
    json::Json deleted;
  };
  const Sale sales[] = {
      {"k1", "c1", 9, 10.25, 1, null},           // its local id first
      {"k2", null, 9, 7.5, 1, null},             // by its cloud id
      {"k3", null, 12, 6.75, 1, null},           // by its cloud id again
      {"k4", "x9", 5, 3, 1, null},               // another company's local id: its cloud id
      {"k5", null, 20, 2.25, 1, null},           // a cloud id known only elsewhere
      {"k6", "c2", 0, 4.5, 1, null},             // a local id without a cloud id
      {"k7", null, 12, 100, 1, "2025-03-11"},    // annulled
      {"k8", "c1", 9, 50, 2, null},              // another company's sale
  };
  for (const auto& s : sales) {
    row("sales", {{"local_id", s.id}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", s.total},
                  {"client_local_id", s.local}, {"client_id", s.cloud}, {"empresa_id", s.empresa},
                  {"deleted_at", s.deleted}});
  }
  const auto before = [&](const std::string& from, const std::string& to) {
    const auto p = reports::make_period(from, to);
    json::Json out = json::Json::array();
    auto g = database().lock();
    EXPECT_TRUE(datetime::refresh_timezone_cache(g.conn()).ok());
    auto st = reports::prepare_report(
        g.conn(), fmt::format(fmt::runtime(kTopCustomersBefore), reports::in_period("s.date", p)),
        {std::int64_t{1}, p.from, p.to}, &p);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    if (!st.ok()) return out;
    for (auto more = st->step(); more.ok() && *more; more = st->step()) {
      out.push_back({{"name", st->text(0)}, {"total", st->int64(1) / 100.0}});
    }
    return out;
  };
  for (const char* zone : {"America/Guayaquil", "Pacific/Kiritimati"}) {
    set_zone(zone);
    for (const auto& [from, to] : {std::pair{"2025-03-09", "2025-03-12"}, std::pair{"2025-03-10", "2025-03-10"},
                                   std::pair{"2025-03-01", "2025-03-31"}}) {
      SCOPED_TRACE(std::string(zone) + " " + from);
      const auto want = before(from, to);
      ASSERT_GE(want.size(), 4u);
      EXPECT_EQ(answer("get_dashboard_report", {{"dateFrom", from}, {"dateTo", to}})["top_customers"], want);
    }
  }
}

// The profit statements as they were before the economic lines were read
// without joining their sales again: {0} is the economic lines, {1} the
// name and {2} the join and the grouping of the category statement.
constexpr const char* kProductProfitBefore =
    "SELECT COALESCE(sd.product_name, 'Producto'), COALESCE(SUM(money_cents(sd.economic_revenue)), 0), "
    "COALESCE(SUM(money_cents(sd.economic_cost)), 0) FROM ({0}) sd JOIN sales s ON s.local_id = sd.sale_local_id "
    "LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id=sd.empresa_id "
    "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL "
    "AND (?4 IS NULL OR p.category_id = ?4) AND (?5 IS NULL OR p.brand_id = ?5) "
    "AND (?6 IS NULL OR p.type_product = ?6) GROUP BY sd.product_id";
constexpr const char* kGroupProfitBefore =
    "SELECT {1}, COALESCE(SUM(money_cents(sd.economic_revenue)), 0), COALESCE(SUM(money_cents(sd.economic_cost)), 0) "
    "FROM ({0}) sd JOIN sales s ON s.local_id = sd.sale_local_id "
    "LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id=sd.empresa_id {2} "
    "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL GROUP BY {3}";
constexpr const char* kTopProductsBefore =
    "SELECT COALESCE(sd.product_name, 'Producto'), COALESCE(SUM(money_cents(sd.total_price)), 0), "
    "COALESCE(SUM(sd.quantity), 0) * 100 FROM sale_details sd JOIN sales s ON s.local_id = sd.sale_local_id "
    "LEFT JOIN products_local p ON p.remote_id = sd.product_id "
    "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND {0} AND (?4 IS NULL OR p.category_id = ?4) "
    "AND (?5 IS NULL OR p.brand_id = ?5) AND (?6 IS NULL OR p.type_product = ?6) GROUP BY sd.product_id";
constexpr const char* kAbcBefore =
    "SELECT COALESCE(sd.product_name, 'Producto'), COALESCE(SUM(money_cents(sd.economic_revenue)), 0), "
    "COALESCE(SUM(money_cents(sd.economic_revenue)), 0) - COALESCE(SUM(money_cents(sd.economic_cost)), 0) "
    "FROM ({0}) sd JOIN sales s ON s.local_id = sd.sale_local_id "
    "LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id=sd.empresa_id "
    "WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL GROUP BY sd.product_id";

// Lines of live sales with and without their own cost, their credit notes,
// beside annulled sales and another company's sales of the same products and
// the fixture's dates near both ends of the period: the per-product, per-
// category and ABC profit rows read as when each line joined its sale again,
// and the best sellers as when each line read its product's row.
TEST_F(PeriodBoundsTest, TheProfitRowsReadAsWhenEachLineJoinedItsSaleAgain) {
  dated_rows();
  row("categories", {{"remote_id", 4}, {"name", "Panes"}});
  row("brands", {{"remote_id", 6}, {"name", "Casa"}});
  row("products_local", {{"remote_id", 2}, {"name", "Torta"}, {"cost", 3}, {"category_id", 4}, {"brand_id", 6},
                         {"type_product", "is_single"}});
  row("products_local", {{"remote_id", 3}, {"name", "Corte"}, {"cost", 1}, {"type_product", "is_service"}});
  const json::Json null;
  struct Sale {
    const char* id;
    int empresa;
    json::Json deleted;
  };
  for (const Sale& sale : {Sale{"live", 1, null}, Sale{"annulled", 1, "2025-03-11"}, Sale{"other", 2, null}}) {
    const std::string id = std::string("x-") + sale.id;
    row("sales", {{"local_id", id}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", 30}, {"empresa_id", sale.empresa},
                  {"deleted_at", sale.deleted}});
    int n = 0;
    for (const auto& [product, line_cost] : {std::pair{2, json::Json(7.5)}, std::pair{2, null}, std::pair{3, null}}) {
      const std::string k = id + "-" + std::to_string(++n);
      row("sale_details", {{"local_id", k}, {"sale_local_id", id}, {"empresa_id", sale.empresa},
                           {"product_id", product}, {"product_name", "L" + std::to_string(product)}, {"quantity", 2},
                           {"total_price", 11.5}, {"total", 10}, {"unit_cost", 0}, {"line_cost", line_cost},
                           {"line_cost_quantity", 2}});
    }
    row("sale_returns_local", {{"local_id", "r" + id}, {"sale_local_id", id}, {"date", "2025-03-11T15:00:00Z"},
                               {"receipt_type", "04"}, {"grand_total", 5}, {"empresa_id", sale.empresa}});
    row("sale_return_details_local", {{"local_id", "rd" + id}, {"sale_return_local_id", "r" + id}, {"product_id", 2},
                                      {"quantity", 1}, {"total", 5.75}, {"sale_detail_local_id", id + "-1"}});
  }
  // Each row as the report shows it: the name, then the money cells.
  const auto before = [&](const std::string& sql, const reports::Period& p, const std::vector<reports::Param>& more) {
    std::multiset<std::vector<std::string>> out;
    auto values = std::vector<reports::Param>{std::int64_t{1}, p.from, p.to};
    values.insert(values.end(), more.begin(), more.end());
    auto g = database().lock();
    EXPECT_TRUE(datetime::refresh_timezone_cache(g.conn()).ok());
    auto st = reports::prepare_report(g.conn(), sql, values, &p);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().message);
    if (!st.ok()) return out;
    for (auto more_rows = st->step(); more_rows.ok() && *more_rows; more_rows = st->step()) {
      out.insert({st->text(0), reports::money(st->int64(1) / 100.0), reports::money(st->int64(2) / 100.0)});
    }
    return out;
  };
  const auto shown = [](const json::Json& doc, std::initializer_list<std::size_t> cells) {
    std::multiset<std::vector<std::string>> out;
    for (const auto& r : doc["rows"]) {
      std::vector<std::string> kept;
      for (const std::size_t i : cells) kept.push_back(r[i].get<std::string>());
      out.insert(kept);
    }
    return out;
  };
  set_zone("America/Guayaquil");
  for (const auto& [from, to] : {std::pair{"2025-03-09", "2025-03-12"}, std::pair{"2025-03-01", "2025-03-31"}}) {
    SCOPED_TRACE(from);
    const auto p = reports::make_period(from, to);
    const std::string lines = reports::economic_lines_sql(true, p);
    const auto product = fmt::format(fmt::runtime(kProductProfitBefore), lines);
    const auto all = before(product, p, {nullptr, nullptr, nullptr});
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(shown(report("profit", from, to), {0, 2, 3}), all);
    EXPECT_EQ(shown(report("profit", from, to, {{"category_id", 4}}), {0, 2, 3}),
              before(product, p, {std::int64_t{4}, nullptr, nullptr}));
    EXPECT_EQ(shown(report("profit", from, to, {{"brand_id", 6}, {"type_product", "is_single"}}), {0, 2, 3}),
              before(product, p, {nullptr, std::int64_t{6}, "is_single"}));
    EXPECT_EQ(shown(report("profit_by_category", from, to), {0, 3, 4}),
              before(fmt::format(fmt::runtime(kGroupProfitBefore), lines, "COALESCE(c.name, 'Sin categoría')",
                                 "LEFT JOIN categories c ON c.remote_id = p.category_id AND c.empresa_id=p.empresa_id",
                                 "p.category_id"),
                     p, {}));
    EXPECT_EQ(shown(report("profit_by_category", from, to, {{"group", "marca"}}), {0, 3, 4}),
              before(fmt::format(fmt::runtime(kGroupProfitBefore), lines, "COALESCE(b.name, 'Sin marca')",
                                 "LEFT JOIN brands b ON b.remote_id = p.brand_id AND b.empresa_id=p.empresa_id",
                                 "p.brand_id"),
                     p, {}));
    // The best sellers: the name, the amount and the quantity as money cells.
    const auto top = fmt::format(fmt::runtime(kTopProductsBefore), reports::in_period("s.date", p));
    const auto sellers = [&, first = std::string(from), last = std::string(to)](const json::Json& params) {
      std::multiset<std::vector<std::string>> out;
      const auto doc = report("top_products", first, last, params);
      for (const auto& r : doc["rows"]) {
        out.insert({r[0].get<std::string>(), r[2].get<std::string>(),
                    reports::money(std::stod(r[1].get<std::string>()))});
      }
      return out;
    };
    EXPECT_EQ(sellers(nullptr), before(top, p, {nullptr, nullptr, nullptr}));
    EXPECT_EQ(sellers({{"category_id", 4}}), before(top, p, {std::int64_t{4}, nullptr, nullptr}));
    EXPECT_EQ(sellers({{"brand_id", 6}, {"type_product", "is_single"}}),
              before(top, p, {nullptr, std::int64_t{6}, "is_single"}));
    EXPECT_EQ(shown(report("abc_inventory", from, to), {0, 2, 3}),
              before(fmt::format(fmt::runtime(kAbcBefore), lines), p, {}));
  }
}

}  // namespace
}  // namespace mq::testing
