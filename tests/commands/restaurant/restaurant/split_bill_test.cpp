// Split bills: the accounts checked together (store credit shares the
// client's balance), and the source order cut down to what is left, exactly,
// repeatably, cancelled when nothing is, and all or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Runs the split-bill commands against a seeded restaurant and checks their answers, the exact
// refusal sentences and the rows left behind. The static helpers only build request JSON, while
// the tests create orders, read their line ids and send those ids back in reductions. A full split
// runs in a fixed order: create the source, create an account that names it, pay that account,
// then reduce the source. What an account may still take depends on the source's remaining lines,
// on what was already taken off it and on the accounts that still exist, so several tests repeat a
// request at different points of that sequence. Refusals are checked against a dump taken
// beforehand.
class SplitBill : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // table would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    add_table(kTable, 50, true);
  }
  static Json account(const char* name, double total, std::vector<Json> payments,
                      const char* client = nullptr) {
    // Starting from an array keeps an account without payments as [] instead of null. The vector
    // is a by-value copy, so moving its elements out does not touch the caller's data.
    Json paid = Json::array();
    for (Json& p : payments) paid.push_back(std::move(p));
    return Json{{"account_name", name},  {"warehouse_id", kWarehouse},
                {"grand_total", total},  {"receipt_type", "00"},
                {"rucadicional_id", nullptr}, {"client_local_id", client ? Json(client) : Json()},
                {"payments", paid}};
  }
  static Json accounts_args(std::vector<Json> accounts) {
    Json list = Json::array();
    for (Json& a : accounts) list.push_back(std::move(a));
    return Json{{"accounts", list}};
  }
  // Each entry of keep is a pair of line id and the quantity that stays, not the quantity taken
  // off. Lines in neither list keep what they have.
  static Json reduce_args(const std::string& id, std::vector<std::string> removed, Json keep = Json::array()) {
    Json gone = Json::array();
    for (const std::string& r : removed) gone.push_back(r);
    return Json{{"request", Json{{"sale_local_id", id}, {"removed_detail_ids", gone}, {"keep_quantities", keep}}}};
  }
  // An account of the source as the page makes one: marked, paid before it
  // is served.
  static Json account_args(const std::string& source, double quantity) {
    Json request = order_request({dish(quantity)});
    // This id ties the account to its source; it is what makes the creation check the quantity
    // against what the source has left.
    request["split_from_sale_local_id"] = source;
    request["notes"] = "Cuenta dividida";
    request["restaurant_payment_flow"] = "prepaid";
    return create_args(request);
  }
  std::string line_amounts(const std::string& line) {
    // Amounts are rounded to 6 decimals so that binary fractions from dividing a line do not show
    // up in the comparison.
    return text_of("SELECT quantity || '|' || round(total, 6) || '|' || round(total_price, 6) || '|' || "
                   "round(tax_net, 6) FROM sale_details WHERE local_id = '" + line + "'");
  }
};

TEST_F(SplitBill, AccountsAreCheckedTogetherBeforeAnyIsPaid) {
  // The client has 5.00 of store credit, the balance that all the store-credit cases naming cli-1
  // draw on.
  add_client("cli-1", 55, "Ana", "0912345678");
  add_deposit("cli-1", 5);
  struct Case {
    const char* label;
    std::vector<Json> accounts;
    const char* sentence;  // empty: passes
  };
  // A payment may exceed its account by one cent: 10.01 on 10 passes and 10.02 does not. Store
  // credit has no such margin and adds up over accounts: 3 and 2.02 each fit in 5.00, but 5.02
  // does not, and the account that crosses the limit is the one named. A zero amount, even a
  // negative zero, is refused.
  const Case cases[] = {
      {"no accounts", {}, ""},
      {"a cent over", {account("Cuenta 1", 10, {payment("a", kCash, 10.01)})}, ""},
      {"two cents over", {account("Cuenta 1", 10, {payment("a", kCash, 10.02)})},
       "Cuenta 1: El total cobrado (10.02) supera el total de la orden (10.00). El excedente en efectivo es vuelto, "
       "no pago."},
      {"short is for the page to say", {account("Cuenta 1", 10, {payment("a", kCash, 4)})}, ""},
      {"minus zero", {account("Cuenta 1", 10, {payment("a", kCash, -0.0)})}, "Cuenta 1: El monto del pago debe ser mayor a 0"},
      {"a negative amount", {account("Cuenta 1", 10, {payment("a", kCash, 5), payment("b", kCash, -0.01)})},
       "Cuenta 1: El monto de un pago no puede ser negativo"},
      {"store credit with change", {account("Cuenta 1", 10, {payment("a", kStoreCredit, 3, 0.5)}, "cli-1")},
       "Cuenta 1: Saldo a favor no admite vuelto"},
      {"store credit without a client", {account("Cuenta 1", 10, {payment("a", kStoreCredit, 3)})},
       nullptr},  // the sentence of the store-credit rule, prefixed
      {"each fits, together they do not",
       {account("Cuenta 1", 10, {payment("a", kStoreCredit, 3)}, "cli-1"),
        account("Cuenta 2", 10, {payment("b", kStoreCredit, 2.02)}, "cli-1")},
       "Cuenta 2: Saldo a favor insuficiente: disponible 5.00"},
      // Credit is spent only to the cent its holder has: no allowance.
      {"together a cent over",
       {account("Cuenta 1", 10, {payment("a", kStoreCredit, 3)}, "cli-1"),
        account("Cuenta 2", 10, {payment("b", kStoreCredit, 2.01)}, "cli-1")},
       "Cuenta 2: Saldo a favor insuficiente: disponible 5.00"},
      {"together to the cent",
       {account("Cuenta 1", 10, {payment("a", kStoreCredit, 3)}, "cli-1"),
        account("Cuenta 2", 10, {payment("b", kStoreCredit, 2)}, "cli-1")},
       ""},
      {"a method outside the catalogue is not store credit", {account("Cuenta 1", 10, {payment("a", 999, 3)})}, ""},
  };
  // Checking must not write anything, whether it passes or refuses. One dump before the loop and
  // one after it cover all the cases, including the sync events.
  const std::string before = dump({"sales", "payment_sales", "advance_transactions_local", "sync_events"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const command::Answer answer = call("prevalidate_restaurant_split", accounts_args(c.accounts));
    const Json answered = json::parse(answer.json).value();
    // A null sentence means that only the prefix is pinned, since the wording belongs to another
    // rule. The ASSERT leaves the test before a non-string answer could be read as text.
    if (c.sentence == nullptr) {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answered.get<std::string>().rfind("Cuenta 1: ", 0), 0u);
    } else if (*c.sentence == '\0') {
      EXPECT_TRUE(answer.ok) << answered;
      // A list that passes answers a JSON null.
      EXPECT_EQ(answered, Json());
    } else {
      EXPECT_EQ(answered, Json(c.sentence));
    }
  }
  EXPECT_EQ(dump({"sales", "payment_sales", "advance_transactions_local", "sync_events"}), before);

  // A paid account is skipped, even when its amounts would now fail.
  const std::string paid = create(order_request({dish(1)}));
  ok("pay_restaurant_order", Json{{"request", Json{{"sale_local_id", paid}, {"device_id", ""},
                                                   {"payments", Json::array({payment("p-1", kCash, 11.5)})}}}});
  // The account claims a total of 1 against a payment of 11.5, which would be refused as 10.50
  // over. Only the id of the paid sale set below lets it through.
  Json again = account("Cuenta 1", 1, {payment("p-1", kCash, 11.5)});
  again["sale_local_id"] = paid;
  EXPECT_EQ(ok("prevalidate_restaurant_split", accounts_args({again})), Json());

  // Only an invoice account must have its fiscal route.
  exec("INSERT INTO fiscal_emission_settings_local (empresa_id, invoice_emission_mode, updated_at) "
       "VALUES (1, 'warehouse', 'x')");
  // The same account passes as receipt type "00" and fails as "01", so the warehouse mode set
  // above blocks nothing until an invoice is asked for.
  Json invoice = account("Cuenta 3", 10, {payment("c", kCash, 10)});
  EXPECT_EQ(ok("prevalidate_restaurant_split", accounts_args({invoice})), Json());
  invoice["receipt_type"] = "01";
  EXPECT_EQ(refused("prevalidate_restaurant_split", accounts_args({invoice})),
            "Cuenta 3: INVOICE_WAREHOUSE_CONFIGURATION_MISSING: El almacén no tiene una serie fiscal configurada.");

  // An empty list passed earlier, so this refusal comes from the cash register rule and not from
  // any account. Cash control is still on after the sign-out, yet the sentence becomes the
  // session's: the session is checked first.
  set_cash_control(1);
  EXPECT_EQ(refused("prevalidate_restaurant_split", accounts_args({})), "Debe abrir la caja antes de realizar una venta");
  sign_out();
  EXPECT_EQ(refused("prevalidate_restaurant_split", accounts_args({})), "Sin sesion activa");
}

TEST_F(SplitBill, ReductionKeepsExactAmountsAndIsRepeatable) {
  Json three = dish(3);
  // The amounts are set for 3 units, 11.5 each with 10 net and 1.5 tax, so that keeping one unit
  // has an exact expected result.
  three["total_price"] = 34.5;
  three["subtotal"] = 30.0;
  three["tax_net"] = 4.5;
  const std::string id = create(order_request({three, dish(1), dish(2)}));
  const std::vector<std::string> lines = line_ids(id);
  // Shipping shows whether the new total still includes it, and the status 'Ordenado' makes the
  // later change to 'pendiente' visible.
  exec("UPDATE sales SET shipping = 2, statut = 'Ordenado' WHERE local_id = '" + id + "'");
  // The second pair names a line the order does not have; it is expected to be ignored and not to
  // fail the reduction.
  const Json keep = Json::array({Json::array({lines[0], 1}), Json::array({"no-such-line", 1})});
  const Json first = ok("reduce_order_after_split", reduce_args(id, {lines[1]}, keep));
  // One unit kept of the first line is 11.5, the untouched line of 2 is 23 and shipping adds 2, so
  // 36.5 is left on two lines.
  EXPECT_EQ(first, (Json{{"cancelled", false}, {"grand_total", 11.5 + 23 + 2}, {"lineas_restantes", 2}}));
  // A third of the line remains: 30 / 3 = 10 net, 34.5 / 3 = 11.5 total and 4.5 / 3 = 1.5 tax.
  EXPECT_EQ(line_amounts(lines[0]), "1.0|10.0|11.5|1.5");
  // The header is recomputed from the remaining lines, 10 + 20 = 30 net and 1.5 + 3 = 4.5 tax, and
  // the order is marked as split and left unpaid. The stored calculation snapshot must follow the
  // same figures.
  EXPECT_EQ(text_of("SELECT statut || is_multiple_account || payment_statut || paid_amount || '|' || "
                    "round(sub_total, 6) || '|' || round(tax_net, 6) FROM sales WHERE local_id = '" + id + "'"),
            "pendiente1unpaid0.0|30.0|4.5");
  EXPECT_NE(text_of("SELECT calculation_snapshot_json FROM sales WHERE local_id = '" + id + "'")
                .find("\"subtotal15\":30.0"),
            std::string::npos);

  const std::string once = dump({"sale_details"});
  // Repeating the request is harmless because the kept quantity is absolute: 1 stays 1 where a
  // difference would be subtracted twice. The removed line is already gone by now, and that must
  // not be an error either.
  EXPECT_EQ(ok("reduce_order_after_split", reduce_args(id, {lines[1]}, keep)), first);
  EXPECT_EQ(dump({"sale_details"}), once);
}

TEST_F(SplitBill, AReductionToNothingCancelsTheSource) {
  struct Case {
    const char* label;
    const char* remote_id;
    std::int64_t events;
  };
  // The remote id is pasted unquoted into the SQL, so "NULL" becomes a real NULL. A cancellation
  // is queued for the cloud only when the sale has a remote id.
  for (const Case c : {Case{"never seen by the cloud", "NULL", 0}, Case{"known to the cloud", "900", 1}}) {
    SCOPED_TRACE(c.label);
    const std::string id = create(order_request({dish(1), dish(2)}));
    exec(fmt::format("UPDATE sales SET remote_id = {} WHERE local_id = '{}'", c.remote_id, id));
    const std::vector<std::string> lines = line_ids(id);
    // One line is removed by id and the other is kept at 0; a kept quantity of 0 takes the line
    // off as well, so nothing is left.
    EXPECT_EQ(ok("reduce_order_after_split",
                 reduce_args(id, {lines[0]}, Json::array({Json::array({lines[1], 0})}))),
              (Json{{"cancelled", true}, {"grand_total", 0.0}, {"lineas_restantes", 0}}));
    // Cancelling marks the sale as deleted and keeps its row.
    EXPECT_EQ(text_of("SELECT deleted_at IS NOT NULL FROM sales WHERE local_id = '" + id + "'"), "1");
    EXPECT_EQ(count("sync_events", "type = 'sale.cancelled' AND local_entity_id = '" + id + "'"), c.events);
  }
  // Both cancelled sources must also have released their table.
  EXPECT_EQ(int_of("SELECT active_orders_count FROM tables_local WHERE remote_id = " + std::to_string(kTable)), 0);
}

TEST_F(SplitBill, ARefusedOrFailedReductionLeavesTheSourceAsItWas) {
  const std::string id = create(order_request({dish(1), dish(2)}));
  const std::vector<std::string> lines = line_ids(id);
  const std::string paid = create(order_request({dish(1)}));
  exec("UPDATE sales SET statut = 'completed' WHERE local_id = '" + paid + "'");
  const std::string pedidosya = create(order_request({dish(1)}));
  exec("UPDATE sales SET origin = 'pedidosya' WHERE local_id = '" + pedidosya + "'");
  const std::string gone = create(order_request({dish(1)}));
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = '" + gone + "'");
  // The trigger fails the write of the new total for this one order only. Anything the reduction
  // had already changed by then must be undone for the dump to match.
  exec("CREATE TRIGGER split_forced_failure BEFORE UPDATE OF grand_total ON sales WHEN NEW.local_id = '" + id +
       "' BEGIN SELECT RAISE(ABORT, 'forzado'); END");
  struct Case {
    std::string id;
    const char* sentence;
    Json keep = Json::array();
  };
  // The first two cases use the same order, and the second gets the sentence about growing a line,
  // not the trigger's, so quantities are checked before the total is written. The remaining orders
  // are refused for their own state, although the line id sent with them belongs to the first
  // order.
  const Case cases[] = {
      {id, "Error actualizando el saldo de la orden: forzado"},
      // The line of 2 kept at 5: a reduction never grows a line.
      {id, "Una cuenta dividida no puede aumentar un plato de la orden de origen.",
       Json::array({Json::array({lines[1], 5})})},
      {paid, "La orden ya fue cobrada o anulada: no se puede dividir"},
      {pedidosya, "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
      {gone, "Venta no encontrada"},
  };
  // One dump serves the whole loop, because no case may change anything that the next one starts
  // from.
  const std::string before = order_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(refused("reduce_order_after_split", reduce_args(c.id, {lines[0]}, c.keep)), c.sentence);
    EXPECT_EQ(order_dump(), before);
  }
}

// The page pays each account and only then reduces the source: a paid
// account counts against its source before the reduction and after it,
// so the accounts of a source of 2 never hold 3.
TEST_F(SplitBill, PaidAccountsStillCountAgainstTheirSource) {
  const std::string source = create(order_request({dish(2)}));
  const std::string line = line_ids(source).at(0);
  const auto account = [&](double quantity) { return account_args(source, quantity); };
  const auto pay = [&](const std::string& order, const char* id) {
    ok("pay_restaurant_order",
       Json{{"request", Json{{"sale_local_id", order}, {"device_id", ""},
                             {"payments", Json::array({payment(id, kCash, 11.5)})}}}});
  };
  // Tries to open an account of the given size and requires both the exact sentence and untouched
  // orders.
  const auto refuses = [&](double quantity, const char* sentence) {
    const std::string before = order_dump();
    EXPECT_EQ(refused("create_restaurant_order", account(quantity)), sentence);
    EXPECT_EQ(order_dump(), before);
  };
  const Json first = ok("create_restaurant_order", account(1));
  pay(first.get<std::string>(), "pay-a");
  SCOPED_TRACE("paid, the source not reduced yet");
  // The source still shows 2 units, but the paid account holds one of them, so 2 - 1 = 1 is left
  // and a request for 2 is refused.
  refuses(2, "La cuenta pide 2.00 de 'Hamburguesa' y la orden de origen solo tiene 1.00.");
  // The reduction moves one unit from the source's line to what it has given up. The sum stays 1 +
  // 1 = 2, less the 1 in the paid account, so the next refusal carries the same figures as before.
  ok("reduce_order_after_split", reduce_args(source, {}, Json::array({Json::array({line, 1})})));
  SCOPED_TRACE("the source reduced to what is left");
  refuses(2, "La cuenta pide 2.00 de 'Hamburguesa' y la orden de origen solo tiene 1.00.");
  // The same reduction again takes nothing more off.
  ok("reduce_order_after_split", reduce_args(source, {}, Json::array({Json::array({line, 1})})));
  // The second account takes the last unit, 2 - 2 = 0, even though it is not paid yet. An open
  // account counts as much as a paid one.
  const Json second = ok("create_restaurant_order", account(1));
  refuses(1, "La cuenta pide 1.00 de 'Hamburguesa' y la orden de origen solo tiene 0.00.");
  pay(second.get<std::string>(), "pay-b");
  EXPECT_EQ(ok("reduce_order_after_split", reduce_args(source, {line})),
            (Json{{"cancelled", true}, {"grand_total", 0.0}, {"lineas_restantes", 0}}));
  // The source is gone, yet its live accounts together hold exactly the 2 units it started with.
  EXPECT_EQ(text_of("SELECT SUM(d.quantity) FROM sale_details d JOIN sales s ON s.local_id = d.sale_local_id "
                    "WHERE s.split_from_sale_local_id = '" + source + "' AND s.deleted_at IS NULL"),
            "2.0");
}

// Three dishes: account A1 of one still open, account A2 of two paid and
// taken off the source. A2's sale deleted takes its share of what the source
// gave up with it: A1 still hangs on the source, which is not paid nor split
// again over A1's dish; once A1 is paid and taken off, the source closes.
TEST_F(SplitBill, ADeletedAccountLeavesItsSourceBoundByTheOthers) {
  grant({"Sales_delete"});
  const std::string source = create(order_request({dish(3)}));
  const std::string line = line_ids(source).at(0);
  const auto account = [&](double quantity) {
    return ok("create_restaurant_order", account_args(source, quantity)).get<std::string>();
  };
  // The amount is a parameter here because the accounts differ in size: 23 for the two dishes,
  // 11.5 for one.
  const auto pay_args = [](const std::string& order, const char* id, double amount) {
    return Json{{"request", Json{{"sale_local_id", order}, {"device_id", ""},
                                 {"payments", Json::array({payment(id, kCash, amount)})}}}};
  };
  // The source of 3 gives 1 to A1 and 2 to A2. Once A2 is paid, the source is cut to the one dish
  // that A1 holds, and only then is A2's sale deleted. Deleting it before the reduction would not
  // test the share already taken off.
  const std::string a1 = account(1);
  const std::string a2 = account(2);
  ok("pay_restaurant_order", pay_args(a2, "pay-a2", 23));
  ok("reduce_order_after_split", reduce_args(source, {}, Json::array({Json::array({line, 1})})));
  ok("delete_sales", Json{{"localIds", Json::array({a2})}});

  const std::string before = order_dump();
  // The dish left on the source is the one in A1, so paying the source now would charge for it
  // twice.
  EXPECT_EQ(refused("pay_restaurant_order", pay_args(source, "pay-source", 11.5)),
            "La orden tiene cuentas divididas que aún no se descuentan de ella: cóbralas o anúlalas primero.");
  Json more = order_request({dish(1)});
  more["split_from_sale_local_id"] = source;
  // With A2 gone, its 2 units no longer count as given up: 1 on the source less 1 in A1 leaves 0.
  // If they still counted, 1 + 2 - 1 = 2 would appear to be free and this account would be
  // accepted.
  EXPECT_EQ(refused("create_restaurant_order", create_args(more)),
            "La cuenta pide 1.00 de 'Hamburguesa' y la orden de origen solo tiene 0.00.");
  EXPECT_EQ(order_dump(), before);

  // Paying A1 and removing the last line empties the source, which is cancelled as in an ordinary
  // split.
  ok("pay_restaurant_order", pay_args(a1, "pay-a1", 11.5));
  EXPECT_EQ(ok("reduce_order_after_split", reduce_args(source, {line})),
            (Json{{"cancelled", true}, {"grand_total", 0.0}, {"lineas_restantes", 0}}));
}

}  // namespace
}  // namespace mq
