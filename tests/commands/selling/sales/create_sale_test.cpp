// A sale made through the real command road: the stored rows, the refusals
// in their order (each leaving every table as it was), the tolerances, the
// references, the client's cloud id, and the failed writes and reads that
// refuse the whole sale.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/write_faults.hpp"
#include "support/lan_row_call.hpp"

namespace mq {
namespace {

using json::Json;

// Sends create_sale requests through the command call, with one test on the LAN road, and checks
// the answer against the stored rows. Most tests go through a table of cases: each case starts
// from a plain cash sale, changes one thing, and expects either a sale or an exact refusal. For
// refusals sale_dump is taken just before the call and compared after it, which shows that nothing
// was written. The database lives through all the cases of a test, so stock, settings and counters
// carry over from one case to the next unless the loop resets them.
class CreateSaleTest : public testing::SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before rows are added to a half-built fixture.
    if (HasFatalFailure()) return;
    // Product 10 is the one the plain sale sells. Product 11 has stock but is inactive, and 12 has
    // 4.999, which is less than 5 yet prints as 5.00. The last argument of the clients is their
    // credit: 601 has none, 602 and 603 have it.
    add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100});
    add_product({.id = 11, .name = "Retirado", .stock = 5, .is_active = 0});
    add_product({.id = 12, .name = "Escaso", .stock = 4.999});
    add_client("cli-sin-credito", 601, "Pedro Paz", "0102030405", 0);
    add_client("cli-credito", 602, "Rosa Ruiz", "0102030406", 1);
    add_client("cli-cf", 603, "CONSUMIDOR FINAL", "9999999999999", 1);
  }

  // By default two units at 3, so a total of 6.00 paid in full in cash. The ids of the line and
  // the payment derive from the sale's, so sales with different ids do not collide there.
  Json cash_sale(const char* local_id, double quantity = 2, double price = 3) {
    return sale_request(local_id, {line((std::string(local_id) + "-d1").c_str(), 10, quantity, price)},
                        {payment((std::string(local_id) + "-p1").c_str(), kCash, quantity * price)});
  }
};

TEST_F(CreateSaleTest, StoresTheSaleWithItsLinesPaymentsStockAndReference) {
  // Cash control is not turned on here; the box is open so that the payment has one to be stamped
  // with.
  open_box("box-ana", 20, 77);
  const Json answer = ok("create_sale", cash_sale("venta-1"));
  EXPECT_EQ(answer["local_id"], "venta-1");
  EXPECT_EQ(answer["remote_ref"], "00001");
  EXPECT_EQ(answer["invoice_emission_mode"], "ruc_selector");
  EXPECT_EQ(answer["establecimiento_code"], "001");
  // Pins the number of fields in the answer, so a field added or lost is noticed even though only
  // a few are compared by value.
  EXPECT_EQ(answer.size(), 29u);

  // The columns are joined into one text to be compared at once. In SQL a NULL in any of them
  // would make the whole text NULL, so this also shows that none is missing.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || user_id || '|' || warehouse_id || '|' || receipt_type || '|' || "
                    "sri_state || '|' || paid_amount || '|' || payment_statut || '|' || remote_ref || '|' || "
                    "sync_status || '|' || origin_device_id || '|' || created_at FROM sales"),
            std::string("1|7|2|00|CREADA|6.0|paid|00001|local|") + kDeviceId + "|" + kNowText);
  // The product's cost of 1.25 times 2 units gives the line cost of 2.5, beside the 6.0 the line
  // was sold for.
  EXPECT_EQ(text_of("SELECT unit_cost || '|' || line_cost || '|' || line_cost_quantity || '|' || "
                    "line_cost_includes_tax || '|' || total_price FROM sale_details"),
            "1.25|2.5|2.0|0|6.0");
  EXPECT_EQ(text_of("SELECT user_id || '|' || box_id || '|' || montant || '|' || sync_status FROM payment_sales"),
            "7|box-ana|6.0|local");
  // 100 in stock less the 2 sold.
  EXPECT_DOUBLE_EQ(stock_of(10), 98);
  // The sale took 00001, so the counter now holds the next number to give out.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_sale_ref'"), "2");
  EXPECT_EQ(count("sync_events", "type = 'sale.created' AND local_entity_id = 'venta-1' AND status = 'pending'"), 1);
}

// A sale that bills a work order touches it: a cashier who may not see work
// orders is refused before anything is written, and sells it once she may.
TEST_F(CreateSaleTest, BillingAWorkOrderAsksTheRightToSeeIt) {
  add_work_order("wo-1");
  Json args = cash_sale("venta-taller");
  args["request"]["sale"]["work_order_local_id"] = "wo-1";
  const std::string before = sale_dump();
  EXPECT_EQ(refused("create_sale", args), "No tienes permiso para esta acción.");
  EXPECT_EQ(sale_dump(), before);
  // The order is still not linked to a sale. COALESCE turns the NULL into a text that can be
  // compared.
  EXPECT_EQ(text_of("SELECT COALESCE(sale_local_id, 'NULL') FROM work_orders_local WHERE local_id = 'wo-1'"), "NULL");
  grant({"work_orders_view"});
  // The same request goes through once the right is granted, so the right was the one thing that
  // stood in its way.
  ok("create_sale", args);
  EXPECT_EQ(text_of("SELECT sale_local_id FROM work_orders_local WHERE local_id = 'wo-1'"), "venta-taller");
}

TEST_F(CreateSaleTest, RefusesInTheStatedOrderAndLeavesNothingBehind) {
  // Without this right the cases with a work order would be refused for the permission and never
  // reach the checks they are about.
  grant({"work_orders_view"});
  add_work_order("wo-facturada", "otra-venta");
  using Edit = std::function<void(Json&)>;
  // These wrappers narrow an edit of the whole request to its header or its first line. They
  // capture the edit by copy, since the returned function outlives the call that made it.
  const auto header = [](Edit edit) { return [edit](Json& r) { edit(r["request"]["sale"]); }; };
  const auto first_line = [](Edit edit) { return [edit](Json& r) { edit(r["request"]["details"][0]); }; };
  struct Case {
    const char* label;
    Edit edit;
    std::string sentence;
  };
  // Each case breaks one thing in a sale that would otherwise be stored, often by just more than
  // what is allowed: a header of 6.03 against lines of 6.00, a discount of 6.02 on a base of 6.00,
  // or 5 units asked of 4.999 in stock, where both figures print as 5.00. A quantity, payment or
  // receipt type that merely looks valid is refused as well, such as a payment of 0.004 or the
  // type '001'.
  const Case cases[] = {
      {"foreign warehouse", header([](Json& s) { s["warehouse_id"] = 99; }),
       "El almacén no está disponible para esta empresa."},
      {"cash control without a box", [this](Json&) { set_cash_control(1); },
       "Debe abrir la caja antes de realizar una venta"},
      {"unknown work order", header([](Json& s) { s["work_order_local_id"] = "wo-nada"; }),
       "La orden de trabajo no existe o fue eliminada."},
      {"billed work order", header([](Json& s) { s["work_order_local_id"] = "wo-facturada"; }),
       "Esta orden de trabajo ya fue facturada."},
      {"receipt type 1", header([](Json& s) { s["receipt_type"] = "1"; }), "Tipo de comprobante '1' no valido"},
      {"receipt type 001", header([](Json& s) { s["receipt_type"] = "001"; }), "Tipo de comprobante '001' no valido"},
      {"zero quantity", first_line([](Json& d) { d["quantity"] = 0; }), "La cantidad debe ser mayor a 0"},
      {"inactive product", first_line([](Json& d) { d["product_id"] = 11; d["product_name"] = "  Viejo  "; }),
       "El producto 'Viejo' fue eliminado o está inactivo y no se puede vender. Quítelo del carrito para continuar."},
      {"stock just short", first_line([](Json& d) { d["product_id"] = 12; d["quantity"] = 5; }),
       "Stock insuficiente para 'Escaso': disponible 5.00, solicitado 5.00"},
      {"percentage above 100",
       first_line([](Json& d) { d["discount_method"] = "1"; d["discount"] = 100.5; }),
       "El descuento porcentual no puede superar el 100% en producto 'Producto 10'"},
      {"discount above the base",
       first_line([](Json& d) { d["snapshot_base_original"] = 6.0; d["discount_net"] = 6.02; }),
       "El descuento no puede superar el subtotal en producto 'Producto 10'"},
      {"negative line", first_line([](Json& d) { d["subtotal"] = -0.02; }),
       "La línea del producto 'Producto 10' quedó negativa; revisa el descuento"},
      {"totals apart", header([](Json& s) { s["grand_total"] = 6.03; }),
       "Inconsistencia en totales: calculado 6.00 vs recibido 6.03 (diferencia 0.03)"},
      {"negative total",
       [](Json& r) {
         // The line is only half a cent below zero, so it gets past the check on negative lines
         // that the earlier case fails with -0.02, and the header agrees with it within the
         // tolerance. The payments are removed so that the refusal can come from the negative
         // total alone.
         r["request"]["details"][0]["total_price"] = -0.005;
         r["request"]["sale"]["grand_total"] = -0.01;
         r["request"]["payments"] = Json::array();
       },
       "El total de la venta no puede ser negativo (revisa el descuento global)."},
      {"negative payment", [](Json& r) { r["request"]["payments"][0]["amount"] = -1; },
       "El monto de un pago no puede ser negativo"},
      {"a payment that reads 0.00", [](Json& r) { r["request"]["payments"][0]["amount"] = 0.004; },
       "El monto del pago debe ser mayor a 0"},
      {"paid beyond the total", [](Json& r) { r["request"]["payments"][0]["amount"] = 6.02; },
       "El total cobrado (6.02) supera el total de la venta (6.00). El excedente en efectivo es vuelto, no pago."},
      {"credit not available",
       [](Json& r) {
         // Client 601 has no credit, and 5 of the 6.00 are paid, so the remaining 1.00 would have
         // to be sold on credit.
         r["request"]["sale"]["client_id"] = 601;
         r["request"]["payments"][0]["amount"] = 5;
       },
       "El cliente no tiene credito disponible para ventas a credito"},
      {"inactive method", [this](Json& r) {
         // Some edits change the database as well as the request, here by adding a payment method
         // that is not active.
         add_method(33, "Cheque", "cheque", false);
         r["request"]["payments"][0]["payment_method_id"] = 33;
       },
       "Metodo de pago ID 33 no existe o esta inactivo"},
      {"unknown method", [](Json& r) { r["request"]["payments"][0]["payment_method_id"] = 99; },
       "Metodo de pago ID 99 no existe o esta inactivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Turned off again for each case, because one of them turns it on and would otherwise make the
    // later ones fail for want of a box.
    set_cash_control(0);
    Json args = cash_sale("venta-rechazada");
    c.edit(args);
    // Taken after the edit, which may itself have written rows, so the comparison covers just what
    // the command does.
    const std::string before = sale_dump();
    EXPECT_EQ(refused("create_sale", args), c.sentence);
    EXPECT_EQ(sale_dump(), before);
  }
  // The cases share one sale id, which works because none of them leaves a sale behind.
  EXPECT_EQ(count("sales"), 0);
}

// Lines of one product draw on one stock: the check adds them up in the
// product's own unit, whatever unit each line is sold in and whether the
// product comes as itself or inside a combo.
TEST_F(CreateSaleTest, StockIsCheckedForAllTheLinesOfAProductTogether) {
  // Unit 20 holds twelve of the base unit, so one box of it draws 12 from the stock of the flour.
  add_unit(20, "*", 12);
  add_product({.id = 20, .name = "Harina", .unit_id = 1, .stock = 30});
  add_product({.id = 21, .name = "Azúcar", .stock = 30});
  add_product({.id = 22, .name = "Combo", .type = "7"});
  // One combo takes 2 units of product 20 and has no stock of its own in this setup.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES (22, 20, 2, 'x')");
  struct Line {
    std::int64_t product;
    double quantity;
    // No unit means that the line is sold in the product's own unit.
    std::optional<std::int64_t> unit = std::nullopt;
  };
  struct Case {
    const char* label;
    std::vector<Line> lines;
    std::string refusal;  // empty: sold
  };
  // Stock is 30 throughout. 20 units and one box make 20 + 12 = 32; 20 units and 6 combos make 20
  // + 6 x 2 = 32; two lines of 15 use it up exactly and are sold. No refused line asks for more
  // than 30 alone, so the refusals depend on the sum. The sentence follows the first line that
  // draws on the product, which is why it names the combo when that comes first.
  const Case cases[] = {
      {"two lines of 20", {{20, 20}, {20, 20}}, "Stock insuficiente para 'Harina': disponible 30.00, solicitado 40.00"},
      {"two lines of 15", {{20, 15}, {20, 15}}, ""},
      {"a box of 12 and 20 units", {{20, 20}, {20, 1, 20}},
       "Stock insuficiente para 'Harina': disponible 30.00, solicitado 32.00"},
      {"the product and a combo holding it", {{20, 20}, {22, 6}},
       "Stock insuficiente para 'Harina': disponible 30.00, solicitado 32.00"},
      {"the combo first", {{22, 6}, {20, 20}},
       "Stock insuficiente para 'Harina' (ingrediente de 'Producto 22'): disponible 30.00, solicitado 32.00"},
      {"another product beside it", {{20, 20}, {21, 20}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases that are sold take from the stock, so all stock rows go back to 30 before each
    // one.
    exec("UPDATE product_warehouses_local SET qte = 30 WHERE 1");
    const std::string id = "stock-" + std::to_string(++n);
    std::vector<Json> lines;
    for (const Line& l : c.lines) {
      // The line's number is the count of lines so far, which gives two lines of the same product
      // different ids.
      Json cart_line = line((id + "-d" + std::to_string(lines.size())).c_str(), l.product, l.quantity, 1);
      if (l.unit) cart_line["sale_unit_id"] = *l.unit;
      lines.push_back(std::move(cart_line));
    }
    Json args = sale_request(id.c_str(), lines, {});
    // The payment is added last because its amount is the total of the lines already in the
    // request.
    args["request"]["payments"].push_back(payment((id + "-p").c_str(), kCash, lines_total(args["request"])));
    if (c.refusal.empty()) {
      ok("create_sale", args);
      continue;
    }
    const std::string before = sale_dump();
    EXPECT_EQ(refused("create_sale", args), c.refusal);
    EXPECT_EQ(sale_dump(), before);
  }
  // The second and the sixth case are the two with no refusal; the number in the id counts the
  // refused cases too.
  EXPECT_EQ(count("sales", "local_id IN ('stock-2', 'stock-6')"), 2);
}

// A line sent unrounded is rounded once, its VAT the total less its net; the
// header's total is checked against the lines as stored (within two cents,
// or half a cent a line for a long cart) and the lines' sum is what the sale
// stores, is paid against and sends.
TEST_F(CreateSaleTest, StoresTheTotalOfItsLinesRoundedOnce) {
  // One line uses the figures 11.985 and 1.79775, more than one use 7.99 with 15 % VAT; the loop
  // chooses by the number of lines.
  struct Case {
    const char* label;
    int lines;  // of 11.985 + 1.79775 when one, else of 7.99 + 15 %
    double header;
    double paid;
    const char* stored;   // grand_total of the sale and the event; subtotal|taxe|total_price of a line
    const char* refusal;  // null when the sale is stored
  };
  // In the first case 13.78275 is rounded to 13.78 and the net to 11.99, which leaves 1.79 of VAT;
  // the header of 13.80 is two cents away and passes. In the second a line of 9.1885 becomes 9.19,
  // and 17 of them make 156.23; the header of about 156.20 is within 17 half cents, 0.085. In the
  // third the header is 0.10 away, beyond that margin.
  const Case cases[] = {
      {"an unrounded line, the header two cents over", 1, 13.80, 13.78, "13.78 13.78 11.99|1.79|13.78", nullptr},
      {"17 lines sent unrounded", 17, 17 * 7.99 * 1.15, 156.23, "156.23 156.23 7.99|1.2|9.19", nullptr},
      {"17 lines, the header ten cents under", 17, 156.13, 156.13, nullptr,
       "Inconsistencia en totales: calculado 156.23 vs recibido 156.13 (diferencia 0.10)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "rounded-" + std::to_string(++n);
    std::vector<Json> lines;
    for (int i = 0; i < c.lines; ++i) {
      Json d = line((id + "-d" + std::to_string(i)).c_str(), 10, 1, c.lines == 1 ? 11.985 : 7.99);
      // The amounts are set again by hand so that the command receives them unrounded and has to
      // do the rounding itself.
      d["subtotal"] = c.lines == 1 ? 11.985 : 7.99;
      d["taxe"] = c.lines == 1 ? 1.79775 : 7.99 * 0.15;
      d["total_price"] = c.lines == 1 ? 13.78275 : 7.99 * 1.15;
      d["tax_percent"] = 15.0;
      lines.push_back(d);
    }
    Json args = sale_request(id.c_str(), lines, {payment((id + "-p").c_str(), kCash, c.paid)});
    // Replaces the header total of the built request with the one under test, which need not match
    // the lines.
    args["request"]["sale"]["grand_total"] = c.header;
    if (c.refusal) {
      const std::string before = sale_dump();
      EXPECT_EQ(refused("create_sale", args), c.refusal);
      EXPECT_EQ(sale_dump(), before);
      continue;
    }
    ok("create_sale", args);
    // The join gives one row per line. All lines of a case are alike, so the first stands for the
    // rest, and the total is read from both the sale and its event to show that they carry the
    // same figure. The state 'paid' shows that the payment was measured against the stored sum and
    // not the header.
    EXPECT_EQ(text_of("SELECT s.grand_total || ' ' || json_extract(e.payload_json, '$.sale.grand_total') || ' ' || "
                      "d.total || '|' || d.tax_net || '|' || d.total_price || ' ' || s.payment_statut FROM sales s "
                      "JOIN sync_events e ON e.local_entity_id = s.local_id JOIN sale_details d ON "
                      "d.sale_local_id = s.local_id WHERE s.local_id = '" + id + "' ORDER BY d.rowid LIMIT 1"),
              std::string(c.stored) + " paid");
  }
}

TEST_F(CreateSaleTest, AcceptsWithinEachToleranceAndRefusesBeyondIt) {
  struct Case {
    const char* label;
    double grand_total;
    double shipping;
    std::vector<double> payments;
    const char* receipt;
    const char* client_local_id;
    // The words paid, partial and unpaid mean that the sale is stored with that state; other texts
    // are looked for in the refusal.
    const char* outcome;  // the payment state, or the start of the refusal
  };
  // The line comes to 100 except in the two cases around 50. A header of 100.01 passes and 100.03
  // does not, unless 0.03 of shipping explains it. Paying 100.005 is accepted and 100.02 is too
  // much; 99.9995 still counts as paid, while 99.99 is partial and goes to a client with credit.
  // With a header and a payment of 99.99 the sale still costs 100.00, so a client without credit
  // is refused. The final consumer's limit includes 50 itself.
  const Case cases[] = {
      {"total one cent above the lines", 100.01, 0, {100.01}, "00", nullptr, "paid"},
      {"total three cents above", 100.03, 0, {100.03}, "00", nullptr, "Inconsistencia en totales"},
      {"shipping makes up the difference", 100.03, 0.03, {100.03}, "00", nullptr, "paid"},
      {"paid half a cent above the total", 100, 0, {100.005}, "00", nullptr, "paid"},
      {"paid two cents above the total", 100, 0, {100.02}, "00", nullptr, "El total cobrado (100.02)"},
      {"paid within a thousandth", 100, 0, {99.9995}, "00", "cli-credito", "paid"},
      {"paid one cent short", 100, 0, {99.99}, "00", "cli-credito", "partial"},
      {"the header a cent under the lines, paid, no credit", 99.99, 0, {99.99}, "00", "cli-sin-credito",
       "El total de la venta es 100.00 (la suma de sus líneas) y lo cobrado (99.99) no lo cubre."},
      {"nothing paid", 100, 0, {}, "00", "cli-credito", "unpaid"},
      {"final consumer invoice at the limit", 50, 0, {50}, "01", "cli-cf", "paid"},
      {"final consumer invoice above it", 50.01, 0, {50.01}, "01", "cli-cf",
       "Los comprobantes para consumidor final no pueden emitirse por más de $50.00. Selecciona un cliente con "
       "cédula o RUC."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "tol-" + std::to_string(++n);
    std::vector<Json> pays;
    for (double amount : c.payments) pays.push_back(payment((id + "-p" + std::to_string(pays.size())).c_str(), kCash, amount));
    // This value is passed as the price; the quantity sold is 1. The two cases around 50 get a
    // line equal to their header, so that the check of the totals passes and the limit decides.
    // Comparing the doubles exactly works because both sides are the same literals.
    const double quantity = c.grand_total == 50 || c.grand_total == 50.01 ? c.grand_total : 100;
    Json args = sale_request(id.c_str(), {line((id + "-d").c_str(), 10, 1, quantity)}, pays);
    Json& sale = args["request"]["sale"];
    sale["grand_total"] = c.grand_total;
    sale["shipping"] = c.shipping;
    sale["receipt_type"] = c.receipt;
    if (c.client_local_id) {
      sale["client_local_id"] = c.client_local_id;
      const std::string client(c.client_local_id);
      // The numeric id has to go with the local id, so it is set for the same client: 603, 601 or
      // 602.
      sale["client_id"] = client == "cli-cf" ? 603 : client == "cli-sin-credito" ? 601 : 602;
    }
    const auto answer = call("create_sale", args);
    const std::string outcome(c.outcome);
    // The outcome text itself tells whether the sale is expected to be stored or refused.
    if (outcome == "paid" || outcome == "partial" || outcome == "unpaid") {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(text_of("SELECT payment_statut FROM sales WHERE local_id = '" + id + "'"), outcome);
    } else {
      ASSERT_FALSE(answer.ok);
      // The refusal is searched for as a part of the answer, so a case may give just the start of
      // the sentence.
      EXPECT_NE(answer.json.find(outcome), std::string::npos) << answer.json;
      EXPECT_EQ(count("sales", "local_id = '" + id + "'"), 0);
    }
  }
  // Of the two invoices of type '01' only the one at the limit was stored, so the query has a
  // single row. Its state differs from the 'CREADA' that a sale of type '00' gets.
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE receipt_type = '01'"), "PENDIENTE");
}

TEST_F(CreateSaleTest, KeepsAUsableReferenceAndAllocatesOtherwise) {
  // The first number given out below is 13, so the digits at the start of '12A' count as 12, while
  // 'A-700', which starts with a letter, does not raise the counter.
  exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
       "remote_ref) VALUES ('vieja-1', 1, 7, 2, 0, 'x', 'x', 'x', '12A'), ('vieja-2', 1, 7, 2, 0, 'x', 'x', 'x', 'A-700')");
  struct Case {
    const char* label;
    Json sent;
    const char* stored;
  };
  // A null, a reference starting with a hash and one of blanks are replaced by the next number.
  // Other texts are stored exactly as sent, even with a leading blank as in ' 5'.
  const Case cases[] = {
      {"null reference", nullptr, "00013"},
      {"hash reference", "#12", "00014"},
      {"blanks only", "   ", "00015"},
      {"usable reference", "A-7", "A-7"},
      {"numeric reference kept", " 5", " 5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "ref-" + std::to_string(++n);
    Json args = cash_sale(id.c_str());
    args["request"]["sale"]["remote_ref"] = c.sent;
    EXPECT_EQ(ok("create_sale", args)["remote_ref"], c.stored);
    EXPECT_EQ(text_of("SELECT remote_ref FROM sales WHERE local_id = '" + id + "'"), c.stored);
  }
  // Three numbers were given out, 13 to 15. The two references that were kept did not move the
  // counter.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_sale_ref'"), "16");
}

TEST_F(CreateSaleTest, ResolvesTheClientCloudIdForTheRowAndEventButAnswersTheOneSent) {
  add_client("cli-sin-id", std::nullopt, "Nueva", "0999999999");
  // This client has no cloud id in its own row; the id 777 is found through the mapping alone.
  exec("INSERT INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
       "VALUES ('cli-sin-id', 777, 'client', 1, 'x')");
  struct Case {
    const char* client_local_id;
    std::int64_t stored;
  };
  // The three cases are an id in the client's own row, one found through the mapping, and a local
  // id that matches no client, which stores 0.
  for (const Case& c : {Case{"cli-credito", 602}, Case{"cli-sin-id", 777}, Case{"cli-nadie", 0}}) {
    SCOPED_TRACE(c.client_local_id);
    const std::string id = std::string("cli-venta-") + c.client_local_id;
    Json args = cash_sale(id.c_str());
    args["request"]["sale"]["client_local_id"] = c.client_local_id;
    // The request sends a client_id of 0, and the answer repeats it even where the row holds
    // another id.
    EXPECT_EQ(ok("create_sale", args)["client_id"], 0);
    EXPECT_EQ(int_of("SELECT client_id FROM sales WHERE local_id = '" + id + "'"), c.stored);
    const auto payload = json::parse(text_of("SELECT payload_json FROM sync_events WHERE local_entity_id = '" + id + "'"));
    ASSERT_TRUE(payload.ok());
    // The event must name the same client as the row, since it is what is sent on.
    EXPECT_EQ((*payload)["sale"]["client_id"], c.stored);
  }
}

// A retry whose answer was lost (the same ids, the same content, even
// written in another form) is answered as the first call was and stores
// nothing again; other content under a stored id is refused; both leave the
// first sale alone. So is a sale stored without its request (pulled, or from
// an earlier version).
TEST_F(CreateSaleTest, ARetryIsAnsweredAsTheFirstCallAndOtherContentUnderItsIdIsRefused) {
  const Json first = ok("create_sale", cash_sale("venta-doble"));
  // Taken after the first sale, so the loop shows that a retry adds nothing and a refusal changes
  // nothing.
  const std::string before = sale_dump();
  const std::string other = "Ya existe una venta guardada con el identificador venta-doble y otro contenido. Revisa "
                            "la venta guardada antes de cobrarla de nuevo.";
  Json reworded = cash_sale("venta-doble");
  // Writes the quantity as the integer 2 where the first request had the floating-point 2. The
  // JSON text may differ while the value is the same, so the request still has to be recognised as
  // a repeat.
  reworded["request"]["details"][0]["quantity"] = 2;
  // A case without a refusal expects the whole answer of the first call, its reference included;
  // that same reference shows that no new number was given out.
  const struct {
    const char* label;
    Json args;
    std::optional<std::string> refusal;
  } retries[] = {
      {"the same request", cash_sale("venta-doble"), std::nullopt},
      {"the same request, a quantity written whole", reworded, std::nullopt},
      {"another quantity", cash_sale("venta-doble", 3), other},
      {"another price", cash_sale("venta-doble", 2, 4), other},
  };
  for (const auto& r : retries) {
    SCOPED_TRACE(r.label);
    if (r.refusal) {
      EXPECT_EQ(refused("create_sale", r.args), *r.refusal);
    } else {
      EXPECT_EQ(ok("create_sale", r.args), first);
    }
    EXPECT_EQ(sale_dump(), before);
  }
  // Without the stored digest there is nothing to compare the request with, so even the identical
  // one is refused as other content.
  exec("DELETE FROM sale_request_digests");
  EXPECT_EQ(refused("create_sale", cash_sale("venta-doble")), other);
}

TEST_F(CreateSaleTest, TerminalAndActingUserComeFromTheRequest) {
  // With cash control on the sale needs an open box, and the only one belongs to user 12, while
  // the session's user is 7. The sale therefore goes through only if the box is looked up for the
  // acting user.
  set_cash_control(1);
  insert_box("box-luis", 12, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, std::nullopt);
  Json args = cash_sale("venta-lan");
  args["request"]["acting_user_id"] = 12;
  args["request"]["terminal_device_id"] = "terminal-3";
  ok("create_sale", args);
  EXPECT_EQ(text_of("SELECT user_id || '|' || terminal_device_id FROM sales"), "12|terminal-3");
  // The payment follows the acting user as well, and is stamped with that user's box.
  EXPECT_EQ(text_of("SELECT user_id || '|' || box_id FROM payment_sales"), "12|box-luis");
}

// On the LAN road the session names them, whatever the terminal sent.
TEST_F(CreateSaleTest, ATerminalsSaleIsItsSessionsUserAndDevice) {
  Json args = cash_sale("venta-lan");
  // Neither value may reach the rows: the terminal's session is user 12 on 'terminal-3', and both
  // must replace what the request claims.
  args["request"]["acting_user_id"] = 99;
  args["request"]["terminal_device_id"] = "otro";
  // The LAN call answers with text, so the sale's id is looked for in it; the rows read below are
  // the real check.
  EXPECT_NE(testing::run_lan_row(app(), "create_sale", args, terminal_session()).find("venta-lan"), std::string::npos);
  EXPECT_EQ(text_of("SELECT user_id || '|' || terminal_device_id FROM sales"), "12|terminal-3");
  EXPECT_EQ(text_of("SELECT user_id FROM payment_sales"), "12");
}

// Each write of the sale made to fail by a trigger refuses the whole sale and
// leaves every table as it was; the same sale without the trigger then goes
// through. An update that changes no row because there is nothing to change
// (a product without a stock row, a quotation that does not exist) is no
// failure.
TEST_F(CreateSaleTest, AFailedWriteRefusesTheWholeSale) {
  // This product is kept in lots, so selling it also updates a lot row, which the lot case makes
  // fail. Product 21 is added without stock for the case that has no stock row to take from.
  add_product({.id = 20, .name = "Jarabe", .stock = 50, .sin_lote = 0});
  add_lot("lote-1", 20, "2025-05-01", 10);
  add_product({.id = 21, .name = "Mantenimiento", .type = "6"});
  // The case with a work order has to get past the permission check to reach the write it is
  // about.
  grant({"work_orders_view"});
  add_work_order("orden-1");
  exec("INSERT INTO quotations (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
       "updated_at) VALUES ('cot-1', 1, 7, 2, 0, 'x', 'x', 'x')");
  using Edit = std::function<void(Json&)>;
  const auto header = [](Edit edit) { return [edit](Json& r) { edit(r["request"]["sale"]); }; };
  const auto first_line = [](Edit edit) { return [edit](Json& r) { edit(r["request"]["details"][0]); }; };
  struct Case {
    const char* label;
    Edit edit;
    std::string trigger;   // BEFORE ... of the trigger that fails the write
    std::string sentence;  // empty: the sale goes through
  };
  // Each trigger fails one write, and the sentence tells which step of the sale was refused. The
  // last two cases name an update that matches no row: SQLite runs these triggers once for each
  // affected row, so they do not fire and the sale is stored.
  const Case cases[] = {
      {"stock", nullptr, "UPDATE ON product_warehouses_local", "Error actualizando inventario: x"},
      {"lot", first_line([](Json& d) { d["product_id"] = 20; }), "UPDATE ON product_dates_local",
       "Error actualizando lotes: x"},
      // The line is written once, with its cost and what it took from stock.
      {"line with its cost", nullptr, "INSERT ON sale_details", "Error guardando detalle: x"},
      {"savings", first_line([](Json& d) { d["pvp"] = 5.0; }), "UPDATE OF pharmacy_savings ON sales",
       "Error guardando ahorro: x"},
      // The header is written once, with its paid amount and its terminal.
      {"header", [](Json& r) { r["request"]["terminal_device_id"] = "terminal-3"; }, "INSERT ON sales",
       "Error creando venta: x"},
      {"work order billed", header([](Json& s) { s["work_order_local_id"] = "orden-1"; }),
       "UPDATE ON work_orders_local", "Error vinculando orden de trabajo: x"},
      {"quotation billed", header([](Json& s) { s["quotation_local_id"] = "cot-1"; }), "UPDATE ON quotations",
       "Error vinculando cotización: x"},
      {"no stock row to take from", first_line([](Json& d) { d["product_id"] = 21; }),
       "UPDATE ON product_warehouses_local", ""},
      {"no such quotation", header([](Json& s) { s["quotation_local_id"] = "cot-nadie"; }), "UPDATE ON quotations",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "venta-" + std::to_string(++n);
    Json args = cash_sale(id.c_str());
    // The cases with nullptr hold an empty function, and calling one would throw.
    if (c.edit) c.edit(args);
    // All cases use the same trigger name, so it has to be dropped at the end of each one, on both
    // ways out of the loop body.
    exec("CREATE TRIGGER fail_sale_write BEFORE " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'x'); END");
    const std::string before = sale_dump();
    if (c.sentence.empty()) {
      ok("create_sale", args);
      exec("DROP TRIGGER fail_sale_write");
      continue;
    }
    EXPECT_EQ(refused("create_sale", args), c.sentence);
    EXPECT_EQ(sale_dump(), before);
    exec("DROP TRIGGER fail_sale_write");
    // The same request with the same id goes through now, which shows that the refused attempt
    // left neither rows nor a digest that would block it.
    ok("create_sale", args);
  }
  // The quotation is billed by the seventh case and the work order by the sixth. The later sale
  // with an unknown quotation has not changed the one that exists.
  EXPECT_EQ(text_of("SELECT statut || '|' || sale_local_id FROM quotations"), "facturado|venta-7");
  EXPECT_EQ(text_of("SELECT sale_local_id FROM work_orders_local WHERE local_id = 'orden-1'"), "venta-6");
}

// The open box guards the sale under cash control and stamps its payment
// either way: both from one read of the user's open box.
TEST_F(CreateSaleTest, OneReadOfTheOpenBoxGuardsAndStampsTheSale) {
  struct Case {
    const char* label;
    int control;
    bool box;
    std::string sentence;  // empty: the sale goes through
    const char* stamped;   // its payment's box
  };
  // The two cases without a box come first, because a box once opened stays open for the rest of
  // the test.
  const Case cases[] = {
      {"control off, no box", 0, false, "", ""},
      {"control on, no box", 1, false, "Debe abrir la caja antes de realizar una venta", ""},
      {"control on, a box open", 1, true, "", "box-ana"},
      {"control off, a box open", 0, true, "", "box-ana"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Two cases need the box, but it is opened just once.
    if (c.box && count("boxes_local", "1") == 0) open_box("box-ana", 20, 77);
    set_cash_control(c.control);
    const std::string id = "venta-caja-" + std::to_string(++n);
    // Used here to record the statements that run, reads included, and not to make one fail; the
    // sales go through while it is armed.
    db::WriteFaults counted{.reads = true, .keep_statements = true};
    {
      auto guard = database().lock();
      // Armed in a block of its own, so the lock is free again when the command needs it.
      db::arm_write_faults(&guard.conn(), &counted);
    }
    if (c.sentence.empty()) {
      ok("create_sale", cash_sale(id.c_str()));
    } else {
      EXPECT_EQ(refused("create_sale", cash_sale(id.c_str())), c.sentence);
    }
    // Disarmed before the test reads the tables itself, so its own queries are not counted, and
    // before the recorder goes out of scope at the end of the loop body.
    db::arm_write_faults(nullptr, nullptr);
    // Exactly one read is expected in all four cases: with the control off the box is still needed
    // for the stamp, and with it on the guard and the stamp must share the result.
    EXPECT_EQ(std::count_if(counted.statements.begin(), counted.statements.end(),
                            [](const std::string& sql) { return sql.find("FROM boxes_local") != std::string::npos; }),
              1);
    if (c.sentence.empty()) {
      // A payment made without an open box has NULL here, which is compared as an empty text.
      EXPECT_EQ(text_of("SELECT COALESCE(box_id, '') FROM payment_sales WHERE sale_local_id = '" + id + "'"),
                c.stamped);
    }
  }
}

// The session row and the settings row are read once a sale, and each
// setting still decides its part: the stock check, whether costs include VAT
// (the company's own settings only), the cash control.
TEST_F(CreateSaleTest, OneReadOfTheSessionAndOfTheSettingsDecidesTheSale) {
  // Needed by the later case that turns cash control on.
  open_box("box-ana", 20, 77);
  struct Case {
    const char* label;
    const char* settings;
    double quantity;
    std::string sentence;      // empty: the sale goes through
    const char* includes_tax;  // its line's line_cost_includes_tax
  };
  // The settings add up from case to case, since each one changes just the columns it names. VAT
  // in costs is turned on in the second case. It reads 0 in the third, where the settings row
  // belongs to company 99, and 1 again in the fourth, which gives the row back to company 1. The
  // first case asks for 200 of the 100 in stock, and the last sells the same 200 because the check
  // is off.
  const Case cases[] = {
      {"stock checked", "show_all_products = 0", 200, "Stock insuficiente para 'Arroz': disponible 100.00, solicitado 200.00",
       ""},
      {"costs with VAT", "include_tax_in_cost = 1", 2, "", "1"},
      {"another company's settings", "empresa_id = 99", 2, "", "0"},
      {"cash control on, a box open", "control_caja = 1, empresa_id = 1", 2, "", "1"},
      // Last: it sells what the others would need.
      {"stock unchecked", "show_all_products = 1", 200, "", "1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("UPDATE settings_snapshot SET ") + c.settings + " WHERE id = 1");
    const std::string id = "venta-lecturas-" + std::to_string(++n);
    db::WriteFaults counted{.reads = true, .keep_statements = true};
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &counted);
    }
    if (c.sentence.empty()) {
      ok("create_sale", cash_sale(id.c_str(), c.quantity));
    } else {
      EXPECT_EQ(refused("create_sale", cash_sale(id.c_str(), c.quantity)), c.sentence);
    }
    db::arm_write_faults(nullptr, nullptr);
    // Both reads are counted on refused sales too: a sale refused for its stock has still read the
    // session and the settings once.
    for (const char* table : {"FROM auth_session", "FROM settings_snapshot"}) {
      EXPECT_EQ(std::count_if(counted.statements.begin(), counted.statements.end(),
                              [table](const std::string& sql) { return sql.find(table) != std::string::npos; }),
                1)
          << table;
    }
    if (c.sentence.empty()) {
      EXPECT_EQ(text_of("SELECT line_cost_includes_tax FROM sale_details WHERE sale_local_id = '" + id + "'"),
                c.includes_tax);
    }
  }
}

// The session and the device id decide whose sale it is and which device
// stamps it: a failed read refuses the sale and writes nothing, never a sale
// of user 0 or one stamped with a device id made up for it.
TEST_F(CreateSaleTest, AnUnreadableSessionOrDeviceIdRefusesTheSale) {
  const Json args = cash_sale("venta-sin-lectura");
  // Each entry names a table and a column whose reading is denied during the call, with the
  // sentence expected for it.
  const testing::UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  for (const testing::UnreadableColumn& read : reads) {
    // The tables listed are those a sale would write to, with app_meta for the reference counter
    // and the device id.
    expect_refused_while_unreadable(read, "create_sale", args,
                                    {"sales", "sale_details", "payment_sales", "product_warehouses_local",
                                     "sync_events", "app_meta"});
  }
  // With the id gone, the next sale has to store a new one, and that is the write the triggers
  // below stop.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  struct Kept {
    const char* label;
    const char* raise;
    std::string sentence;
  };
  // ABORT makes the insert fail with an error. IGNORE skips the row without one, so the statement
  // looks successful and the loss shows only by checking that the id was really stored.
  for (const Kept& c : {Kept{"id refused", "RAISE(ABORT, 'x')", "Error guardando el identificador del dispositivo: x"},
                        Kept{"id dropped", "RAISE(IGNORE)", "El identificador del dispositivo no quedó guardado."}}) {
    SCOPED_TRACE(c.label);
    // The condition on the key lets other inserts into app_meta through, so the device id is the
    // one write that is stopped.
    exec(std::string("CREATE TRIGGER no_device BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id' BEGIN SELECT ") +
         c.raise + "; END");
    const std::string before = sale_dump();
    EXPECT_EQ(refused("create_sale", args), c.sentence);
    EXPECT_EQ(sale_dump(), before);
    exec("DROP TRIGGER no_device");
  }
  // Covers both halves of the test, the unreadable session and the device id that could not be
  // stored.
  EXPECT_EQ(count("sales"), 0);
}

}  // namespace
}  // namespace mq
