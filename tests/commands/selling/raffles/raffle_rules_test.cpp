// Raffles through the command road: the checks in their order, what a raffle
// keeps, one active raffle per company even when pausing the others fails,
// and the raffle active on the company's date.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Drives the raffle commands against a real database and checks both their answers and the rows
// left behind. The fixture signs in and grants the raffle right first, since the commands need a
// session. Tests build inputs by laying changes over one valid raffle, then compare table dumps
// around a refused call to show that nothing was written. Several tests depend on the rule that
// activating a raffle pauses the others, so the order in which raffles are created matters.
class RaffleRulesTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // sign-in would run on a half-built shop.
    if (HasFatalFailure()) return;
    sign_in();
    grant({"raffles_manage"});
  }
  // The changes replace the base input key by key. With amount_per_ticket set to 0, the name and
  // the mode stay valid, so a refusal can be traced to the changed key.
  static Json raffle_input(const Json& changes = Json::object()) {
    Json input = {{"name", "Navidad"}, {"award_mode", "per_amount"}, {"amount_per_ticket", 10}};
    input.update(changes);
    return input;
  }
  std::string create(const Json& changes = Json::object()) {
    return ok("create_raffle", {{"input", raffle_input(changes)}}).get<std::string>();
  }
  std::string raffles_dump() { return dump({"raffles_local", "raffle_tickets_local"}); }
  // group_concat over no rows gives NULL, which COALESCE turns into an empty text, so "no active
  // raffle" can be compared like any other result. The inner ordering keeps several ids in a
  // stable order.
  std::string active_ids() {
    return text_of("SELECT COALESCE(group_concat(local_id, ','), '') FROM (SELECT local_id FROM raffles_local "
                   "WHERE is_active = 1 ORDER BY local_id)");
  }
};

TEST_F(RaffleRulesTest, EachRuleRefusesInItsOrderAndWritesNothing) {
  struct Case {
    const char* label;
    Json changes;
    std::string sentence;  // empty: accepted
  };
  // The first three cases carry two faults each, and the sentence expected shows which check comes
  // first: name before mode, mode before layout, layout before amount. The accepted min_sale case
  // has an amount_per_ticket of -5, because the amount belonging to the other mode is not judged.
  const Case cases[] = {
      {"blank name", {{"name", " \t "}, {"award_mode", "x"}}, "El nombre de la rifa es obligatorio."},
      {"mode in other letter case", {{"award_mode", "Per_amount"}, {"ticket_layout", "x"}},
       "Modo de emisión 'Per_amount' no válido."},
      {"unknown layout", {{"ticket_layout", "Auto"}, {"amount_per_ticket", 0}}, "Diseño de ticket 'Auto' no válido."},
      {"per amount at 0", {{"amount_per_ticket", 0}}, "Indica el monto de compra que da derecho a un boleto."},
      {"per amount null", {{"amount_per_ticket", nullptr}, {"min_sale_amount", 20}},
       "Indica el monto de compra que da derecho a un boleto."},
      {"per amount without a minimum", {{"min_sale_amount", nullptr}}, ""},
      {"min sale absent", {{"award_mode", "min_sale"}}, "Indica la compra mínima para entregar un boleto."},
      {"min sale", {{"award_mode", "min_sale"}, {"min_sale_amount", 20}, {"amount_per_ticket", -5}}, ""},
      {"cap 0", {{"max_tickets_per_sale", 0}}, "El máximo de boletos por venta debe ser mayor a 0 (o vacío)."},
      {"cap -3", {{"max_tickets_per_sale", -3}}, "El máximo de boletos por venta debe ser mayor a 0 (o vacío)."},
      {"no cap", {{"max_tickets_per_sale", nullptr}}, ""},
      {"start after end", {{"starts_on", "2025-12-01"}, {"ends_on", " 2025-11-30 "}},
       "La fecha de inicio no puede ser posterior a la de fin."},
      {"blank start", {{"starts_on", "   "}, {"ends_on", "2025-11-30"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json input = raffle_input(c.changes);
    // Taken again in each pass, because the accepted cases do leave a new raffle in the tables.
    const std::string before = raffles_dump();
    if (c.sentence.empty()) {
      EXPECT_EQ(ok("create_raffle", {{"input", input}}).get<std::string>().size(), 36u);
    } else {
      EXPECT_EQ(refused("create_raffle", {{"input", input}}), c.sentence);
      // No raffle has the id x, yet the answer is the sentence about the input: update judges the
      // input before it looks for the raffle.
      EXPECT_EQ(refused("update_raffle", {{"localId", "x"}, {"input", input}}), c.sentence);
      EXPECT_EQ(raffles_dump(), before);
    }
  }
}

TEST_F(RaffleRulesTest, AnUnreadableSessionIsAnErrorNotAnEmptyCompany) {
  // With no session get_active_raffle answers null, so a failed session read that was swallowed
  // would look the same as having no raffle. Both commands must report the read error instead.
  for (const auto& [name, args] : {std::pair<const char*, Json>{"create_raffle", {{"input", raffle_input()}}},
                                   {"get_active_raffle", Json::object()}}) {
    expect_refused_while_unreadable({name, "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, name, args,
                                    {"raffles_local", "raffle_tickets_local"});
  }
}

TEST_F(RaffleRulesTest, TheReaderRefusesWhatIsNotTheRecord) {
  const std::string before = raffles_dump();
  const std::string fraction = refused("create_raffle", {{"input", raffle_input({{"max_tickets_per_sale", 2.5}})}});
  // rfind with position 0 matches only at the start of the text, so this is a prefix check; the
  // rest of the message is left open.
  EXPECT_EQ(fraction.rfind("Dato inválido en «input", 0), 0u) << fraction;
  EXPECT_EQ(raffles_dump(), before);
}

TEST_F(RaffleRulesTest, ARaffleKeepsItsTextsAndPrefix) {
  const std::string first = create();
  // Texts are trimmed before they are stored, and one that is blank after trimming, like prizes
  // here, is stored as null. The prefix loses its outer spaces but keeps its dash.
  const std::string id = create({{"name", "  Verano  "}, {"prizes", "  "}, {"legal_text", " Aut. 12 "},
                                 {"number_prefix", " NAV- "}, {"draw_date", "2025-12-24"}});
  EXPECT_EQ(active_ids(), id);  // the new one paused the first
  const Json raffle = ok("get_raffle", {{"localId", id}});
  // Comparing the dumped text rather than the values also tells 10.0 from 10, which would compare
  // equal as numbers.
  EXPECT_EQ(raffle.dump(),
            Json({{"local_id", id}, {"name", "Verano"}, {"award_mode", "per_amount"}, {"amount_per_ticket", 10.0},
                  {"min_sale_amount", nullptr}, {"max_tickets_per_sale", nullptr}, {"prizes", nullptr},
                  {"draw_date", "2025-12-24"}, {"legal_text", "Aut. 12"}, {"starts_on", nullptr},
                  {"ends_on", nullptr}, {"number_prefix", "NAV-"}, {"next_number", 1}, {"ticket_layout", "manual"},
                  {"auto_print", true}, {"is_active", true}, {"tickets_issued", 0}, {"tickets_voided", 0},
                  {"created_at", kNowText}})
                .dump());
  // The update sends a new prefix along with the other changes. The name and the active switch
  // follow it, but the prefix stays NAV-, so the codes of one raffle keep one form.
  ASSERT_TRUE(call("update_raffle", {{"localId", id}, {"input", raffle_input({{"number_prefix", "X-"},
                                                                             {"is_active", false}})}})
                  .ok);
  EXPECT_EQ(text_of("SELECT name || '|' || number_prefix || '|' || is_active FROM raffles_local WHERE local_id = '" +
                    id + "'"),
            "Navidad|NAV-|0");
  // Both earlier raffles are paused by now, the first by the second's creation and the second by
  // the update. A raffle created inactive therefore leaves none active.
  create({{"is_active", false}});
  EXPECT_EQ(active_ids(), "");
  ASSERT_TRUE(call("toggle_raffle", {{"localId", first}, {"isActive", true}}).ok);
  EXPECT_EQ(active_ids(), first);

  // Deleting pauses the raffle and takes it off the list, two of three remaining, but its row can
  // still be read by id.
  ASSERT_TRUE(call("delete_raffle", {{"localId", first}}).ok);
  EXPECT_EQ(ok("get_raffle", {{"localId", first}})["is_active"], false);
  EXPECT_EQ(ok("list_raffles").size(), 2u);
  // For the commands that write, a deleted raffle is the same as an unknown one, even though
  // get_raffle still finds it.
  for (const char* command : {"update_raffle", "toggle_raffle", "delete_raffle"}) {
    SCOPED_TRACE(command);
    Json used = {{"localId", first}};
    if (std::string(command) == "update_raffle") used["input"] = raffle_input();
    if (std::string(command) == "toggle_raffle") used["isActive"] = true;
    EXPECT_EQ(refused(command, used), "Rifa no encontrada");
  }
  EXPECT_EQ(refused("get_raffle", {{"localId", "missing"}}), "Rifa no encontrada");
}

TEST_F(RaffleRulesTest, AFailedPauseOfTheOthersUndoesTheWrite) {
  const std::string old = create();
  const std::string paused = create({{"is_active", false}});
  // The trigger fails only when the old raffle is being paused, so other writes go through. ABORT
  // undoes just the failing statement, so the command itself has to roll back whatever it wrote
  // before it.
  exec("CREATE TRIGGER raffle_pause_fails BEFORE UPDATE OF is_active ON raffles_local "
       "WHEN OLD.local_id = '" + old + "' AND NEW.is_active = 0 BEGIN SELECT RAISE(ABORT, 'pausa rota'); END");
  const std::string before = raffles_dump();
  // The three ways of making a raffle active, creating, updating and toggling, must each fail with
  // the same sentence and leave the old raffle active.
  EXPECT_EQ(refused("create_raffle", {{"input", raffle_input()}}), "Error desactivando otras rifas: pausa rota");
  EXPECT_EQ(refused("update_raffle", {{"localId", paused}, {"input", raffle_input({{"name", "Otra"}})}}),
            "Error desactivando otras rifas: pausa rota");
  EXPECT_EQ(refused("toggle_raffle", {{"localId", paused}, {"isActive", true}}),
            "Error desactivando otras rifas: pausa rota");
  EXPECT_EQ(raffles_dump(), before);
  EXPECT_EQ(active_ids(), old);
  exec("CREATE TRIGGER raffle_insert_fails BEFORE INSERT ON raffles_local BEGIN SELECT RAISE(ABORT, 'alta rota'); "
       "END");
  // The input is inactive so that no pause is attempted: the first trigger is still in place and
  // could otherwise answer instead of the insert.
  EXPECT_EQ(refused("create_raffle", {{"input", raffle_input({{"is_active", false}})}}),
            "Error creando la rifa: alta rota");
  EXPECT_EQ(raffles_dump(), before);
}

// Guayaquil is UTC-5: at 03:00 UTC of June 11th the company's date is June 10th.
TEST_F(RaffleRulesTest, TheActiveRaffleIsTheOneOfTheCompanysDate) {
  time::for_test_set_now(time::parse_rfc3339("2025-06-11T03:00:00Z"));
  struct Case {
    const char* label;
    Json dates;
    bool active;
  };
  // Both ends of the range count as inside it, as the one-day raffle shows. Judged by the UTC
  // date, June 11th, the first two cases would come out the other way round.
  const Case cases[] = {
      {"only today", {{"starts_on", "2025-06-10"}, {"ends_on", "2025-06-10"}}, true},
      {"starts tomorrow", {{"starts_on", "2025-06-11"}}, false},
      {"ended yesterday", {{"ends_on", "2025-06-09"}}, false},
      {"no dates", Json::object(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each new raffle is active and pauses the one before, so a raffle from an earlier case cannot
    // answer for this one.
    const std::string id = create(c.dates);
    const Json active = ok("get_active_raffle");
    EXPECT_EQ(active.is_null() ? "" : active["local_id"].get<std::string>(), c.active ? id : "");
  }
  sign_out();
  // Without a session the active raffle is simply null, while the list is refused.
  EXPECT_TRUE(ok("get_active_raffle").is_null());
  EXPECT_EQ(refused("list_raffles"), "Sin sesion activa");
}

TEST_F(RaffleRulesTest, CountsOfIssuedAndVoidedTickets) {
  const std::string id = create();
  // Tickets 1 and 3 are live and ticket 2 is voided. The issued count leaves the voided one out,
  // giving 2 and 1 rather than 3 and 1.
  for (int n = 1; n <= 3; ++n) {
    exec(fmt::format("INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, "
                     "ticket_code, issued_at, voided_at) VALUES ('t{0}', 1, '{1}', {0}, '{0}', 'x', {2})",
                     n, id, n == 2 ? "'x'" : "NULL"));
  }
  const Json listed = ok("list_raffles");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["tickets_issued"], 2);
  EXPECT_EQ(listed[0]["tickets_voided"], 1);
}

}  // namespace
}  // namespace mq::testing
