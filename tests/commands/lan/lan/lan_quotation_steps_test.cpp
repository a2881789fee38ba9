// Held carts, quotations and return reads run by a paired terminal: the same
// answers as the page's commands over the same rows, the same rows written
// by each change on copies of one file, the session's user as the acting
// user of a new quotation (never one the terminal names), and the LAN road's
// own argument texts.
#include <gtest/gtest.h>

#include <string>

#include "commands/lan/lan/lan_steps_fixture.hpp"
#include "support/database_copies.hpp"

namespace mq::testing {
namespace {

using json::Json;

class LanQuotationStepsTest : public LanStepsFixture {
 protected:
  void SetUp() override {
    LanStepsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    add_warehouse(3);
    grant({"Sale_Returns_view", "quotations_delete"});
  }
  Json lan_data(const std::string& cmd, const Json& args) {
    const Json answer = lan_rpc(cmd, args);
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
    return answer.value("data", Json());
  }
  static Json hold_request(const std::string& cart) {
    return Json{{"id", nullptr},         {"warehouse_id", 3}, {"client_id", 12},      {"client_name", "Luis"},
                {"client_json", "{}"},   {"cart_json", cart}, {"discount", 0},        {"total", 10},
                {"item_count", 1},       {"is_quotation_mode", false}};
  }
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
  ASSERT_TRUE(call("hold_current_sale", Json{{"request", hold_request("[1]")}}).ok);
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
    EXPECT_TRUE(same_value(on_lan, page(c.cmd, c.args))) << on_lan.dump();
  }
  EXPECT_EQ(lan_data("get_quotations", listing)["total"], 1);
  EXPECT_EQ(lan_data("get_sale_return_detail", {{"localId", "r1"}})["lines"].size(), 1u);

  struct Refusal {
    const char* cmd;
    Json args;
    std::string starts;
  };
  const Refusal refusals[] = {
      {"get_quotation_detail", Json::object(), "localId requerido"},
      {"get_sale_return_detail", {{"localId", 5}}, "localId requerido"},
      {"get_quotations", {{"page", "1"}, {"perPage", 20}, {"search", ""}}, "Dato inválido en «page» del comand"},
      {"get_sale_returns", {{"page", 1}, {"perPage", 20}}, "Dato inválido en «search» del co"},
      {"resume_held_order", {{"id", 1.5}}, "Dato inválido en"},
      {"hold_current_sale", Json::object(), "Dato inválido en «request» del c"},
      {"get_quotation_detail", {{"localId", "nada"}}, "Cotización no encontrada"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.cmd) + " " + r.args.dump());
    const Json answer = lan_rpc(r.cmd, r.args);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.substr(0, r.starts.size()), r.starts) << error;
  }
}

TEST_F(LanQuotationStepsTest, WritesOfTheTerminalActAsItsSession) {
  // A held cart kept, listed and removed by the terminal.
  const Json held = lan_data("hold_current_sale", {{"request", hold_request("[\"lan\"]")}});
  const Json page_held = page("hold_current_sale", Json{{"request", hold_request("[\"page\"]")}});
  Json lan_without_id = held;
  Json page_without_id = page_held;
  lan_without_id.erase("id");
  page_without_id.erase("id");
  EXPECT_TRUE(same_value(lan_without_id, page_without_id)) << held.dump() << page_held.dump();
  EXPECT_EQ(lan_data("resume_held_order", {{"id", held["id"]}})["cart_json"], "[\"lan\"]");
  EXPECT_TRUE(lan_data("delete_held_order", {{"id", held["id"]}}).is_null());
  EXPECT_EQ(page("get_held_orders").size(), 1u);

  // The acting user is the session's, whatever the terminal writes; without
  // a session the request is nobody's, which the page refuses too.
  Json named = quotation_request("q-lan");
  named["acting_user_id"] = 99;
  const Json created = lan_data("create_quotation", {{"request", named}});
  EXPECT_EQ(created["ref"], "COT-00001");
  EXPECT_EQ(int_of("SELECT user_id FROM quotations WHERE local_id = 'q-lan'"), 7);
  Json bare = quotation_request("q-bare");
  bare["acting_user_id"] = 99;
  EXPECT_EQ(lan_rpc("create_quotation", bare, false)["error"], "Sin sesion activa");
  EXPECT_EQ(count("quotations", "local_id = 'q-bare'"), 0);
  const Json unwrapped = lan_rpc("create_quotation", bare);
  ASSERT_EQ(unwrapped["ok"], true) << unwrapped.dump();
  EXPECT_EQ(int_of("SELECT user_id FROM quotations WHERE local_id = 'q-bare'"), 7);
  EXPECT_EQ(lan_rpc("create_quotation", {{"request", {{"quotation", 1}}}})["error"].get<std::string>().substr(0, 17),
            "Dato inválido en");

  // Billed and deleted by the terminal as the page would.
  EXPECT_TRUE(lan_data("mark_quotation_billed", {{"quotationLocalId", "q-lan"}, {"saleLocalId", "s-9"}}).is_null());
  EXPECT_EQ(page("get_quotation_detail", {{"localId", "q-lan"}})["sale_local_id"], "s-9");
  EXPECT_TRUE(lan_data("delete_quotation", {{"localId", "q-lan"}}).is_null());
  EXPECT_EQ(lan_rpc("delete_quotation", {{"localId", "q-lan"}})["error"], "Cotización no encontrada.");
  EXPECT_EQ(lan_rpc("mark_quotation_billed", {{"quotationLocalId", "q-lan"}})["error"],
            "Cotización no encontrada o ya eliminada");
}

enum class QuotationStepEffect { Writes, Reads, Refused };

TEST_F(LanQuotationStepsTest, EachChangeLeavesTheRowsAndAnswerThePageLeavesOnACopyOfTheSameFile) {
  // A held cart 1, a deleted quotation "q-a" and two with pending creation
  // events, the cloud already tried once with the one of "q-tried".
  ASSERT_TRUE(call("hold_current_sale", Json{{"request", hold_request("[1]")}}).ok);
  ASSERT_TRUE(call("create_quotation", Json{{"request", quotation_request("q-a")}}).ok);
  ASSERT_TRUE(call("create_quotation", Json{{"request", quotation_request("q-tried")}}).ok);
  exec("UPDATE sync_events SET attempts = 1 WHERE local_entity_id = 'q-tried'");
  ASSERT_TRUE(call("delete_quotation", Json{{"localId", "q-a"}}).ok);
  ASSERT_TRUE(call("create_quotation", Json{{"request", quotation_request("q-b")}}).ok);

  Json kept = hold_request("{\"kept\":true}");
  kept["id"] = 1;
  Json foreign = hold_request("not json");
  foreign["id"] = 99;
  Json lined = quotation_request("q-new");
  lined["quotation"]["ref"] = "";
  lined["details"] = Json::array(
      {Json{{"local_id", "l1"}, {"product_id", 5}, {"sale_unit_id", nullptr}, {"quantity", 2}, {"unit_price", 1.5},
            {"total", 3}, {"tax_net", 0}, {"tax_method", "1"}, {"discount", 0}, {"discount_method", "2"},
            {"product_name", "Agua"}, {"product_code", "A1"}, {"type_product", nullptr}},
       Json{{"local_id", "l2"}, {"product_id", 6}, {"sale_unit_id", 2}, {"quantity", 1}, {"unit_price", 4},
            {"total", 4}, {"tax_net", 0.48}, {"tax_method", "1"}, {"discount", 0}, {"discount_method", "2"},
            {"product_name", nullptr}, {"product_code", nullptr}, {"type_product", "is_single"}}});
  Json given_ref = quotation_request("q-ref");
  given_ref["quotation"]["ref"] = "  COT-00077 ";
  Json taken = quotation_request("q-b");
  taken["quotation"]["ref"] = "";

  struct Case {
    const char* label;
    const char* cmd;
    Json args;
    QuotationStepEffect effect;
  };
  using E = QuotationStepEffect;
  const Case cases[] = {
      {"a new held cart", "hold_current_sale", {{"request", hold_request("[2]")}}, E::Writes},
      {"a cart held again under its id", "hold_current_sale", {{"request", kept}}, E::Writes},
      {"a foreign id makes a new cart", "hold_current_sale", {{"request", foreign}}, E::Writes},
      {"the held carts", "get_held_orders", Json::object(), E::Reads},
      {"a resumed cart", "resume_held_order", {{"id", 1}}, E::Reads},
      {"a missing cart", "resume_held_order", {{"id", 99}}, E::Refused},
      {"a removed cart", "delete_held_order", {{"id", 1}}, E::Writes},
      {"a numbered quotation with lines", "create_quotation", {{"request", lined}}, E::Writes},
      {"a quotation with its own reference", "create_quotation", {{"request", given_ref}}, E::Writes},
      {"a quotation whose id is taken", "create_quotation", {{"request", taken}}, E::Refused},
      {"deleting a quotation whose event is withdrawn", "delete_quotation", {{"localId", "q-b"}}, E::Writes},
      {"deleting a quotation the cloud was tried with", "delete_quotation", {{"localId", "q-tried"}}, E::Writes},
      {"deleting a deleted quotation", "delete_quotation", {{"localId", "q-a"}}, E::Refused},
      {"billing a quotation for a sale", "mark_quotation_billed",
       {{"quotationLocalId", "q-b"}, {"saleLocalId", "s-1"}}, E::Writes},
      {"billing a quotation without a sale", "mark_quotation_billed",
       {{"quotationLocalId", "q-tried"}, {"saleLocalId", nullptr}}, E::Writes},
      {"billing a deleted quotation", "mark_quotation_billed", {{"quotationLocalId", "q-a"}}, E::Refused},
  };
  // Not the row counters: a refusal's error log line counts there.
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"held_orders", "quotations", "quotation_details", "sync_events",
                                  "app_meta"});
  const std::string untouched = on_copy([] { return std::string(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_lan = on_copy([&] {
      const Json answer = lan_rpc(c.cmd, c.args);
      if (answer.value("ok", false)) return "ok " + nlohmann::json::parse(answer["data"].dump()).dump();
      return "error " + answer.value("error", std::string("<sin error>"));
    });
    const std::string by_page = on_copy([&] {
      const auto answer = call(c.cmd, c.args);
      const auto value = nlohmann::json::parse(answer.json);
      return (answer.ok ? "ok " : "error ") + (answer.ok ? value.dump() : value.get<std::string>());
    });
    EXPECT_EQ(by_lan, by_page);
    const auto answer_at = by_lan.rfind("=> ");
    EXPECT_EQ(by_lan.compare(answer_at, 6, "=> ok ") == 0, c.effect != E::Refused) << by_lan.substr(answer_at);
    const std::string rows = by_lan.substr(0, answer_at);
    EXPECT_EQ(rows == untouched.substr(0, untouched.rfind("=> ")), c.effect != E::Writes) << rows;
  }
}

}  // namespace
}  // namespace mq::testing
