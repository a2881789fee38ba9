// The dashboard: the period and the previous one of equal length, the
// balances, the series by day or by month, the best products and customers.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

class DashboardTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    set_zone("America/Guayaquil");
  }
  json::Json dashboard(const std::string& from, const std::string& to) {
    return answer("get_dashboard_report", {{"dateFrom", from}, {"dateTo", to}});
  }
};

TEST_F(DashboardTest, DatesAreReadStrictlyTheFirstOneFirst) {
  struct Case {
    const char* from;
    const char* to;
    const char* sentence;
  };
  const Case cases[] = {
      {"2025-13-01", "nada", "Fecha inicial inválida: 2025-13-01"},
      {"2025-03-01", "2025-03-01 ", "Fecha final inválida: 2025-03-01 "},
      {"", "2025-03-01", "Fecha inicial inválida: "},
      {"2025-02-29", "2025-03-01", "Fecha inicial inválida: 2025-02-29"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal("get_dashboard_report", {{"dateFrom", c.from}, {"dateTo", c.to}}), c.sentence) << c.from;
  }
}

TEST_F(DashboardTest, AnEmptyPeriodGivesZerosAndFullSeries) {
  const auto one = dashboard("2025-03-10", "2025-03-10");
  expect_same_json(one, R"j({"sales_total":0,"sales_count":0,"expenses_total":0,"purchases_total":0,"product_profit":0,
    "general_profit":0,"sales_prev":0,"expenses_prev":0,"purchases_prev":0,"product_profit_prev":0,
    "general_profit_prev":0,"receivables_balance":0,"payables_balance":0,"inventory_value_cost":0,
    "inventory_value_price":0,"days":["2025-03-10"],"group_by_month":false,"sales_series":[0],"purchases_series":[0],
    "profit_series":[0],"top_products":[],"top_customers":[]})j");
  struct Case {
    const char* to;
    bool by_month;
    std::size_t labels;
  };
  for (const Case& c : {Case{"2025-04-02", false, 92}, Case{"2025-04-03", true, 4}}) {
    const auto d = dashboard("2025-01-01", c.to);
    EXPECT_EQ(d["group_by_month"], c.by_month) << c.to;
    EXPECT_EQ(d["days"].size(), c.labels) << c.to;
    EXPECT_EQ(d["sales_series"].size(), c.labels) << c.to;
    EXPECT_EQ(d["profit_series"].size(), c.labels) << c.to;
  }
  expect_same_json(dashboard("2024-11-15", "2025-03-10")["days"],
                   R"j(["2024-11","2024-12","2025-01","2025-02","2025-03"])j");
}

TEST_F(DashboardTest, FiguresOfThePeriodAndThePreviousOne) {
  row("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}});
  row("clients_local", {{"local_id", "c2"}, {"remote_id", 9}, {"name", "Beto"}});
  row("products_local", {{"remote_id", 1}, {"name", "Pan"}, {"cost", 1}, {"unit_price", 2}});
  row("product_warehouses_local", {{"product_id", 1}, {"qte", 10}});
  // A sale naming two clients counts once, for the one its local id names.
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-11T04:30:00Z"}, {"grand_total", 10}, {"paid_amount", 4},
                {"payment_statut", "partial"}, {"client_local_id", "c1"}, {"client_id", 9}});
  row("sale_details", {{"local_id", "d1"}, {"sale_local_id", "s1"}, {"product_id", 1}, {"quantity", 4},
                       {"product_name", "Pan"}, {"unit_cost", 1}, {"total", 10}, {"total_price", 10}, {"snapshot_subtotal", 10}});
  // Paid in the next period: counts in that period's cash profit.
  row("payment_sales", {{"local_id", "p1"}, {"sale_local_id", "s1"}, {"date", "2025-03-12T12:00:00Z"},
                        {"montant", 4}});
  row("sales", {{"local_id", "s0"}, {"date", "2025-03-09T12:00:00Z"}, {"grand_total", 6}, {"paid_amount", 6}});
  row("payment_sales", {{"local_id", "p0"}, {"sale_local_id", "s0"}, {"date", "2025-03-09"}, {"montant", 6}});
  row("expenses_local", {{"local_id", "e1"}, {"date", "2025-03-10"}, {"amount", 1.5}});
  row("purchases_local", {{"local_id", "c1"}, {"date", "2025-03-10"}, {"grand_total", 8}, {"paid_amount", 3},
                          {"payment_statut", "partial"}});
  row("payment_purchases_local", {{"local_id", "pp1"}, {"purchase_local_id", "c1"}, {"date", "2025-03-10"},
                                  {"montant", 3}});
  // Reversed, the same answer.
  const auto d = dashboard("2025-03-11", "2025-03-10");
  EXPECT_EQ(d, dashboard("2025-03-10", "2025-03-11"));
  expect_same_json(d, R"j({"sales_total":10,"sales_count":1,"expenses_total":1.5,"purchases_total":8,"product_profit":6,
    "general_profit":-4.5,"sales_prev":6,"expenses_prev":0,"purchases_prev":0,"product_profit_prev":0,
    "general_profit_prev":6,"receivables_balance":6,"payables_balance":5,"inventory_value_cost":10,
    "inventory_value_price":20,"days":["2025-03-10","2025-03-11"],"group_by_month":false,"sales_series":[10,0],
    "purchases_series":[8,0],"profit_series":[6,0],"top_products":[{"name":"Pan","qty":4,"revenue":10}],
    "top_customers":[{"name":"Ana","total":10}]})j");
}

// What the shop is owed is each sale's one figure of what it still owes:
// what a refund took off a paid amount is owed no more, as the receivables
// list reads it.
TEST_F(DashboardTest, WhatIsOwedIsWhatTheReceivablesListReads) {
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", 10}, {"paid_amount", 4},
                {"payment_statut", "partial"}});
  row("sale_returns_local", {{"local_id", "r1"}, {"sale_local_id", "s1"}, {"date", "2025-03-10T16:00:00Z"},
                             {"receipt_type", "04"}, {"grand_total", 2}});
  row("payment_sale_returns_local", {{"local_id", "rp1"}, {"sale_return_local_id", "r1"}, {"montant", 2},
                                     {"sale_paid_taken", 2}, {"date", "2025-03-10"}});
  // A refund removed takes nothing off.
  row("payment_sale_returns_local", {{"local_id", "rp2"}, {"sale_return_local_id", "r1"}, {"montant", 1},
                                     {"sale_paid_taken", 1}, {"deleted_at", "x"}, {"date", "2025-03-10"}});
  const auto owed = answer("get_receivables", {{"search", ""}, {"page", 1}, {"perPage", 50}, {"sortBy", "date"},
                                               {"sortOrder", "desc"}});
  ASSERT_EQ(owed["receivables"].size(), 1U) << owed.dump();
  EXPECT_EQ(owed["receivables"][0]["balance"], 4);
  EXPECT_EQ(dashboard("2025-03-10", "2025-03-10")["receivables_balance"], 4);
}

// The total owed takes each sale's refunds off that sale alone, never
// below its 0, beside the open sales no refund paid from.
TEST_F(DashboardTest, TheOwedTotalTakesEachSalesRefundsOffThatSaleAlone) {
  const struct {
    const char* sale;
    double total, paid, refunded;  // refunded 0: no refund
  } sales[] = {{"s1", 10, 4, 2}, {"s2", 5, 2, 0}, {"s3", 3, 2, 5}};
  for (const auto& s : sales) {
    row("sales", {{"local_id", s.sale}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", s.total},
                  {"paid_amount", s.paid}, {"payment_statut", "partial"}});
    if (s.refunded == 0) continue;
    const std::string refund = std::string("r-") + s.sale;
    row("sale_returns_local", {{"local_id", refund}, {"sale_local_id", s.sale}, {"date", "2025-03-10T16:00:00Z"},
                               {"receipt_type", "04"}, {"grand_total", s.refunded}});
    row("payment_sale_returns_local", {{"local_id", "p-" + refund}, {"sale_return_local_id", refund},
                                       {"montant", s.refunded}, {"sale_paid_taken", s.refunded}, {"date", "2025-03-10"}});
  }
  // 4 + 3 + 0: the third sale's refund took more than it owed.
  EXPECT_EQ(dashboard("2025-03-10", "2025-03-10")["receivables_balance"], 7);
}

// The stock's value: every stock row of the company whose product is live,
// in each of its warehouses, whatever the period.
TEST_F(DashboardTest, TheStockValueCountsTheCompanysRowsOfLiveProducts) {
  row("products_local", {{"remote_id", 1}, {"name", "Pan"}, {"cost", 0.25}, {"unit_price", 2}});
  row("product_warehouses_local", {{"product_id", 1}, {"qte", 3}});
  row("product_warehouses_local", {{"product_id", 1}, {"warehouse_id", 3}, {"qte", 3}});
  row("products_local", {{"remote_id", 2}, {"name", "Inactivo"}, {"cost", 1}, {"unit_price", 1}, {"is_active", 0}});
  row("product_warehouses_local", {{"product_id", 2}, {"qte", 100}});
  row("products_local", {{"remote_id", 3}, {"name", "Borrado"}, {"cost", 1}, {"unit_price", 1}, {"deleted_at", "x"}});
  row("product_warehouses_local", {{"product_id", 3}, {"qte", 100}});
  row("products_local", {{"remote_id", 4}, {"name", "Ajeno"}, {"cost", 1}, {"unit_price", 1}});
  row("product_warehouses_local", {{"product_id", 4}, {"qte", 100}, {"empresa_id", 2}});
  row("products_local", {{"remote_id", 5}, {"name", "Sin stock"}, {"cost", 1}, {"unit_price", 1}});
  row("product_warehouses_local", {{"product_id", 99}, {"qte", 100}});
  for (const auto& [from, to] : {std::pair{"2025-03-10", "2025-03-10"}, std::pair{"2030-01-01", "2030-12-31"}}) {
    const auto d = dashboard(from, to);
    EXPECT_EQ(d["inventory_value_cost"], 1.5) << from;
    EXPECT_EQ(d["inventory_value_price"], 12) << from;
  }
}

// The product profit of each day of the chart, and of the previous period
// as one figure: the lines of the day's sales, less the returns on the day
// they were made, without services.
TEST_F(DashboardTest, TheProductProfitOfEachDayCountsItsReturnsAndNoServices) {
  row("products_local", {{"remote_id", 1}, {"name", "Pan"}, {"cost", 1}, {"unit_price", 2}});
  const auto sale = [&](const std::string& id, const std::string& date, double grand_total) {
    row("sales", {{"local_id", id}, {"date", date}, {"grand_total", grand_total}});
  };
  const auto line = [&](const std::string& id, const std::string& sale_id, double quantity, double total,
                        const char* type) {
    row("sale_details", {{"local_id", id}, {"sale_local_id", sale_id}, {"product_id", 1}, {"quantity", quantity},
                         {"product_name", "Pan"}, {"unit_cost", 1}, {"total", total}, {"total_price", total},
                         {"type_product", type}});
  };
  const auto returned = [&](const std::string& id, const std::string& sale_id, const std::string& line_id,
                            const std::string& date, double quantity, double total) {
    row("sale_returns_local", {{"local_id", id}, {"sale_local_id", sale_id}, {"date", date}, {"receipt_type", "04"},
                               {"grand_total", total}});
    row("sale_return_details_local", {{"local_id", id + "d"}, {"sale_return_local_id", id},
                                      {"sale_detail_local_id", line_id}, {"product_id", 1}, {"quantity", quantity},
                                      {"total", total}});
  };
  // The period 10 to 12 March; the previous one 7 to 9 March.
  sale("s1", "2025-03-10T15:00:00Z", 9);
  line("d1", "s1", 2, 5, "standard");    // 5 - 2
  line("d1s", "s1", 1, 4, "service");    // left out
  returned("r1", "s1", "d1", "2025-03-11T15:00:00Z", 1, 2.5);  // -(2.5 - 1)
  // 03:00 UTC on the 13th is still the 12th in Guayaquil.
  sale("s2", "2025-03-13T03:00:00Z", 2.5);
  line("d2", "s2", 1, 2.5, "standard");  // 2.5 - 1
  sale("s0", "2025-03-08T15:00:00Z", 6);
  line("d0", "s0", 3, 6, "standard");    // 6 - 3
  returned("r0", "s0", "d0", "2025-03-09T15:00:00Z", 1, 2);    // -(2 - 1)
  const auto d = dashboard("2025-03-10", "2025-03-12");
  expect_same_json(d["profit_series"], "[3,-1.5,1.5]");
  EXPECT_EQ(d["product_profit"], 3);
  EXPECT_EQ(d["product_profit_prev"], 2);
  expect_same_json(d["sales_series"], "[9,0,2.5]");
  EXPECT_EQ(d["sales_total"], 11.5);
  EXPECT_EQ(d["sales_count"], 2);
}

// A profit that cannot be worked out is the database's error, never a 0
// the owner would read as a break-even period.
TEST_F(DashboardTest, AFailingProfitQueryRefusesTheDashboard) {
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-10T12:00:00Z"}, {"grand_total", 10}});
  row("sale_details", {{"local_id", "d1"}, {"sale_local_id", "s1"}, {"product_id", 1}, {"quantity", "cuatro"},
                       {"total", 10}, {"total_price", 10}});
  row("sales", {{"local_id", "s0"}, {"date", "2025-03-09T12:00:00Z"}, {"grand_total", 3}});
  row("sale_details", {{"local_id", "d0"}, {"sale_local_id", "s0"}, {"product_id", 1}, {"quantity", "uno"},
                       {"total", 3}, {"total_price", 3}});
  const std::string got = refusal("get_dashboard_report", {{"dateFrom", "2025-03-10"}, {"dateTo", "2025-03-11"}});
  EXPECT_TRUE(got.starts_with("Error generando el panel: Error calculando la ganancia por producto: ")) << got;
}

}  // namespace
}  // namespace mq::testing
