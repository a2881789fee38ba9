// A sale's return through the real command road: the refusals in the order
// they are checked, the limits of what a line allows, restock, refund, the
// invoice's credit-note state, references, the outbox event, and nothing
// left behind when a write fails half-way.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/returns/operations.hpp"
#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Stores a paid sale, sends return requests for it through the create_sale_return command and
// compares the answer with what the tables hold afterwards. The request helpers build valid JSON
// that a test then bends, and the dump of the affected tables shows whether a refused request
// changed anything. Three suites build on this: a table of refusals and failed writes, the limits
// on quantity and amount, and the effects on stock, refunds, references and the outbox event.
// Returns pile up within a test, so loops clear the returned lines or draw on what the sale line
// has left.
class CreateReturnFixture : public SaleFixture {
 public:
  // Public, like the next few names, because the lambdas of the case tables are no members of the
  // fixture and reach it from outside.
  static constexpr std::int64_t kCashMethod = kCash;
  static constexpr std::int64_t kStoreCreditMethod = kStoreCredit;
  static json::Json line_of(const char* local_id, const char* sale_line, std::int64_t product, double quantity) {
    return line(local_id, sale_line, product, quantity);
  }
  // For the arrangements of case tables.
  void sql(const std::string& statement) { exec(statement); }
  void cash_control(int value) { set_cash_control(value); }

 protected:
  // Much of the SQL below writes 'v1' out literally, so this value and those statements have to
  // change together.
  static constexpr const char* kSale = "v1";

  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Sale_Returns_add", "Sale_Returns_delete"});
    set_clock(kNow);
    // With cash control off, a cash refund goes through without an open box. The line-total cases
    // and the failing writes rely on that; the cases that need the check switch it on themselves.
    set_cash_control(0);
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
    add_product({.id = 10, .name = "Pan", .stock = 50.0});
    // 80 is the sum of the two lines below, 5 x 10 and 3 x 10. The remote id 555 turns up again as
    // sale_remote_id in the event's payload.
    store_sale({.local_id = kSale, .grand_total = 80, .paid_amount = 80, .remote_id = 555});
    sell("d1", 9, 5);
    sell("d2", 10, 3);
  }

  // A line of the sale at 10 a unit, no tax, as the returned lines below
  // charge back.
  void sell(const char* line_id, std::int64_t product, double quantity,
            std::optional<std::int64_t> unit = std::nullopt) {
    // The stored line gets its price afterwards: 5 units become a total of 50. The limit on a
    // returned line's total is measured against total_price, so a test that returns at another
    // price changes that column first.
    store_line(kSale, line_id, product, quantity, unit);
    exec(fmt::format("UPDATE sale_details SET unit_price = 10, total = {0}, total_price = {0} WHERE local_id = '{1}'",
                     quantity * 10, line_id));
  }

  // One returned line at 10 a unit, no tax.
  static json::Json line(const char* local_id, const char* sale_line, std::int64_t product, double quantity,
                         std::optional<std::int64_t> unit = std::nullopt) {
    // Without a unit the key is still sent, as null. The total follows the quantity, so 2 units
    // make 20.0, which is just what the sale line charged for them.
    return json::Json{{"local_id", local_id},      {"sale_detail_local_id", sale_line},
                      {"product_id", product},      {"sale_unit_id", unit ? json::Json(*unit) : json::Json()},
                      {"quantity", quantity},       {"unit_price", 10.0},
                      {"total", quantity * 10},     {"tax_net", 0.0},
                      {"tax_method", "1"},          {"discount", 0.0},
                      {"discount_method", "2"}};
  }

  // The request of a partial return of the sale, without refund.
  static json::Json request(const std::vector<json::Json>& lines, const char* local_id = "r1") {
    // The sums of 999 and the texts "ignored" are there to be overruled: the command works these
    // fields out from the lines and the sale. A return of one unit at 10 answers with a sub_total
    // of 10.0, so a 999 in an answer would mean the header had been believed.
    json::Json header{{"local_id", local_id}, {"date", "2025-03-02"}, {"warehouse_id", kWarehouse},
                      {"sale_local_id", kSale}, {"client_id", 0}, {"receipt_type", "ignored"},
                      {"doc_mod_kind", "ignored"}, {"sub_total", 999.0}, {"tax_net", 999.0},
                      {"grand_total", 999.0}, {"tax_rate", 0.0}, {"discount", 0.0}, {"shipping", 0.0},
                      {"statut", "ignored"}, {"type_return", "ignored"}};
    // Made an array explicitly, since a default Json is null and null details are refused. This
    // way an empty list of lines is sent as [], which the test of references uses.
    json::Json details = json::Json::array();
    for (const auto& l : lines) details.push_back(l);
    // The device id "x" is another value to be overruled: the event is expected to carry
    // kDeviceId.
    return json::Json{{"sale_return", header}, {"details", details}, {"is_total", false}, {"device_id", "x"}};
  }

  // Gives the raw answer, for tests that look at its exact text; the two helpers below are for a
  // call expected to succeed and one expected to be refused.
  command::Answer create(const json::Json& req) { return call("create_sale_return", json::Json{{"request", req}}); }
  json::Json created(const json::Json& req) { return ok("create_sale_return", json::Json{{"request", req}}); }
  std::string refusal(const json::Json& req) { return refused("create_sale_return", json::Json{{"request", req}}); }

  // Lists the tables a return writes to, including stock, the sale itself and the outbox. Two
  // equal dumps around a refusal mean that no part of the return stayed. A table that the command
  // newly writes to belongs in this list, or its leftovers would go unnoticed.
  std::string touched() {
    return dump({"sale_returns_local", "sale_return_details_local", "payment_sale_returns_local",
                 "product_warehouses_local", "sales", "sync_events", "advance_transactions_local"});
  }
  // The sale's client, with store credit left after the sale took its own.
  void sold_to_client_with_credit(double left) {
    // The deposit covers the sale's 80 and what is to be left, and the consumption row then takes
    // the 80 away. With `left` at 10, that is 90 - 80 = 10.
    add_client("cli-1", 901, "Cliente Uno", "0102030405");
    add_deposit("cli-1", 80 + left);
    exec("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = 'v1'");
    exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
         "reference_kind, reference_local_id, date, created_at) "
         "VALUES ('use-v1', 1, 'client', 'cli-1', 'consumption', 80, 'sale', 'v1', 'x', 'x')");
  }
  double credit_of(const char* client) {
    return ok("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", client}}).get<double>();
  }
  // The column is put into the SELECT as it stands, so it may also be an expression that joins
  // several columns with '|' for one comparison.
  std::string stored(const std::string& column, const char* return_id = "r1") {
    return text_of(fmt::format("SELECT {} FROM sale_returns_local WHERE local_id = '{}'", column, return_id));
  }
};

// One way to have a return refused: what to change in the shop or the request, and the answer
// expected.
struct RefusalCase {
  const char* label;
  // Gets both the fixture and the request, since some faults lie in stored rows and others in what
  // is sent.
  std::function<void(CreateReturnFixture&, json::Json&)> arrange;
  std::string sentence;  // a prefix when it ends with ": "
};

// GoogleTest finds this by its name and prints the label for a failed case; a struct without it
// would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// Each case on a fresh shop: the arrangements are not undone.
class ReturnRefusals : public CreateReturnFixture, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // Starts from a return that would be accepted, 2 of the 5 units of line d1, so that the refusal
  // comes from what the case arranges.
  void expect_refused(const RefusalCase& c) {
    json::Json req = request({line("rd1", "d1", 9, 2)});
    c.arrange(*this, req);
    // Taken after the arrangement, which may itself change sales or other dumped tables. Taken
    // earlier, the dump would count the case's own set-up as a trace of the return.
    const std::string before = touched();
    const std::string got = refusal(req);
    // A sentence ending in ": " stands for a message whose tail is not fixed, so the beginning
    // alone is compared.
    if (c.sentence.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.sentence)) << got;
    } else {
      EXPECT_EQ(got, c.sentence);
    }
    EXPECT_EQ(touched(), before);
  }
};

// The stored withholding is refused after the sale's origin and the warehouse but before the
// lines, so cases for those earlier checks add it as a second fault.
const auto add_withholding = [](CreateReturnFixture& f, json::Json&) {
  f.sql("INSERT INTO sale_retentions_local (local_id, sale_local_id, empresa_id, user_id, document_number, "
        "date_retention, created_at, updated_at) VALUES ('w1', 'v1', 1, 7, '001', 'x', 'x', 'x')");
};
// Two faults from further down the order: a second line with quantity 0, and a refund of 5 that
// names no method. Used alone, it shows that the quantity is checked before the refund method.
const auto add_later_faults = [](CreateReturnFixture&, json::Json& r) {
  r["details"].push_back(CreateReturnFixture::line_of("rd2", "d2", 10, 0));
  r["refund_amount"] = 5.0;
};

// Each case also breaks later checks, so the sentence shows the order.
const RefusalCase kRefusals[] = {
    {"PedidosYa sale",
     [](CreateReturnFixture& f, json::Json& r) {
       // Three faults at once: the sale's origin, a withholding and a warehouse that is not the
       // company's. The origin's sentence must win.
       f.sql("UPDATE sales SET origin = 'PedidosYa' WHERE local_id = 'v1'");
       add_withholding(f, r);
       r["sale_return"]["warehouse_id"] = 99;
     },
     "Esta venta la cobró PedidosYa y no se puede anular aquí."},
    {"missing sale", [](CreateReturnFixture&, json::Json& r) { r["sale_return"]["sale_local_id"] = "nada"; },
     "Venta no encontrada"},
    {"foreign warehouse",
     [](CreateReturnFixture& f, json::Json& r) {
       // The withholding is present too, so this answer shows that the warehouse is checked first.
       r["sale_return"]["warehouse_id"] = 99;
       add_withholding(f, r);
     },
     "El almacén no está disponible para esta empresa."},
    {"live withholding",
     [](CreateReturnFixture& f, json::Json& r) {
       add_withholding(f, r);
       add_later_faults(f, r);
     },
     "Esta venta tiene una retención registrada. Elimínala antes de hacer la devolución."},
    {"quantity 0 on the second line", add_later_faults, "Cantidad invalida para producto 10"},
    {"negative quantity", [](CreateReturnFixture&, json::Json& r) { r["details"][0]["quantity"] = -1.0; },
     "Cantidad invalida para producto 9"},
    {"more than sold",
     [](CreateReturnFixture&, json::Json& r) {
       // 6 against the 5 sold. The refund without a method is also wrong, which places the
       // quantity limit before the refund checks.
       r["details"][0]["quantity"] = 6.0;
       r["refund_amount"] = 5.0;
     },
     "No se puede devolver mas de 5 unidades del producto 9 (ya devueltas: 0)"},
    {"line total above what the sale line charged",
     [](CreateReturnFixture&, json::Json& r) {
       // The sale line charged 50 for 5 units, so 2 units allow 20.00. One cent more is tolerated,
       // which makes 20.02 the first amount in whole cents to be refused.
       r["details"][0]["total"] = 20.02;
       r["refund_amount"] = 5.0;
     },
     "El total devuelto del producto 9 ($20.02) supera lo cobrado en la venta por esa cantidad ($20.00)"},
    {"negative total", [](CreateReturnFixture&, json::Json& r) { r["details"][0]["total"] = -20.0; },
     "El total de la devolución no es válido."},
    {"a total beyond the cents is no amount", [](CreateReturnFixture&, json::Json& r) { r["details"][0]["total"] = 1e308; },
     "Dato inválido en «request.details[0].total» del comando create_sale_return: el importe 1e308 supera el máximo de 999999999.99"},
    {"refund without method, cash control off", [](CreateReturnFixture&, json::Json& r) { r["refund_amount"] = 5.0; },
     "Selecciona el método de reembolso de la devolución"},
    {"refund by an inactive method, no open box either",
     [](CreateReturnFixture& f, json::Json& r) {
       // The method exists but is_active is 0, and the answer is the same sentence that an unknown
       // id gets.
       f.sql("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, is_active, updated_at) "
             "VALUES (33, 1, 'Cheque viejo', 'cheque', 0, 'x')");
       // With cash control on and no box open, the refund would fail for that reason as well; the
       // method is checked first.
       f.cash_control(1);
       r["sale_return"]["refund_payment_method_id"] = 33;
     },
     "Metodo de pago ID 33 no existe o esta inactivo"},
    {"refund by an unknown method", [](CreateReturnFixture&, json::Json& r) {
       r["sale_return"]["refund_payment_method_id"] = 999;
     },
     "Metodo de pago ID 999 no existe o esta inactivo"},
    {"refund with cash control on and no open box",
     [](CreateReturnFixture& f, json::Json& r) {
       // The method is valid here, so the missing open box is the one thing left to refuse.
       f.cash_control(1);
       r["sale_return"]["refund_payment_method_id"] = CreateReturnFixture::kCashMethod;
     },
     "Debe abrir la caja antes de registrar una devolucion con reembolso"},
};

// A write that fails half-way takes the whole return back with it.
RefusalCase failing_write(const char* label, const char* event, const char* sentence) {
  // Builds a case whose request is valid but whose write is stopped by a trigger. `event` is the
  // part of the trigger that says when and on which table, such as "BEFORE UPDATE ON sales". The
  // lambda keeps the bare pointer, so it has to be a string that outlives the case, as the
  // literals below do.
  return {label,
          [event](CreateReturnFixture& f, json::Json& r) {
            // RAISE(ABORT) fails the statement with the text 'roto', which the expected sentences
            // repeat at their end. It undoes that one statement only; the writes made before it
            // must be taken back by the command's own transaction.
            f.sql(fmt::format("CREATE TRIGGER fail_write {} BEGIN SELECT RAISE(ABORT, 'roto'); END", event));
            // A refund is asked for in each of these cases, because the write of the refund
            // payment happens only when something is refunded.
            r["sale_return"]["refund_payment_method_id"] = CreateReturnFixture::kCashMethod;
          },
          sentence};
}
const RefusalCase kFailedWrites[] = {
    {"store credit of a refund to store credit",
     [](CreateReturnFixture& f, json::Json& r) {
       // A refund to store credit needs a client on the sale, and the fixture's sale has none.
       // Without the client the request would be refused before it reached the write that is meant
       // to fail.
       f.sql("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) "
             "VALUES ('cli-1', 901, 1, 'Cliente Uno', '0102030405', 'x')");
       f.sql("UPDATE sales SET client_local_id = 'cli-1' WHERE local_id = 'v1'");
       f.sql("CREATE TRIGGER fail_write BEFORE INSERT ON advance_transactions_local "
             "BEGIN SELECT RAISE(ABORT, 'roto'); END");
       // Only this method makes the return write a deposit, so with cash the trigger would never
       // fire.
       r["sale_return"]["refund_payment_method_id"] = CreateReturnFixture::kStoreCreditMethod;
     },
     "Error devolviendo saldo a favor: roto"},
    failing_write("event", "BEFORE INSERT ON sync_events", "Error creando evento sync: roto"),
    failing_write("restock", "BEFORE UPDATE ON product_warehouses_local", "Error actualizando inventario: roto"),
    failing_write("sale update", "BEFORE UPDATE ON sales", "Error actualizando venta: roto"),
    failing_write("return row", "BEFORE INSERT ON sale_returns_local", "Error creando devolucion: roto"),
    failing_write("refund payment", "BEFORE INSERT ON payment_sale_returns_local",
                  "Error guardando pago de devolución: roto"),
    failing_write("line", "BEFORE INSERT ON sale_return_details_local", "Error guardando detalle devolucion: roto"),
};

// One body serves both tables, as a refused request and a failed write must leave the same trace:
// none.
TEST_P(ReturnRefusals, AnswersItsSentenceAndLeavesEverythingAsItWas) { expect_refused(GetParam()); }
INSTANTIATE_TEST_SUITE_P(InCheckOrder, ReturnRefusals, ::testing::ValuesIn(kRefusals));
INSTANTIATE_TEST_SUITE_P(FailedWrites, ReturnRefusals, ::testing::ValuesIn(kFailedWrites));

// Tests of how much of a sale line can still go back, in units and in money.
class ReturnLimits : public CreateReturnFixture {
 protected:
  // The sale line as the return screen offers it.
  json::Json offered(const char* line_id) {
    // Reads the sale anew at each call, so the line shows the returns saved up to that moment.
    const json::Json sale = ok("get_sale_for_return", {{"saleLocalId", kSale}});
    for (const auto& l : sale["details"]) {
      if (l["local_id"] == line_id) return l;
    }
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // here and the empty object makes the caller's comparison fail too.
    ADD_FAILURE() << "no line " << line_id;
    return json::Json::object();
  }
  // A line of the sale at its own total.
  void sell_for(const char* line_id, std::int64_t product, double quantity, double total) {
    // Sets total_price alone, the amount that a returned line's total is held to, for totals that
    // are not 10 a unit.
    store_line(kSale, line_id, product, quantity);
    exec(fmt::format("UPDATE sale_details SET total_price = {} WHERE local_id = '{}'", total, line_id));
  }
};

TEST_F(ReturnLimits, EveryReturnOfASaleLineCountsAgainstWhatItSold) {
  // Two lines of one request for one sale line.
  EXPECT_EQ(refusal(request({line("rd1", "d1", 9, 4), line("rd2", "d1", 9, 4)})),
            "No se puede devolver mas de 5 unidades del producto 9 (ya devueltas: 4)");
  // An earlier return, then exactly the rest, then nothing more.
  created(request({line("rd1", "d1", 9, 2)}, "r1"));
  // 2 units are back and 4 more would make 6 of 5. The refused request above saved nothing, which
  // is why the ids r1 and rd1 were still free for the first return that was accepted.
  EXPECT_EQ(refusal(request({line("rd2", "d1", 9, 4)}, "r2")),
            "No se puede devolver mas de 5 unidades del producto 9 (ya devueltas: 2)");
  created(request({line("rd2", "d1", 9, 3)}, "r2"));
  // 2 + 3 used up the line exactly, so even half a unit is too much now.
  EXPECT_EQ(refusal(request({line("rd3", "d1", 9, 0.5)}, "r3")),
            "No se puede devolver mas de 5 unidades del producto 9 (ya devueltas: 5)");
  // A line of another sale, or naming another product, sold nothing here.
  EXPECT_EQ(refusal(request({line("rd3", "d2", 9, 1)}, "r3")),
            "No se puede devolver mas de 0 unidades del producto 9 (ya devueltas: 0)");
}

// Each sale line counts what went back from it: a box of 12 and loose units
// of one product never mix, in either order, nor do two lines in one unit.
TEST_F(ReturnLimits, EachSaleLineOfAProductCountsOnlyItsOwnReturns) {
  // Unit 42 multiplies by 12: one box of product 12 holds 12 loose units. If returns were counted
  // by product, one box gone back would use up the 3 loose units.
  add_unit(42, "*", 12);
  add_product({.id = 12, .name = "Huevos", .stock = 100.0});
  sell("loose", 12, 3);
  sell("box", 12, 1, 42);
  // A second line of product 9 beside d1, both without a unit, so that here the sale line is all
  // that tells them apart.
  sell("more", 9, 3);
  struct Step {
    const char* line;
    std::int64_t product;
    double quantity;
    std::optional<std::int64_t> unit;
  };
  struct Case {
    const char* label;
    Step first;
    Step second;
  };
  const Case cases[] = {
      {"the box, then the units", {"box", 12, 1, 42}, {"loose", 12, 3, std::nullopt}},
      {"the units, then the box", {"loose", 12, 3, std::nullopt}, {"box", 12, 1, 42}},
      {"one line in one unit, then another", {"more", 9, 3, std::nullopt}, {"d1", 9, 5, std::nullopt}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the returned lines, so each case finds its sale lines whole again. The returns'
    // headers stay, and their ids stay taken.
    exec("DELETE FROM sale_return_details_local WHERE 1");
    // Counts up at each call, so a refused attempt has an id of its own too. With an id already
    // used, the request would be judged as a retry of that return and not by the limits.
    const auto returned = [&](const Step& step) {
      const std::string id = fmt::format("r{}", ++n);
      return request({line(("rd" + id).c_str(), step.line, step.product, step.quantity, step.unit)}, id.c_str());
    };
    created(returned(c.first));
    // The first line is used up while the second is untouched. In the first case the box offers 0
    // and the loose line still offers all 3.
    EXPECT_EQ(offered(c.first.line)["returnable_quantity"], 0.0);
    EXPECT_EQ(offered(c.second.line)["already_returned"], 0.0);
    EXPECT_EQ(offered(c.second.line)["returnable_quantity"], c.second.quantity);
    created(returned(c.second));
    EXPECT_EQ(offered(c.second.line)["already_returned"], c.second.quantity);
    // One more unit of the line that was returned first. Its sentence must name that line's own
    // numbers, for the box "1 unidades" and "ya devueltas: 1", with nothing added from the other
    // line.
    Step again = c.first;
    again.quantity = 1;
    const std::string before = touched();
    EXPECT_EQ(refusal(returned(again)),
              fmt::format("No se puede devolver mas de {0} unidades del producto {1} (ya devueltas: {0})",
                          c.first.quantity, c.first.product));
    EXPECT_EQ(touched(), before);
  }
}

// Quantities add up as the decimals they are: 0.1 and 2.7 leave 0.2, thirty
// tenths make 3, and no binary residue reaches a sentence.
TEST_F(ReturnLimits, FractionalReturnsAddUpAsDecimals) {
  // Added as doubles, 0.1 and 2.7 give 2.8000000000000003, and 3 less 2.8 gives
  // 0.20000000000000018. Either would show up in the sentence or in the comparisons with 2.8 and
  // 0.2 below.
  add_product({.id = 11, .name = "Cuerda", .stock = 10.0});
  sell("d3", 11, 3);
  sell("d4", 11, 3);
  created(request({line("rd1", "d3", 11, 0.1)}, "r1"));
  created(request({line("rd2", "d3", 11, 2.7)}, "r2"));
  const std::string before = touched();
  EXPECT_EQ(refusal(request({line("rd3", "d3", 11, 0.3)}, "r3")),
            "No se puede devolver mas de 3 unidades del producto 11 (ya devueltas: 2.8)");
  EXPECT_EQ(touched(), before);
  EXPECT_EQ(offered("d3")["already_returned"], 2.8);
  EXPECT_EQ(offered("d3")["returnable_quantity"], 0.2);
  // Exactly the rest: 2.8 + 0.2 must come to 3 and not a trace above it, or the last piece could
  // never be returned.
  created(request({line("rd3", "d3", 11, 0.2)}, "r3"));

  // Thirty separate returns, each with its own ids. Doubles drift under such adding, ten tenths
  // already giving 0.9999999999999999, and a sum just below 3 would leave something returnable.
  for (int i = 0; i < 30; ++i) {
    const std::string id = fmt::format("t{}", i);
    created(request({line(("rd" + id).c_str(), "d4", 11, 0.1)}, id.c_str()));
  }
  EXPECT_EQ(refusal(request({line("rdx", "d4", 11, 0.1)}, "rx")),
            "No se puede devolver mas de 3 unidades del producto 11 (ya devueltas: 3)");
  EXPECT_EQ(offered("d4")["returnable_quantity"], 0.0);
}

// What the return screen shows as returnable is accepted exactly, also where
// sold less returned is not exact in binary: it shows the decimal.
TEST_F(ReturnLimits, TheReturnableQuantityShownIsAcceptedExactly) {
  add_product({.id = 11, .name = "Cuerda", .stock = 10.0});
  sell("d3", 11, 0.9);
  created(request({line("rd1", "d3", 11, 0.3)}, "r1"));
  const double shown = offered("d3")["returnable_quantity"].get<double>();
  // Makes sure the numbers still test something: as doubles, 0.9 - 0.3 is 0.6000000000000001. Were
  // it equal to 0.6, the next check would pass even without decimal arithmetic.
  ASSERT_NE(0.9 - 0.3, 0.6);
  ASSERT_EQ(shown, 0.6);
  // Sends back the very number that the screen was given, with no rounding in between.
  created(request({line("rd2", "d3", 11, shown)}, "r2"));
  EXPECT_EQ(offered("d3")["returnable_quantity"], 0.0);
  // A billionth of a unit is still refused, so the quantity limit has no tolerance of that size,
  // unlike the limit on money.
  EXPECT_TRUE(refusal(request({line("rd3", "d3", 11, 1e-9)}, "r3")).starts_with("No se puede devolver mas de 0.9 "));
}

// A returned line's total is held to what its sale line charged for that
// share of its quantity, with one cent of tolerance: no more cash leaves the
// box than the sale took in.
TEST_F(ReturnLimits, ALineTotalIsHeldToWhatTheSaleLineChargedForItsShare) {
  add_product({.id = 14, .name = "Té", .stock = 10.0});
  // Here the whole line is one unit, so 2.30 is allowed, 2.31 passes by the tolerance and 2.32
  // does not.
  sell_for("one", 14, 1, 2.30);
  // A third of 29.90 is 9.9666..., which the sentence shows as 9.97. With the cent on top, 9.98 is
  // accepted and 9.99 is refused.
  sell_for("three", 14, 3, 29.90);
  struct Case {
    const char* label;
    const char* sale_line;
    double quantity;
    double total;
    const char* sentence;  // none: accepted, the total refunded
  };
  // The accepted cases come last, because they use up what they return: "one" has a single unit.
  // The refused ones save nothing and leave both lines whole.
  const Case cases[] = {
      {"a unit at 2.30 sent as 100", "one", 1, 100,
       "El total devuelto del producto 14 ($100.00) supera lo cobrado en la venta por esa cantidad ($2.30)"},
      {"two cents above", "one", 1, 2.32,
       "El total devuelto del producto 14 ($2.32) supera lo cobrado en la venta por esa cantidad ($2.30)"},
      {"the whole line sent as 40", "three", 3, 40,
       "El total devuelto del producto 14 ($40.00) supera lo cobrado en la venta por esa cantidad ($29.90)"},
      {"a third two cents above", "three", 1, 9.99,
       "El total devuelto del producto 14 ($9.99) supera lo cobrado en la venta por esa cantidad ($9.97)"},
      {"one cent of tolerance", "one", 1, 2.31, nullptr},
      {"a third with its cent", "three", 1, 9.98, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("r{}", ++n);
    json::Json req = request({line(("rd" + id).c_str(), c.sale_line, 14, c.quantity)}, id.c_str());
    // Replaces the 10 a unit that the helper put in, which would not fit these lines.
    req["details"][0]["total"] = c.total;
    // A method without an amount refunds the whole return, so the answer's paid_amount shows the
    // total that was accepted.
    req["sale_return"]["refund_payment_method_id"] = kCash;
    if (c.sentence) {
      const std::string before = touched();
      EXPECT_EQ(refusal(req), c.sentence);
      EXPECT_EQ(touched(), before);
    } else {
      EXPECT_EQ(created(req)["paid_amount"], c.total);
    }
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ReturnEffects : public CreateReturnFixture {};

TEST_F(ReturnEffects, RestockFollowsUnitFlagAndExactCondition) {
  add_unit(41, "/", 12);
  add_unit(42, "*", 12);
  sell("d3", 9, 24, 41);
  // 24 in unit 41, which divides by 12. The same 24 units return to stock as 24 / 12 = 2, as 24 x
  // 12 = 288 with unit 42, or as 24 with no unit.
  struct Case {
    const char* label;
    std::optional<std::int64_t> unit;
    json::Json restock;
    json::Json condition;
    double stock_added;
    const char* stored_condition;
    const char* stored_restock;
  };
  // A null flag restocks, and a null condition becomes "saleable", or "damaged" when restocking is
  // off. Stock moves only if the flag is on and the condition is exactly "saleable": "Saleable" is
  // stored as it came and adds nothing.
  const Case cases[] = {
      {"'/' 12", 41, nullptr, nullptr, 2, "saleable", "1"},
      {"'*' 12", 42, nullptr, nullptr, 288, "saleable", "1"},
      {"no unit", std::nullopt, true, "saleable", 24, "saleable", "1"},
      {"restock off", std::nullopt, false, nullptr, 0, "damaged", "0"},
      {"damaged", std::nullopt, true, "damaged", 0, "damaged", "1"},
      {"capitalised", std::nullopt, nullptr, "Saleable", 0, "Saleable", "1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case returns all 24 units of d3, so the lines of the case before have to go first. The
    // stock they added stays, which is why the check below compares a difference.
    exec("DELETE FROM sale_return_details_local WHERE 1");
    const std::string id = fmt::format("r{}", ++n);
    json::Json req = request({line("rd", "d3", 9, 24, c.unit)}, id.c_str());
    req["details"][0]["local_id"] = "rd" + id;
    req["restock_inventory"] = c.restock;
    req["return_condition"] = c.condition;
    const double before = stock_of(9);
    created(req);
    EXPECT_EQ(stock_of(9) - before, c.stock_added);
    EXPECT_EQ(stored("return_condition || '|' || restock_inventory", id.c_str()),
              std::string(c.stored_condition) + "|" + c.stored_restock);
  }
  // A warehouse without a stock row gets none.
  add_warehouse(3);
  // The return itself is accepted in warehouse 3, but restocking updates a row that is there and
  // does not create one.
  json::Json elsewhere = request({line("rdx", "d2", 10, 1)}, "rx");
  elsewhere["sale_return"]["warehouse_id"] = 3;
  created(elsewhere);
  EXPECT_EQ(count("product_warehouses_local", "warehouse_id = 3"), 0);
}

// A retry whose answer was lost is answered as the first call, once stored,
// even after the first took the whole line; other content under the same
// ids is refused, leaving the first as it was.
TEST_F(ReturnEffects, ARetriedReturnAnswersAsTheFirstAndOtherContentIsRefused) {
  open_box("box-1");
  json::Json req = request({line("rd1", "d1", 9, 2)});
  req["sale_return"]["refund_payment_method_id"] = kCash;
  // The answer and the tables are both kept, since a retry has to repeat the one and leave the
  // other alone: no second refund, event or restock.
  const json::Json first = created(req);
  const std::string after_first = touched();
  // The helper sent 2.0 and this sends the integer 2. The contents are compared by value, so the
  // request still counts as the same.
  json::Json respelt = req;
  respelt["details"][0]["quantity"] = 2;  // the same value in another spelling
  EXPECT_EQ(created(respelt), first);
  EXPECT_EQ(touched(), after_first);
  // Same ids but 1 unit instead of 2. Neither the stored return nor an answer to the new content
  // would be right for the caller, so it gets a sentence of its own.
  json::Json other = req;
  other["details"][0]["quantity"] = 1;
  EXPECT_EQ(refusal(other),
            "Ya existe una devolución guardada con el identificador r1 y otro contenido. Revisa la devolución "
            "guardada antes de registrarla de nuevo.");
  EXPECT_EQ(touched(), after_first);
}

TEST_F(ReturnEffects, RefundIsClampedStampedAndTakenOffTheSale) {
  open_box("box-1");
  struct Case {
    const char* label;
    json::Json requested;
    json::Json header_amount;
    double refund;
    const char* state;
  };
  // The returned line comes to 20. A refund of 1000 is cut to 20, -5 is raised to 0, and a method
  // without an amount means the full 20. The state follows: paid at 20, partial in between, unpaid
  // at 0.
  const Case cases[] = {
      {"above the total", 1000.0, nullptr, 20, "paid"},
      {"negative", -5.0, nullptr, 0, "unpaid"},
      {"method only", nullptr, nullptr, 20, "paid"},
      {"part", 5.0, nullptr, 5, "partial"},
      {"header's amount", nullptr, 7.5, 7.5, "partial"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sale_return_details_local WHERE 1");
    // Puts the sale's paid amount back to 12, which the case before may have lowered. 12 is less
    // than the full refund of 20, so the floor at 0 is tested as well.
    exec("UPDATE sales SET paid_amount = 12 WHERE local_id = 'v1'");
    const std::string id = fmt::format("r{}", ++n);
    json::Json req = request({line(("rd" + id).c_str(), "d1", 9, 2)}, id.c_str());
    req["sale_return"]["refund_payment_method_id"] = kCash;
    // The amount can come in the header or beside it. Each case sets one of the two at most and
    // leaves the other null.
    req["sale_return"]["refund_amount"] = c.header_amount;
    req["refund_amount"] = c.requested;
    const json::Json answer = created(req);
    EXPECT_EQ(answer["refund_amount"], c.refund);
    EXPECT_EQ(answer["paid_amount"], c.refund);
    EXPECT_EQ(answer["payment_statut"], c.state);
    // The open box is recorded on the return only if something was refunded. '%g' drops trailing
    // zeros, so 20.0 reads "20", the way fmt writes the expected number.
    EXPECT_EQ(stored("printf('%g', paid_amount) || '|' || payment_statut || '|' || COALESCE(box_id, 'NULL')", id.c_str()),
              fmt::format("{}|{}|{}", c.refund, c.state, c.refund > 0 ? "box-1" : "NULL"));
    // A refund of 5 leaves 7 and one of 7.5 leaves 4.5, but one of 20 leaves 0 and not -8.
    EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = 'v1'"), std::max(0.0, 12 - c.refund));
    if (c.refund > 0) {
      // The payment takes its reference from the return's, with "PAG-" in front, and its date from
      // the request, not from the clock.
      EXPECT_EQ(text_of(fmt::format("SELECT ref || '|' || printf('%g', montant) || '|' || payment_method_id || '|' || "
                                    "box_id || '|' || date FROM payment_sale_returns_local "
                                    "WHERE sale_return_local_id = '{}'",
                                    id)),
                fmt::format("PAG-{}|{}|{}|box-1|2025-03-02", stored("ref", id.c_str()), c.refund, kCash));
    } else {
      // A refund raised to 0 leaves no payment row, although the request named a method.
      EXPECT_EQ(count("payment_sale_returns_local", fmt::format("sale_return_local_id = '{}'", id)), 0);
    }
  }
}

// A refund by the store-credit method goes back into the client's store
// credit in the return's transaction. Only a cash refund takes cash out of
// the drawer: a refund by another method, or none, leaves the expected cash.
TEST_F(ReturnEffects, ARefundToStoreCreditGoesBackToTheClientAndIsNoCashOfTheBox) {
  sold_to_client_with_credit(10);
  // The box expects 20 in cash as long as no cash is refunded. The return in cash takes 10 out and
  // leaves 10.
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 20);
  struct Case {
    const char* label;
    const char* return_id;
    std::optional<std::int64_t> method;  // none: nothing refunded
    double credit_after;
    double cash_refunds;
    double expected_cash;
  };
  // The credit goes from 10 to 20 in the first case and stays there, so the 20 in the later cases
  // means that they added nothing. Each case returns one unit of d1, and its 5 units are enough
  // for all four.
  const Case cases[] = {
      {"store credit", "r-credit", kStoreCredit, 20, 0, 20},
      {"card", "r-card", kCard, 20, 0, 20},
      {"nothing refunded", "r-unrefunded", std::nullopt, 20, 0, 20},
      {"cash, for contrast", "r-cash", kCash, 20, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json::Json req = request({line((std::string(c.return_id) + "-l").c_str(), "d1", 9, 1)}, c.return_id);
    if (c.method) {
      req["sale_return"]["refund_payment_method_id"] = *c.method;
    } else {
      // Without a method the amount is sent as 0, which counts as no refund and so needs no
      // method.
      req["refund_amount"] = 0.0;
    }
    created(req);
    EXPECT_EQ(credit_of("cli-1"), c.credit_after);
    // The box report, the register's summary and the list of boxes each give the cash refunds, and
    // all three have to agree.
    const json::Json report = ok("get_box_report", {{"boxLocalId", "box-1"}});
    EXPECT_EQ(report["cash_refunds"], c.cash_refunds);
    EXPECT_EQ(report["expected_close"], c.expected_cash);
    const json::Json summary = ok("cash_register_summary", json::Json::object());
    EXPECT_EQ(summary["cash_refunds"], c.cash_refunds);
    const json::Json boxes = ok("list_boxes", json::Json::object());
    EXPECT_EQ(boxes["boxes"][0]["total_refunds"], c.cash_refunds);
    EXPECT_EQ(boxes["boxes"][0]["total_close"], c.expected_cash);
  }
  // One deposit, against the refund payment, with no method and no box.
  EXPECT_EQ(text_of("SELECT a.kind || '|' || a.amount || '|' || a.reference_kind || '|' || "
                    "COALESCE(a.payment_method_id, 'NULL') || '|' || COALESCE(a.box_id, 'NULL') || '|' || a.date "
                    "FROM advance_transactions_local a JOIN payment_sale_returns_local p "
                    "ON p.local_id = a.reference_local_id WHERE p.sale_return_local_id = 'r-credit'"),
            std::string("deposit|10.0|sale_return_payment|NULL|NULL|") + kNowText);
  // The client's first deposit, the sale's consumption and the one deposit of the store-credit
  // return. The returns by card, in cash or without refund add none.
  EXPECT_EQ(count("advance_transactions_local"), 3);

  // Store credit needs the sale's client.
  exec("UPDATE sales SET client_local_id = NULL WHERE local_id = 'v1'");
  // Returns a unit of d2 that would otherwise be accepted, so the missing client is what refuses
  // it.
  json::Json req = request({line("r-none-l", "d2", 10, 1)}, "r-none");
  req["sale_return"]["refund_payment_method_id"] = kStoreCredit;
  const std::string before = touched();
  EXPECT_EQ(refusal(req), "Selecciona un cliente para pagar con saldo a favor.");
  EXPECT_EQ(touched(), before);
}

// Removing the refund made with a return gives the sale back what the
// refund took off its paid amount, not the whole refund.
TEST_F(ReturnEffects, RemovingTheRefundGivesTheSaleBackWhatItTook) {
  // The refund of 23 is more than the 10 paid, so it takes 10 off the sale and stops at 0. Giving
  // back the whole 23 on removal would leave the sale with more paid than before the return.
  exec("UPDATE sales SET grand_total = 29.9, paid_amount = 10 WHERE local_id = 'v1'");
  add_product({.id = 12, .name = "Caja", .stock = 10.0});
  sell("box", 12, 1);
  // The helper priced the line at 10, and a returned total of 29.9 would be refused against that.
  exec("UPDATE sale_details SET total_price = 29.9 WHERE local_id = 'box'");
  json::Json req = request({line("rd1", "box", 12, 1)});
  req["details"][0]["total"] = 29.9;
  req["sale_return"]["refund_payment_method_id"] = kCash;
  req["refund_amount"] = 23.0;
  EXPECT_EQ(created(req)["paid_amount"], 23.0);
  EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = 'v1'"), 0.0);
  const std::string refund = text_of("SELECT local_id FROM payment_sale_returns_local WHERE sale_return_local_id = 'r1'");
  // The payment's id is made by the command, so it is read from the table before the removal.
  ASSERT_TRUE(call("delete_sale_return_payment", {{"paymentLocalId", refund}}).ok);
  EXPECT_EQ(real_of("SELECT paid_amount FROM sales WHERE local_id = 'v1'"), 10.0);
  // The return stays and is simply unpaid again; only its refund is gone.
  EXPECT_EQ(stored("paid_amount || ' ' || payment_statut"), "0.0 unpaid");
}

TEST_F(ReturnEffects, AnAuthorisedInvoiceAwaitsItsCreditNote) {
  struct Case {
    const char* receipt;
    const char* sri_state;
    const char* kind;
    const char* return_state;
    bool credit_note;
  };
  // Three spellings of the receipt type count as an invoice, kind 01, and the authorised state is
  // recognised in any of the cases used here. An invoice not yet authorised keeps kind 01 and the
  // note about the credit note, but the return's own sri_state stays NULL.
  const Case cases[] = {
      {"01", "AUTORIZADO", "01", "PENDIENTE", true},  {"1", "Autorizado", "01", "PENDIENTE", true},
      {"Factu", "autorizado", "01", "PENDIENTE", true}, {"01", "PENDIENTE", "01", "NULL", true},
      {"Factura", "AUTORIZADO", "00", "NULL", false},  {"00", "AUTORIZADO", "00", "NULL", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.receipt) + " " + c.sri_state);
    // Six cases return one unit each and d1 sold 5, so without this the last one would hit the
    // quantity limit.
    exec("DELETE FROM sale_return_details_local WHERE 1");
    exec(fmt::format("UPDATE sales SET receipt_type = '{}', sri_state = '{}' WHERE local_id = 'v1'", c.receipt,
                     c.sri_state));
    const std::string id = fmt::format("r{}", ++n);
    const json::Json answer = created(request({line(("rd" + id).c_str(), "d1", 9, 1)}, id.c_str()));
    // The note depends on the receipt being an invoice, not on its authorisation: the fourth case
    // has it with the state still PENDIENTE.
    const std::string note = c.credit_note
                                 ? "Devolucion parcial de venta. Nota de credito pendiente de sincronizar."
                                 : "Devolucion parcial de venta.";
    EXPECT_EQ(answer["notes"], note);
    EXPECT_EQ(answer["doc_mod_kind"], c.kind);
    EXPECT_EQ(answer["receipt_type"], c.receipt);
    EXPECT_EQ(stored("doc_mod_kind || '|' || COALESCE(sri_state, 'NULL') || '|' || receipt_type", id.c_str()),
              fmt::format("{}|{}|{}", c.kind, c.return_state, c.receipt));
  }
}

TEST_F(ReturnEffects, ReferencesContinueFromTheHighestInTheTable) {
  // The row belongs to company 2, yet the next reference is 10: the numbering runs over the whole
  // table and not per company.
  exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
       "ref, created_at, updated_at) VALUES ('old', 2, 7, 2, 'other', 0, 'x', 'DR-000009', 'x', 'x')");
  EXPECT_EQ(created(request({}, "r1"))["local_id"], "r1");
  EXPECT_EQ(stored("ref", "r1"), "DR-000010");
  // The number is padded to six digits but not limited to them, so 999999 is followed by the seven
  // digits of 1000000.
  exec("UPDATE sale_returns_local SET ref = 'DR-999999' WHERE local_id = 'old'");
  created(request({}, "r2"));
  EXPECT_EQ(stored("ref", "r2"), "DR-1000000");
}

// The label counts rows: the first return names one of two lines, the second
// the other, whatever the quantities.
TEST_F(ReturnEffects, EventPayloadAndAnswerCarryTheSaleLabel) {
  // 50 plus 15 % is 57.5, or 11.5 a unit. Against the 10 a unit of the fixture, the total sent
  // below would be refused.
  exec("UPDATE sale_details SET total_price = 57.5 WHERE local_id = 'd1'");  // sold at 10 plus 15 % tax
  json::Json req = request({line("rd1", "d1", 9, 1)});
  req["details"][0]["total"] = 11.5;
  // On a line tax_net is the rate, 15 %, while in the return's header it is the amount, 1.5 on a
  // sub_total of 10.0.
  req["details"][0]["tax_net"] = 15.0;
  req["sale_return"]["refund_payment_method_id"] = kCash;
  // The caller's notes are not kept: the answer and the event both carry the generated sentence.
  req["sale_return"]["notes"] = "ñandú";
  const auto answer = create(req);
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compared as text, so the order of the keys and the form of the numbers, 10.0 and not 10, are
  // part of what is checked. The sums are the ones worked out from the line, in place of the 999
  // sent.
  EXPECT_EQ(answer.json,
            R"({"local_id":"r1","date":"2025-03-02","warehouse_id":2,"sale_local_id":"v1","client_id":0,)"
            R"("receipt_type":"00","doc_mod_kind":"00","sub_total":10.0,"tax_net":1.5,"grand_total":11.5,)"
            R"("tax_rate":0.0,"discount":0.0,"shipping":0.0,"notes":"Devolucion parcial de venta.",)"
            R"("statut":"received","type_return":"Devolucion Parcial","sri_state":null,"restock_inventory":true,)"
            R"("return_condition":"saleable","refund_payment_method_id":31,"refund_bank_account_id":null,)"
            R"("refund_amount":11.5,"paid_amount":11.5,"payment_statut":"paid"})");
  // The return stores the short word "parcial", while the answer, the event and the sale carry the
  // label "Devolucion Parcial".
  EXPECT_EQ(stored("type_return"), "parcial");
  EXPECT_EQ(text_of("SELECT type_return FROM sales WHERE local_id = 'v1'"), "Devolucion Parcial");

  const std::string payload = text_of("SELECT payload_json FROM sync_events WHERE type = 'sale_return.created'");
  // The payload must already be in the form that Python gives it with sorted keys and no spaces.
  // The hash below is taken over these exact bytes, so a different spelling of the same data would
  // give another hash.
  EXPECT_EQ(payload, python_sorted_compact(home().path() / "payload.json", payload));
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events WHERE type = 'sale_return.created'"),
            sha256sum_of(payload));
  // The event waits as pending with no attempts made, and names the return by its local id.
  EXPECT_EQ(text_of("SELECT local_entity_id || '|' || device_id || '|' || status || '|' || attempts FROM "
                    "sync_events WHERE type = 'sale_return.created'"),
            std::string("r1|") + kDeviceId + "|pending|0");
  EXPECT_EQ(payload,
            std::string(R"({"actor_user_id":7,"desktop_context":{"app_version":"0.3.124","device_id":")") +
                kDeviceId +
                R"("},"details":[{"discount":0.0,"discount_method":"2","local_id":"rd1","price":10.0,)"
                R"("product_id":9,"quantity":1.0,"sale_detail_local_id":"d1","sale_unit_id":null,"tax_method":"1",)"
                R"("tax_net":15.0,"total":11.5,"unit_price":10.0}],"is_total":false,"sale_remote_id":555,)"
                R"("sale_return":{"client_id":0,"date":"2025-03-02","discount":0.0,"doc_mod_kind":"00",)"
                R"("grand_total":11.5,"local_id":"r1","notes":"Devolucion parcial de venta.","paid_amount":11.5,)"
                R"("payment_statut":"paid","receipt_type":"00","ref":"DR-000001","refund_bank_account_id":null,)"
                R"("refund_payment_method_id":31,"restock_inventory":true,"return_condition":"saleable",)"
                R"("sale_local_id":"v1","shipping":0.0,"sub_total":10.0,"tax_net":1.5,"tax_rate":0.0,)"
                R"("type_return":"Devolucion Parcial","warehouse_id":2}})");

  // One of the 3 units of d2 is enough: with the first return naming d1, both lines of the sale
  // have now been named, and the sale's own label changes to "Devolucion Total" as well.
  json::Json rest = request({line("rd2", "d2", 10, 1)}, "r2");
  rest["is_total"] = true;
  EXPECT_EQ(created(rest)["type_return"], "Devolucion Total");
  EXPECT_EQ(stored("type_return || '|' || notes", "r2"), "total|Devolucion total de venta.");
  EXPECT_EQ(text_of("SELECT type_return FROM sales WHERE local_id = 'v1'"), "Devolucion Total");
}

// The LAN road runs the same body for a terminal's user.
TEST_F(ReturnEffects, AGivenActingUserStandsInForTheSignedInOne) {
  // Decodes the same JSON into the request type first, because the core function takes the decoded
  // struct and skips the command's own decoding.
  auto req = json::decode<returns::CreateSaleReturnRequest>(request({line("rd1", "d1", 9, 1)}));
  ASSERT_TRUE(req.ok()) << req.error().message;
  {
    // The core function works under a lock that its caller already holds. The block ends that lock
    // before the checks below read the tables.
    auto g = database().lock();
    // User 12 is passed in place of the signed-in user, who appears as actor 7 in the event test
    // above. Both the return's row and the event must name 12.
    auto answer = returns::create_sale_return_core(RequestCtx::local(), g, *req, 12);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
  }
  EXPECT_EQ(stored("user_id"), "12");
  EXPECT_NE(text_of("SELECT payload_json FROM sync_events WHERE type = 'sale_return.created'")
                .find("\"actor_user_id\":12,"),
            std::string::npos);
}

TEST_F(ReturnEffects, RequestsAreDecodedStrictlyOnTheInvokeRoad) {
  struct Case {
    const char* label;
    std::function<void(json::Json&)> change;
    const char* error;
  };
  // Values are not converted: "true" is no flag, "2" is no number, and 7.0 is no integer although
  // it is whole. A key in camel case counts as missing. With two ids absent from the header, the
  // sentence names the first one alone.
  const Case cases[] = {
      {"camel case flag", [](json::Json& r) { r["isTotal"] = r["is_total"]; r.erase("is_total"); },
       "Dato inválido en «request.is_total» del comando create_sale_return: es obligatorio y no llegó"},
      {"flag as text", [](json::Json& r) { r["is_total"] = "true"; },
       "Dato inválido en «request.is_total» del comando create_sale_return: se esperaba un valor lógico (true o false) y llegó un texto"},
      {"quantity as text", [](json::Json& r) { r["details"][0]["quantity"] = "2"; },
       "Dato inválido en «request.details[0].quantity» del comando create_sale_return: se esperaba un número y llegó un texto"},
      {"product 7.0", [](json::Json& r) { r["details"][0]["product_id"] = 7.0; },
       "Dato inválido en «request.details[0].product_id» del comando create_sale_return: se esperaba un número entero y llegó un número"},
      {"null tax method", [](json::Json& r) { r["details"][0]["tax_method"] = nullptr; },
       "Dato inválido en «request.details[0].tax_method» del comando create_sale_return: se esperaba un texto y llegó un valor nulo"},
      {"null details", [](json::Json& r) { r["details"] = nullptr; }, "Dato inválido en «request.details» del comando create_sale_return: se esperaba una lista y llegó un valor nulo"},
      {"header without ids", [](json::Json& r) { r["sale_return"].erase("local_id"); r["sale_return"].erase("date"); },
       "Dato inválido en «request.sale_return.local_id» del comando create_sale_return: es obligatorio y no llegó"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json::Json req = request({line("rd1", "d1", 9, 1)});
    c.change(req);
    EXPECT_EQ(refusal(req), c.error);
  }
  // Without the request argument the error names "request" itself, with no path below it.
  EXPECT_EQ(refused("create_sale_return"), "Dato inválido en «request» del comando create_sale_return: es obligatorio y no llegó");
  // None of the requests above, including those with a single bad field, left a return behind.
  EXPECT_EQ(count("sale_returns_local"), 0);
}

}  // namespace
}  // namespace mq::testing
