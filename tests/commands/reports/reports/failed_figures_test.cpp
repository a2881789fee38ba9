// A figure whose statement fails is answered as the database's error under
// its report's context, never shown as 0; the dashboard's two profits too.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Stores one small set of sales, stock, expenses and purchases, then makes a single database
// column unreadable and checks that the command depending on it answers an error rather than a
// figure. The base fixture supplies the switch: fail_reads_of blocks a column, refusal returns the
// error text of the command, and allow_reads lifts the block again. The block has to be lifted
// before the next successful call, because each case first proves that its command works.
class FailedFiguresTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    row("products_local", {{"remote_id", 5}, {"name", "Arroz"}, {"cost", 1}, {"unit_price", 2}});
    row("product_warehouses_local", {{"product_id", 5}, {"qte", 10}});
    // Paid 4 of 10 and marked partial, this sale leaves an amount to collect; the purchase below,
    // paid 3 of 8, does the same for the amount owed.
    row("sales", {{"local_id", "s1"}, {"date", "2025-03-10T12:00:00Z"}, {"grand_total", 10}, {"tax_net", 1},
                  {"paid_amount", 4}, {"payment_statut", "partial"}});
    row("sale_details", {{"local_id", "d1"}, {"sale_local_id", "s1"}, {"product_id", 5}, {"quantity", 2},
                         {"product_name", "Arroz"}, {"unit_cost", 1}, {"total", 10}, {"total_price", 10}});
    row("expenses_local", {{"local_id", "e1"}, {"date", "2025-03-10"}, {"amount", 1.5}});
    row("purchases_local", {{"local_id", "c1"}, {"date", "2025-03-10"}, {"grand_total", 8}, {"paid_amount", 3},
                            {"payment_statut", "partial"}});
  }
};

TEST_F(FailedFiguresTest, AFailedReadAnswersTheDatabaseErrorInsteadOfZero) {
  struct Case {
    const char* label;
    const char* command;
    json::Json args;
    const char* table;
    const char* column;
  };
  const json::Json dashboard{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}};
  const json::Json kardex{{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
  const json::Json summary{{"reportType", "business_summary"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}};
  // The dashboard cases differ in table and column because each column stands for another figure.
  // A table may return with a second column: sales.grand_total for the sales figure,
  // sales.payment_statut for the receivables.
  const Case cases[] = {
      {"dashboard sales", "get_dashboard_report", dashboard, "sales", "grand_total"},
      {"dashboard expenses", "get_dashboard_report", dashboard, "expenses_local", "amount"},
      {"dashboard purchases", "get_dashboard_report", dashboard, "purchases_local", "grand_total"},
      {"dashboard receivables", "get_dashboard_report", dashboard, "sales", "payment_statut"},
      {"dashboard payables", "get_dashboard_report", dashboard, "purchases_local", "paid_amount"},
      {"dashboard stock at cost", "get_dashboard_report", dashboard, "product_warehouses_local", "qte"},
      {"dashboard stock at price", "get_dashboard_report", dashboard, "products_local", "unit_price"},
      {"kardex name", "product_kardex", kardex, "products_local", "name"},
      {"the session's company", "run_report", summary, "auth_session", "empresa_id"},
      {"kardex today's stock", "product_kardex", kardex, "product_warehouses_local", "qte"},
      {"summary tax", "run_report", summary, "sales", "tax_net"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case reads fine before the column is made unreadable.
    ASSERT_TRUE(call(c.command, c.args).ok);
    // The block comes after the successful call above, so the refusal can be put down to this
    // column and not to the arguments or the rows.
    fail_reads_of(c.table, c.column);
    const std::string got = refusal(c.command, c.args);
    // Lifted before the comparison, so the next case starts with its columns readable.
    allow_reads();
    // The fields are C strings, and comparing two of those with == would compare addresses.
    // Wrapping one side in std::string makes it a comparison of text.
    const std::string context = c.command == std::string("get_dashboard_report") ? "Error generando el panel"
                                : c.command == std::string("product_kardex")     ? "Error generando el kardex"
                                                                                 : "Error generando el informe";
    const std::string engine = std::string("la base de datos no autorizó la operación.");
    // The session's own reader words its failure first.
    const std::string cause = c.table == std::string("auth_session") ? "Error leyendo la sesión: " + engine : engine;
    // The parts nest from the outside in. For auth_session the full text is "Error generando el
    // informe: Error leyendo la sesión: la base de datos no autorizó la operación."
    EXPECT_EQ(got, context + ": " + cause);
  }
}

TEST_F(FailedFiguresTest, TheDashboardProfitsAreErrorsToo) {
  // The cash profit is the only statement reading payment amounts.
  const json::Json dashboard{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}};
  // This class stores no payment_sales row, so the error must come from the statement being
  // refused and not from a value it read.
  fail_reads_of("payment_sales", "montant");
  const std::string got = refusal("get_dashboard_report", dashboard);
  allow_reads();
  EXPECT_EQ(got,
            "Error generando el panel: Error calculando la ganancia de caja: la base de datos no autorizó la operación.");
  // Once reads are allowed again the same request succeeds, which ties the refusal to the blocked
  // column alone.
  EXPECT_TRUE(call("get_dashboard_report", dashboard).ok);
}

}  // namespace
}  // namespace mq::testing
