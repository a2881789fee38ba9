// The frame of every report: rights before anything is read, the type by
// its exact name, strict filters, empty documents without their optional
// keys, and cell rounding on the exact double.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "commands/reports/reports/operations.hpp"
#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Adds one helper to the report fixture. The tests that write rows or take rights away rely on
// each test getting its own shop from SetUp, so nothing is put back at the end.
class ReportFrameTest : public ReportFixture {
 protected:
  // Deletes the right by name with no filter on who holds it. The name is joined into the SQL as
  // it stands, so it must hold no quote.
  void revoke(const std::string& name) { exec("DELETE FROM permissions WHERE name = '" + name + "'"); }
};

// Reports that need view_cost on top of reports_view. With the ten plain types below they make up
// the 21 names of kEveryReportType; a new type belongs in exactly one of the two lists, or its
// rights go untested here.
const char* const kCostReportTypes[] = {"profit",          "profit_by_category", "business_summary",
                                        "workshop_profit", "low_stock",          "inventory_value",
                                        "stock_alerts",    "dead_stock",         "abc_inventory",
                                        "expiring_products", "period_comparison"};
// Reports that must still answer once view_cost is gone.
const char* const kPlainReportTypes[] = {"taxes",         "expenses",           "sales_by_user",
                                         "sales_by_payment", "top_products",    "promotions",
                                         "fe_invoices",   "workshop_by_status", "workshop_top_parts",
                                         "workshop_by_client"};

// Arguments for one month with no "params" key, so a test that wants filters adds the key itself.
json::Json report_args(const std::string& type) {
  return {{"reportType", type}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
}

// Unknown type and unreadable date are paired with a missing right on purpose: the right's
// sentence must win, which shows that the check comes before the type lookup and the date parsing.
TEST_F(ReportFrameTest, EachCommandChecksItsRightBeforeReadingAnything) {
  struct Case {
    std::string label;
    std::string command;
    json::Json args;
    std::string revoked;
    std::string sentence;
  };
  const json::Json kardex{{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
  const json::Json dashboard{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}};
  std::vector<Case> cases = {
      {"report without reports_view", "run_report", report_args("taxes"), "reports_view",
       "No tienes permiso para ver informes."},
      {"unknown type without reports_view", "run_report", report_args("nada"), "reports_view",
       "No tienes permiso para ver informes."},
      {"kardex without reports_view", "product_kardex", kardex, "reports_view",
       "No tienes permiso para ver informes."},
      {"dashboard without dashboard_view", "get_dashboard_report", dashboard, "dashboard_view",
       "No tienes permiso para ver el panel."},
      {"bad dashboard date without dashboard_view", "get_dashboard_report",
       {{"dateFrom", "ayer"}, {"dateTo", "hoy"}}, "dashboard_view", "No tienes permiso para ver el panel."},
  };
  // reports_view stays granted in these cases, so the cost sentence can only come from the missing
  // view_cost.
  for (const char* type : kCostReportTypes) {
    cases.push_back({std::string(type) + " without view_cost", "run_report", report_args(type), "view_cost",
                     "No tienes permiso para ver costos."});
  }
  // A refusal reads nothing: with the sales unreadable it is still the
  // right that answers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The order matters: all three rights are granted again because the case before removed one,
    // then just this case's right goes, and only then do reads of the sales date start failing.
    grant({"reports_view", "view_cost", "dashboard_view"});
    revoke(c.revoked);
    fail_reads_of("sales", "date");
    EXPECT_EQ(refusal(c.command, c.args), c.sentence);
    // Lifts the read failure so that the next case starts from a working database.
    allow_reads();
  }
}

// Rights are only ever taken away here, so the order of the steps is the test: cost reports first,
// plain ones after view_cost is gone, and the two counters last, with the permissions table empty.
// No products or lots are written, hence "0".
TEST_F(ReportFrameTest, WithTheirRightsEveryCommandAnswersAndTheCountersNeedNone) {
  for (const char* type : kCostReportTypes) EXPECT_TRUE(call("run_report", report_args(type)).ok) << type;
  revoke("view_cost");
  for (const char* type : kPlainReportTypes) EXPECT_TRUE(call("run_report", report_args(type)).ok) << type;
  EXPECT_TRUE(call("product_kardex", {{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}).ok);
  EXPECT_TRUE(call("get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}}).ok);
  exec("DELETE FROM permissions");
  EXPECT_EQ(call("count_expiring_products").json, "0");
  EXPECT_EQ(call("count_low_stock_products", {{"warehouseId", 2}}).json, "0");
}

// Case, a trailing space, an empty name and a mere prefix are all refused. The name comes back
// unchanged in the sentence, so "taxes " keeps its space.
TEST_F(ReportFrameTest, ATypeIsMatchedByItsExactName) {
  for (const std::string name : {"Taxes", "taxes ", "", "TAXES", "tax"}) {
    EXPECT_EQ(refusal("run_report", report_args(name)), "Tipo de informe no válido: " + name) << name;
  }
}

// With brand_id unreadable, a query that reached it would answer "no such column". The two find()
// checks rule out that text and the unknown-type sentence, which leaves the filter itself as the
// cause.
TEST_F(ReportFrameTest, FiltersOfTheWrongKindAreRefusedBeforeAnyQuery) {
  fail_reads_of("products_local", "brand_id");
  for (const json::Json& params : {json::Json{{"brand_id", 7.5}}, json::Json{{"brand_id", "7"}},
                                   json::Json{{"days", true}}, json::Json{{"metric", 3}}}) {
    auto args = report_args("top_products");
    args["params"] = params;
    const auto a = call("run_report", args);
    EXPECT_FALSE(a.ok) << params.dump();
    EXPECT_EQ(a.json.find("no such column"), std::string::npos) << a.json;
    EXPECT_EQ(a.json.find("Tipo de informe"), std::string::npos) << a.json;
  }
  // Must come before the rows and reports below, which need brand_id again.
  allow_reads();
  // Unknown keys and null fields are no filters.
  row("products_local", {{"remote_id", 5}, {"name", "Pan"}, {"brand_id", 3}});
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T12:00:00Z"}, {"grand_total", 2}});
  row("sale_details", {{"sale_local_id", "s1"}, {"product_id", 5}, {"product_name", "Pan"}, {"quantity", 2},
                       {"total_price", 2}});
  // The product has brand 3, so a null brand_id taken as a filter would drop its row. The size
  // check makes sure that two empty answers are not what compares equal.
  const auto plain = report("top_products", "2025-03-01", "2025-03-31");
  EXPECT_EQ(report("top_products", "2025-03-01", "2025-03-31", {{"otra", 1}, {"brand_id", nullptr}}), plain);
  EXPECT_EQ(plain["rows"].size(), 1u);
}

TEST_F(ReportFrameTest, AnEmptyPeriodLeavesTheOptionalKeysOut) {
  expect_same_json(report("taxes", "2025-03-01", "2025-03-31"),
                   R"j({"title":"IVA por tarifa","columns":["Tarifa","Base imponible","IVA"],"rows":[],"total":0,
                       "column_meta":[{"kind":"text","align":"left"},{"kind":"money","align":"right"},
                                      {"kind":"money","align":"right"}]})j");
  // No product 99 exists, so the title falls back to the plain word "Producto".
  const auto kardex = answer("product_kardex", {{"productId", 99}, {"from", "2025-03-01"}, {"to", "2025-03-31"}});
  EXPECT_EQ(kardex["title"], "Kardex: Producto");
  for (const auto& c : kardex["cards"]) EXPECT_FALSE(c.contains("hint")) << c.dump();
}

TEST_F(ReportFrameTest, AReversedRangeSelectsNothingButThePeriodComparisonFails) {
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T12:00:00Z"}, {"grand_total", 4}, {"tax_rate", 15},
                {"sub_total", 4}});
  // Proves that the sale is found with the bounds in order, so the zero rows below come from the
  // bounds alone.
  EXPECT_EQ(report("taxes", "2025-03-01", "2025-03-31")["rows"].size(), 1u);
  EXPECT_EQ(report("taxes", "2025-03-31", "2025-03-01")["rows"].size(), 0u);
  EXPECT_EQ(report("taxes", "garbage", "2025-03-31")["rows"].size(), 0u);
  const std::string text = refusal(
      "run_report", {{"reportType", "period_comparison"}, {"from", "2025-03-31"}, {"to", "2025-03-01"}});
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Comparativo"), std::string::npos) << text;
}

// 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38. 1.005 is stored slightly
// below its written value and gives 1.00, while 45.35 is stored slightly above and gives 45.4. A
// negative zero keeps its sign.
TEST(ReportCellText, RoundsTheExactDoubleToNearestTiesToEven) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {{0.125, 2, "0.12"},   {0.375, 2, "0.38"}, {2.5, 0, "2"},       {3.5, 0, "4"},
                        {1.005, 2, "1.00"},   {-3.5, 2, "-3.50"}, {1520.4, 2, "1520.40"}, {45.25, 1, "45.2"},
                        {45.35, 1, "45.4"},   {0, 2, "0.00"},     {12.5, 2, "12.50"},   {-0.5, 0, "-0"},
                        {-0.0, 1, "-0.0"},    {1e22, 0, "10000000000000000000000"},
                        {std::numeric_limits<double>::infinity(), 1, "inf"},
                        {-std::numeric_limits<double>::infinity(), 0, "-inf"},
                        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"}};
  for (const auto& c : cases) EXPECT_EQ(reports::fixed(c.value, c.decimals), c.text) << c.value;
  // The largest double, written whole: 309 digits.
  EXPECT_EQ(reports::fixed(std::numeric_limits<double>::max(), 1).size(), 311u);
}

// A long list's money cells, where amounts repeat and many share a place of
// the cache, read as each amount written alone.
TEST(ReportCellText, RepeatedMoneyCellsReadAsEachAmountAlone) {
  // One object serves all amounts, so what it remembers from earlier cells can affect later ones.
  reports::MoneyCells cell;
  // 0.0 and -0.0 compare equal and NaN differs even from itself, so a cache that trusts == alone
  // would go wrong on them.
  std::vector<double> amounts = {2.675, 1.005, 0.0, -0.0, 2.675, -0.0, 1e20, std::numeric_limits<double>::quiet_NaN()};
  // Round two doubles and round three triples the same 72 amounts, so many values return: 0.07
  // doubled is the 0.14 already listed in round one.
  for (int round = 0; round < 3; ++round) {
    for (int cents = 0; cents < 500; cents += 7) amounts.push_back(cents / 100.0 * (round + 1));
  }
  for (const double amount : amounts) EXPECT_EQ(cell(amount), reports::money(amount)) << amount;
}

}  // namespace
}  // namespace mq::testing
