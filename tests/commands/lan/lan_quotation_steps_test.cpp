// Held carts, quotations and return reads run by a paired terminal: the same
// answers as the page's commands over the same rows, the session's user as
// the acting user of a new quotation (never one the terminal names), and the
// LAN road's own argument texts.
#include <gtest/gtest.h>

#include <string>

#include "commands/lan/lan_steps_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Sends commands down two roads that share the same rows, a paired terminal's (lan_rpc, lan_data)
// and the page's (page), and compares the answers. The first test seeds one quotation, one return
// and one held cart, checks that reads agree, then checks how bad arguments are refused. The
// second test writes from the terminal and reads the effect back through the page or SQL. Its
// steps depend on each other: the quotation must be created, billed and deleted in that order,
// because the last refusals need it gone.
class LanQuotationStepsTest : public LanStepsFixture {
 protected:
  void SetUp() override {
    LanStepsFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    // Warehouse 3 is the one named by both request builders and by the rows the first test
    // inserts.
    add_warehouse(3);
  }
  // The check on "ok" is not fatal: a refused command is reported with its whole answer, and the
  // caller goes on with null if there is no "data".
  Json lan_data(const std::string& cmd, const Json& args) {
    const Json answer = lan_rpc(cmd, args);
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
    return answer.value("data", Json());
  }
  // Only the cart text varies, so two held carts can be told apart by it. The id is sent as null,
  // and the caller takes the cart's id from the answer.
  static Json hold_request(const std::string& cart) {
    return Json{{"id", nullptr},         {"warehouse_id", 3}, {"client_id", 12},      {"client_name", "Luis"},
                {"client_json", "{}"},   {"cart_json", cart}, {"discount", 0},        {"total", 10},
                {"item_count", 1},       {"is_quotation_mode", false}};
  }
  // A quotation without lines. The caller picks local_id so that it can find the row by SQL
  // afterwards, and may add further keys beside "quotation".
  static Json quotation_request(const std::string& local_id) {
    return Json{{"quotation",
                 {{"local_id", local_id}, {"date", "2026-05-20T15:00:00+00:00"}, {"warehouse_id", 3},
                  {"client_id", 0}, {"receipt_type", "00"}, {"sub_total", 2}, {"tax_net", 0}, {"grand_total", 2},
                  {"tax_rate", 0}, {"discount", 0}, {"shipping", 0}, {"notes", nullptr}, {"statut", "pending"}}},
                {"details", Json::array()},
                {"device_id", "dev-1"}};
  }
};

TEST_F(LanQuotationStepsTest, ReadsAnswerWhatThePageAnswers) {
  exec("INSERT INTO quotations (local_id, ref, date, empresa_id, user_id, client_id, warehouse_id, grand_total, "
       "created_at, updated_at) VALUES ('q1', 'COT-00004', '2026-05-20T15:00:00+00:00', 1, 7, 0, 3, 2, 'c', 'u');"
       "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, quantity, unit_price, "
       "total, created_at, updated_at) VALUES ('ql', 'q1', 1, 5, 2, 1, 2, 'a', 'a');"
       "INSERT INTO sale_returns_local (local_id, date, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
       "grand_total, created_at, updated_at) VALUES ('r1', '2026-05-20T15:00:00+00:00', 1, 7, 3, 's', 0, 4, 'c', 'u');"
       "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
       "total, created_at, updated_at) VALUES ('rl', 'r1', 5, 1, 4, 4, 'a', 'a')");
  // Held before the cases run, since two of them read it; resume_held_order asks for id 1, the
  // first cart kept in this test.
  ASSERT_TRUE(call("hold_current_sale", Json{{"request", hold_request("[1]")}}).ok);
  // dateFrom is sent as null and accepted here, while a listing without search is refused further
  // down.
  const Json listing = {{"page", 1}, {"perPage", 20}, {"search", ""}, {"dateFrom", nullptr}};
  struct Case {
    const char* cmd;
    Json args;
  };
  const Case cases[] = {
      {"get_quotations", listing},
      {"get_quotations", {{"page", 1}, {"perPage", 20}, {"search", "cot-4"}}},
      {"get_quotation_detail", {{"localId", "q1"}}},
      {"get_sale_returns", listing},
      {"get_sale_return_detail", {{"localId", "r1"}}},
      {"get_held_orders", Json::object()},
      {"resume_held_order", {{"id", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const Json on_lan = lan_data(c.cmd, c.args);
    // Each command runs twice, first for the terminal and then for the page, so a case must be
    // repeatable: resuming cart 1 has to leave it there for the second call.
    EXPECT_TRUE(same_value(on_lan, page(c.cmd, c.args))) << on_lan.dump();
  }
  // Equal answers could both be empty, so these two counts show that the seeded quotation and the
  // return's single line are really found.
  EXPECT_EQ(lan_data("get_quotations", listing)["total"], 1);
  EXPECT_EQ(lan_data("get_sale_return_detail", {{"localId", "r1"}})["lines"].size(), 1u);

  struct Refusal {
    const char* cmd;
    Json args;
    std::string starts;
  };
  // A localId of the wrong type (5) gets the same text as a missing one, and an absent search is
  // reported as null. The last entry is well formed but names no stored row.
  const Refusal refusals[] = {
      {"get_quotation_detail", Json::object(), "localId requerido"},
      {"get_sale_return_detail", {{"localId", 5}}, "localId requerido"},
      {"get_quotations", {{"page", "1"}, {"perPage", 20}, {"search", ""}}, "Args inválidos: invalid type: string"},
      {"get_sale_returns", {{"page", 1}, {"perPage", 20}}, "Args inválidos: invalid type: null"},
      {"resume_held_order", {{"id", 1.5}}, "Args inválidos: "},
      {"hold_current_sale", Json::object(), "Args inválidos: invalid type: null"},
      {"get_quotation_detail", {{"localId", "nada"}}, "Cotización no encontrada"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.cmd) + " " + r.args.dump());
    const Json answer = lan_rpc(r.cmd, r.args);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    // Only the beginning is compared, so an entry such as id 1.5 fixes the prefix and not the
    // reason after it. An error shorter than the prefix fails the comparison without throwing.
    EXPECT_EQ(error.substr(0, r.starts.size()), r.starts) << error;
  }
}

TEST_F(LanQuotationStepsTest, WritesOfTheTerminalActAsItsSession) {
  // A held cart kept, listed and removed by the terminal.
  const Json held = lan_data("hold_current_sale", {{"request", hold_request("[\"lan\"]")}});
  const Json page_held = page("hold_current_sale", Json{{"request", hold_request("[\"page\"]")}});
  Json lan_without_id = held;
  Json page_without_id = page_held;
  // Both carts are stored in the same table, so their ids differ even when the rest of the two
  // answers agrees.
  lan_without_id.erase("id");
  page_without_id.erase("id");
  EXPECT_TRUE(same_value(lan_without_id, page_without_id)) << held.dump() << page_held.dump();
  EXPECT_EQ(lan_data("resume_held_order", {{"id", held["id"]}})["cart_json"], "[\"lan\"]");
  EXPECT_TRUE(lan_data("delete_held_order", {{"id", held["id"]}}).is_null());
  // Two carts were held and the terminal's was deleted, which leaves the page's.
  EXPECT_EQ(page("get_held_orders").size(), 1u);

  // The acting user is the session's, whatever the terminal writes; without
  // a session the request names nobody.
  Json named = quotation_request("q-lan");
  // The false user goes inside the request, beside "quotation"; the stored row must still carry 7,
  // the session's user.
  named["acting_user_id"] = 99;
  const Json created = lan_data("create_quotation", {{"request", named}});
  EXPECT_EQ(created["ref"], "COT-00001");
  EXPECT_EQ(int_of("SELECT user_id FROM quotations WHERE local_id = 'q-lan'"), 7);
  Json bare = quotation_request("q-bare");
  bare["acting_user_id"] = 99;
  // Sent without the session (the false argument) and with the fields directly as arguments, not
  // under "request"; this form is accepted too.
  const Json unwrapped = lan_rpc("create_quotation", bare, false);
  ASSERT_EQ(unwrapped["ok"], true) << unwrapped.dump();
  // Rules out only the user the terminal wrote, 99; it does not fix which user is stored instead.
  EXPECT_NE(int_of("SELECT user_id FROM quotations WHERE local_id = 'q-bare'"), 99);
  // The prefix has 16 characters but 17 bytes, because "á" takes two in UTF-8 and substr counts
  // bytes.
  EXPECT_EQ(lan_rpc("create_quotation", {{"request", {{"quotation", 1}}}})["error"].get<std::string>().substr(0, 17),
            "Args inválidos: ");

  // Billed and deleted by the terminal as the page would.
  EXPECT_TRUE(lan_data("mark_quotation_billed", {{"quotationLocalId", "q-lan"}, {"saleLocalId", "s-9"}}).is_null());
  EXPECT_EQ(page("get_quotation_detail", {{"localId", "q-lan"}})["sale_local_id"], "s-9");
  EXPECT_TRUE(lan_data("delete_quotation", {{"localId", "q-lan"}}).is_null());
  EXPECT_EQ(lan_rpc("delete_quotation", {{"localId", "q-lan"}})["error"], "Cotización no encontrada.");
  // saleLocalId is left out, yet the refusal is about the deleted quotation and not about the
  // arguments.
  EXPECT_EQ(lan_rpc("mark_quotation_billed", {{"quotationLocalId", "q-lan"}})["error"],
            "Cotización no encontrada o ya eliminada");
}

}  // namespace
}  // namespace mq::testing
