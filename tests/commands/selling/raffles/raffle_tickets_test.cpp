// Tickets earned by stored sales: the count rule, the numbering, the client
// data frozen on them, a second request answering the same tickets, a
// failure part-way leaving nothing, their list and their voiding.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "commands/selling/raffles/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Follows tickets from the count a sale total earns, through issuing and numbering, to voiding and
// listing. The count rule is tested alone on plain Raffle values; the rest stores raffles, clients
// and sales directly in the tables and then calls the commands. An issue picks the newest active
// raffle valid on the date, takes numbers from its next_number counter and keeps a copy of the
// client's data. Tickets and counter have to move together, so the failure tests compare dumps of
// both tables.
TEST(RaffleTicketCountTest, WhatASaleTotalEarns) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    const char* mode;
    std::optional<double> per_ticket;
    std::optional<double> minimum;
    std::optional<std::int64_t> cap;
    double total;
    std::int64_t tickets;
  };
  // The total and the step are judged in whole cents. 35.00 at 10 gives 3.5, cut to 3; 29.999
  // becomes 30.00 and earns 3; 19.996 reaches the minimum of 20. In doubles 0.3 / 0.1 falls just
  // below 3 and would be cut to 2, but 30 cents over 10 cents is 3. A step of 1e-300 becomes 0.00
  // and counts as missing, which also avoids dividing by zero.
  const Case cases[] = {
      {"35.00 at 10", "per_amount", 10, std::nullopt, std::nullopt, 35.00, 3},
      {"29.999 rounds up to 30", "per_amount", 10, std::nullopt, std::nullopt, 29.999, 3},
      {"9.99 at 10", "per_amount", 10, std::nullopt, std::nullopt, 9.99, 0},
      {"capped at 2", "per_amount", 10, std::nullopt, 2, 35.00, 2},
      {"a cap above the count", "per_amount", 10, std::nullopt, 9, 35.00, 3},
      {"a stored cap of 0 is no cap", "per_amount", 10, std::nullopt, 0, 35.00, 3},
      {"no step", "per_amount", std::nullopt, 20, std::nullopt, 35.00, 0},
      {"a step that reads 0.00 is none", "per_amount", 1e-300, std::nullopt, std::nullopt, 1e10, 0},
      {"a cent a ticket", "per_amount", 0.01, std::nullopt, std::nullopt, 1e10, 1'000'000'000'000},
      {"0.3 at 0.1 is three, not a binary residue short", "per_amount", 0.1, std::nullopt, std::nullopt, 0.3, 3},
      {"19.996 reaches 20", "min_sale", std::nullopt, 20, std::nullopt, 19.996, 1},
      {"19.99 does not", "min_sale", std::nullopt, 20, std::nullopt, 19.99, 0},
      {"500 earns one", "min_sale", std::nullopt, 20, std::nullopt, 500, 1},
      {"no minimum", "min_sale", 10, std::nullopt, std::nullopt, 500, 0},
      {"another mode", "Per_amount", 10, 20, std::nullopt, 500, 0},
      {"zero total", "min_sale", std::nullopt, 0.001, std::nullopt, 0, 0},
      {"negative total", "per_amount", 10, std::nullopt, std::nullopt, -50, 0},
      {"not a number", "per_amount", 10, std::nullopt, std::nullopt, nan, 0},
      {"infinite", "per_amount", 10, std::nullopt, std::nullopt, inf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the members that the count depends on are set. The raffle stays inactive by default and
    // still earns tickets, so choosing an active raffle is the caller's part.
    raffles::Raffle r;
    r.award_mode = c.mode;
    r.amount_per_ticket = c.per_ticket;
    r.min_sale_amount = c.minimum;
    r.max_tickets_per_sale = c.cap;
    EXPECT_EQ(raffles::count_raffle_tickets(r, c.total), c.tickets);
  }
}

class RaffleTicketsTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    // Tickets issued from the desktop copy this stored id as their device; the expected values
    // below contain desk-1 for that reason.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'desk-1', 'x')");
    // Every user's sales, and the voiding right.
    grant({"record_view", "raffles_manage"});
  }
  // An active raffle of 10 a ticket, newer than the ones before it; `set` is
  // more "column = value" pairs.
  void add_raffle(const std::string& id, const std::string& set = "") {
    // The running counter becomes the seconds of created_at, so each raffle is one second newer
    // than the last and the choice of the newest is certain. Two digits of seconds leave room for
    // 60 raffles in one test.
    exec(fmt::format("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, "
                     "created_at, updated_at) VALUES ('{0}', 1, 'Rifa {0}', 'per_amount', 10, "
                     "'2025-01-01T00:00:{1:02}+00:00', 'x')",
                     id, m_raffles++));
    // The pairs go into the statement as they are, so the caller writes the SQL quotes around text
    // values.
    if (!set.empty()) exec(fmt::format("UPDATE raffles_local SET {} WHERE local_id = '{}'", set, id));
  }
  // A client_id of 0 stands for no client by number; tickets of such a sale get a NULL client_id.
  void add_sale(const std::string& id, double total, std::int64_t client_id = 0,
                std::optional<std::string> client_local_id = std::nullopt) {
    store_sale({.local_id = id, .grand_total = total, .client_id = client_id, .client_local_id = client_local_id});
  }
  // Answers null when the sale earns nothing, so tests that expect tickets read the object and the
  // others check for null.
  Json issue(const std::string& sale) { return ok("issue_raffle_tickets", {{"saleLocalId", sale}}); }
  std::string tickets_dump() { return dump({"raffles_local", "raffle_tickets_local"}); }
  static std::vector<std::string> codes_of(const Json& tickets) {
    std::vector<std::string> out;
    for (const auto& t : tickets) out.push_back(t["ticket_code"]);
    return out;
  }

 private:
  int m_raffles = 0;
};

TEST_F(RaffleTicketsTest, ASaleEarnsItsTicketsOnce) {
  // Starting at 5 and switching auto_print off keeps the expected values apart from the defaults,
  // so a default returned by mistake would show.
  add_raffle("r", "next_number = 5, auto_print = 0");
  add_client("cli", 41, "Ana Pérez", "1712345678");
  exec("UPDATE clients_local SET phone = '099 123' WHERE local_id = 'cli'");
  add_sale("s1", 35.0, 41);
  const Json first = issue("s1");
  ASSERT_TRUE(first.is_object()) << first;
  EXPECT_EQ(first["raffle_local_id"], "r");
  EXPECT_EQ(first["raffle_name"], "Rifa r");
  EXPECT_EQ(first["auto_print"], false);
  // 35.00 at 10 a ticket earns three, numbered 5, 6 and 7 and padded to six digits. The counter
  // then stands at 8, the next free number.
  EXPECT_EQ(codes_of(first["tickets"]), (std::vector<std::string>{"000005", "000006", "000007"}));
  const Json& t = first["tickets"][0];
  EXPECT_EQ(t["sale_local_id"], "s1");
  EXPECT_EQ(t["client_name"], "Ana Pérez");
  EXPECT_EQ(t["client_phone"], "099 123");
  EXPECT_EQ(t["sale_amount"], 35.0);
  EXPECT_TRUE(t["voided_at"].is_null());
  EXPECT_EQ(int_of("SELECT next_number FROM raffles_local"), 8);
  // quote() is needed around client_dni because joining a NULL with || makes the whole row NULL,
  // and group_concat would then skip it. The identity number is NULL because the layout is manual.
  EXPECT_EQ(text_of("SELECT group_concat(ticket_number || '|' || client_id || '|' || quote(client_dni) || '|' || "
                    "ticket_layout || '|' || issued_by_user_id || '|' || device_id || '|' || issued_at, ';') "
                    "FROM raffle_tickets_local"),
            fmt::format("5|41|NULL|manual|{0}|desk-1|{1};6|41|NULL|manual|{0}|desk-1|{1};7|41|NULL|manual|{0}|"
                        "desk-1|{1}",
                        kUser, kNowText));
  const std::string before = tickets_dump();
  // A repeated request, such as a retry, must return the tickets already issued. The dump covers
  // the raffle's row as well, so the counter must not have moved either.
  EXPECT_EQ(issue("s1"), first);
  EXPECT_EQ(tickets_dump(), before);
}

// The device is the terminal that asked, else this desktop's stored id, else
// none; the user is the request's.
TEST_F(RaffleTicketsTest, TheIssuingDeviceAndUser) {
  add_raffle("r");
  for (const char* sale : {"lan", "desk", "bare"}) add_sale(sale, 10.0);
  // The terminal's own context carries device term-9 and user 12, and record_view alone is enough
  // for it to issue. The operation is called directly here to pass that context, while the other
  // two sales go through the desktop command.
  const auto terminal =
      RequestCtx::lan({.device_id = "term-9", .permissions = {"record_view"}, .user_id = 12, .empresa_id = 1});
  auto issued = raffles::issue_raffle_tickets(terminal, database(), "lan");
  ASSERT_TRUE(issued.ok() && *issued) << (issued.ok() ? "null" : issued.error().message);
  issue("desk");
  // Removed only after the desk sale is issued, so the last sale finds no stored id and its ticket
  // keeps a NULL device rather than failing.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  issue("bare");
  // Ordering by ticket number puts the rows in the order of issue, and quote() keeps the row whose
  // device is NULL.
  EXPECT_EQ(text_of("SELECT group_concat(sale_local_id || '|' || quote(device_id) || '|' || issued_by_user_id, ';') "
                    "FROM (SELECT * FROM raffle_tickets_local ORDER BY ticket_number)"),
            fmt::format("lan|'term-9'|12;desk|'desk-1'|{0};bare|NULL|{0}", kUser));
}

// Every read the tickets keep or depend on fails the issue with nothing
// written. Read leniently, the tickets were issued by user 0, for a blank
// client or no device, or a sale went without the tickets it earned.
TEST_F(RaffleTicketsTest, AnUnreadableReadIssuesNoTicket) {
  add_raffle("r");
  add_client("cli", 41, "Ana Pérez", "1712345678");
  // The sale names client 41, so that reading the client is part of this issue and the
  // clients_local case has something to fail on.
  add_sale("desk", 10.0, 41);
  // Each entry blocks one column and names the sentence expected for it, so a failure also shows
  // which read was reached.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"client", "clients_local", "phone", "Error leyendo el cliente de la rifa: la base de datos no autorizó la operación."},
      {"device", "app_meta", "value", "Error leyendo el identificador del equipo: la base de datos no autorizó la operación."},
      {"raffle", "raffles_local", "award_mode",
       "Error leyendo la rifa activa: la base de datos no autorizó la operación."},
      {"sale", "sales", "grand_total", "Error leyendo la venta de la rifa: la base de datos no autorizó la operación."},
      {"tickets already issued", "raffle_tickets_local", "ticket_code",
       "Error leyendo los boletos de la venta: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    expect_refused_while_unreadable(read, "issue_raffle_tickets", {{"saleLocalId", "desk"}},
                                    {"raffles_local", "raffle_tickets_local"});
  }
}

TEST_F(RaffleTicketsTest, NumbersGrowPastSixDigits) {
  add_raffle("r", "next_number = 999999, number_prefix = 'NAV-'");
  add_sale("s1", 20.0);
  // Six digits is a least width, not a limit: 999999 fills it and the next code simply grows to
  // seven digits. Nothing is cut or wrapped, which would repeat a code.
  EXPECT_EQ(codes_of(issue("s1")["tickets"]), (std::vector<std::string>{"NAV-999999", "NAV-1000000"}));
  EXPECT_EQ(int_of("SELECT next_number FROM raffles_local"), 1000001);
}

TEST_F(RaffleTicketsTest, AFailedInsertLeavesNoTicket) {
  add_raffle("r", "next_number = 40");
  add_sale("s1", 30.0);
  // The sale earns tickets 40, 41 and 42, and the failure is placed on the second. Ticket 40 has
  // already been inserted by then, so an unchanged dump shows that it was rolled back too.
  exec("CREATE TRIGGER raffle_ticket_fails BEFORE INSERT ON raffle_tickets_local WHEN NEW.ticket_number = 41 "
       "BEGIN SELECT RAISE(ABORT, 'boleto roto'); END");
  const std::string before = tickets_dump();
  EXPECT_EQ(refused("issue_raffle_tickets", {{"saleLocalId", "s1"}}), "Error emitiendo boletos: boleto roto");
  EXPECT_EQ(tickets_dump(), before);
  // The first trigger has to go, or the issue would stop at ticket 41 again and not show the
  // counter's own error.
  exec("DROP TRIGGER raffle_ticket_fails");
  exec("CREATE TRIGGER raffle_counter_fails BEFORE UPDATE OF next_number ON raffles_local "
       "BEGIN SELECT RAISE(ABORT, 'contador roto'); END");
  // Tickets kept without the counter moving would leave next_number at 40, and the next sale would
  // be given the same numbers again.
  EXPECT_EQ(refused("issue_raffle_tickets", {{"saleLocalId", "s1"}}), "Error actualizando la numeración: contador roto");
  EXPECT_EQ(tickets_dump(), before);
}

TEST_F(RaffleTicketsTest, NothingIsIssuedWhenNothingIsEarned) {
  add_sale("s1", 35.0);
  add_sale("small", 9.99);
  // A total of 50 would earn five tickets, so the refusal further down can only come from the sale
  // being deleted.
  store_sale({.local_id = "gone", .grand_total = 50, .deleted_at = "x"});
  const std::string empty = tickets_dump();
  EXPECT_TRUE(issue("s1").is_null());  // no raffle
  EXPECT_EQ(tickets_dump(), empty);
  // This raffle is active but starts after the fixture's date, so the sale still finds none to
  // take part in.
  add_raffle("later", "starts_on = '2025-03-02'");
  EXPECT_TRUE(issue("s1").is_null());
  // From here on a valid raffle exists. The small sale earns nothing because 9.99 is below one
  // step of 10, and the refusals after it are not for want of a raffle.
  add_raffle("r");
  const std::string before = tickets_dump();
  EXPECT_TRUE(issue("small").is_null());
  // A deleted sale and one never stored are no sale to issue for.
  for (const char* sale : {"gone", "missing"}) {
    SCOPED_TRACE(sale);
    EXPECT_EQ(refused("issue_raffle_tickets", {{"saleLocalId", sale}}), "Venta no encontrada");
  }
  EXPECT_EQ(tickets_dump(), before);
  sign_out();
  // With a session this same sale would earn three tickets, so the missing session is the only
  // reason for the refusal.
  EXPECT_EQ(refused("issue_raffle_tickets", {{"saleLocalId", "s1"}}), "Sin sesion activa");
}

TEST_F(RaffleTicketsTest, TicketsKeepOnlyWhatTheLayoutAndPrivacyAllow) {
  add_client("ana", 41, "Ana", "1712345678");
  exec("UPDATE clients_local SET phone = '0991' WHERE local_id = 'ana'");
  // This phone holds only spaces, which the ticket must store as NULL, the same as no phone.
  add_client("blank-phone", 42, "Luis", "0912345675");
  exec("UPDATE clients_local SET phone = '   ' WHERE local_id = 'blank-phone'");
  // The final consumer is recognised in two ways, and each gets its own client: this one by the
  // number with an ordinary name, the next two by the words in the name, in any letter case and
  // anywhere within it, with an ordinary number.
  add_client("final", 43, "Cliente", "9999999999999");
  add_client("named-final", 44, "CONSUMIDOR final", "0104567896");
  add_client("spelled", 45, "Venta a Consumidor Final", "0104567897");
  add_client("by-local-id", std::nullopt, "Eva", "1700034067");
  struct Case {
    const char* label;
    const char* layout;
    std::int64_t client_id;
    std::optional<std::string> client_local_id;
    std::string stored;  // quoted client_id|client_name|client_phone|client_dni
  };
  // The manual layout leaves out the identity number and auto keeps it. For the final consumer the
  // ticket still stores the client_id but none of the personal data. A sale that knows its client
  // only by local id gets the name and number with a NULL client_id.
  const Case cases[] = {
      {"manual drops the identity number", "manual", 41, std::nullopt, "41|'Ana'|'0991'|NULL"},
      {"auto keeps all three", "auto", 41, std::nullopt, "41|'Ana'|'0991'|'1712345678'"},
      {"a blank phone", "auto", 42, std::nullopt, "42|'Luis'|NULL|'0912345675'"},
      {"the final consumer's number", "auto", 43, std::nullopt, "43|NULL|NULL|NULL"},
      {"the final consumer by name", "auto", 44, std::nullopt, "44|NULL|NULL|NULL"},
      {"the words inside the name", "auto", 45, std::nullopt, "45|NULL|NULL|NULL"},
      {"found by local id", "auto", 0, "by-local-id", "NULL|'Eva'|NULL|'1700034067'"},
      {"no client", "auto", 0, std::nullopt, "NULL|NULL|NULL|NULL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string raffle = fmt::format("r{}", ++n), sale = fmt::format("s{}", n);
    // Each case adds a newer active raffle without pausing the earlier ones, so the issue must
    // take this one for the case's layout to apply. The assertion on raffle_local_id confirms it
    // before the stored data is compared.
    add_raffle(raffle, fmt::format("ticket_layout = '{}'", c.layout));
    add_sale(sale, 10.0, c.client_id, c.client_local_id);
    ASSERT_EQ(issue(sale)["raffle_local_id"], raffle);
    EXPECT_EQ(text_of("SELECT quote(client_id) || '|' || quote(client_name) || '|' || quote(client_phone) || '|' || "
                      "quote(client_dni) FROM raffle_tickets_local WHERE sale_local_id = '" + sale + "'"),
              c.stored);
  }
}

TEST_F(RaffleTicketsTest, VoidingThroughTheCommandAndTheCancellation) {
  add_raffle("r");
  add_sale("s1", 30.0);
  add_sale("s2", 10.0);
  issue("s1");
  issue("s2");
  // The answer is the number of tickets voided by this call. No reason was sent, so the stored one
  // is the default, venta anulada.
  EXPECT_EQ(ok("void_raffle_tickets_for_sale", {{"saleLocalId", "s1"}}), 3);
  EXPECT_EQ(count("raffle_tickets_local", "sale_local_id = 's1' AND void_reason = 'venta anulada' AND voided_at = '" +
                                              std::string(kNowText) + "'"),
            3);
  // Moving the clock makes a second voiding visible: had it touched the rows again, voided_at
  // would change along with the reason. Tickets already voided keep both, and the count is 0.
  set_clock("2025-03-01T16:00:00+00:00");
  const std::string before = tickets_dump();
  EXPECT_EQ(ok("void_raffle_tickets_for_sale", {{"saleLocalId", "s1"}, {"reason", "otra"}}), 0);
  EXPECT_EQ(tickets_dump(), before);
  // Every ticket voided while the sale lives: a new request issues new numbers.
  EXPECT_EQ(codes_of(issue("s1")["tickets"]), (std::vector<std::string>{"000005", "000006", "000007"}));

  grant({"Sales_delete"});
  // Deleting the sale voids its tickets as part of the same command, with the default reason and
  // the time of the moved clock.
  ASSERT_EQ(ok("delete_sales", Json{{"localIds", {"s2"}}}), 1);
  EXPECT_EQ(text_of("SELECT void_reason || '|' || voided_at FROM raffle_tickets_local WHERE sale_local_id = 's2'"),
            "venta anulada|2025-03-01T16:00:00+00:00");
  // A deleted sale earns nothing; its tickets still name it, so voiding them
  // again is no unknown sale.
  EXPECT_EQ(refused("issue_raffle_tickets", {{"saleLocalId", "s2"}}), "Venta no encontrada");
  EXPECT_EQ(ok("void_raffle_tickets_for_sale", {{"saleLocalId", "s2"}}), 0);
  // Only tickets 5 to 7 are still live, so the count is 3 and not 6. The first three keep the
  // reason from their own voiding.
  EXPECT_EQ(ok("void_raffle_tickets_for_sale", {{"saleLocalId", "s1"}, {"reason", ""}}), 3);
  EXPECT_EQ(count("raffle_tickets_local", "void_reason = ''"), 3);
}

TEST_F(RaffleTicketsTest, TheListIsBoundedAndSearched) {
  // From 245 on, the first sale of 30 takes numbers 245 to 247 and the second of 20 takes 248 and
  // 249.
  add_raffle("r", "next_number = 245, number_prefix = 'NAV-'");
  // It is newer than r, so it has to be inactive or it would receive both sales.
  add_raffle("other", "is_active = 0");
  add_client("ana", 41, "Ana Pérez", "1712345678");
  add_sale("s1", 30.0, 41);
  add_sale("s2", 20.0);
  issue("s1");
  issue("s2");
  ok("void_raffle_tickets_for_sale", {{"saleLocalId", "s2"}});
  // The row belongs to company 2 but names the same raffle. With number 900 it would head each
  // unsearched list if the company were not part of the query.
  exec("INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, ticket_code, "
       "issued_at) VALUES ('foreign', 2, 'r', 900, 'NAV-000900', 'x')");
  const auto listed = [&](const Json& args) {
    Json all = {{"raffleLocalId", "r"}};
    all.update(args);
    return codes_of(ok("list_raffle_tickets", all));
  };
  // Highest number first, with the voided 248 and 249 included.
  const std::vector<std::string> every = {"NAV-000249", "NAV-000248", "NAV-000247", "NAV-000246", "NAV-000245"};
  struct Case {
    const char* label;
    Json args;
    std::vector<std::string> codes;
  };
  // A limit of 0 is raised to 1 and a negative offset counts as 0, so neither is an error. An
  // offset of 1 skips 249 and a limit of 2 then gives 248 and 247. The search is trimmed, ignores
  // letter case and looks in both the code and the client's name: ANA finds the first sale's three
  // tickets, since the second sale had no client.
  const Case cases[] = {
      {"no search, voided ones too", {{"search", nullptr}}, every},
      {"blank search", {{"search", "   "}}, every},
      {"limit 0", {{"limit", 0}}, {"NAV-000249"}},
      {"limit 5000", {{"limit", 5000}}, every},
      {"offset", {{"limit", 2}, {"offset", 1}}, {"NAV-000248", "NAV-000247"}},
      {"negative offset", {{"limit", 1}, {"offset", -4}}, {"NAV-000249"}},
      {"by number", {{"search", "000247"}}, {"NAV-000247"}},
      {"by code in other case", {{"search", " nav-00024"}}, every},
      {"by name in other case", {{"search", "ANA"}}, {"NAV-000247", "NAV-000246", "NAV-000245"}},
      {"an underscore is any character", {{"search", "nav_0002_9"}}, {"NAV-000249"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(listed(c.args), c.codes);
  }
  // A raffle without tickets answers an empty list, not a refusal.
  EXPECT_TRUE(ok("list_raffle_tickets", {{"raffleLocalId", "other"}}).empty());
}

}  // namespace
}  // namespace mq::testing
