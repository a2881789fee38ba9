// The product movement card: the stock at the start estimated backwards
// from today's, every movement of the range with its running balance.
#include <gtest/gtest.h>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Stores the movements of one product and compares its movement card for a date range with rows
// and balances worked out by hand. The report starts from today's stock, undoes what happened
// after the range to get the closing stock, then undoes the range itself to get the opening one.
// The tests therefore also place movements outside the range, and a change to one quantity moves
// each balance before it. SetUp fixes the zone because the range is read in local days.
class KardexTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    set_zone("America/Guayaquil");
    row("products_local", {{"remote_id", 5}, {"name", "Arroz"}});
  }
  json::Json kardex(const std::string& from, const std::string& to) {
    return answer("product_kardex", {{"productId", 5}, {"from", from}, {"to", to}});
  }
  // Stores a sale with one line of product 5, whose id is the sale's id plus "d". Without a
  // reference, the card shows the word "Venta" in that column.
  void sale(const std::string& id, const std::string& date, double quantity, const json::Json& ref = nullptr) {
    row("sales", {{"local_id", id}, {"date", date}, {"remote_ref", ref}});
    row("sale_details", {{"local_id", id + "d"}, {"sale_local_id", id}, {"product_id", 5}, {"quantity", quantity}});
  }
};

TEST_F(KardexTest, TodaysStockLessTheLaterMovementsGivesTheBalances) {
  // Today's stock is 10. Undoing the later sale of 3 gives a closing stock of 13, and undoing the
  // purchase of 5 and the sale of 2 gives an opening stock of 13 - 5 + 2 = 10. The running balance
  // is then 15 and 13.
  row("product_warehouses_local", {{"product_id", 5}, {"qte", 10}});
  row("product_warehouses_local", {{"product_id", 5}, {"warehouse_id", 3}, {"qte", 0}});
  sale("s-after", "2025-04-02T15:00:00Z", 3);
  row("purchases_local", {{"local_id", "c1"}, {"date", "2025-03-05"}, {"invoice_number", "F-001"}});
  row("purchase_details_local", {{"local_id", "c1d"}, {"purchase_local_id", "c1"}, {"product_id", 5}, {"quantity", 5}});
  // A purchase line marked as a service moves no stock. Counted, its 40 would add a row and push
  // the opening stock to -30.
  row("purchase_details_local", {{"local_id", "c1s"}, {"purchase_local_id", "c1"}, {"product_id", 5},
                                 {"quantity", 40}, {"is_service", 1}});
  sale("s-in", "2025-03-10T15:00:00Z", 2);
  expect_same_json(kardex("2025-03-01", "2025-03-31"), R"j({"title":"Kardex: Arroz",
    "columns":["Fecha","Tipo","Referencia","Entrada","Salida","Saldo"],
    "rows":[["2025-03-05","Compra","F-001","5.00","","15.00"],["2025-03-10","Venta","Venta","","2.00","13.00"]],
    "total":13,
    "cards":[{"label":"Stock inicial","value":"10.00","tone":"neutral"},{"label":"Entradas","value":"5.00","tone":"good"},
             {"label":"Salidas","value":"2.00","tone":"warn"},{"label":"Stock final","value":"13.00","tone":"good"}],
    "column_meta":[{"kind":"text","align":"left"},{"kind":"text","align":"left"},{"kind":"text","align":"left"},
                   {"kind":"money","align":"right"},{"kind":"money","align":"right"},{"kind":"money","align":"right"}],
    "note":"Stock inicial estimado: no incluye movimientos anteriores al sistema (carga inicial del catálogo)."})j");
  // Nothing in the range: equal stocks, quiet cards.
  const auto empty = kardex("2025-01-01", "2025-01-31");
  EXPECT_EQ(empty["rows"].size(), 0u);
  // January: everything after it nets to nothing, so today's 10 stands.
  expect_same_json(empty["cards"], R"j([{"label":"Stock inicial","value":"10.00","tone":"neutral"},
    {"label":"Entradas","value":"0.00","tone":"neutral"},{"label":"Salidas","value":"0.00","tone":"neutral"},
    {"label":"Stock final","value":"10.00","tone":"good"}])j");
  // A range whose end lies before its start is answered as an empty card, not as an error, with
  // equal opening and closing stock.
  const auto reversed = kardex("2025-03-31", "2025-03-01");
  EXPECT_EQ(reversed["rows"].size(), 0u);
  EXPECT_EQ(reversed["cards"][0]["value"], reversed["cards"][3]["value"]);
}

TEST_F(KardexTest, EveryKindOfMovementAndTheNegativeBalanceNote) {
  // 21:00 local on the last day is stored at 02:00 UTC of the next one.
  sale("s1", "2025-04-01T02:00:00Z", 4, "V-9");
  row("stock_adjustments_local", {{"local_id", "a0"}, {"product_id", 5}, {"delta", 0}, {"date", "2025-03-02"}});
  row("stock_adjustments_local", {{"local_id", "a1"}, {"product_id", 5}, {"delta", -1.5}, {"date", "2025-03-03"},
                                  {"reason", "Merma"}});
  // The deleted adjustment must leave the balances alone; counting its 9 would bring the opening
  // stock to -3.5.
  row("stock_adjustments_local", {{"local_id", "a2"}, {"product_id", 5}, {"delta", 9}, {"date", "2025-03-03"},
                                  {"deleted_at", "x"}});
  row("sale_returns_local", {{"local_id", "r1"}, {"sale_local_id", "s1"}, {"date", "2025-03-04T10:00:00-05:00"},
                             {"restock_inventory", 0}, {"deleted_at", "x"}});
  row("sale_return_details_local", {{"local_id", "rd1"}, {"sale_return_local_id", "r1"}, {"product_id", 5},
                                    {"quantity", 1.5}});
  const auto doc = kardex("2025-03-01", "2025-03-31");
  // What did not move the stock is not listed: an adjustment of 0, a return
  // that did not go back to stock.
  expect_same_json(doc["rows"], R"j([["2025-03-03","Ajuste (-)","Merma","","1.50","4.00"],
    ["2025-04-01","Venta","V-9","","4.00","0.00"]])j");
  EXPECT_EQ(doc["note"], "Stock inicial estimado: no incluye movimientos anteriores al sistema (carga inicial del catálogo).");
  // Today's stock 0 after selling 4 first and buying 4 later: the balance
  // dipped below zero on the way.
  exec("DELETE FROM stock_adjustments_local; DELETE FROM sale_return_details_local");
  // Stored at 03:00 UTC, which is 22:00 local on 31 March, one hour after the sale. That order
  // matters: the balance goes 0, -4, 0, whereas with the purchase first it would go 0, 4, 0 and
  // never turn negative. With no invoice number, the reference column shows "C-1".
  row("purchases_local", {{"local_id", "c1"}, {"date", "2025-04-01T03:00:00Z"}, {"ref", "C-1"}});
  row("purchase_details_local", {{"local_id", "c1d"}, {"purchase_local_id", "c1"}, {"product_id", 5}, {"quantity", 4}});
  const auto dipped = kardex("2025-03-01", "2025-03-31");
  expect_same_json(dipped["rows"], R"j([["2025-04-01","Venta","V-9","","4.00","-4.00"],
    ["2025-04-01","Compra","C-1","4.00","","0.00"]])j");
  // Both the opening and the closing stock are 0 here, so the note must come from looking at the
  // balance after each movement.
  EXPECT_EQ(dipped["note"], "Stock inicial estimado. El saldo llegó a negativo en el período: puede haber ventas sin "
                            "stock suficiente registrado.");
}

}  // namespace
}  // namespace mq::testing
