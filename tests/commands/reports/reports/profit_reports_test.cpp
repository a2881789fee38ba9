// Profit from the economic lines: a line costed from the catalogue in its
// sale unit, one with a stored line cost partly returned into stock, one
// with a stored unit cost; then the statement, the ABC classes and the
// comparison with the previous period.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"
#include "commands/reports/reports/reports.hpp"

namespace mq::testing {
namespace {

// The header of s1 agrees with its lines: 12 + 16.75 + 10 gives the grand total 38.75, of which
// 1.75 is tax. After the return, March comes to 27.00 of revenue, 16.50 of cost and 10.50 of
// profit, and the tests below rest on those three figures, so changing an amount in SetUp means
// working out the expected documents again.
class ProfitReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // inserts would go on against a half-built shop.
    if (HasFatalFailure()) return;
    // Guayaquil is five hours behind UTC, so s1 at 15:00Z falls at 10:00 on 10 March, the same day
    // in both.
    set_zone("America/Guayaquil");
    // Dividing by 2 makes the sale unit half of a base unit, so Harina's catalogue cost of 4
    // becomes 2 for each unit sold.
    row("units_local", {{"remote_id", 4}, {"operator", "/"}, {"operator_value", 2}});
    row("categories", {{"remote_id", 1}, {"name", "Abarrotes"}});
    row("products_local", {{"remote_id", 10}, {"name", "Harina"}, {"cost", 4}, {"category_id", 1}});
    row("products_local", {{"remote_id", 11}, {"name", "Aceite"}, {"cost", 50}, {"category_id", 1}});
    // The catalogue cost of 50 is far from the 2.5 stored on the line: taken by mistake, it would
    // show 150.00 for three units instead of 7.50. Without a category_id the product lands under
    // "Sin categoría".
    row("products_local", {{"remote_id", 12}, {"name", "Azucar"}, {"cost", 50}});
    row("sales", {{"local_id", "s1"}, {"date", "2025-03-10T15:00:00Z"}, {"grand_total", 38.75}, {"sub_total", 37},
                  {"tax_net", 1.75}});
    // A unit cost of 0 counts as no stored cost, so this line falls back on the catalogue: 3 units
    // at 2 make a cost of 6 against 12 of revenue.
    row("sale_details", {{"local_id", "dA"}, {"sale_local_id", "s1"}, {"product_id", 10}, {"product_name", "Harina"},
                         {"quantity", 3}, {"unit_cost", 0}, {"sale_unit_id", 4}, {"total_price", 12}, {"total", 12}});
    // The stored 9 covers 3 units, which is 3 a unit. Revenue starts from the 15 before tax, not
    // from the 16.75 charged.
    row("sale_details", {{"local_id", "dB"}, {"sale_local_id", "s1"}, {"product_id", 11}, {"product_name", "Aceite"},
                         {"quantity", 3}, {"line_cost", 9}, {"line_cost_quantity", 3}, {"line_cost_includes_tax", 0},
                         {"snapshot_subtotal", 15}, {"total", 15}, {"total_price", 16.75}});
    row("sale_details", {{"local_id", "dC"}, {"sale_local_id", "s1"}, {"product_id", 12}, {"product_name", "Azucar"},
                         {"quantity", 3}, {"unit_cost", 2.5}, {"total_price", 10}, {"total", 10}});
    // Two of the three cost-carrying units come back into saleable stock.
    row("sale_returns_local", {{"local_id", "r1"}, {"sale_local_id", "s1"}, {"date", "2025-03-12T15:00:00Z"},
                               {"restock_inventory", 1}, {"return_condition", "saleable"}});
    // The 11.2 includes 12 percent tax, so 11.2 / 1.12 = 10 comes off the revenue and 15 - 10 = 5
    // is left. The two restocked units take 2 x 3 = 6 off the cost, leaving 9 - 6 = 3.
    row("sale_return_details_local", {{"local_id", "rd1"}, {"sale_return_local_id", "r1"}, {"product_id", 11},
                                      {"quantity", 2}, {"total", 11.2}, {"tax_net", 12},
                                      {"sale_detail_local_id", "dB"}});
    // With no category given, the statement lists this expense under "Sin categoría".
    row("expenses_local", {{"local_id", "e1"}, {"date", "2025-03-15"}, {"amount", 2.5}});
    // The previous period's sale.
    row("sales", {{"local_id", "s0"}, {"date", "2025-02-10T12:00:00Z"}, {"grand_total", 20}});
    // Revenue 20 and cost 4 x 2.5 = 10 give the earlier period a margin of 50%. The February date
    // keeps the line out of the March figures.
    row("sale_details", {{"local_id", "d0"}, {"sale_local_id", "s0"}, {"product_id", 12}, {"product_name", "Azucar"},
                         {"quantity", 4}, {"unit_cost", 2.5}, {"total_price", 20}, {"total", 20}});
  }
};

// Rows run by falling profit, 6.00, 2.50, 2.00, although Aceite has a better margin than Azucar.
// The weighted margin is 10.5 / 27 = 38.9%, not the plain mean of the three percentages, which
// would be 38.3%. Three products all fit in the top five, hence 100.0%. The note appears because
// Harina is costed from the catalogue.
TEST_F(ProfitReportsTest, ProfitPerProductUsesTheCostOfEachLineAndNotesTheCatalogueOnes) {
  expect_same_json(report("profit", "2025-03-01", "2025-03-31"), R"j({
    "title":"Utilidad por producto","columns":["Producto","Cant.","Venta","Costo","Utilidad","Margen %"],
    "rows":[["Harina","3","12.00","6.00","6.00","50.0%"],["Azucar","3","10.00","7.50","2.50","25.0%"],
            ["Aceite","1","5.00","3.00","2.00","40.0%"]],
    "total":10.5,
    "cards":[{"label":"Utilidad total","value":"10.50","tone":"good"},
             {"label":"Margen ponderado","value":"38.9%","tone":"good"},
             {"label":"Top 5 aportan","value":"100.0%","hint":"de la utilidad total","tone":"neutral"}],
    "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"money","align":"right"},
                   {"kind":"money","align":"right"},{"kind":"money","align":"right"},
                   {"kind":"percent","align":"right","semaphore":{"red_below":10,"amber_below":25}}],
    "note":"Algunas filas usan el costo actual del catálogo (no el histórico de la venta). El costo histórico aplica solo a ventas registradas desde la última actualización."})j");
}

// Comparing the first cells in order pins both which products pass a filter and how they are
// sorted. The word "margen" sorts by margin, 50, 40, 25, while "Margen" is not recognised and
// leaves the profit order. The search ignores case, and an empty one filters nothing.
TEST_F(ProfitReportsTest, FiltersAndTheMarginOrder) {
  struct Case {
    const char* label;
    json::Json params;
    const char* names;
  };
  const Case cases[] = {
      {"margin order", {{"sort", "margen"}}, R"j(["Harina","Aceite","Azucar"])j"},
      {"other case of the word", {{"sort", "Margen"}}, R"j(["Harina","Azucar","Aceite"])j"},
      {"category", {{"category_id", 1}}, R"j(["Harina","Aceite"])j"},
      {"search", {{"search", "ACE"}}, R"j(["Aceite"])j"},
      {"empty search", {{"search", ""}}, R"j(["Harina","Azucar","Aceite"])j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json::Json names = json::Json::array();
    const auto doc = report("profit", "2025-03-01", "2025-03-31", c.params);
    for (const auto& r : doc["rows"]) names.push_back(r[0]);
    expect_same_json(names, c.names);
  }
}

// Cost comes back only when the return is both saleable and restocked. If either is missing, the
// revenue still drops to 5 but the cost stays at 9, so the profit is -4 and the margin -4 / 5 =
// -80%.
TEST_F(ProfitReportsTest, ADamagedReturnTakesNoCostBack) {
  exec("UPDATE sale_returns_local SET return_condition = 'damaged'");
  const auto doc = report("profit", "2025-03-01", "2025-03-31");
  // Aceite has the lowest profit here as well, so it keeps the third row.
  expect_same_json(doc["rows"][2], R"j(["Aceite","1","5.00","9.00","-4.00","-80.0%"])j");
  // The condition goes back to saleable so that the restock flag alone decides this second half.
  exec("UPDATE sale_returns_local SET return_condition = 'saleable', restock_inventory = 0");
  expect_same_json(report("profit", "2025-03-01", "2025-03-31")["rows"][2],
                   R"j(["Aceite","1","5.00","9.00","-4.00","-80.0%"])j");
}

// SQLite can hold text in a numeric column, so a quantity may turn up as a word. The report has to
// refuse as a whole instead of counting the line as zero, and its message must carry both
// sale_economic_cost and the word text.
TEST_F(ProfitReportsTest, AQuantityStoredAsTextFailsTheReportWithTheEngineText) {
  exec("UPDATE sale_details SET quantity = 'tres' WHERE local_id = 'dC'");
  const std::string text = refusal("run_report", {{"reportType", "profit"}, {"from", "2025-03-01"},
                                                  {"to", "2025-03-31"}});
  EXPECT_NE(text.find("sale_economic_cost"), std::string::npos) << text;
  EXPECT_NE(text.find("text"), std::string::npos) << text;
}

// By category, Harina and Aceite add up to 17.00 of sales and 8.00 of profit, and Azucar stands
// alone. The ABC report goes by sales instead: the running share is 12 / 27 = 44.4%, then 22 / 27
// = 81.5%, then 100.0%, which puts one product in each class.
TEST_F(ProfitReportsTest, ByCategoryAndStatementAndAbcAndComparison) {
  // The raw strings need their j delimiter because texts such as "(P&L)" hold a parenthesis
  // followed by a quote, which would end a plain one. Null params make report() leave that
  // argument out.
  struct Case {
    const char* type;
    json::Json params;
    const char* document;
  };
  // In the statement, 10.50 less 2.50 of expenses leaves 8.00, or 29.6% of 27.00; the 1.75 of tax
  // is the sale's own, with nothing taken off for the return. The comparison goes back as many
  // days as the period has: the 31 days before 1 March start on 29 January. Changes are relative
  // even for the margin, so 38.9% against 50.0% reads 22.2% down, not 11.1 points. No change, as
  // in Tickets, gets the up arrow.
  const Case cases[] = {
      {"profit_by_category", nullptr, R"j({"title":"Utilidad por categoría",
        "columns":["Categoría","SKUs","Cant.","Venta","Costo","Utilidad","Margen %"],
        "rows":[["Abarrotes","2","4","17.00","9.00","8.00","47.1%"],["Sin categoría","1","3","10.00","7.50","2.50","25.0%"]],
        "total":10.5,
        "cards":[{"label":"Utilidad total","value":"10.50","tone":"good"},
                 {"label":"Categoría estrella","value":"Abarrotes","hint":"mayor utilidad","tone":"good"},
                 {"label":"Margen ponderado","value":"38.9%","tone":"good"}],
        "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"int","align":"right"},
                       {"kind":"money","align":"right"},{"kind":"money","align":"right"},{"kind":"money","align":"right"},
                       {"kind":"percent","align":"right","semaphore":{"red_below":10,"amber_below":25}}]})j"},
      {"business_summary", nullptr, R"j({"title":"Resumen del negocio (P&L)","columns":["Concepto","Monto"],
        "rows":[["Ventas brutas","27.00"],["— Costo de ventas","16.50"],["= Utilidad bruta","10.50 (38.9%)"],["",""],
                ["  Sin categoría","2.50"],["— Total gastos","2.50"],["= Utilidad estimada","8.00 (29.6%)"],["",""],
                ["IVA cobrado","1.75"],["Tickets","1"],["Ticket promedio","27.00"]],
        "total":8,
        "cards":[{"label":"Ventas netas","value":"27.00","hint":"1 tickets, ticket prom. 27.00","tone":"neutral"},
                 {"label":"Utilidad bruta","value":"10.50","hint":"Margen 38.9%","tone":"good"},
                 {"label":"Gastos","value":"2.50","tone":"warn"},
                 {"label":"Utilidad estimada","value":"8.00","hint":"Margen neto 29.6%","tone":"good"}],
        "column_meta":[{"kind":"text","align":"left"},{"kind":"money","align":"right"}],
        "note":"Margen saludable. Revisa categorías con menor margen para mejorar."})j"},
      {"abc_inventory", nullptr, R"j({"title":"ABC de inventario (por ventas)",
        "columns":["Producto","Cant.","Venta","Utilidad","% Acum.","Clase"],
        "rows":[["Harina","3","12.00","6.00","44.4%","A"],["Azucar","3","10.00","2.50","81.5%","B"],
                ["Aceite","1","5.00","2.00","100.0%","C"]],
        "total":27,
        "cards":[{"label":"SKUs clase A","value":"1 (33%)","hint":"generan 44% de las ventas","tone":"good"},
                 {"label":"SKUs analizados","value":"3","tone":"neutral"},
                 {"label":"Total ventas","value":"27.00","tone":"neutral"}],
        "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"money","align":"right"},
                       {"kind":"money","align":"right"},{"kind":"percent","align":"right"},{"kind":"text","align":"right"}]})j"},
      {"period_comparison", nullptr, R"j({"title":"Comparativo: 2025-03-01→2025-03-31 vs 2025-01-29→2025-02-28",
        "columns":["Métrica","Actual (2025-03-01)","Anterior (2025-01-29)","Cambio"],
        "rows":[["Ventas","27.00","20.00","▲ 35.0%"],["Tickets","1","1","▲ 0.0%"],
                ["Ticket promedio","27.00","20.00","▲ 35.0%"],["Costo de ventas","16.50","10.00","▲ 65.0%"],
                ["Utilidad bruta","10.50","10.00","▲ 5.0%"],["Margen %","38.9%","50.0%","▼ 22.2%"]],
        "total":27,
        "cards":[{"label":"Δ Ventas","value":"+35.0%","hint":"2025-03-01 → 2025-03-31","tone":"good"},
                 {"label":"Δ Utilidad","value":"+5.0%","tone":"good"},
                 {"label":"Período anterior","value":"2025-01-29 → 2025-02-28","tone":"neutral"}],
        "column_meta":[{"kind":"text","align":"left"},{"kind":"money","align":"right"},{"kind":"money","align":"right"},
                       {"kind":"text","align":"right"}]})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    expect_same_json(report(c.type, "2025-03-01", "2025-03-31", c.params), c.document);
  }
}

TEST_F(ProfitReportsTest, PeriodFiguresForOtherUnits) {
  row("payment_sale_returns_local", {{"local_id", "pr1"}, {"sale_return_local_id", "r1"},
                                     {"date", "2025-03-12T15:00:00Z"}, {"montant", 11.25}});
  // A refund with deleted_at set is left out: the sum stays 11.25 instead of 14.25.
  row("payment_sale_returns_local", {{"local_id", "pr2"}, {"sale_return_local_id", "r1"}, {"date", "2025-03-12"},
                                     {"montant", 3}, {"deleted_at", "x"}});
  // The guard has to live until the last query, since all three run on its connection.
  auto g = database().lock();
  const auto totals = reports::query_sale_economic_cost(g.conn(), 1, "2025-03-01", "2025-03-31");
  // This has to be an ASSERT: the lines after it read the value, which a failed result does not
  // have.
  ASSERT_TRUE(totals.ok()) << totals.error().message;
  EXPECT_EQ(totals->revenue, 27);
  EXPECT_EQ(totals->cost, 16.5);
  const auto refunds = reports::sum_return_refunds_paid(g.conn(), 1, "2025-03-01", "2025-03-31");
  ASSERT_TRUE(refunds.ok());
  EXPECT_EQ(*refunds, 11.25);
  // A period without refunds gives 0, not an error.
  const auto none = reports::sum_return_refunds_paid(g.conn(), 1, "2025-04-01", "2025-04-30");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0);
}

}  // namespace
}  // namespace mq::testing
