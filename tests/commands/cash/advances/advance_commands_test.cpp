// Store credit: the entity-type check, balances and their rounding, the
// movement list and its cap, deposits and what refuses them, and a
// consumption that never takes the credit below zero.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "commands/cash/advances/advances.hpp"

namespace mq::testing {
namespace {

// Adds to the receivables shop one client, one supplier and four payment methods: 31 can take a
// deposit, 7 is inactive, and 36 and 37 are themselves store credit.
class AdvanceCommandsTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so without this check
    // the inserts below would run on a half-made shop.
    if (HasFatalFailure()) return;
    add_method(31, "Efectivo", "efectivo");
    add_method(7, "Tarjeta vieja", "tarjeta", false);
    // The store-credit type is spelled in capitals here and in mixed case below, so a refusal that
    // compared exact text would let both through.
    add_method(36, "Saldo mayúsculas", "SALDO_FAVOR");
    add_method(37, "Saldo mixto", "Saldo_Favor");
    add_client("cl-1", 41, "Carla", "0101");
    exec("INSERT INTO suppliers_local (local_id, empresa_id, name, updated_at) VALUES ('sup-1', 1, 'Prov', 'x')");
  }
  // The arguments of add_advance, with the active cash method unless a case names another.
  static json::Json deposit(const char* type, const char* holder, double amount, std::int64_t method = 31) {
    return json::Json{{"request",
                       {{"entity_type", type},
                        {"entity_local_id", holder},
                        {"payment_method_id", method},
                        {"amount", amount},
                        {"notes", "anticipo"}}}};
  }
  // Writes a movement past the command and its checks, so a test can choose the time and an amount
  // finer than a cent. The amount is positive for both kinds; the kind decides its sign in the
  // balance. The random id lets a holder have many movements without a clash.
  void movement(const char* holder, const char* kind, double amount, const std::string& created_at) {
    exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, "
                     "kind, amount, date, created_at) VALUES (lower(hex(randomblob(16))), 1, 'client', '{}', '{}', "
                     "{}, '{}', '{}')",
                     holder, kind, amount, created_at, created_at));
  }
  double balance_of(const char* holder) {
    return ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", holder}}).get<double>();
  }
};

// A capital, a leading space, the Spanish word and an empty text are all refused: the type is
// neither trimmed nor folded to lower case. The message repeats the text as it came, so for "" it
// ends right after the colon and space.
TEST_F(AdvanceCommandsTest, EveryCommandChecksTheEntityTypeExactly) {
  for (const char* type : {"Client", " client", "proveedor", ""}) {
    SCOPED_TRACE(type);
    const std::string error = std::string("Tipo de entidad inválido: ") + type;
    EXPECT_EQ(refused("get_advance_balance", {{"entityType", type}, {"entityLocalId", "cl-1"}}), error);
    EXPECT_EQ(refused("get_advances", {{"entityType", type}, {"entityLocalId", "cl-1"}}), error);
    EXPECT_EQ(refused("get_advance_balances", {{"entityType", type}, {"localIds", json::Json::array()}}), error);
    // Client, method and amount are good here, so the type is the only thing left to refuse.
    EXPECT_EQ(refused("add_advance", deposit(type, "cl-1", 5)), error);
  }
  // The loop shows only refusals; this one shows that "supplier" is accepted.
  EXPECT_TRUE(advances::advance_args_lan("supplier").ok());
}

TEST_F(AdvanceCommandsTest, BalancesFromTheMovements) {
  // A holder nobody knows has a credit of zero and an empty list, not an error. The balance is
  // still written as 0.0, a floating number.
  EXPECT_EQ(balance_of("nadie"), 0.0);
  EXPECT_EQ(ok("get_advances", {{"entityType", "client"}, {"entityLocalId", "nadie"}}).dump(),
            R"({"balance":0.0,"transactions":[]})");
  EXPECT_EQ(ok("get_advance_balances", {{"entityType", "client"}, {"localIds", json::Json::array()}}),
            json::Json::array());

  // 0.125 has an exact binary form, so this is a true half cent: it goes up to 0.13, where
  // rounding half to even would give 0.12.
  movement("cl-1", "deposit", 0.125, "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(balance_of("cl-1"), 0.13);
  // 0.125 less 0.1 leaves 0.025, which shows as 0.03.
  movement("cl-1", "consumption", 0.1, "2025-01-02T00:00:00+00:00");
  // The answer has one entry for each id asked, in the order asked: a repeated id is answered
  // twice and an unknown one gets 0.0. Ids are not trimmed here, so " cl-1" is another holder,
  // although add_advance does trim the holder it stores.
  EXPECT_EQ(ok("get_advance_balances", {{"entityType", "client"}, {"localIds", {"cl-1", "nadie", "cl-1", " cl-1"}}})
                .dump(),
            R"([{"local_id":"cl-1","balance":0.03},{"local_id":"nadie","balance":0.0},)"
            R"({"local_id":"cl-1","balance":0.03},{"local_id":" cl-1","balance":0.0}])");
  // A supplier with the same id is another holder.
  EXPECT_EQ(ok("get_advance_balance", {{"entityType", "supplier"}, {"entityLocalId", "cl-1"}}), 0.0);
}

TEST_F(AdvanceCommandsTest, TheListShowsTheNewest200AndTheBalanceCountsAll) {
  // Row i is stamped i seconds after midnight, so m-205 falls at 00:03:25 and the times follow the
  // numbers. The ids would not: as text, "m-99" sorts after "m-205".
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
       "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "date, created_at) SELECT 'm-' || i, 1, 'client', 'cl-1', 'deposit', 1, 'x', "
       "printf('2025-01-01T00:%02d:%02d+00:00', i / 60, i % 60) FROM n");
  const json::Json history = ok("get_advances", {{"entityType", "client"}, {"entityLocalId", "cl-1"}});
  // Each movement is 1, so a balance summed from the capped list would read 200.
  EXPECT_EQ(history.at("balance"), 205.0);
  ASSERT_EQ(history.at("transactions").size(), 200u);
  EXPECT_EQ(history.at("transactions")[0].at("local_id"), "m-205");
  // Newest first, 200 rows run from m-205 down to m-6; m-1 to m-5 are left out of the list but not
  // out of the balance.
  EXPECT_EQ(history.at("transactions")[199].at("local_id"), "m-6");
}

TEST_F(AdvanceCommandsTest, ADepositIsStoredForTheTrimmedHolder) {
  // The box is open before the first deposit, so the NULL box_id below comes from cash control
  // being off and not from the lack of a box.
  insert_box("caja-7", kUser, "2025-03-01T08:00:00+00:00");
  // Cash control off: no box, even while one is open.
  const json::Json first = ok("add_advance", deposit("client", "  cl-1 ", 12.5));
  EXPECT_EQ(first.at("new_balance"), 12.5);
  const std::string id = first.at("local_id").get<std::string>();
  // The whole row is read as one text. In SQLite joining a NULL with || makes the result NULL,
  // hence the COALESCE on the two columns expected to be empty. The 1 before the date says that
  // date and created_at are equal.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || entity_type || '|' || entity_local_id || '|' || kind || '|' || "
                    "amount || '|' || payment_method_id || '|' || COALESCE(reference_kind, 'NULL') || '|' || "
                    "COALESCE(box_id, 'NULL') || '|' || user_id || '|' || notes || '|' || (date = created_at) || "
                    "'|' || date FROM advance_transactions_local WHERE local_id = '" + id + "'"),
            fmt::format("1|client|cl-1|deposit|12.5|31|NULL|NULL|7|anticipo|1|{}", kNowText));
  // A deposit queues no sync event.
  EXPECT_EQ(count("sync_events"), 0);

  set_cash_control(1);
  // With cash control on, the same request lands in the open box, and the new balance adds to the
  // earlier deposit: 12.5 + 2.5 = 15.
  const json::Json second = ok("add_advance", deposit("client", "cl-1", 2.5));
  EXPECT_EQ(second.at("new_balance"), 15.0);
  EXPECT_EQ(text_of("SELECT box_id FROM advance_transactions_local WHERE local_id = '" +
                    second.at("local_id").get<std::string>() + "'"),
            "caja-7");

  // The history names the method a deposit came in by.
  const json::Json history = ok("get_advances", {{"entityType", "client"}, {"entityLocalId", "cl-1"}});
  // Both deposits came in by method 31, so the name is the same whichever of them is listed first.
  EXPECT_EQ(history.at("transactions")[0].at("method_name"), "Efectivo");

  // A client that was deleted still holds credit; a supplier must be live.
  exec("UPDATE clients_local SET deleted_at = 'x' WHERE local_id = 'cl-1'");
  // The deleted client's credit goes on from 15 to 16, while the supplier's starts from nothing at
  // 3.
  EXPECT_EQ(ok("add_advance", deposit("client", "cl-1", 1)).at("new_balance"), 16.0);
  EXPECT_EQ(ok("add_advance", deposit("supplier", "sup-1", 3)).at("new_balance"), 3.0);
}

TEST_F(AdvanceCommandsTest, RefusedDepositsWriteNothing) {
  // Each of these four clients bears one mark of the final consumer: the number of thirteen nines,
  // the kind "07", the name itself, and the name in other letter case inside a longer one. The
  // rest of each row is ordinary, so every mark has to be enough alone.
  add_client("cf-dni", 0, "Ana", "9999999999999", nullptr, kCompany, "05");
  add_client("cf-kind", 0, "Beto", "0102", nullptr, kCompany, "07");
  add_client("cf-name", 0, "CONSUMIDOR FINAL", "0103");
  add_client("cf-inside", 0, "Venta Consumidor Final Local", "0104");
  exec("INSERT INTO suppliers_local (local_id, empresa_id, name, updated_at, deleted_at) "
       "VALUES ('sup-gone', 1, 'Ido', 'x', 'x')");
  struct Case {
    const char* label;
    json::Json request;
    const char* error;
  };
  // Apart from the first two cases the amount is 5, so the refusal comes from the holder or the
  // method. A blank holder gets the request to choose a client, not the "not found" answer of an
  // unknown id.
  const Case cases[] = {
      {"zero", deposit("client", "cl-1", 0), "El monto del anticipo debe ser mayor a 0"},
      {"negative", deposit("client", "cl-1", -3), "El monto del anticipo debe ser mayor a 0"},
      {"thirteen nines", deposit("client", "cf-dni", 5), "Consumidor final no puede pagar con saldo a favor."},
      {"kind 07", deposit("client", "cf-kind", 5), "Consumidor final no puede pagar con saldo a favor."},
      {"the name", deposit("client", "cf-name", 5), "Consumidor final no puede pagar con saldo a favor."},
      {"inside the name", deposit("client", "cf-inside", 5), "Consumidor final no puede pagar con saldo a favor."},
      {"unknown client", deposit("client", "cl-9", 5), "Cliente no encontrado."},
      {"blank client", deposit("client", " ", 5), "Selecciona un cliente para pagar con saldo a favor."},
      {"deleted supplier", deposit("supplier", "sup-gone", 5), "Proveedor no encontrado."},
      {"inactive method", deposit("client", "cl-1", 5, 7), "Metodo de pago ID 7 no existe o esta inactivo"},
      {"unknown method", deposit("client", "cl-1", 5, 99), "Metodo de pago ID 99 no existe o esta inactivo"},
      {"store credit upper case", deposit("client", "cl-1", 5, 36), "No se puede pagar un anticipo con Saldo a favor."},
      {"store credit mixed case", deposit("client", "cl-1", 5, 37), "No se puede pagar un anticipo con Saldo a favor."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The dump also covers sales, sale payments and sync events, so a refusal that left a row in a
    // neighbouring table would show too.
    const std::string before = payment_dump();
    EXPECT_EQ(refused("add_advance", c.request), c.error);
    EXPECT_EQ(payment_dump(), before);
  }
  // The request is good and no box was opened in this test, so cash control alone now refuses it.
  // This comes after the cases because it would get in their way.
  set_cash_control(1);
  EXPECT_EQ(refused("add_advance", deposit("client", "cl-1", 5)), "Debe abrir la caja antes de registrar un anticipo");
  sign_out();
  // Cash control is still on with no box open, yet the answer is about the session.
  EXPECT_EQ(refused("add_advance", deposit("client", "cl-1", 5)), "Sin sesion activa");
  EXPECT_EQ(count("advance_transactions_local"), 0);
}

// A deposit is stamped with the session's company and user: read as 0, it
// would be refused as signed out or kept as nobody's.
TEST_F(AdvanceCommandsTest, AnUnreadableSessionKeepsNoDeposit) {
  // One column fails at a time, so neither read can hide behind the failure of the other.
  for (const char* column : {"empresa_id", "user_id"}) {
    const std::string before = payment_dump();
    fail_reads_of("auth_session", column);
    const std::string answer = refused("add_advance", deposit("client", "cl-1", 5));
    // Reads work again before anything is compared, and the next column starts from a working
    // database.
    allow_reads();
    EXPECT_EQ(answer, std::string("Error leyendo la sesión: la base de datos no autorizó la operación."));
    EXPECT_EQ(payment_dump(), before);
  }
}

TEST_F(AdvanceCommandsTest, AConsumptionNeverTakesTheCreditBelowZero) {
  movement("cl-1", "deposit", 10, "2025-01-01T00:00:00+00:00");
  // The lock is held to the end of the test because consume_advance_balance works on a connection
  // given by its caller; the balance is read on that same connection.
  auto g = database().lock();
  const auto use = [&](const char* holder, double amount) {
    return advances::consume_advance_balance(
        g.conn(), advances::CreditUse{.entity_type = "client", .entity_local_id = holder, .amount = amount,
                                      .reference_kind = "sale", .reference_local_id = "v-1", .empresa_id = 1,
                                      .user_id = 7, .date = "2025-03-01T00:00:00+00:00"});
  };
  // The steps run in order on one credit of 10, each starting from what the last one left. Taking
  // 0 is accepted and changes nothing, and the last step finds the credit already used up.
  const struct {
    double amount;
    const char* refusal;  // none: taken
    double left;
  } steps[] = {
      {10.01, "Saldo a favor insuficiente: disponible 10.00", 10},
      {0, nullptr, 10},
      {9.995, nullptr, 0},  // its cents, 10.00: the whole credit
      {0.01, "Saldo a favor insuficiente: disponible 0.00", 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.amount);
    const auto taken = use("cl-1", step.amount);
    if (step.refusal) {
      ASSERT_FALSE(taken.ok());
      EXPECT_EQ(taken.error().message, step.refusal);
    } else {
      EXPECT_TRUE(taken.ok()) << taken.error().message;
    }
    // Checked after refusals as well: asking for 10.01 must leave the full 10, not take what there
    // is.
    EXPECT_EQ(advances::advance_balance(g.conn(), "client", "cl-1").value(), step.left);
  }
}

}  // namespace
}  // namespace mq::testing
