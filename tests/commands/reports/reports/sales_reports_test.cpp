// VAT by rate, expenses by category, sales by cashier and payments by
// method over company-local days.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Seeds one small company's sales, payments and expenses around the edges of March 2025, then
// compares the grouping reports with whole expected documents. SetUp runs before each test of the
// class, so the tests share these rows and a changed amount moves several expected totals at once.
// Rows that must stay out (deleted, or on a local day outside the month) carry amounts large
// enough to show in a total if a report let them in.
class SalesReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the rows would be written over a broken set-up.
    if (HasFatalFailure()) return;
    // This zone is five hours behind UTC all year: its day runs from 05:00Z to 05:00Z, and several
    // dates below sit close to that line.
    set_zone("America/Guayaquil");
    row("desktop_users", {{"remote_id", 7}, {"name", "Ana"}});
    row("payment_methods_local", {{"remote_id", 31}, {"name", "Efectivo"}});
    row("payment_methods_local", {{"remote_id", 32}, {"name", "Tarjeta"}});
    // 23:30 local on the last day is stored on the next UTC day; 23:00 local
    // the day before the first is stored on the first UTC day.
    row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T15:00:00Z"}, {"tax_rate", 15}, {"sub_total", 10},
                  {"tax_net", 1.5}, {"grand_total", 11.5}, {"user_id", 7}, {"receipt_type", "01"}});
    // User 42 has no row in desktop_users, so the cashier report has to fall back to "Usuario 42".
    row("sales", {{"local_id", "s2"}, {"date", "2025-04-01T04:30:00+00:00"}, {"tax_rate", 0}, {"sub_total", 4},
                  {"tax_net", 0}, {"grand_total", 4}, {"user_id", 42}, {"receipt_type", "00"}});
    row("sales", {{"local_id", "s3"}, {"date", "2025-03-01T04:00:00Z"}, {"tax_rate", 15}, {"sub_total", 100},
                  {"tax_net", 15}, {"grand_total", 115}, {"user_id", 7}});
    // Deleted twin of s1 in day, rate and cashier: if it were read, the 15% base would be 60
    // instead of 10.
    row("sales", {{"local_id", "s4"}, {"date", "2025-03-05T15:00:00Z"}, {"tax_rate", 15}, {"sub_total", 50},
                  {"tax_net", 7.5}, {"grand_total", 57.5}, {"user_id", 7}, {"deleted_at", "2025-03-06"}});
    // The ANULADO state does not take a sale out of these reports: Ana's 20.50 is 11.50 from s1
    // plus this 9. The fractional rate prints as "12.50%", whole ones as "15%".
    row("sales", {{"local_id", "s5"}, {"date", "2025-03-20 10:00:00"}, {"tax_rate", 12.5}, {"sub_total", 8},
                  {"tax_net", 1}, {"grand_total", 9}, {"user_id", 7}, {"sri_state", "ANULADO"}});
    row("payment_sales", {{"local_id", "p1"}, {"sale_local_id", "s1"}, {"date", "2025-03-05"}, {"montant", 11.5}});
    // Paid in the next month: counts on the sale's day.
    row("payment_sales", {{"local_id", "p2"}, {"sale_local_id", "s2"}, {"date", "2025-04-09"},
                          {"payment_method_id", 32}, {"montant", 2.25}});
    // With p2 this splits s2 over two methods, 2.25 + 1.75 = 4, so s2 counts as one sale under
    // each of them.
    row("payment_sales", {{"local_id", "p3"}, {"sale_local_id", "s2"}, {"date", "2025-04-01"}, {"montant", 1.75}});
    // Method 99 is not in payment_methods_local; its money stays in the total under the name "—".
    row("payment_sales", {{"local_id", "p4"}, {"sale_local_id", "s5"}, {"date", "2025-03-20"},
                          {"payment_method_id", 99}, {"montant", 9}});
    row("payment_sales", {{"local_id", "p5"}, {"sale_local_id", "s5"}, {"date", "2025-03-20"}, {"montant", 5},
                          {"deleted_at", "2025-03-21"}});
    // Dated 1 March itself, but its sale falls on 28 February local, so the 115 stays out of
    // March.
    row("payment_sales", {{"local_id", "p6"}, {"sale_local_id", "s3"}, {"date", "2025-03-01"}, {"montant", 115}});
    row("expense_categories_local", {{"remote_id", 3}, {"name", "Luz"}});
    row("expenses_local", {{"local_id", "e1"}, {"date", "2025-03-02"}, {"expense_category_id", 3}, {"amount", 20}});
    row("expenses_local", {{"local_id", "e2"}, {"date", "2025-03-31T23:00:00-05:00"}, {"amount", 5.25}});
    // Category 77 does not exist and e2 has none. Both read "Sin categoría" yet stay two rows, so
    // the grouping is not by the printed name.
    row("expenses_local", {{"local_id", "e3"}, {"date", "2025-03-15"}, {"expense_category_id", 77}, {"amount", 2.5}});
    row("expenses_local", {{"local_id", "e4"}, {"date", "2025-03-15"}, {"expense_category_id", 3}, {"amount", 40},
                           {"deleted_at", "2025-03-16"}});
    // Midnight of 1 April local, the first moment past the month.
    row("expenses_local", {{"local_id", "e5"}, {"date", "2025-04-01T05:00:00Z"}, {"expense_category_id", 3},
                           {"amount", 80}});
  }
};

// Compares whole documents, so titles, row order and column kinds count as well as the sums. Both
// sales reports must reach 24.5 = 11.5 + 4 + 9, one from the sales and the other from their
// payments.
TEST_F(SalesReportsTest, EachGroupingSumsTheLiveRowsOfTheLocalDays) {
  struct Case {
    const char* type;
    const char* document;
  };
  const Case cases[] = {
      {"taxes", R"j({"title":"IVA por tarifa","columns":["Tarifa","Base imponible","IVA"],
          "rows":[["0%","4.00","0.00"],["12.50%","8.00","1.00"],["15%","10.00","1.50"]],"total":2.5,
          "column_meta":[{"kind":"text","align":"left"},{"kind":"money","align":"right"},
                         {"kind":"money","align":"right"}]})j"},
      {"sales_by_user", R"j({"title":"Ventas por cajero","columns":["Cajero","N° Ventas","Total"],
          "rows":[["Ana","2","20.50"],["Usuario 42","1","4.00"]],"total":24.5,
          "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},
                         {"kind":"money","align":"right"}]})j"},
      {"sales_by_payment", R"j({"title":"Ventas por forma de pago","columns":["Forma de pago","N° Ventas","Total"],
          "rows":[["Efectivo","2","13.25"],["—","1","9.00"],["Tarjeta","1","2.25"]],"total":24.5,
          "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},
                         {"kind":"money","align":"right"}]})j"},
      {"expenses", R"j({"title":"Gastos por categoría","columns":["Categoría","Total"],
          "rows":[["Luz","20.00"],["Sin categoría","5.25"],["Sin categoría","2.50"]],"total":27.75,
          "column_meta":[{"kind":"text","align":"left"},{"kind":"money","align":"right"}]})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    expect_same_json(report(c.type, "2025-03-01", "2025-03-31"), c.document);
  }
}

// With the same day as both ends, the last day finds only s2, stored on 1 April UTC, and 28
// February only s3, stored on 1 March UTC.
TEST_F(SalesReportsTest, OneDayIsExactlyThatLocalDay) {
  const auto last_day = report("sales_by_user", "2025-03-31", "2025-03-31");
  expect_same_json(last_day["rows"], R"j([["Usuario 42","1","4.00"]])j");
  const auto first_day = report("taxes", "2025-02-28", "2025-02-28");
  expect_same_json(first_day["rows"], R"j([["15%","100.00","15.00"]])j");
}

// Dumps the data before and after running the reports, the dashboard and the kardex; a report that
// stored anything the dump covers would make the two texts differ.
TEST_F(SalesReportsTest, ReportsWriteNothing) {
  const std::string before = report_dump();
  for (const char* type : {"taxes", "expenses", "sales_by_user", "sales_by_payment", "profit", "business_summary",
                           "fe_invoices", "period_comparison", "dead_stock", "low_stock"}) {
    (void)report(type, "2025-03-01", "2025-03-31");
  }
  (void)answer("get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}});
  (void)answer("product_kardex", {{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}});
  EXPECT_EQ(report_dump(), before);
}

}  // namespace
}  // namespace mq::testing

namespace mq::testing {
namespace {

// Adds no set-up of its own, so the rows of SalesReportsTest are not there to disturb the totals.
class ZoneDaysTest : public ReportFixture {};

// Each stored form read in each company zone: the totals name exactly the
// sales whose local day falls in March.
TEST_F(ZoneDaysTest, EachZoneCountsTheSalesOfItsOwnDays) {
  // The amounts are distinct powers of two, so a total tells exactly which sales were counted: 14
  // can only be 2 + 4 + 8.
  const std::pair<const char*, double> stored[] = {
      {"2025-03-31T10:30:00Z", 1},       {"2025-03-01T10:30:00Z", 2}, {"2025-03-31", 4},
      {"2025-02-28T23:30:00-05:00", 8}, {"2025-04-01 03:00:00", 16}, {"2025-04-01T04:30:00+00:00", 32}};
  int n = 0;
  for (const auto& [date, total] : stored) {
    row("sales", {{"local_id", "z" + std::to_string(++n)}, {"date", date}, {"grand_total", total}});
  }
  struct Case {
    const char* zone;
    double total;
  };
  // The 32 is stored at 04:30Z on 1 April: 23:30 on 31 March in Guayaquil, but 00:30 on 1 April in
  // New York, already on summer time. The plain date, 4, counts in each zone because it names a
  // day and is not shifted.
  const Case cases[] = {{"America/Guayaquil", 1 + 2 + 4 + 16 + 32},
                        {"America/New_York", 1 + 2 + 4 + 16},
                        {"Pacific/Kiritimati", 2 + 4 + 8},
                        {"Pacific/Pago_Pago", 1 + 4 + 16 + 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // The rows are written once and only the zone changes, so the local day has to be worked out
    // when the report is read.
    set_zone(c.zone);
    EXPECT_EQ(report("sales_by_user", "2025-03-01", "2025-03-31")["total"], c.total);
    EXPECT_EQ(answer("get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}})["sales_total"],
              c.total);
  }
}

}  // namespace
}  // namespace mq::testing
