// Every report and the dashboard as a paired terminal's session runs them:
// the page's answers on the same file, two of them against the Python
// reading of that file, and the session's own rights deciding.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/reports/reports/report_fixture.hpp"
#include "support/lan_page_roads.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs each report command through the LAN route with a session of its own and holds the answer
// against the page's answer on the same file. SetUp stores one small company's data, lan() sends a
// command with a chosen set of rights, and lan_report_args() builds the request for a three-day
// period. One test compares the two routes as text, one compares three calls with a Python reading
// of the file, and the last varies the rights on either side. This set is the default for lan()
// and holds the three rights that the cases need to be answered.
const std::set<std::string> kLanReportRights = {"reports_view", "view_cost", "dashboard_view"};

// The rows are shared by all the tests here, so a change to one amount or date can alter the LAN,
// page and Python answers together, while the literal counts in the tests would have to be
// adjusted by hand.
class LanReportRoadsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    set_zone("America/Guayaquil");
    // Amounts in quarters, so every summation order gives the same double;
    // no two products tie on a quantity or a margin.
    row("categories", {{"remote_id", 10}, {"name", "Granos"}});
    row("brands", {{"remote_id", 20}, {"name", "Marca A"}});
    // With 30 in stock against an alert level of 40, Arroz is low. Leche, with 8 against 5, is
    // not. The low-stock badge therefore counts 1.
    row("products_local", {{"remote_id", 1}, {"name", "Arroz"}, {"cost", 1.5}, {"unit_price", 2.5},
                           {"category_id", 10}, {"brand_id", 20}, {"stock_alert", 40}, {"type_product", "1"}});
    row("products_local", {{"remote_id", 2}, {"name", "Leche"}, {"cost", 0.75}, {"unit_price", 1.25},
                           {"stock_alert", 5}, {"type_product", "1"}});
    row("product_warehouses_local", {{"product_id", 1}, {"qte", 30}});
    row("product_warehouses_local", {{"product_id", 2}, {"qte", 8}});
    row("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}});
    row("desktop_users", {{"remote_id", 7}, {"name", "Cajera"}, {"role", "cashier"}});
    row("payment_methods_local", {{"remote_id", 31}, {"name", "Efectivo"}});
    row("payment_methods_local", {{"remote_id", 32}, {"name", "Tarjeta"}});
    row("expense_categories_local", {{"remote_id", 40}, {"name", "Luz"}});
    // The dates use three stored forms: UTC, an offset and a bare local-looking time with a space.
    // s4 lies on 5 March, before the requested days, so it must stay out of reports limited to
    // them. s2, paid 2.5 of 6.25, is the one sale with money still owed.
    const struct {
      const char* id;
      const char* date;
      double total;
      double paid;
      int product;
      double quantity;
      std::int64_t method;
    } sales[] = {{"s1", "2025-03-10T15:00:00Z", 10, 10, 1, 4, 31},
                 {"s2", "2025-03-11T12:00:00-05:00", 6.25, 2.5, 2, 5, 32},
                 {"s3", "2025-03-12 09:30:00", 2.5, 2.5, 1, 2, 31},
                 {"s4", "2025-03-05T12:00:00Z", 1.25, 1.25, 2, 1, 32}};
    // Each sale gets one line and one payment, both carrying its figures, so the product, payment
    // and sales reports describe the same money. Only s1 names a client, by both its remote and
    // its local id.
    for (const auto& s : sales) {
      const std::string id = s.id;
      row("sales", {{"local_id", id}, {"date", s.date}, {"grand_total", s.total}, {"sub_total", s.total},
                    {"tax_net", 0.25}, {"tax_rate", 15}, {"paid_amount", s.paid},
                    {"payment_statut", s.paid < s.total ? "partial" : "paid"}, {"client_id", id == "s1" ? 5 : 0},
                    {"client_local_id", id == "s1" ? Json("c1") : Json()}, {"receipt_type", "01"},
                    {"sri_state", "AUTORIZADO"}, {"remote_ref", "R-" + id}});
      row("sale_details", {{"local_id", "d" + id}, {"sale_local_id", id}, {"product_id", s.product},
                           {"product_name", s.product == 1 ? "Arroz" : "Leche"}, {"quantity", s.quantity},
                           {"total_price", s.total}, {"total", s.total}, {"unit_cost", s.product == 1 ? 1.5 : 0.75}});
      row("payment_sales", {{"local_id", "p" + id}, {"sale_local_id", id}, {"date", s.date}, {"montant", s.paid},
                            {"payment_method_id", s.method}});
    }
    row("expenses_local", {{"local_id", "e1"}, {"date", "2025-03-11T10:00:00Z"}, {"amount", 3.5},
                           {"expense_category_id", 40}});
    row("purchases_local", {{"local_id", "c1"}, {"date", "2025-03-10T10:00:00Z"}, {"grand_total", 20},
                            {"paid_amount", 5}, {"payment_statut", "partial"}, {"ref", "C-1"}});
    row("work_order_statuses_local", {{"local_id", "st1"}, {"name", "Entregada"}});
    row("vehicles_local", {{"local_id", "v1"}, {"plate", "ABC-123"}});
    // The order is linked to sale s1, a client, a vehicle and a stored status, which gives the
    // workshop reports something to show.
    row("work_orders_local", {{"local_id", "w1"}, {"number", 101}, {"start_date", "2025-03-11T09:00:00Z"},
                              {"sub_total", 10}, {"grand_total", 10}, {"status_local_id", "st1"},
                              {"sale_local_id", "s1"}, {"client_id", 5}, {"vehicle_local_id", "v1"}});
    row("work_order_details_local", {{"local_id", "wd1"}, {"work_order_local_id", "w1"}, {"product_id", 1},
                                     {"product_name", "Arroz"}, {"type_product", "1"}, {"quantity", 2},
                                     {"total", 5}, {"unit_cost", 1.5}});
  }
  // As the terminal's session of user 7 in company 1 holding `rights`.
  std::string lan(const char* cmd, const Json& args, std::set<std::string> rights = kLanReportRights) {
    return run_lan_row_compared(app(), cmd, args,
                        {.device_id = "term-a", .permissions = std::move(rights), .user_id = kUser,
                         .empresa_id = kCompany});
  }
};

// A null params leaves the key out of the request altogether, so the plain cases also cover a
// request that never mentions it.
Json lan_report_args(const char* type, const Json& params = nullptr) {
  Json args{{"reportType", type}, {"from", "2025-03-10"}, {"to", "2025-03-12"}};
  if (!params.is_null()) args["params"] = params;
  return args;
}

TEST_F(LanReportRoadsTest, EveryReportAndTheDashboardAnswerWhatThePageDoes) {
  struct Case {
    std::string label;
    const char* cmd;
    Json args;
  };
  std::vector<Case> cases;
  // The list comes from the report fixture, so a type added there is compared on both routes
  // without a change here. These calls send no params; the cases added below cover the filters.
  for (const char* type : kReportTypes) cases.push_back({type, "run_report", lan_report_args(type)});
  cases.push_back({"top products by amount in a category", "run_report",
                   lan_report_args("top_products", {{"metric", "monto"}, {"category_id", 10}})});
  cases.push_back({"low stock of one warehouse", "run_report", lan_report_args("low_stock", {{"warehouse_id", 2}})});
  // Odd input belongs in the comparison too: whatever the page answers to an unknown type, a
  // reversed period or 30 February, answer or error, the LAN route must give in the same words.
  cases.push_back({"an unknown type", "run_report", lan_report_args("Taxes")});
  cases.push_back({"a period by days", "get_dashboard_report", {{"dateFrom", "2025-03-10"}, {"dateTo", "2025-03-12"}}});
  cases.push_back({"a reversed period", "get_dashboard_report", {{"dateFrom", "2025-03-12"}, {"dateTo", "2025-03-01"}}});
  cases.push_back({"a period by months", "get_dashboard_report", {{"dateFrom", "2024-12-01"}, {"dateTo", "2025-03-12"}}});
  cases.push_back({"a day that is none", "get_dashboard_report", {{"dateFrom", "2025-02-30"}, {"dateTo", "2025-03-12"}}});
  cases.push_back({"the low-stock badge", "count_low_stock_products", {{"warehouseId", 2}}});
  cases.push_back({"the badge of an empty warehouse", "count_low_stock_products", {{"warehouseId", 9}}});

  // Reads only: both roads run on the one file, which neither may change.
  const std::string before = report_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_lan = lan(c.cmd, c.args);
    // Compared as text, not as parsed JSON, so a difference in key order or number format fails as
    // well.
    EXPECT_EQ(by_lan, page_answer_text(call(c.cmd, c.args)));
    // A separate check, so that a command with no LAN row cannot count as answered.
    EXPECT_NE(by_lan, "no LAN row");
  }
  EXPECT_EQ(report_dump(), before);
  // Not all empty: the rows above reach the answers.
  EXPECT_EQ(Json::parse(lan("run_report", lan_report_args("sales_by_payment")))["rows"].size(), 2u);
  // The same command must tell the warehouses apart: one low product in warehouse 2, none in
  // warehouse 9, where nothing is stored.
  EXPECT_EQ(lan("count_low_stock_products", {{"warehouseId", 2}}), "1");
  EXPECT_EQ(lan("count_low_stock_products", {{"warehouseId", 9}}), "0");
}

TEST_F(LanReportRoadsTest, TwoAnswersMatchThePythonReadingOfTheFile) {
  const Json calls{
      {"payments", {{"command", "run_report"}, {"args", lan_report_args("sales_by_payment")}}},
      {"profit", {{"command", "run_report"}, {"args", lan_report_args("profit", {{"sort", "margen"}})}}},
      {"dashboard", {{"command", "get_dashboard_report"}, {"args", {{"dateFrom", "2025-03-10"}, {"dateTo", "2025-03-12"}}}}},
  };
  // The script is given the zone, the company and the database's own local date, so that both
  // sides work from the same "today" instead of each asking its own clock.
  const Json requests{{"zone", "America/Guayaquil"},
                      {"today", text_of("SELECT date('now','localtime')")},
                      {"empresa_id", kCompany},
                      {"calls", calls}};
  const auto theirs = python_report_answers(requests);
  // A discarded value means that the script's output was not valid JSON. Stopping here keeps the
  // loop from reporting each call as a mismatch.
  ASSERT_FALSE(theirs.is_discarded());
  for (const auto& [name, c] : calls.items()) {
    SCOPED_TRACE(name);
    const std::string mine = lan(c["command"].get<std::string>().c_str(), c["args"]);
    // rfind with position 0 only tests for the prefix. An error answer is plain text, and parsing
    // it below would throw, so it has to end the test first with the message shown.
    ASSERT_EQ(mine.rfind("error", 0), std::string::npos) << mine;
    // Both sides are compared as JSON values, so spacing and key order do not count here, unlike
    // in the comparison with the page.
    EXPECT_EQ(nlohmann::json::parse(mine), theirs[name]) << "\nmine:   " << mine << "\noracle: " << theirs[name].dump();
  }
}

TEST_F(LanReportRoadsTest, TheSessionsRightsDecideNotThePages) {
  constexpr const char* kReports = "error: No tienes permiso para ver informes.";
  constexpr const char* kCost = "error: No tienes permiso para ver costos.";
  constexpr const char* kPanel = "error: No tienes permiso para ver el panel.";
  const Json dashboard{{"dateFrom", "2025-03-10"}, {"dateTo", "2025-03-12"}};
  struct Case {
    const char* label;
    std::set<std::string> rights;
    const char* cmd;
    Json args;
    const char* refusal;  // nullptr: answered
  };
  // The cases also fix the order of the checks. Without rights an unknown type is refused for the
  // missing report right, before its name matters. Profit with only view_cost is refused for
  // reports, and with only reports_view for cost. The dashboard needs dashboard_view and neither
  // of the others, and the badge needs no right.
  const Case cases[] = {
      {"no rights, a plain report", {}, "run_report", lan_report_args("taxes"), kReports},
      {"no rights, an unknown type", {}, "run_report", lan_report_args("nada"), kReports},
      {"no rights, the dashboard", {}, "get_dashboard_report", dashboard, kPanel},
      {"no rights, the badge", {}, "count_low_stock_products", {{"warehouseId", 2}}, nullptr},
      {"reports only, a plain report", {"reports_view"}, "run_report", lan_report_args("sales_by_user"), nullptr},
      {"reports only, profit", {"reports_view"}, "run_report", lan_report_args("profit"), kCost},
      {"reports only, stock value", {"reports_view"}, "run_report", lan_report_args("inventory_value"), kCost},
      {"reports only, the dashboard", {"reports_view", "view_cost"}, "get_dashboard_report", dashboard, kPanel},
      {"cost without reports", {"view_cost"}, "run_report", lan_report_args("profit"), kReports},
      {"cost and reports, profit", {"reports_view", "view_cost"}, "run_report", lan_report_args("profit"), nullptr},
      {"the dashboard alone", {"dashboard_view"}, "get_dashboard_report", dashboard, nullptr},
  };
  const auto run_cases = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string answer = lan(c.cmd, c.args, c.rights);
      // A refusal must match word for word, while an allowed call need only avoid the error
      // prefix, since its content is compared in the tests above.
      if (c.refusal != nullptr) {
        EXPECT_EQ(answer, c.refusal);
      } else {
        EXPECT_EQ(answer.rfind("error", 0), std::string::npos) << answer;
      }
    }
  };
  // The page's user holds every right: the terminal's session still decides.
  run_cases();
  // And the other way round: a page without rights refuses, the terminal does not.
  exec("UPDATE permissions SET enabled = 0");
  // refusal() returns the bare message, so the prefix that the LAN answer carries is added to
  // compare both with the same constants.
  EXPECT_EQ("error: " + refusal("run_report", lan_report_args("profit")), kReports);
  EXPECT_EQ("error: " + refusal("get_dashboard_report", dashboard), kPanel);
  // The same cases must give the same answers now that the stored permissions are all off, which
  // shows that the session's rights, not that table, decide for the terminal.
  run_cases();
}

}  // namespace
}  // namespace mq::testing
