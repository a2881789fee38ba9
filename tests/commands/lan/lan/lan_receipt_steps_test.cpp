// The receipts a paired terminal prints from HTML built here: each answer
// is the page's, byte for byte, whatever company the terminal's user is in;
// requests that do not read are refused before anything is read; nothing is
// written either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "support/lan_row_call.hpp"
#include "support/table_dump.hpp"

namespace mq::printer_tests {
namespace {

using json::Json;

// Sends the same command and arguments down two roads, lan() for the terminal and on_page() for
// the page, and compares the plain texts to which both helpers reduce their answers. SetUp stores
// one withdrawal, one expense, one purchase and one work order, whose ids the cases name; a cash
// close is named by no id and brings its figures in close_request(). receipts_dump() is taken
// before and after the calls, so a builder that writes is caught even when its answer is right.
class LanReceiptStepsTest : public ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so without this check the
    // inserts would run on a half-built fixture.
    if (HasFatalFailure()) return;
    insert_cash_movement("m1", "retiro", 40);
    insert_expense("g1");
    insert_purchase("c1");
    insert_work_order("ot-1");
  }
  // As the terminal's session of user 3 in `company`, who may see purchases.
  // The HTML text itself, or "error: " and the sentence.
  std::string lan(const char* cmd, const Json& args, std::int64_t company = 7) {
    const std::string answer =
        mq::testing::run_lan_row(app(), cmd, args, {.device_id = "term-a", .permissions = {"Purchases_view", "expense_view", "work_orders_view", "record_view"}, .user_id = 3,
                                                    .empresa_id = company});
    // Must come before the parse: these two texts are not JSON, and parsing them would throw. A
    // command with no terminal row then fails as a readable mismatch.
    if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
    return nlohmann::json::parse(answer).get<std::string>();
  }
  std::string on_page(const char* cmd, const Json& args) {
    // The page's payload is a JSON string on success and on failure alike, so it is parsed first
    // and `ok` only decides the prefix. That gives a refusal the same form as in lan().
    const auto answer = call(cmd, args);
    const std::string text = nlohmann::json::parse(answer.json).get<std::string>();
    return answer.ok ? text : "error: " + text;
  }
  std::vector<std::string> receipts_dump() {
    // With sync_events in the list, an event queued by a mere read shows up as well as a changed
    // record.
    return mq::testing::table_dump(database(), {"box_cash_movements", "expenses_local", "purchases_local",
                                                "work_orders_local", "sync_events"});
  }
  static Json close_request() {
    // The figures agree with each other: sales 100 + 20.5 + 0 = 120.5, and expected close 50 + 100
    // - 40 = 110. The count of 108.25 is 1.75 short of that.
    return Json{{"printer_name", "Caja"},   {"paper_width_mm", 80},         {"company_name", "Tienda Sur"},
                {"user_name", "Ana"},       {"opened_at", "2026-03-05T13:00:00Z"}, {"opening_amount", 50},
                {"total_sales", 120.5},     {"sales_count", 3},             {"cash_sales", 100},
                {"card_sales", 20.5},       {"transfer_sales", 0},          {"total_ingresos", 0},
                {"total_retiros", 40},      {"expected_close", 110},        {"closing_amount", 108.25}};
  }
};

TEST_F(LanReceiptStepsTest, EachReceiptIsThePagesWhateverTheTerminalUsersCompany) {
  Json open_close = close_request();
  // The key stays and holds null, which means not counted; close_request() returns a fresh object,
  // so the counted case keeps its 108.25.
  open_close["closing_amount"] = nullptr;
  struct Case {
    const char* label;
    const char* cmd;
    Json args;
  };
  // The "nada" rows name no stored record, so they compare how both roads answer an unknown id.
  const Case cases[] = {
      {"a withdrawal's receipt", "build_cash_movement_ticket_html", {{"request", {{"local_id", "m1"}}}}},
      {"a withdrawal's A4 page", "build_cash_movement_a4_html", {{"request", {{"local_id", "m1"}}}}},
      {"an expense's receipt", "build_expense_ticket_html", {{"request", {{"local_id", "g1"}}}}},
      {"an expense's A4 page", "build_expense_a4_html", {{"request", {{"local_id", "g1"}}}}},
      // The request record's second name, as the page's road reads it.
      {"an expense named by localId", "build_expense_ticket_html", {{"request", {{"localId", "g1"}}}}},
      {"an expense that is none", "build_expense_ticket_html", {{"request", {{"local_id", "nada"}}}}},
      {"a purchase's receipt", "build_purchase_ticket_html", {{"request", {{"local_id", "c1"}}}}},
      {"a purchase's A4 page", "build_purchase_a4_html", {{"request", {{"local_id", "c1"}}}}},
      {"a work order's receipt", "build_work_order_ticket_html", {{"localId", "ot-1"}}},
      {"a work order that is none", "build_work_order_ticket_html", {{"localId", "nada"}}},
      {"a cash close with its count", "build_cash_register_report_html", {{"request", close_request()}}},
      {"a cash close not counted", "build_cash_register_report_html", {{"request", open_close}}},
  };
  const auto before = receipts_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_page = on_page(c.cmd, c.args);
    EXPECT_EQ(lan(c.cmd, c.args), by_page);
    // Looked up in the company signed in here, with its header.
    EXPECT_EQ(lan(c.cmd, c.args, 8), by_page);
  }
  // Equal answers could both be errors, so the content is checked too. The request holds only an
  // id, so the company name has to come from the company signed in here.
  EXPECT_NE(lan("build_expense_ticket_html", {{"request", {{"local_id", "g1"}}}}).find("Tienda Sur"),
            std::string::npos);
  const std::string not_counted = lan("build_cash_register_report_html", {{"request", open_close}});
  EXPECT_NE(not_counted.find("TOTAL CIERRE:"), std::string::npos) << not_counted;
  // With no count there is no difference to report, so the closing total is printed without a
  // surplus line.
  EXPECT_EQ(not_counted.find("Excedente"), std::string::npos) << not_counted;
  EXPECT_EQ(receipts_dump(), before);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(LanReceiptStepsTest, RequestsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  Json no_paper = close_request();
  // Erased, not set to null, so that the refusal is the one for a key that did not arrive.
  no_paper.erase("paper_width_mm");
  struct Case {
    const char* cmd;
    Json args;
    std::string starts;
  };
  // Each sentence names the path to the value at fault: a number in local_id is reported at
  // «request.local_id», a text in place of the object at «request», and null arguments as the
  // arguments themselves.
  const Case cases[] = {
      {"build_cash_movement_ticket_html", Json::object(), "Dato inválido en «request» del comando build_cash_movement_ticket_html: es obligatorio y no llegó"},
      {"build_cash_movement_a4_html", {{"request", Json::object()}}, "Dato inválido en «request.local_id» del comando build_cash_movement_a4_html: es obligatorio y no llegó"},
      {"build_expense_a4_html", {{"request", {{"local_id", 4}}}}, "Dato inválido en «request.local_id» del comando build_expense_a4_html: se esperaba un texto y llegó un número"},
      {"build_purchase_ticket_html", {{"request", "c1"}}, "Dato inválido en «request» del comando build_purchase_ticket_html: se esperaba un objeto y llegó un texto"},
      {"build_purchase_a4_html", nullptr, "Dato inválido en los argumentos del comando build_purchase_a4_html: se esperaba un objeto y llegó un valor nulo"},
      // The work order's key is not under `request`.
      {"build_work_order_ticket_html", {{"request", {{"local_id", "ot-1"}}}}, "Dato inválido en «localId» del comando build_work_order_ticket_html: es obligatorio y no llegó"},
      {"build_cash_register_report_html", {{"request", no_paper}}, "Dato inválido en «request.paper_width_mm» del comando build_cash_register_report_html: es obligatorio y no llegó"},
  };
  const auto before = receipts_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const std::string answer = lan(c.cmd, c.args);
    // Only the start is compared, so an answer may carry more after the sentence.
    EXPECT_TRUE(answer.starts_with("error: " + c.starts)) << answer;
  }
  EXPECT_EQ(receipts_dump(), before);
}

}  // namespace
}  // namespace mq::printer_tests
