// Raffles run by a paired terminal: the page's answers and written rows on
// copies of one file, the terminal as the issuing device, the record
// readers' refusals, and a request without a session acting for nobody.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "support/lan_page_roads.hpp"

namespace mq::testing {
namespace {

using json::Json;

class LanRaffleStepsTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"raffles_manage"});
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'desk-1', 'x')");
    exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, number_prefix, "
         "next_number, created_at, updated_at) VALUES ('r', 1, 'Rifa de marzo', 'per_amount', 10, 'NAV-', 5, "
         "'2025-01-02T00:00:00+00:00', 'x')");
    exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, min_sale_amount, is_active, created_at, "
         "updated_at) VALUES ('old', 1, 'Rifa vieja', 'min_sale', 20, 0, '2025-01-01T00:00:00+00:00', 'x')");
    add_client("cli", 41, "Ana Pérez", "1712345678");
    store_sale({.local_id = "s1", .grand_total = 35, .client_id = 41});
    store_sale({.local_id = "s2", .grand_total = 20});
    for (const char* t : {"1", "2"}) {
      exec(std::string("INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, "
                       "ticket_code, sale_local_id, client_name, sale_amount, issued_at) VALUES ('t-") +
           t + "', 1, 'r', " + t + ", 'NAV-00000" + t + "', 's2', 'Luis', 20, '2025-02-01T10:00:00+00:00')");
    }
  }
  // As the terminal's session of `user` in company 1, or without a session
  // (nobody: user and company 0) on a server with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t user = kUser) {
    return run_lan_row_compared(
        app(), cmd, args,
        {.device_id = "term-a", .permissions = {"raffles_manage", "record_view"}, .user_id = user,
         .empresa_id = user == 0 ? 0 : kCompany});
  }
  std::string raffle_dump() { return dump({"raffles_local", "raffle_tickets_local", "sync_events"}); }
  static Json raffle_input(const char* name, const char* mode, bool active = true) {
    return Json{{"name", name}, {"award_mode", mode}, {"min_sale_amount", 20}, {"amount_per_ticket", 5},
                {"max_tickets_per_sale", 3}, {"is_active", active}};
  }
};

TEST_F(LanRaffleStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  const LanCompareCase cases[] = {
      {"the raffle list", "list_raffles", Json::object(), false},
      {"one raffle with its counts", "get_raffle", {{"localId", "r"}}, false},
      {"an unknown raffle", "get_raffle", {{"localId", "nada"}}, false},
      {"the raffle in force", "get_active_raffle", Json::object(), false},
      {"a new active raffle pauses the other", "create_raffle", {{"input", raffle_input("Nueva", "min_sale")}}, true},
      {"a raffle of an unknown mode", "create_raffle", {{"input", raffle_input("Mala", "por_monto")}}, false},
      {"a changed raffle", "update_raffle", {{"localId", "r"}, {"input", raffle_input("Rifa de abril", "per_amount")}},
       true},
      {"an unknown raffle changed", "update_raffle", {{"localId", "nada"}, {"input", raffle_input("X", "min_sale")}},
       false},
      {"the old raffle switched on", "toggle_raffle", {{"localId", "old"}, {"isActive", true}}, true},
      {"a deleted raffle", "delete_raffle", {{"localId", "old"}}, true},
      {"a sale's tickets", "issue_raffle_tickets", {{"saleLocalId", "s1"}}, true},
      {"a sale that holds its tickets", "issue_raffle_tickets", {{"saleLocalId", "s2"}}, false},
      {"an unknown sale", "issue_raffle_tickets", {{"saleLocalId", "nada"}}, false},
      {"the tickets, limit clamped", "list_raffle_tickets",
       {{"raffleLocalId", "r"}, {"search", nullptr}, {"limit", 5000}, {"offset", nullptr}}, false},
      {"the tickets searched, limit 0 gives one", "list_raffle_tickets",
       {{"raffleLocalId", "r"}, {"search", "NAV"}, {"limit", 0}, {"offset", -3}}, false},
      {"a sale's tickets voided", "void_raffle_tickets_for_sale", {{"saleLocalId", "s2"}, {"reason", nullptr}}, true},
      {"a sale without tickets voided", "void_raffle_tickets_for_sale",
       {{"saleLocalId", "s1"}, {"reason", "devuelta"}}, false},
      {"a ticket's page", "build_raffle_ticket_html", {{"ticketLocalId", "t-1"}}, false},
      {"an unknown ticket's page", "build_raffle_ticket_html", {{"ticketLocalId", "nada"}}, false},
      {"two tickets on 58 mm", "render_raffle_tickets_escpos",
       {{"ticketLocalIds", Json::array({"t-1", "t-2"})}, {"paperWidthMm", 58}}, false},
      {"one ticket on the default paper", "render_raffle_tickets_escpos",
       {{"ticketLocalIds", Json::array({"t-2"})}, {"paperWidthMm", nullptr}}, false},
      {"no tickets", "render_raffle_tickets_escpos", {{"ticketLocalIds", Json::array()}, {"paperWidthMm", 80}},
       false},
  };
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"raffles_local", "raffle_tickets_local", "sync_events"});
  expect_lan_matches_page(
      on_copy, cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); },
      [&](const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); },
      // The one difference: tickets issued for a terminal name it as their device.
      [](std::string page) {
        for (std::size_t at; (at = page.find("desk-1")) != std::string::npos;) page.replace(at, 6, "term-a");
        return page;
      });
}

TEST_F(LanRaffleStepsTest, ArgumentsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  const std::string before = raffle_dump();
  const LanRefusalCase cases[] = {
      {"toggle_raffle", {{"localId", "old"}}, "Dato inválido en «isActive» del comando toggle_raffle: es obligatorio y no llegó"},
      {"toggle_raffle", {{"localId", "old"}, {"isActive", 1}}, "Dato inválido en «isActive» del comando toggle_raffle: se esperaba un valor lógico (true o false) y llegó un número"},
      {"get_raffle", {{"localId", 5}}, "Dato inválido en «localId» del comando get_raffle: se esperaba un texto y llegó un número"},
      {"get_raffle", nullptr, "Dato inválido en los argumentos del comando get_raffle: se esperaba un objeto y llegó un valor nulo"},
      {"create_raffle", Json::object(), "Dato inválido en «input» del comando create_raffle: es obligatorio y no llegó"},
      {"create_raffle", {{"input", {{"name", "Sin modo"}}}}, "Dato inválido en «input.award_mode» del comando create_raffle: es obligatorio y no llegó"},
      {"update_raffle", Json::array({"r"}), "Dato inválido en los argumentos del comando update_raffle: se esperaba una lista de 2 elementos y llegó una de 1"},
      {"delete_raffle", {{"id", "old"}}, "Dato inválido en «localId» del comando delete_raffle: es obligatorio y no llegó"},
      {"issue_raffle_tickets", {{"saleLocalId", nullptr}}, "Dato inválido en «saleLocalId» del comando issue_raffle_tickets: se esperaba un texto y llegó un valor nulo"},
      {"list_raffle_tickets", {{"raffleLocalId", "r"}, {"limit", 2.5}}, "Dato inválido en «limit» del comando list_raffle_tickets: se esperaba un número entero y llegó un número"},
      {"void_raffle_tickets_for_sale", {{"reason", "x"}}, "Dato inválido en «saleLocalId» del comando void_raffle_tickets_for_sale: es obligatorio y no llegó"},
      {"build_raffle_ticket_html", Json::array(), "Dato inválido en los argumentos del comando build_raffle_ticket_html: se esperaba una lista de 1 elemento y llegó una de 0"},
      {"render_raffle_tickets_escpos", {{"ticketLocalIds", "t-1"}}, "Dato inválido en «ticketLocalIds» del comando render_raffle_tickets_escpos: se esperaba una lista y llegó un texto"},
      {"render_raffle_tickets_escpos", {{"ticketLocalIds", Json::array({"t-1"})}, {"paperWidthMm", "58"}},
       "Dato inválido en «paperWidthMm» del comando render_raffle_tickets_escpos: se esperaba un número entero y llegó un texto"},
  };
  expect_lan_refusals(cases, [&](const char* cmd, const Json& args) { return lan(cmd, args); });
  EXPECT_EQ(raffle_dump(), before);

  // The lists read nothing of `args`; an array by position reads as the keys do.
  const std::string listed = lan("list_raffles", Json::object());
  ASSERT_EQ(listed.rfind("error", 0), std::string::npos) << listed;
  for (const Json& args : {Json(nullptr), Json(3), Json::array({"x"})}) {
    EXPECT_EQ(lan("list_raffles", args), listed) << args.dump();
    EXPECT_EQ(lan("get_active_raffle", args), lan("get_active_raffle", Json::object())) << args.dump();
  }
  EXPECT_EQ(lan("list_raffle_tickets", Json::array({"r", "000002", 10, nullptr})),
            lan("list_raffle_tickets", {{"raffleLocalId", "r"}, {"search", "000002"}, {"limit", 10}}));
}

TEST_F(LanRaffleStepsTest, TheSessionDecidesTheCompanyUserAndDevice) {
  const std::string before = raffle_dump();
  struct Case {
    const char* cmd;
    Json args;
  };
  const Case without_session[] = {
      {"list_raffles", Json::object()},
      {"get_raffle", {{"localId", "r"}}},
      {"create_raffle", {{"input", raffle_input("Nueva", "min_sale")}}},
      {"update_raffle", {{"localId", "r"}, {"input", raffle_input("Otra", "min_sale")}}},
      {"toggle_raffle", {{"localId", "old"}, {"isActive", true}}},
      {"delete_raffle", {{"localId", "r"}}},
      {"issue_raffle_tickets", {{"saleLocalId", "s1"}}},
      {"list_raffle_tickets", {{"raffleLocalId", "r"}}},
      {"void_raffle_tickets_for_sale", {{"saleLocalId", "s2"}}},
      {"build_raffle_ticket_html", {{"ticketLocalId", "t-1"}}},
      {"render_raffle_tickets_escpos", {{"ticketLocalIds", Json::array({"t-1"})}}},
  };
  // Nobody, whoever is signed in on the page: no company, nothing written.
  for (const auto& c : without_session) EXPECT_EQ(lan(c.cmd, c.args, 0), "error: Sin sesion activa") << c.cmd;
  EXPECT_EQ(lan("get_active_raffle", Json::object(), 0), "null");
  EXPECT_EQ(raffle_dump(), before);

  // Tickets issued for user 12's terminal carry that user and device.
  const Json issued = Json::parse(lan("issue_raffle_tickets", {{"saleLocalId", "s1"}}, 12));
  ASSERT_EQ(issued["tickets"].size(), 3u) << issued.dump();
  EXPECT_EQ(text_of("SELECT group_concat(ticket_code || ' ' || issued_by_user_id || ' ' || device_id, ';') FROM "
                    "(SELECT * FROM raffle_tickets_local WHERE sale_local_id = 's1' ORDER BY ticket_number)"),
            "NAV-000005 12 term-a;NAV-000006 12 term-a;NAV-000007 12 term-a");
  EXPECT_EQ(int_of("SELECT next_number FROM raffles_local WHERE local_id = 'r'"), 8);
}

}  // namespace
}  // namespace mq::testing
