// The stock on hand: products under their minimum (and the badge that
// counts them), the valued stock, the days of cover, the stock without
// sales, and the lots by expiry (and their badge).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/reports/reports/report_fixture.hpp"

namespace mq::testing {
namespace {

// Builds small stocks of products, warehouses, sales and lots, and checks which products each
// stock report lists, in what order and with what figures. The helpers write straight to the
// tables, so a test can store states such as text in a cost or a negative quantity. Names describe
// the case a product stands for, and the expected rows are matched by those names. Where a badge
// counts the same thing as a report, both are asked over the same rows and must agree.
class StockReportsTest : public ReportFixture {
 protected:
  void product(std::int64_t id, const std::string& name, const json::Json& extra = json::Json::object()) {
    json::Json values{{"remote_id", id}, {"name", name}, {"code", "C" + std::to_string(id)}, {"cost", 2}};
    // The extras are laid over the defaults, so a test can replace the code or the cost, or blank
    // one with null.
    for (const auto& [k, v] : extra.items()) values[k] = v;
    row("products_local", values);
  }
  // One row per product and warehouse; calling it again with another warehouse adds to the
  // product's stock over all warehouses.
  void stock(std::int64_t product_id, const json::Json& qte, std::int64_t warehouse = 2) {
    row("product_warehouses_local", {{"product_id", product_id}, {"warehouse_id", warehouse}, {"qte", qte}});
  }
  // Ten products around the low stock rule. In warehouse 2 only four qualify: Uno, Dos, Sin
  // cantidad and Negativo. The others each miss one condition, such as a minimum above zero, a
  // type that keeps stock or being active.
  void shelf() {
    product(1, "Uno", {{"stock_alert", 5}});
    stock(1, 2);
    product(2, "Dos", {{"stock_alert", 5}});
    // Stock equal to the minimum is still listed, with a deficit of 0 and nothing to restock.
    stock(2, 5);
    product(3, "Tres", {{"stock_alert", 0}});
    stock(3, 0);
    product(4, "Cuatro", {{"stock_alert", nullptr}});
    stock(4, 0);
    product(5, "Servicio", {{"stock_alert", 5}, {"type_product", "6"}});
    stock(5, 0);
    product(6, "Combo", {{"stock_alert", 5}, {"type_product", "combo"}});
    stock(6, 0);
    product(7, "Inactivo", {{"stock_alert", 5}, {"is_active", 0}});
    stock(7, 0);
    product(8, "Otra bodega", {{"stock_alert", 5}});
    // Stocked in warehouse 3 alone: absent from the list of warehouse 2, present when no warehouse
    // is given.
    stock(8, 0, 3);
    product(9, "Sin cantidad", {{"stock_alert", 3}, {"code", nullptr}});
    stock(9, 0);
    product(10, "Negativo", {{"stock_alert", 5}, {"cost", 1.25}});
    // A negative stock widens the deficit: 5 - (-2) = 7 units, which at 1.25 cost 8.75.
    stock(10, -2);
  }
};

// Rows go by deficit, largest first, and the total adds the deficits: 7 + 3 + 3 + 0 = 13. Two are
// critical, since their deficit reaches the whole minimum: Negativo with 7 against 5 and Sin
// cantidad with 3 against 3.
TEST_F(StockReportsTest, LowStockOfOneWarehouseIsWhatItsBadgeCounts) {
  shelf();
  const auto doc = report("low_stock", "2025-03-01", "2025-03-31", {{"warehouse_id", 2}});
  expect_same_json(doc, R"j({"title":"Productos con stock bajo mínimo",
    "columns":["Producto","Código","Stock","Mínimo","Déficit","Costo reposición"],
    "rows":[["Negativo","C10","-2","5","7","8.75"],["Sin cantidad","","0","3","3","6.00"],["Uno","C1","2","5","3","6.00"],
            ["Dos","C2","5","5","0","0.00"]],
    "total":13,
    "cards":[{"label":"Productos en alerta","value":"4","hint":"Listado en bodega seleccionada","tone":"warn"},
             {"label":"Críticos (sin stock)","value":"2","hint":"déficit >= mínimo configurado","tone":"bad"},
             {"label":"Costo de reposición","value":"20.75","hint":"stock a reponer × costo","tone":"warn"}],
    "column_meta":[{"kind":"text","align":"left"},{"kind":"text","align":"left"},{"kind":"int","align":"right"},
                   {"kind":"int","align":"right"},
                   {"kind":"int","align":"right","semaphore":{"red_below":0,"amber_below":9999,"invert":true}},
                   {"kind":"money","align":"right"}],
    "note":"Comparado contra el campo `stock_alert` de cada producto. bodega seleccionada."})j");
  // The badge counts the report's rows, so Dos, with no deficit, is in it too.
  EXPECT_EQ(call("count_low_stock_products", {{"warehouseId", 2}}).json, "4");
  // All warehouses: the product stocked only elsewhere is listed too.
  EXPECT_EQ(report("low_stock", "2025-03-01", "2025-03-31")["rows"].size(), 5u);
  EXPECT_EQ(report("low_stock", "2025-03-01", "2025-03-31", {{"warehouse_id", 3}})["rows"].size(), 1u);
  EXPECT_EQ(call("count_low_stock_products", {{"warehouseId", 3}}).json, "1");
  // An unknown warehouse is a count of zero and not an error, while the id sent as text below is
  // refused.
  EXPECT_EQ(call("count_low_stock_products", {{"warehouseId", 44}}).json, "0");
  EXPECT_FALSE(call("count_low_stock_products", {{"warehouseId", "2"}}).ok);
}

// A minimum stored as text makes the whole low stock report fail instead of dropping one product
// in silence. The valued stock does not depend on that column and still answers.
TEST_F(StockReportsTest, AnUnreadableMinimumFailsLowStockButNotTheOthers) {
  shelf();
  exec("UPDATE products_local SET stock_alert = 'cinco' WHERE remote_id = 1");
  EXPECT_FALSE(call("run_report", {{"reportType", "low_stock"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}).ok);
  EXPECT_TRUE(call("run_report", {{"reportType", "inventory_value"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}}).ok);
}

// Period of ten days, both ends included, in which three products sell 30 units: 3 a day each.
// Cover is stock over daily sales: 15 / 3 = 5 days, 150 / 3 = 50, and 200 / 3 is above 60, so
// Doscientos is left out.
TEST_F(StockReportsTest, ValuedStockAndDaysOfCover) {
  set_zone("America/Guayaquil");
  product(1, "Quince", {{"cost", 2}});
  stock(1, 15);
  product(2, "Ciento cincuenta", {{"cost", 1}});
  stock(2, 150);
  product(3, "Doscientos", {{"cost", 1}});
  stock(3, 200);
  product(4, "Sin ventas", {{"cost", 1}});
  stock(4, 1);
  product(5, "Neto", {{"cost", 0.5}});
  // Warehouses are added before valuing: -4 + 10 = 6 units at 0.50 make 3.00.
  stock(5, -4);
  stock(5, 10, 3);
  row("sales", {{"local_id", "s1"}, {"date", "2025-03-05T12:00:00Z"}});
  for (std::int64_t id : {1, 2, 3}) {
    row("sale_details", {{"sale_local_id", "s1"}, {"product_id", id}, {"quantity", 30}});
  }
  expect_same_json(report("inventory_value", "2025-03-01", "2025-03-10")["rows"],
                   R"j([["Doscientos","200","1.00","200.00"],["Ciento cincuenta","150","1.00","150.00"],
                       ["Quince","15","2.00","30.00"],["Neto","6","0.50","3.00"],["Sin ventas","1","1.00","1.00"]])j");
  // Only Quince, under 7 days, enters the total of 30. Ciento cincuenta is listed for its 50 days
  // but is outside the 7 to 30 band, so the middle card stays at 0.
  expect_same_json(report("stock_alerts", "2025-03-01", "2025-03-10"), R"j({"title":"Alertas de stock por agotarse",
    "columns":["Producto","Stock","Venta/día","Días cob.","Valor en riesgo"],
    "rows":[["Quince","15.0","3.00","5","30.00"],["Ciento cincuenta","150.0","3.00","50","150.00"]],
    "total":30,
    "cards":[{"label":"Críticos (<7 días)","value":"1","hint":"pueden agotarse esta semana","tone":"bad"},
             {"label":"En alerta (7-30 días)","value":"0","tone":"good"},
             {"label":"Capital en riesgo","value":"30.00","hint":"productos críticos","tone":"bad"}],
    "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"int","align":"right"},
                   {"kind":"int","align":"right","semaphore":{"red_below":7,"amber_below":30}},{"kind":"money","align":"right"}],
    "note":"Referencia: 10 días. Solo productos con cobertura < 60 días y ventas en el período."})j");
  // A period given backwards is not turned round: from the 10th to the 5th is -5 days, plus one
  // for the inclusive end, -4.
  EXPECT_EQ(report("stock_alerts", "2025-03-10", "2025-03-05")["note"],
            "Referencia: -4 días. Solo productos con cobertura < 60 días y ventas en el período.");
  // A start that cannot be read as a date gives a reference of 30 days instead of an error.
  EXPECT_EQ(report("stock_alerts", "nada", "2025-03-05")["note"],
            "Referencia: 30 días. Solo productos con cobertura < 60 días y ventas en el período.");
}

// Dead stock is what has stock and no sale in the period. Its days run from the last sale to the
// end of the period, 31 March, not to the day the test runs, so the expected numbers do not age.
TEST_F(StockReportsTest, DeadStockListsTheStockThatDidNotSellInThePeriod) {
  set_zone("America/Guayaquil");
  product(1, "Vendido", {{"cost", 1}});
  stock(1, 5);
  product(2, "Nunca", {{"cost", 3}});
  stock(2, 2);
  product(3, "Hace noventa", {{"cost", 1}});
  stock(3, 4);
  product(4, "Hace ochenta y nueve", {{"cost", 1}});
  stock(4, 3);
  // Type 6 keeps a product out of low stock, but not out of this list.
  product(5, "Después", {{"cost", 1}, {"type_product", "6"}});
  stock(5, 1);
  // One sale with a single line of one unit; the sale's id must be new on each call because the
  // line is tied to it.
  const auto sold = [&](const std::string& id, const std::string& date, std::int64_t product_id) {
    row("sales", {{"local_id", id}, {"date", date}});
    row("sale_details", {{"sale_local_id", id}, {"product_id", product_id}, {"quantity", 1}});
  };
  // Already 1 April in UTC, but still the last local day of the period, so Vendido counts as sold
  // and is not listed.
  sold("a", "2025-03-31T23:00:00-05:00", 1);
  sold("b", "2024-12-31T12:00:00Z", 3);   // 90 days before 2025-03-31
  sold("c", "2025-01-01T12:00:00Z", 4);   // 89 days before
  sold("d", "2025-04-02T12:00:00Z", 5);   // after the period
  // An older sale, a later deleted one and another company's later one leave the last day as it is.
  sold("b-antes", "2024-06-01T12:00:00Z", 3);
  row("sales", {{"local_id", "borrada"}, {"date", "2025-02-01T12:00:00Z"}, {"deleted_at", "2025-02-02"}});
  row("sale_details", {{"sale_local_id", "borrada"}, {"product_id", 3}, {"quantity", 1}});
  row("sales", {{"local_id", "otra"}, {"date", "2025-02-15T12:00:00Z"}, {"empresa_id", 2}});
  row("sale_details", {{"sale_local_id", "otra"}, {"product_id", 4}, {"quantity", 1}});
  // A product never sold shows "—" and 9999 days, which puts it among the critical ones; 90 days
  // counts there too and 89 does not. A last sale after the period gives a negative count, -2 for
  // 2 April. The total is 6 + 4 + 3 + 1 = 14.
  expect_same_json(report("dead_stock", "2025-03-01", "2025-03-31"), R"j({"title":"Stock muerto / capital congelado",
    "columns":["Producto","Stock","Costo","Última venta","Días sin vender","Valor inmovilizado"],
    "rows":[["Nunca","2.0","3.00","—","9999","6.00"],["Hace noventa","4.0","1.00","2024-12-31","90","4.00"],
            ["Hace ochenta y nueve","3.0","1.00","2025-01-01","89","3.00"],["Después","1.0","1.00","2025-04-02","-2","1.00"]],
    "total":14,
    "cards":[{"label":"Capital congelado","value":"14.00","hint":"valor de stock sin rotación","tone":"warn"},
             {"label":"Productos sin rotación","value":"4","hint":"en el período","tone":"neutral"},
             {"label":"Críticos (>90 días)","value":"2","hint":"sin ninguna venta reciente","tone":"bad"}],
    "column_meta":[{"kind":"text","align":"left"},{"kind":"int","align":"right"},{"kind":"money","align":"right"},
                   {"kind":"text","align":"left"},
                   {"kind":"int","align":"right","semaphore":{"red_below":90,"amber_below":30,"invert":true}},
                   {"kind":"money","align":"right"}],
    "note":"Productos con stock > 0 pero sin ventas en el período. Ordenados por valor inmovilizado."})j");
}

// A product whose lines carry dates other than plain moments (a plain date,
// a midnight, a text that is no date) has its last day worked out from its
// lines, in the company's zone: a few such products one by one, many of
// them in one walk over every line. Both give each product the largest day
// of its lines, beside products whose days come from their latest sale.
TEST_F(StockReportsTest, DeadStockDaysOfLinesWithOtherDatesComeFromTheLines) {
  // Fourteen hours ahead of UTC, so a moment from 10:00Z on falls on the next local day and a day
  // cut from the stored text would be wrong.
  set_zone("Pacific/Kiritimati");
  for (const int count : {3, 300}) {
    SCOPED_TRACE(count);
    std::map<std::string, std::string> want;
    for (int i = 1; i <= count; ++i) {
      // Ids of the two rounds never meet (3001 to 3004, then 300001 to 300301), which matters
      // because the products of the first round are not deleted.
      const int id = count * 1000 + i;
      const std::string name = "P" + std::to_string(id);
      product(id, name);
      stock(id, 1);
      const auto sold = [&](const std::string& sale, const std::string& date) {
        row("sales", {{"local_id", sale + std::to_string(id)}, {"date", date}});
        row("sale_details", {{"sale_local_id", sale + std::to_string(id)}, {"product_id", id}, {"quantity", 1}});
      };
      // At 14:00 in the zone, the day after its UTC date.
      sold("m", "2025-01-10T10:00:00Z");
      // The moment above is 00:00 of 11 January local. It beats the plain date of the 10th, which
      // is not shifted, and loses to the 12th and to the text, whose leading date is taken as the
      // 13th.
      switch (i % 3) {
        case 0: sold("d", "2025-01-10"), want[name] = "2025-01-11"; break;
        case 1: sold("d", "2025-01-12T00:00:00Z"), want[name] = "2025-01-12"; break;
        default: sold("d", "2025-01-13 por la tarde"), want[name] = "2025-01-13"; break;
      }
    }
    const int plain = count * 1000 + count + 1;
    product(plain, "Plano");
    stock(plain, 1);
    // 11:00 at -05:00 is 16:00Z, which is 06:00 of 21 January in the zone.
    row("sales", {{"local_id", "p" + std::to_string(plain)}, {"date", "2025-01-20T11:00:00-05:00"}});
    row("sale_details", {{"sale_local_id", "p" + std::to_string(plain)}, {"product_id", plain}, {"quantity", 1}});
    want["Plano"] = "2025-01-21";
    std::map<std::string, std::string> got;
    const auto doc = report("dead_stock", "2025-03-01", "2025-03-31");
    for (const auto& r : doc["rows"]) {
      // Other names are passed over, yet a product missing from the report or given a wrong day
      // still makes the maps differ.
      if (want.count(r[0].get<std::string>()) != 0) got[r[0].get<std::string>()] = r[3].get<std::string>();
    }
    EXPECT_EQ(got, want);
    // The lock is taken once the report has answered and let go at the end of the round, before
    // the next one writes. Without stock rows the old products drop out of the next report.
    auto g = database().lock();
    ASSERT_TRUE(g.conn().exec("DELETE FROM sale_details; DELETE FROM sales; DELETE FROM product_warehouses_local").ok());
  }
}

// Listed by the value each product holds, highest first, those of one value
// by id. A product's stock adds its warehouses' rows in the order of their
// key: added in the order they were written, "Fracción" would hold exactly 4
// and come before "Empate a".
TEST_F(StockReportsTest, StockedProductsAreListedByValueThenById) {
  // Values are 10 for Mayor, 4 for Exacto and both Empates, 3 for Vendido and 0 for Sin costo. The
  // products are written in another order than the expected one, so insertion order cannot pass
  // for the sort.
  product(9, "Mayor", {{"cost", 10}});
  stock(9, 1);
  product(7, "Empate b", {{"cost", 2}});
  stock(7, 2);
  product(5, "Empate a", {{"cost", 1}});
  stock(5, 4);
  product(2, "Fracción", {{"cost", 4}});
  // In doubles 0.1 + 0.2 + 0.7 is exactly 1, but by warehouse, 0.2 + 0.7 + 0.1, it ends just under
  // 1. Times 4 that is a hair below 4, behind the three products worth exactly 4.
  stock(2, 0.1, 3);
  stock(2, 0.2, 1);
  stock(2, 0.7, 2);
  product(1, "Exacto", {{"cost", 4}});
  // The lowest id of those worth 4, so it leads them although it is written last.
  stock(1, 1);
  product(11, "Vendido", {{"cost", 3}});
  stock(11, 1);
  product(18, "Sin costo", {{"cost", 0}});
  // A cost of zero is still a cost: the product is listed last with no value.
  stock(18, 3);
  // Not listed: no stock rows, a sum of 0, inactive, deleted, another
  // company's, a cost that is no number.
  product(12, "Sin filas", {{"cost", 5}});
  product(13, "Cero", {{"cost", 5}});
  stock(13, 2);
  stock(13, -2, 3);
  product(14, "Inactivo", {{"is_active", 0}});
  stock(14, 1);
  product(15, "Borrado", {{"deleted_at", "x"}});
  stock(15, 1);
  product(16, "Otra empresa", {{"empresa_id", 2}});
  stock(16, 1);
  // Text as a cost leaves this product out without failing either report, unlike a text minimum in
  // low stock.
  product(17, "Costo en texto", {{"cost", "caro"}});
  stock(17, 1);
  row("sales", {{"local_id", "v"}, {"date", "2025-03-05T12:00:00Z"}});
  row("sale_details", {{"sale_local_id", "v"}, {"product_id", 11}, {"quantity", 1}});
  struct Case {
    const char* type;
    std::vector<std::string> names;
  };
  // The two lists share order and exclusions; they differ by Vendido alone, which has a sale in
  // the period and so is not dead stock.
  for (const auto& c : {Case{"inventory_value", {"Mayor", "Exacto", "Empate a", "Empate b", "Fracción", "Vendido", "Sin costo"}},
                        Case{"dead_stock", {"Mayor", "Exacto", "Empate a", "Empate b", "Fracción", "Sin costo"}}}) {
    const auto doc = report(c.type, "2025-03-01", "2025-03-31");
    std::vector<std::string> names;
    for (const auto& r : doc["rows"]) names.push_back(r[0].get<std::string>());
    EXPECT_EQ(names, c.names) << c.type;
  }
}

// Each product joined with its own rows. Low stock over all warehouses:
// the company's stock rows alone, none counting as 0; by deficit, then by
// name as SQLite compares text ("Zeta" before "alfa"), then by id. Days of
// cover: the live stock products with stock and sales in the period. A
// product left out is never read, so a damaged one fails neither list.
TEST_F(StockReportsTest, LowStockAndDaysOfCoverJoinEachProductsOwnRows) {
  // One set of products serves both reports, each skipping what the other is about: those without
  // a minimum never reach low stock, and those without sales in the period never reach the days of
  // cover.
  set_zone("America/Guayaquil");
  product(1, "alfa", {{"stock_alert", 5}});
  stock(1, 2);
  product(2, "Zeta", {{"stock_alert", 5}});
  stock(2, 1);
  stock(2, 1, 3);
  product(3, "Zeta", {{"stock_alert", 4}});
  stock(3, 1);
  // No stock row at all counts as 0 here, since no warehouse is chosen; a chosen warehouse lists
  // only products with a row in it.
  product(4, "Sin filas", {{"stock_alert", 2}});
  product(5, "Otra empresa", {{"stock_alert", 5}});
  // The ten units belong to company 2. Counted by mistake they would lift the product over its
  // minimum; left out, it has the largest deficit, 5, and comes first.
  row("product_warehouses_local", {{"product_id", 5}, {"warehouse_id", 2}, {"empresa_id", 2}, {"qte", 10}});
  // Nine units are above the minimum of 5, so the text in its cost must not be reached by low
  // stock.
  product(6, "Sobre el mínimo", {{"stock_alert", 5}, {"cost", "caro"}});
  stock(6, 9);
  product(11, "Vendido", {{"cost", 1}});
  stock(11, 3);
  stock(11, 7, 3);
  product(12, "Suma cero");
  stock(12, 2);
  // The two rows cancel out, so there is no stock to cover even though the product sells in the
  // period.
  stock(12, -2, 3);
  product(13, "Inactivo", {{"is_active", 0}});
  stock(13, 5);
  product(14, "Servicio", {{"type_product", "6"}});
  stock(14, 5);
  product(15, "Venta borrada");
  stock(15, 5);
  product(16, "Fuera del período");
  stock(16, 5);
  product(17, "Pocas", {{"cost", 2}});
  stock(17, 2);
  product(18, "Sin ventas");
  stock(18, 5);
  const auto sale = [&](const std::string& id, const std::string& date, const json::Json& lines,
                        const json::Json& extra = json::Json::object()) {
    json::Json values{{"local_id", id}, {"date", date}};
    for (const auto& [k, v] : extra.items()) values[k] = v;
    row("sales", values);
    for (const auto& line : lines) {
      row("sale_details", {{"sale_local_id", id}, {"product_id", line[0]}, {"quantity", line[1]}});
    }
  };
  // The last line names a product "x" that does not exist; it must match no product and leave the
  // report standing.
  sale("v", "2025-03-05T12:00:00Z", {{11, 4}, {12, 5}, {13, 5}, {14, 5}, {17, 10}, {"x", 5}});
  // Vendido sells 4 here-before and 6 now, 10 in ten days or 1 a day, against 3 + 7 units in two
  // warehouses: 10 days of cover.
  sale("v2", "2025-03-06T12:00:00Z", {{11, 6}, {6, 1}});
  sale("borrada", "2025-03-06T12:00:00Z", {{15, 5}}, {{"deleted_at", "2025-03-07"}});
  sale("antes", "2025-02-20T12:00:00Z", {{16, 5}});
  struct Case {
    const char* type;
    const char* rows;
  };
  // Days of cover go from the fewest up: Pocas has 2 units at 1 a day, so 2 days. In low stock
  // three products tie at a deficit of 3, and the two named Zeta are parted by id.
  for (const auto& c : {Case{"low_stock", R"j([["Otra empresa","C5","0","5","5","10.00"],
                                               ["Zeta","C2","2","5","3","6.00"],["Zeta","C3","1","4","3","6.00"],
                                               ["alfa","C1","2","5","3","6.00"],["Sin filas","C4","0","2","2","4.00"]])j"},
                        Case{"stock_alerts", R"j([["Pocas","2.0","1.00","2","4.00"],
                                                  ["Vendido","10.0","1.00","10","10.00"]])j"}}) {
    expect_same_json(report(c.type, "2025-03-01", "2025-03-10")["rows"], c.rows);
  }
}

// Lots are placed on both sides of today and of the 30 day window, then the badge and the report
// are asked again as the filter, the window and the settings change.
TEST_F(StockReportsTest, ExpiringLotsAndTheirBadgeFollowTheWindow) {
  // The update below would change nothing, without an error, if the row were not there; an
  // existing row is kept.
  exec("INSERT OR IGNORE INTO settings_snapshot (id) VALUES (1)");
  exec("UPDATE settings_snapshot SET expiry_tracking_enabled = 1, expiry_notification_days = 30 WHERE id = 1");
  // Dates come from the database's own local today, so the test holds on whatever day it runs.
  const auto day = [&](int offset) { return text_of("SELECT date('now','localtime','" + std::to_string(offset) + " days')"); };
  product(1, "Leche", {{"cost", 2}});
  product(2, "Borrado", {{"deleted_at", "x"}});
  const auto lot = [&](const std::string& id, std::int64_t product_id, const std::string& expiry, double qty) {
    row("product_dates_local", {{"local_id", id}, {"product_id", product_id}, {"lote", id}, {"expiration_date", expiry},
                                {"qty", qty}});
  };
  lot("hoy", 1, day(0), 1);
  lot("ayer", 1, day(-1), 2);
  lot("mes", 1, day(30), 3);
  lot("fuera", 1, day(31), 4);
  // This far date acts as no expiry: the lot stays out even when all lots are asked for.
  lot("sin", 1, "9999-12-31", 5);
  // Due within the window but empty, so there is nothing left to expire.
  lot("vacio", 1, day(2), 0);
  lot("borrado", 2, day(2), 6);
  // Counts ayer, hoy and mes: the lot already expired is included, and so is the one on the last
  // day of the window.
  EXPECT_EQ(call("count_expiring_products").json, "3");
  const auto doc = report("expiring_products", "2025-03-01", "2025-03-31");
  json::Json states = json::Json::array();
  for (const auto& r : doc["rows"]) states.push_back(json::Json::array({r[2], r[4], r[5], r[6]}));
  // Soonest expiry first. A lot due today has 0 days and is "Crítico", not yet "Vencido".
  expect_same_json(states,
                   R"j([["ayer","2","-1","Vencido"],["hoy","1","0","Crítico"],["mes","3","30","Por vencer"]])j");
  expect_same_json(doc["columns"], R"j(["Producto","Código","Lote","Vence","Cantidad","Días","Estado"])j");
  EXPECT_EQ(doc["column_meta"].size(), 7u);
  expect_same_json(doc["column_meta"][2], R"j({"kind":"text","align":"left"})j");
  expect_same_json(doc["column_meta"][5], R"j({"kind":"int","align":"right",
    "semaphore":{"red_below":0,"amber_below":30,"invert":true}})j");
  // Only hoy falls in the 7 day card, since ayer is counted as expired. The cost is (2 + 1 + 3)
  // units at 2, 12.00, and the total below is those 6 units.
  expect_same_json(doc["cards"], R"j([
    {"label":"Vencidos","value":"1","hint":"ya pasaron su fecha de caducidad","tone":"bad"},
    {"label":"Vencen en 7 días","value":"1","hint":"requieren acción inmediata","tone":"warn"},
    {"label":"Costo en riesgo","value":"12.00","hint":"cantidad × costo de los lotes listados","tone":"warn"}])j");
  EXPECT_EQ(doc["note"], "Mostrando lotes vencidos o que vencen en los próximos 30 días. Las fechas provienen de los "
                         "ingresos de stock (compras y ajustes).");
  EXPECT_EQ(doc["total"], 6);
  const auto all = report("expiring_products", "2025-03-01", "2025-03-31", {{"filter_mode", "all"}});
  // The fourth row is fuera, 31 days away; the empty lot, the one without expiry and the deleted
  // product's lot are still left out.
  EXPECT_EQ(all["rows"].size(), 4u);
  EXPECT_EQ(all["rows"][3][6], "Vigente");
  // Without any lot code the column is left out; one code brings it back,
  // blank for the lots without one.
  exec("UPDATE product_dates_local SET lote = ''");
  const auto uncoded = report("expiring_products", "2025-03-01", "2025-03-31");
  expect_same_json(uncoded["columns"], R"j(["Producto","Código","Vence","Cantidad","Días","Estado"])j");
  EXPECT_EQ(uncoded["column_meta"].size(), 6u);
  // The cells must go along with the heading and its column description, or the values would sit
  // one column off.
  EXPECT_EQ(uncoded["rows"][0].size(), 6u);
  exec("UPDATE product_dates_local SET lote = 'L-7' WHERE local_id = 'mes'");
  const auto one_coded = report("expiring_products", "2025-03-01", "2025-03-31");
  json::Json codes = json::Json::array();
  for (const auto& r : one_coded["rows"]) codes.push_back(r[2]);
  expect_same_json(codes, R"j(["","","L-7"])j");
  // Listing fuera too does not raise the cost at risk: its four units, worth 8.00, are not added.
  EXPECT_EQ(all["cards"][2]["value"], "12.00");
  // Spelled with a capital, this mode lists nothing, not even ayer, which is past its date.
  EXPECT_EQ(report("expiring_products", "2025-03-01", "2025-03-31", {{"filter_mode", "Expired"}})["rows"].size(), 0u);
  // A window of 0 days keeps ayer and hoy. The badge takes its window from the settings instead
  // and gives the same 2 once they say 0.
  EXPECT_EQ(report("expiring_products", "2025-03-01", "2025-03-31", {{"days", 0}})["rows"].size(), 2u);
  exec("UPDATE settings_snapshot SET expiry_notification_days = 0");
  EXPECT_EQ(call("count_expiring_products").json, "2");
  // The window is put back to 30 so that the 0 can only come from tracking being off.
  exec("UPDATE settings_snapshot SET expiry_tracking_enabled = 0, expiry_notification_days = 30");
  EXPECT_EQ(call("count_expiring_products").json, "0");
}

}  // namespace
}  // namespace mq::testing
