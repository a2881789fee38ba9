// Recording a purchase: its refusals in order (each leaving every table as
// it was), unit conversion of stock and cost, lots, the payment state, the
// box on each payment, store credit, and writes that fail half-way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

// Fixture for the create_purchase tests, which also drive delete_purchase, create_unit and
// register_payable_payment. The static helpers take a line by value and return an altered copy, so
// they nest and leave the caller's line untouched.
class CreatePurchaseTest : public PurchaseFixture {
 protected:
  void SetUp() override {
    PurchaseFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the catalogue would be added to a half-built database.
    if (HasFatalFailure()) return;
    add_purchase_catalogue();
    // Its cost of 7 is what the conversion test reads back to show that a service line priced at 9
    // does not rewrite the product's cost.
    add_product({.id = 13, .name = "Servicio", .unit_id = 1, .cost = 7});
  }
  // This is an UPDATE, so settings_snapshot must already hold the row with id 1; with no such row
  // it would change nothing and tracking would keep its former state.
  void set_expiry_tracking(int on) {
    exec("UPDATE settings_snapshot SET expiry_tracking_enabled = " + std::to_string(on) + " WHERE id = 1");
  }
  // The unit goes on the line itself. A line that skips this helper is stored with a NULL
  // purchase_unit_id, which the conversion test prints as '-'.
  static json::Json in_unit(json::Json line, std::int64_t unit) {
    line["purchase_unit_id"] = unit;
    return line;
  }
  static json::Json with(json::Json line, const char* key, json::Json value) {
    line[key] = std::move(value);
    return line;
  }
  // Unlike the line helpers, this one works on the whole argument object and writes inside its
  // "request" member.
  json::Json with_supplier(json::Json args, const char* supplier) {
    args["request"]["supplier_local_id"] = supplier;
    return args;
  }
  // Records a purchase that must succeed and returns its local_id. An answer without that key
  // gives an empty string, so the caller's later lookups by id find no purchase.
  std::string created_id(const json::Json& args) {
    const json::Json answer = ok("create_purchase", args);
    return answer.value("local_id", std::string());
  }
  // Gives "quantity|updated_at" for the product in warehouse 2. The inner SELECT is NULL when
  // there is no row, which becomes 'ninguno', so a product never stocked there can be told from
  // one whose stock went back to 0.0.
  std::string stock_row(std::int64_t product) {
    return text_of("SELECT COALESCE((SELECT qte || '|' || updated_at FROM product_warehouses_local WHERE product_id = " +
                   std::to_string(product) + " AND warehouse_id = 2), 'ninguno')");
  }
};

// Each case arranges one obstacle, expects its exact sentence and compares the dump with the one
// taken before the loop. The first case breaks two rules at once, no lines and no permission, and
// the sentence about lines must win.
TEST_F(CreatePurchaseTest, RefusesInItsOrderAndLeavesEveryTableAsItWas) {
  add_warehouse(9, 2);
  store_supplier({.local_id = "sup-baja", .name = "Baja", .deleted_at = "x"});
  store_supplier({.local_id = "sup-corto", .name = "Corto"});
  // A balance of 10 is 2 short of the 12 that the last case tries to pay with store credit.
  add_supplier_deposit("sup-corto", 10);
  const json::Json one_line = purchase_request({purchase_line(10, 1, 5)}, {}, 5);
  struct Case {
    const char* label;
    std::function<void()> arrange;
    json::Json args;
    std::string sentence;
  };
  // Shared by the first two cases; the grant at the end of the loop puts the permission back in
  // between.
  auto no_permission = [this] { exec("DELETE FROM permissions WHERE name = 'Purchases_add'"); };
  // Every args value is built here, before the loop, while arrange runs only when its case is
  // reached. Amounts are chosen so that one rule decides: payments of -5 and 30 add up to 25,
  // under the total of 30, so only the sign can refuse them, and 50 + 50.02 is two cents over 100,
  // since a single cent over is accepted.
  const Case cases[] = {
      {"no lines, even without the permission", no_permission, purchase_request({}, {}, 0),
       "La compra debe tener al menos un producto"},
      {"no permission", no_permission, one_line, "No tienes permiso para registrar compras."},
      {"company 0", [this] { sign_in(0, kUser); }, one_line, "Sin sesion activa"},
      {"user 0", [this] { sign_in(kCompany, 0); }, one_line, "Selecciona un almacén válido."},
      {"another company's warehouse", [] {},
       [&] {
         // Works on a copy, because one_line is also the request of other cases and must keep its
         // own warehouse.
         json::Json a = one_line;
         a["request"]["warehouse_id"] = 9;
         return a;
       }(),
       "El almacén no está disponible para esta empresa."},
      {"a negative total", [] {}, purchase_request({purchase_line(10, 1, -0.01)}, {}, -0.01),
       "El total de la compra no puede ser negativo."},
      {"a negative payment", [] {},
       purchase_request({purchase_line(10, 1, 30)}, {purchase_payment(kCash, -5), purchase_payment(kCash, 30)}, 30),
       "El monto de cada pago debe ser mayor o igual a 0"},
      {"an unknown method", [] {},
       purchase_request({purchase_line(10, 1, 30)}, {purchase_payment(kCash, 0), purchase_payment(999, 30)}, 30),
       "Metodo de pago ID 999 no existe o esta inactivo"},
      {"an inactive method", [this] { add_method(33, "Cheque viejo", "cheque", false); },
       purchase_request({purchase_line(10, 1, 30)}, {purchase_payment(33, 30)}, 30),
       "Metodo de pago ID 33 no existe o esta inactivo"},
      {"payments above the total", [] {},
       purchase_request({purchase_line(10, 1, 100)}, {purchase_payment(kCash, 50), purchase_payment(kCard, 50.02)},
                        100),
       "La suma de los pagos (100.02) supera el total de la compra (100.00)."},
      {"cash control without an open box", [this] { set_cash_control(1); },
       purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kCash, 5)}, 5),
       "Debe abrir la caja antes de registrar el pago de una compra"},
      {"tracked product without expiry", [this] { set_expiry_tracking(1); },
       purchase_request({purchase_line(10, 1, 5), purchase_line(12, 1, 5)}, {}, 10),
       "La fecha de vencimiento es obligatoria para \"Leche\". Si este producto no caduca, márcalo como \"sin "
       "lote\" en su ficha."},
      {"tracked product with a bad expiry", [this] { set_expiry_tracking(1); },
       purchase_request({with(purchase_line(12, 1, 5), "expiration_date", "01/02/2026")}, {}, 5),
       "La fecha de vencimiento de \"Leche\" no es válida (formato esperado AAAA-MM-DD)."},
      {"store credit without supplier", [] {},
       purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kStoreCredit, 5)}, 5),
       "Selecciona un proveedor para pagar con saldo a favor."},
      {"store credit of a deleted supplier", [] {},
       with_supplier(purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kStoreCredit, 5)}, 5), "sup-baja"),
       "Proveedor no encontrado."},
      {"store credit short", [] {},
       with_supplier(purchase_request({purchase_line(10, 2, 6)}, {purchase_payment(kStoreCredit, 12)}, 12),
                     "sup-corto"),
       "Saldo a favor insuficiente: disponible 10.00"},
  };
  // Taken after the warehouse, suppliers and deposit are stored, so that they count as the
  // starting state. It is compared again after arrange has run, so what arrange changes, such as
  // permissions or settings, has to stay out of this dump.
  const std::string before = purchase_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    EXPECT_EQ(refused("create_purchase", c.args), c.sentence);
    EXPECT_EQ(purchase_dump(), before);
    // From here to the end of the loop the session, permission, cash control and expiry tracking
    // return to their defaults. Without this a case would be refused for its predecessor's reason.
    // Method 33 is left behind, and only its own case uses it.
    sign_in();
    grant({"Purchases_add"});
    set_cash_control(0);
    set_expiry_tracking(0);
  }
}

// One purchase mixes a multiplying unit, a dividing unit, the product's own unit, no unit, a
// service and an expense without product, so that each must be treated by its own rule within the
// same request.
TEST_F(CreatePurchaseTest, ConvertsStockAndCostToTheBaseUnitAndMovesOnlyGoods) {
  // Starts with 3 in stock to show that a purchase adds to the quantity instead of replacing it: 3
  // + 5 + 1 gives the 9.0 expected below.
  add_product({.id = 14, .name = "Tornillo", .unit_id = 1, .cost = 1, .stock = 3.0});
  const json::Json args = purchase_request(
      {
          in_unit(purchase_line(10, 2, 24.00), 12),  // 2 boxes of 12 at 24.00: 24 units at 2.00
          in_unit(purchase_line(11, 8, 3.00), 4),    // 8 quarters at 3.00: 2 units at 12.00
          in_unit(purchase_line(14, 5, 0.5), 1),     // the product's own unit: unchanged
          purchase_line(14, 1, 0.75),                // the last line sets the cost
          with(purchase_line(13, 4, 9), "is_service", true),
          json::Json{{"quantity", 1.0}, {"cost", 40.0}, {"tax_percent", 0.0}, {"tax_method", "1"},
                     {"discount", 0.0}, {"total", 40.0}, {"product_name", "Flete"}, {"type_expense", "transporte"}},
      },
      {}, 147.5);
  const json::Json answer = ok("create_purchase", args);
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["payment_statut"], "unpaid");
  // The answer carries the total that the request sent.
  EXPECT_EQ(answer["grand_total"], 147.5);
  EXPECT_EQ(stock_row(10), std::string("24.0|") + kNowText);
  // A dividing unit works the other way round: 8 / 4 = 2 units in stock, and the cost grows to
  // 3.00 * 4 = 12.00 each.
  EXPECT_EQ(stock_row(11), std::string("2.0|") + kNowText);
  EXPECT_EQ(stock_row(14), std::string("9.0|") + kNowText);
  // A service line must not even create a stock row, which is why 'ninguno' is expected and not a
  // zero quantity.
  EXPECT_EQ(stock_row(13), "ninguno");
  EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 10"), 2.0);
  EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 11"), 12.0);
  // Two lines bought product 14, at 0.5 and then at 0.75. The cost is overwritten line by line,
  // not averaged, so the order of the lines matters.
  EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 14"), 0.75);
  EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 13"), 7.0);
  // The expense line names no product and is stored with product_id 0; it must not open stock for
  // a product 0.
  EXPECT_EQ(count("product_warehouses_local", "product_id = 0"), 0);
  // Lines keep what the page sent, unconverted.
  EXPECT_EQ(text_of("SELECT group_concat(product_id || ':' || quantity || ':' || cost || ':' || is_service || ':' || "
                    "COALESCE(purchase_unit_id, '-'), ' ') FROM (SELECT * FROM purchase_details_local ORDER BY rowid)"),
            "10:2.0:24.0:0:12 11:8.0:3.0:0:4 14:5.0:0.5:0:1 14:1.0:0.75:0:- 13:4.0:9.0:1:- 0:1.0:40.0:0:-");
  const std::string id = answer["local_id"].get<std::string>();
  // created_at is the moment of recording, while date is the purchase's own day, so the two
  // differ. With no payments, paid_amount is 0.0.
  EXPECT_EQ(text_of("SELECT ref || '|' || invoice_number || '|' || receipt_type || '|' || paid_amount || '|' || "
                    "sync_status || '|' || created_at || '|' || date FROM purchases_local WHERE local_id = '" + id + "'"),
            std::string("001-001-000000123|001-001-000000123|00|0.0|local|") + kNowText + "|2025-03-01");
  // Recording leaves the purchase marked 'local' and queues no sync event.
  EXPECT_EQ(count("sync_events"), 0);
}

// Units made on this desktop carry negative ids: they convert like the
// cloud's, and the deletion takes back exactly what the purchase added.
TEST_F(CreatePurchaseTest, AUnitMadeOnThisDesktopConvertsAndTheDeletionTakesItBack) {
  // op and factor define the unit, quantity and cost are what the line sends, and stock and
  // base_cost are the results expected in base units.
  struct Case {
    const char* label;
    const char* op;
    double factor;
    double quantity;
    double cost;
    std::string stock;
    double base_cost;
  };
  const Case cases[] = {
      {"2 boxes of 12 at 24.00", "*", 12, 2, 24.00, "24.0", 2.0},
      {"8 quarters at 3.00", "/", 4, 8, 3.00, "2.0", 12.0},
  };
  grant({"products_add"});  // the unit is made here
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts with no stock row, so the quantity read afterwards comes from its own
    // purchase alone.
    exec("DELETE FROM product_warehouses_local WHERE 1");
    const json::Json unit = ok("create_unit", {{"name", c.label}, {"shortName", nullptr}, {"baseUnit", 1},
                                               {"operator", c.op}, {"operatorValue", c.factor}});
    const std::int64_t unit_id = unit["id"].get<std::int64_t>();
    // Fatal on purpose: with a positive id the rest of the case would no longer exercise a unit
    // made on this desktop.
    ASSERT_LT(unit_id, 0);
    const std::string id = created_id(
        purchase_request({in_unit(purchase_line(10, c.quantity, c.cost), unit_id)}, {}, c.quantity * c.cost));
    EXPECT_EQ(stock_row(10), c.stock + "|" + kNowText);
    EXPECT_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = 10"), c.base_cost);
    ok("delete_purchase", {{"localId", id}});
    // The deletion lowers the quantity and keeps the row, hence 0.0 and not 'ninguno'. Taking back
    // the unconverted quantity would leave 22 of the 24 in the first case.
    EXPECT_EQ(stock_row(10), std::string("0.0|") + kNowText);
  }
}

// A deletion takes back what the purchase stocked only while it is on the
// shelf: goods sold or counted away since are refused, with nothing written.
TEST_F(CreatePurchaseTest, ADeletionWhoseGoodsLeftTheShelfIsRefused) {
  // Two boxes of 12 put 24 base units on the shelf.
  const std::string id = created_id(purchase_request({in_unit(purchase_line(10, 2, 24), 12)}, {}, 48));
  // Four units leave by a direct write, which does not touch updated_at; the stock row checked
  // below therefore still ends in the same time text.
  exec("UPDATE product_warehouses_local SET qte = 20 WHERE product_id = 10 AND warehouse_id = 2");
  // Both figures in the sentence are base units: 24 to take back, not the 2 boxes of the line.
  EXPECT_EQ(refused("delete_purchase", {{"localId", id}}),
            "Stock insuficiente para 'Caja de clavos': disponible 20.00, a retirar 24.00");
  EXPECT_EQ(stock_row(10), std::string("20.0|") + kNowText);
  // A deleted purchase is marked through deleted_at, so a NULL there shows that the refusal left
  // it alive.
  EXPECT_EQ(count("purchases_local", "deleted_at IS NULL"), 1);
  // Exactly enough stock must pass, 24 against 24, and the earlier refusal must not stand in the
  // way of a second attempt.
  exec("UPDATE product_warehouses_local SET qte = 24 WHERE product_id = 10 AND warehouse_id = 2");
  ok("delete_purchase", {{"localId", id}});
  EXPECT_EQ(stock_row(10), std::string("0.0|") + kNowText);
}

// A deletion whose lines cannot be read is refused, named, and keeps the
// purchase and its stock: a line left unread would keep its stock.
TEST_F(CreatePurchaseTest, ADeletionWhoseLinesCannotBeReadRefusesNamingIt) {
  const std::string id = created_id(purchase_request({purchase_line(10, 2, 3)}, {}, 6));
  const std::string stock = stock_row(10);
  // Declared outside the block so that the sentence outlives the failing statement.
  std::string sentence;
  {
    // The failure lasts as long as this object, so the block ends it before the stock is read and
    // the deletion tried again. The text must match the command's own query: if that query is
    // reworded, this string has to follow.
    FailingStatement failing(database(), "FROM purchase_details_local WHERE purchase_local_id = ?1");
    sentence = refused("delete_purchase", {{"localId", id}});
  }
  EXPECT_EQ(sentence, std::string("Error leyendo las líneas de la compra: ") + db::kWriteFaultMessage);
  EXPECT_EQ(stock_row(10), stock);
  // With the read working again the same purchase can be deleted, so the refusal left nothing half
  // done.
  ok("delete_purchase", {{"localId", id}});
}

// With tracking off, whichever of lot and date is missing gets a filler: a lot without date
// expires on 9999-12-31 and a date without lot is filed under SIN_LOTE. With neither, no lot row
// is written.
TEST_F(CreatePurchaseTest, FilesLotsByTheExpiryRulesInBaseUnits) {
  struct Case {
    const char* label;
    int tracking;
    json::Json line;
    std::string lots;  // lote:expiry:qty of product 12
  };
  // The second case also covers trimming, " L1 " to "L1", and conversion: 2 boxes of 12 are filed
  // as 24.0 units.
  const Case cases[] = {
      {"tracking off, neither", 0, purchase_line(12, 2, 1), ""},
      {"tracking off, a lot only", 0, with(in_unit(purchase_line(12, 2, 1), 12), "lote", " L1 "), "L1:9999-12-31:24.0"},
      {"tracking off, a date only", 0, with(purchase_line(12, 2, 1), "expiration_date", "2026-05-01"),
       "SIN_LOTE:2026-05-01:2.0"},
      {"tracking on, a date", 1, with(with(purchase_line(12, 3, 1), "expiration_date", "2026-06-30"), "lote", "A"),
       "A:2026-06-30:3.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Lots of the previous case would otherwise be joined into this case's text.
    exec("DELETE FROM product_dates_local WHERE 1");
    set_expiry_tracking(c.tracking);
    ok("create_purchase", purchase_request({c.line}, {}, 1));
    // group_concat over no rows is NULL, so COALESCE turns it into the empty text expected when no
    // lot is filed.
    EXPECT_EQ(text_of("SELECT COALESCE(group_concat(lote || ':' || expiration_date || ':' || qty, ' '), '') FROM "
                      "product_dates_local WHERE product_id = 12"),
              c.lots);
  }
}

// Besides the state, each case counts the stored payment rows. Payments of 0 are dropped, so two
// of them leave no row, and a purchase with total 0 and no payments stays "unpaid" although
// nothing is owed.
TEST_F(CreatePurchaseTest, PaymentStateFollowsThePaidSumInCents) {
  struct Case {
    std::vector<json::Json> payments;
    double total;
    std::string status;
    std::int64_t rows;
  };
  // 50.005 counts as 50.01 (a cent over is taken), 99.995 and 99.998 as
  // 100.00, 99.994 as 99.99: a cent short is short.
  const Case cases[] = {
      {{purchase_payment(kCash, 50), purchase_payment(kCard, 50.005)}, 100, "paid", 2},
      {{purchase_payment(kCash, 99.995)}, 100, "paid", 1},
      {{purchase_payment(kCash, 99.998)}, 100, "paid", 1},
      {{purchase_payment(kCash, 99.994)}, 100, "partial", 1},
      {{}, 100, "unpaid", 0},
      {{}, 0, "unpaid", 0},
      {{purchase_payment(kCash, 0), purchase_payment(kCard, 0)}, 100, "unpaid", 0},
  };
  // Under cash control with no box open: nothing paid needs no box.
  set_cash_control(1);
  for (const auto& c : cases) {
    // Cases that store a payment need an open box under cash control. The count keeps box-1 from
    // being inserted again while it is still there.
    if (!c.payments.empty() && c.rows > 0 && count("boxes_local") == 0) {
      insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00");
    }
    // Removing the box is what gives the unpaid cases their meaning: they must be recorded with
    // none open, even when the request lists payments of 0.
    if (c.rows == 0) exec("DELETE FROM boxes_local WHERE 1");
    const std::string id = created_id(purchase_request({purchase_line(10, 1, c.total)}, c.payments, c.total));
    SCOPED_TRACE(id);
    EXPECT_EQ(text_of("SELECT payment_statut FROM purchases_local WHERE local_id = '" + id + "'"), c.status);
    EXPECT_EQ(count("payment_purchases_local", "purchase_local_id = '" + id + "'"), c.rows);
  }
}

// The box is open for both purchases and the request is the same, so the cash control setting is
// the only difference between them.
TEST_F(CreatePurchaseTest, StampsTheOpenBoxOnlyUnderCashControl) {
  insert_box("box-1", kUser, "2025-03-01T08:00:00+00:00");
  const auto args = purchase_request({purchase_line(10, 1, 30)},
                                     {purchase_payment(kCash, 10), purchase_payment(kCard, 20)}, 30);
  const std::string off = created_id(args);
  set_cash_control(1);
  const std::string on = created_id(args);
  // group_concat skips NULLs, so each missing box is written out as the word NULL; two words prove
  // two payments without a box.
  EXPECT_EQ(text_of("SELECT group_concat(COALESCE(box_id, 'NULL'), ' ') FROM payment_purchases_local WHERE "
                    "purchase_local_id = '" + off + "'"),
            "NULL NULL");
  // The inner ORDER BY fixes the order of the joined text. The card payment of 20 carries the box
  // just like the cash payment of 10.
  EXPECT_EQ(text_of("SELECT group_concat(box_id || ':' || montant || ':' || date || ':' || notes || ':' || created_at, "
                    "' ') FROM (SELECT * FROM payment_purchases_local WHERE purchase_local_id = '" + on +
                    "' ORDER BY montant)"),
            std::string("box-1:10.0:2025-03-01:compra de prueba:") + kNowText + " box-1:20.0:2025-03-01:compra de prueba:" +
                kNowText);
}

// The supplier id arrives with spaces around it. The credit must be found and consumed under the
// trimmed id, or the deposit made to "sup-1" would not cover the payment.
TEST_F(CreatePurchaseTest, StoreCreditDrawsOnTheTrimmedSupplier) {
  store_supplier({.local_id = "sup-1", .name = "Uno"});
  add_supplier_deposit("sup-1", 50);
  open_box("box-1");
  // 40.005 is rounded to 40.01 before it is used, so the consumption and the stored payment must
  // both show that amount.
  const std::string id = created_id(
      with_supplier(purchase_request({purchase_line(10, 1, 40)}, {purchase_payment(kStoreCredit, 40.005)}, 40),
                    " sup-1 "));
  // The consumption is dated with the moment of recording, not with the purchase's date, and
  // points back to the purchase through its reference columns.
  EXPECT_EQ(text_of("SELECT entity_type || '|' || entity_local_id || '|' || kind || '|' || amount || '|' || "
                    "reference_kind || '|' || reference_local_id || '|' || date FROM advance_transactions_local "
                    "WHERE kind = 'consumption'"),
            "supplier|sup-1|consumption|40.01|purchase|" + id + "|" + kNowText);
  // The payment was taken as its cents, a cent over the total.
  EXPECT_EQ(real_of("SELECT montant FROM payment_purchases_local WHERE purchase_local_id = '" + id + "'"), 40.01);
  EXPECT_EQ(text_of("SELECT box_id FROM payment_purchases_local WHERE purchase_local_id = '" + id + "'"), "box-1");
  // The request's supplier id is stored as sent.
  EXPECT_EQ(text_of("SELECT supplier_local_id FROM purchases_local WHERE local_id = '" + id + "'"), " sup-1 ");
}

// Credit can be taken when the purchase is recorded or by a later payment, and the deletion has to
// return both: 50 - 15 - 10 leaves 25, and 15 + 10 brings it back to 50.
TEST_F(CreatePurchaseTest, ADeletionGivesBackEveryStoreCreditItAndItsPaymentsTook) {
  store_supplier({.local_id = "sup-1", .name = "Uno"});
  add_supplier_deposit("sup-1", 50);
  const auto credit = [this] {
    return ok("get_advance_balance", {{"entityType", "supplier"}, {"entityLocalId", "sup-1"}}).get<double>();
  };
  const std::string id = created_id(with_supplier(
      purchase_request({purchase_line(10, 1, 40)}, {purchase_payment(kStoreCredit, 15)}, 40), "sup-1"));
  // Pays part of the purchase after it was recorded, through a different command than the one that
  // made it.
  const auto pay = [&](std::int64_t method, double amount) {
    ok("register_payable_payment", {{"request", {{"purchase_local_id", id}, {"amount", amount},
                                                 {"date", "2025-03-05"}, {"payment_method_id", method}}}});
  };
  pay(kStoreCredit, 10);
  // The cash payment of 5 must neither lower the credit nor be returned as credit on deletion.
  pay(kCash, 5);
  EXPECT_EQ(credit(), 25);

  ok("delete_purchase", {{"localId", id}});
  EXPECT_EQ(credit(), 50);
  // The two draws come back as a single deposit of 25.0 that refers to the purchase. The reference
  // filter leaves out the opening deposit of 50, which has none.
  EXPECT_EQ(text_of("SELECT kind || '|' || amount || '|' || reference_kind || '|' || reference_local_id FROM "
                    "advance_transactions_local WHERE kind = 'deposit' AND reference_kind IS NOT NULL"),
            "deposit|25.0|purchase|" + id);
  // A purchase that took no credit gives none back.
  const std::string cash_only =
      created_id(with_supplier(purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kCash, 5)}, 5), "sup-1"));
  ok("delete_purchase", {{"localId", cash_only}});
  EXPECT_EQ(credit(), 50);
}

// Blocks one table at a time and expects that step's own sentence, with the dump unchanged: rows
// already written to other tables before the refusal must be undone with it.
TEST_F(CreatePurchaseTest, AFailedWriteLeavesNothingBehind) {
  store_supplier({.local_id = "sup-1", .name = "Uno"});
  add_supplier_deposit("sup-1", 50);
  struct Case {
    const char* table;
    std::string sentence;
  };
  const Case cases[] = {
      {"purchases_local", "Error guardando compra: escritura rechazada"},
      {"purchase_details_local", "Error guardando detalle: escritura rechazada"},
      {"product_warehouses_local", "Error actualizando inventario: escritura rechazada"},
      {"product_dates_local", "Error registrando lote en compra: escritura rechazada"},
      {"payment_purchases_local", "Error guardando pago: escritura rechazada"},
      {"advance_transactions_local", "Error registrando consumo de saldo a favor: escritura rechazada"},
  };
  // This request has to reach every table in the list: goods for the stock, a line with lot "L9"
  // for the lots, and a cash and a store credit payment for the payments and the supplier's
  // balance. Dropping one of these would let its case succeed.
  const json::Json args = with_supplier(
      purchase_request({in_unit(purchase_line(10, 1, 3), 12), with(purchase_line(12, 2, 4), "lote", "L9")},
                       {purchase_payment(kCash, 1), purchase_payment(kStoreCredit, 2)}, 11),
      "sup-1");
  const std::string before = purchase_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    refuse_inserts_into(c.table);
    EXPECT_EQ(refused("create_purchase", args), c.sentence);
    EXPECT_EQ(purchase_dump(), before);
    // The trigger has to go before the next case, or a table blocked earlier could refuse first
    // and give the wrong sentence.
    exec(std::string("DROP TRIGGER refuse_insert_") + c.table);
  }
  // The product's cost is one of the purchase's writes: it fails the
  // purchase like any other.
  refuse_updates_of("products_local");
  EXPECT_EQ(refused("create_purchase", args), "Error actualizando costo: escritura rechazada");
  EXPECT_EQ(purchase_dump(), before);
}

// The session decides whose purchase it is: a failed read refuses it and
// writes nothing, never a purchase of user 0 or of company 0.
TEST_F(CreatePurchaseTest, AnUnreadableSessionRefusesThePurchase) {
  const json::Json args = purchase_request({purchase_line(10, 1, 5)}, {purchase_payment(kCash, 5)}, 5);
  // User and company are made unreadable separately, since either one alone must stop the
  // purchase; both give the same sentence about the session.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    // The tables listed are the ones a purchase could leave rows in, plus the sync queue, and the
    // refusal must write to none of them.
    expect_refused_while_unreadable(read, "create_purchase", args,
                                    {"purchases_local", "purchase_details_local", "payment_purchases_local",
                                     "product_warehouses_local", "sync_events"});
  }
}

}  // namespace
}  // namespace mq::testing
