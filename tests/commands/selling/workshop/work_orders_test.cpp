// Work orders through the real command road: numbering, the lines' stock
// (rule, units, both shortage sentences, overdraw), edits and deletions
// moving stock by difference, each command all or nothing, and billing by a
// real sale and its cancellation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

class WorkOrdersTest : public WorkshopFixtureOn<SaleFixture> {
 protected:
  // The base sets up the company, session and warehouse that these rows need, and nothing is
  // inserted if it failed fatally.
  void SetUp() override {
    WorkshopFixtureOn<SaleFixture>::SetUp();
    if (HasFatalFailure()) return;
    // One usable vehicle, one deleted and one of company 2. Creation must refuse the last two with
    // the same sentence as a vehicle that has no row.
    exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, brand, model, created_at, updated_at, deleted_at) "
         "VALUES ('veh-1', 1, 'ABC123', 'Kia', 'Rio', 't', 't', NULL), ('veh-gone', 1, 'OLD1', NULL, NULL, 't', 't', "
         "'t'), ('veh-other', 2, 'OTR1', NULL, NULL, 't', 't', NULL)");
    // The stocks are chosen for their limits: 1.5 of 'Aceite' can be used up exactly, and 100 of
    // 'Tornillo' leaves room for lines counted in a larger unit. 'Alineación' has stock although
    // its line type takes none.
    add_product({.id = 10, .name = "Filtro", .type = "4", .cost = 2.5, .stock = 10});
    add_product({.id = 11, .name = "Aceite", .stock = 1.5});
    add_product({.id = 12, .name = "Alineación", .type = "6", .stock = 5});
    add_product({.id = 13, .name = "Tornillo", .stock = 100});
    // With "/" and 12, a quantity is divided on its way to the stock: 24 in this unit take 2.
    add_unit(50, "/", 12);
    add_warehouse(3);
    // Stock of product 10 in a second warehouse. It must stay at 40 when an edit names warehouse
    // 3.
    exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
         "VALUES (10, 3, 1, 40, 'x')");
  }

  // A line of type "4" takes stock, while "6" and "10" take none. The type sent in the line
  // decides, so product 10 sent as "10" leaves its stock alone.
  static Json part(std::int64_t product_id, double quantity, const char* type = "4", const char* name = "Pieza") {
    return Json{{"product_id", product_id}, {"type_product", type}, {"product_name", name},
                {"quantity", quantity},     {"unit_price", 3},     {"total", 3 * quantity}};
  }
  // The totals are fixed at 10 + 1.5 = 11.5 whatever lines are passed, so they say nothing about
  // the lines.
  static Json order_request(const std::vector<Json>& lines) {
    return Json{{"vehicle_local_id", "veh-1"}, {"client_id", 0}, {"warehouse_id", kWarehouse},
                {"sub_total", 10},             {"tax_net", 1.5}, {"discount", 0},
                {"grand_total", 11.5},         {"lines", lines}};
  }
  Json create(const std::vector<Json>& lines) { return ok("create_work_order", {{"request", order_request(lines)}}); }
  // The stored order sent back with its lines, as the page does.
  static Json edit_of(const Json& order) {
    // Starts from a fresh request and takes just the id and the lines from the order. The lines
    // keep their own local_id, which is how an edit recognises them. Notes and other header texts
    // are not carried over, so a test that needs them sets them itself.
    Json r = order_request({});
    r["local_id"] = order["local_id"];
    r["lines"] = order["lines"];
    return r;
  }
  Json update(const Json& request) { return ok("update_work_order", {{"request", request}}); }
  // Covers the header, the lines, the stock and the statuses, which are the tables a half-done
  // command could leave changed.
  std::string orders_dump() {
    return dump({"work_orders_local", "work_order_details_local", "product_warehouses_local",
                 "work_order_statuses_local"});
  }
  // What each line recorded as taken, in stock units and in line order. Edits and deletions give
  // back this figure, not the line's quantity.
  static std::vector<double> taken(const Json& order) {
    std::vector<double> out;
    for (const Json& line : order["lines"]) out.push_back(line["stock_deducted_qty"].get<double>());
    return out;
  }
  // when holds the event and table, with an optional WHEN condition. The trigger's name is fixed,
  // so it has to be dropped before another one is made.
  void fail_writes(const std::string& when) {
    exec("CREATE TRIGGER fail_work_order_write BEFORE " + when + " BEGIN SELECT RAISE(ABORT, 'x'); END");
  }
};

TEST_F(WorkOrdersTest, CreationNumbersTheOrderAndTakesStockByTheLineRule) {
  // The rows below name a status 's' that does not exist.
  exec("PRAGMA foreign_keys=OFF");
  // Numbering goes on from the highest number of the company, deleted orders included: after the
  // deleted 7 comes 8. The 50 of company 2 has no effect.
  exec("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, warehouse_id, "
       "user_id, start_date, created_at, updated_at, deleted_at) VALUES ('gone-7', 1, 7, 'veh-1', 's', 2, 7, 't', 't', "
       "'t', 't'), ('elsewhere', 2, 50, 'veh-other', 's', 2, 7, 't', 't', 't', NULL)");
  exec("PRAGMA foreign_keys=ON");
  Json boxed = part(13, 24);
  boxed["sale_unit_id"] = 50;
  boxed["unit_cost"] = 1.75;
  // The lines take, in turn: 2 pieces; none for labour without a product; none for type "6"; 24 /
  // 12 = 2 for the boxed one; none for product 10 sent as type "10"; and 1.5, which is all there
  // is.
  const Json order = create({part(10, 2), part(0, 1, "10", "Mano de obra"), part(12, 1, "6"), boxed,
                             part(10, 1, "10"), part(11, 1.5)});
  EXPECT_EQ(order["number"], 8);
  EXPECT_EQ(order["status_name"], "Pendiente / Recepción");
  // Creating the order seeded the defaults by itself, with no earlier listing of the statuses.
  EXPECT_EQ(count("work_order_statuses_local", "empresa_id = 1"), 7);
  EXPECT_EQ(order.size(), 24u);
  EXPECT_EQ(order["warehouse_id"], kWarehouse);
  EXPECT_EQ(order["start_date"], kNowText);
  EXPECT_EQ(order["sale_local_id"], nullptr);
  EXPECT_EQ(order["vehicle"]["plate"], "ABC123");
  // The count includes the order just created and leaves out the deleted number 7 on the same
  // vehicle.
  EXPECT_EQ(order["vehicle"]["open_work_orders"], 1);
  EXPECT_EQ(order["advances"], Json::array());
  EXPECT_EQ(order["images"], Json::array());
  EXPECT_EQ(taken(order), (std::vector<double>{2, 0, 0, 2, 0, 1.5}));
  EXPECT_EQ(order["lines"][0]["unit_cost"], 2.5);   // the catalogue's
  EXPECT_EQ(order["lines"][3]["unit_cost"], 1.75);  // the page's
  // The line keeps the quantity as it was typed. The division by the unit shows in the recorded
  // stock alone.
  EXPECT_EQ(order["lines"][3]["quantity"], 24.0);
  EXPECT_EQ(order["lines"][1]["product_name"], "Mano de obra");
  EXPECT_DOUBLE_EQ(stock_of(10), 8);
  // Taking exactly what is left is no shortage: 1.5 - 1.5 = 0.
  EXPECT_DOUBLE_EQ(stock_of(11), 0);
  EXPECT_DOUBLE_EQ(stock_of(12), 5);
  EXPECT_DOUBLE_EQ(stock_of(13), 98);
  EXPECT_EQ(text_of("SELECT user_id || '|' || sync_status || '|' || created_at FROM work_orders_local WHERE number = 8"),
            std::string("7|local|") + kNowText);
  // An order without lines is accepted and takes the next number.
  EXPECT_EQ(create({})["number"], 9);
}

TEST_F(WorkOrdersTest, WithoutADefaultTheFirstStatusByPositionIsTaken) {
  // The deleted status would win on both counts, being marked as default and having the lowest
  // position, so the test fails if deletion is overlooked. Two live statuses are enough to prevent
  // seeding, hence the count of 3 below.
  exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, position, is_default, created_at, "
       "updated_at) VALUES ('st-b', 1, 'Segundo', 2, 0, 't', 't'), ('st-a', 1, 'Primero', 1, 0, 't', 't'), "
       "('st-x', 1, 'Borrado', 0, 1, 't', 't')");
  exec("UPDATE work_order_statuses_local SET deleted_at = 't' WHERE local_id = 'st-x'");
  EXPECT_EQ(create({})["status_local_id"], "st-a");
  EXPECT_EQ(count("work_order_statuses_local"), 3);
}

// A refusal at any step, the third line included, leaves no header, line,
// stock change or seeded status behind.
TEST_F(WorkOrdersTest, ARefusedCreationLeavesNothing) {
  using Edit = std::function<void(Json&)>;
  // Replaces the line at index 2, so that two valid lines come before the one that fails.
  const auto third = [](Json line) { return [line](Json& r) { r["lines"][2] = line; }; };
  struct Case {
    const char* label;
    Edit edit;
    std::string trigger;  // a write made to fail
    std::string sentence;
  };
  // A shortage names the product as the catalogue has it, 'Aceite', and not as the line does,
  // 'Pieza'. Without a product row it falls back to the id, and a missing stock row counts as 0.
  const Case cases[] = {
      {"another company's vehicle", [](Json& r) { r["vehicle_local_id"] = "veh-other"; }, "",
       "Selecciona un vehículo válido para la orden."},
      {"a deleted vehicle", [](Json& r) { r["vehicle_local_id"] = "veh-gone"; }, "",
       "Selecciona un vehículo válido para la orden."},
      {"no vehicle row", [](Json& r) { r["vehicle_local_id"] = "nadie"; }, "",
       "Selecciona un vehículo válido para la orden."},
      {"quantity 0 at the third line", third(part(0, 0, "10")), "", "La cantidad de cada línea debe ser mayor a 0."},
      {"negative quantity", third(part(13, -1)), "", "La cantidad de cada línea debe ser mayor a 0."},
      {"shortage at the third line", third(part(11, 2)), "",
       "Stock insuficiente para 'Aceite': disponible 1.50, solicitado 2.00"},
      {"no product row, no stock row", third(part(99, 1)), "",
       "Stock insuficiente para 'ID 99': disponible 0.00, solicitado 1.00"},
      {"the third line's insert", third(part(0, 1, "10", "tercera")),
       "INSERT ON work_order_details_local WHEN NEW.product_name = 'tercera'", "Error guardando línea: x"},
      {"the third line's stock", third(part(13, 1)), "UPDATE ON product_warehouses_local WHEN OLD.product_id = 13",
       "Error actualizando inventario: x"},
      {"the header's insert", nullptr, "INSERT ON work_orders_local", "Error creando orden de trabajo: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The first line takes 2 of product 10, so a refusal at the third line has a real stock change
    // to undo.
    Json request = order_request({part(10, 2), part(12, 1, "6"), part(0, 1, "10")});
    if (c.edit) c.edit(request);
    // Made before the snapshot and dropped after the comparison, so both snapshots are read in the
    // same conditions.
    if (!c.trigger.empty()) fail_writes(c.trigger);
    const std::string before = orders_dump();
    EXPECT_EQ(refused("create_work_order", {{"request", request}}), c.sentence);
    EXPECT_EQ(orders_dump(), before);
    if (!c.trigger.empty()) exec("DROP TRIGGER fail_work_order_write");
  }
  // Creation seeds statuses when there are none, so a refused one must take the seed back as well.
  // After all these refusals the table is still empty.
  EXPECT_EQ(count("work_order_statuses_local"), 0);
  // 0.1 + 0.2 of 0.3 in stock is no shortage.
  exec("UPDATE product_warehouses_local SET qte = 0.3 WHERE product_id = 11 AND warehouse_id = 2");
  // In doubles 0.3 - 0.1 is slightly less than 0.2, so an exact comparison would refuse the second
  // line. The check has to allow for such rounding.
  EXPECT_EQ(taken(create({part(11, 0.1), part(11, 0.2)})), (std::vector<double>{0.1, 0.2}));
}

// Each read decides or is written: as 0, the session user would stamp the
// order as nobody's, the stock would refuse a line that fits, the cost would
// be kept as 0, and "show all products" would check a stock the shop lets go
// past zero.
TEST_F(WorkOrdersTest, AnUnreadableReadCreatesNoOrder) {
  // Each entry gives a table and a column to make unreadable, and the sentence naming the read
  // that failed. A read added to creation that decides something belongs in this list.
  const UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"stock", "product_warehouses_local", "qte",
       "Error leyendo inventario: la base de datos no autorizó la operación."},
      {"cost", "products_local", "cost", "Error consultando costo del producto: la base de datos no autorizó la operación."},
      {"show all products", "settings_snapshot", "show_all_products",
       "Error consultando configuración de stock: la base de datos no autorizó la operación."},
  };
  for (const UnreadableColumn& read : reads) {
    // One plain line of 2 pieces is enough to need all four reads. The tables listed are the ones
    // orders_dump covers.
    expect_refused_while_unreadable(read, "create_work_order", {{"request", order_request({part(10, 2)})}},
                                    {"work_orders_local", "work_order_details_local", "product_warehouses_local",
                                     "work_order_statuses_local"});
  }
}

TEST_F(WorkOrdersTest, ShowAllProductsOverdrawsAndTheDeletionGivesEverythingBack) {
  exec("UPDATE settings_snapshot SET show_all_products = 1 WHERE id = 1");
  // Fewer than the 5 asked for below, so the line is accepted only because of the setting above.
  exec("UPDATE product_warehouses_local SET qte = 2 WHERE product_id = 10 AND warehouse_id = 2");
  const Json order = create({part(10, 5), part(99, 1)});
  // Each line records its full quantity, even where the stock held less.
  EXPECT_EQ(taken(order), (std::vector<double>{5, 1}));
  // The stock stops at 0 and does not go to -3.
  EXPECT_DOUBLE_EQ(stock_of(10), 0);
  // A product without a stock row does not get one by being used in an order.
  EXPECT_EQ(count("product_warehouses_local", "product_id = 99"), 0);
  EXPECT_EQ(ok("delete_work_order", {{"localId", order["local_id"]}}), nullptr);
  // The deletion returns the 5 that were recorded, so the stock ends at 5 although it stood at 2
  // before the order.
  EXPECT_DOUBLE_EQ(stock_of(10), 5);
  // The lines stay with what they recorded; the order is no longer found.
  EXPECT_EQ(count("work_order_details_local", "stock_deducted_qty = 5"), 1);
  EXPECT_EQ(refused("get_work_order", {{"localId", order["local_id"]}}), "Orden de trabajo no encontrada.");
  // A second deletion is refused, which keeps the same stock from being given back twice.
  EXPECT_EQ(refused("delete_work_order", {{"localId", order["local_id"]}}), "Orden de trabajo no encontrada.");
}

TEST_F(WorkOrdersTest, AnEditMovesStockByTheDifferenceInTheOrdersOwnWarehouse) {
  const Json order = create({part(10, 2), part(13, 1)});
  // Kept to show that an edited line is the same row afterwards and not a new one.
  const std::string kept_id = order["lines"][0]["local_id"];
  EXPECT_DOUBLE_EQ(stock_of(10), 8);

  // The line grows from 2 to 5, so 3 more are needed and 1 is there. The sentence speaks of the
  // additional quantity, unlike the one for a new line.
  exec("UPDATE product_warehouses_local SET qte = 1 WHERE product_id = 10 AND warehouse_id = 2");
  Json more = edit_of(order);
  more["lines"][0]["quantity"] = 5;
  const std::string before = orders_dump();
  EXPECT_EQ(refused("update_work_order", {{"request", more}}),
            "Stock insuficiente para 'Filtro': disponible 1.00, requerido adicional 3.00");
  EXPECT_EQ(orders_dump(), before);

  // Back to the 8 that were left after the creation.
  exec("UPDATE product_warehouses_local SET qte = 8 WHERE product_id = 10 AND warehouse_id = 2");
  more["warehouse_id"] = 3;  // the order keeps its own
  more["notes"] = "cambiar filtro";
  at("2025-03-02T08:00:00Z");
  const Json grown = update(more);
  EXPECT_EQ(grown["lines"][0]["local_id"], kept_id);
  EXPECT_EQ(taken(grown), (std::vector<double>{5, 1}));
  // Only the difference moves: 8 - (5 - 2) = 5.
  EXPECT_DOUBLE_EQ(stock_of(10), 5);
  EXPECT_EQ(real_of("SELECT qte FROM product_warehouses_local WHERE product_id = 10 AND warehouse_id = 3"), 40);
  EXPECT_EQ(grown["warehouse_id"], kWarehouse);
  EXPECT_EQ(grown["notes"], "cambiar filtro");
  // The edit does not renumber the order or restart its date.
  EXPECT_EQ(grown["number"], order["number"]);
  EXPECT_EQ(grown["start_date"], order["start_date"]);

  Json fewer = edit_of(grown);
  fewer["lines"][0]["quantity"] = 2;
  EXPECT_EQ(taken(update(fewer)), (std::vector<double>{2, 1}));
  // Shrinking from 5 to 2 gives 3 back: 5 + 3 = 8.
  EXPECT_DOUBLE_EQ(stock_of(10), 8);

  // A removed line gives back what it recorded; an id of no line of this
  // order is a new line with an id of its own.
  Json swapped = edit_of(grown);
  // The second stored line is left out and a part of the same product takes its place. The stock
  // of 13 stood at 99: the removed line returns 1 and the new one takes 4, leaving 96.
  swapped["lines"] = Json::array({grown["lines"][0], part(13, 4)});
  swapped["lines"][0]["quantity"] = 2;
  swapped["lines"][1]["local_id"] = "no-es-de-esta-orden";
  const Json after = update(swapped);
  EXPECT_DOUBLE_EQ(stock_of(13), 96);
  EXPECT_EQ(count("work_order_details_local"), 2);
  // The id sent is not adopted, and the id of the removed line is not used again.
  EXPECT_NE(after["lines"][1]["local_id"], "no-es-de-esta-orden");
  EXPECT_NE(after["lines"][1]["local_id"], order["lines"][1]["local_id"]);

  // An edit may leave an order with no lines. All that was recorded goes back, 8 + 2 = 10 and 96 +
  // 4 = 100, and the rows of the lines are removed from the table.
  Json none = edit_of(after);
  none["lines"] = Json::array();
  EXPECT_EQ(update(none)["lines"], Json::array());
  EXPECT_DOUBLE_EQ(stock_of(10), 10);
  EXPECT_DOUBLE_EQ(stock_of(13), 100);
  EXPECT_EQ(count("work_order_details_local"), 0);
}

// A kept line whose product or stock rule changed gives its recorded
// quantity back to its recorded product, then takes stock as a new line.
TEST_F(WorkOrdersTest, AKeptLineThatChangedProductOrRuleSettlesItsEarlierStock) {
  // After this the stock is 8 of product 10 and 97 of product 13.
  const Json order = create({part(10, 2), part(13, 3)});
  Json changed = edit_of(order);
  changed["lines"][0]["product_id"] = 13;
  changed["lines"][0]["quantity"] = 4;
  changed["lines"][1]["type_product"] = "10";
  const Json after = update(changed);
  EXPECT_EQ(taken(after), (std::vector<double>{4, 0}));
  // The first line returned its 2 to product 10, the product it had been taken from. For product
  // 13, the second line gave back 3 and the first took 4: 97 + 3 - 4 = 96.
  EXPECT_DOUBLE_EQ(stock_of(10), 10);
  EXPECT_DOUBLE_EQ(stock_of(13), 96);
  // Back to a stock line: it takes as a new line would, with its sentence.
  Json back = edit_of(after);
  back["lines"][1]["type_product"] = "4";
  back["lines"][1]["quantity"] = 97;
  // The line has nothing recorded by now, so the whole 97 is checked against the 96 left and the
  // sentence is that of a new line.
  EXPECT_EQ(refused("update_work_order", {{"request", back}}),
            "Stock insuficiente para 'Tornillo': disponible 96.00, solicitado 97.00");
  back["lines"][1]["quantity"] = 6;
  EXPECT_EQ(taken(update(back)), (std::vector<double>{4, 6}));
  // The second line takes 6 from 96. The first is unchanged and moves nothing.
  EXPECT_DOUBLE_EQ(stock_of(13), 90);
}

TEST_F(WorkOrdersTest, ARefusedEditLeavesNothing) {
  // The third line has no product and takes no stock, so it can serve to test a failed line update
  // by itself.
  const Json order = create({part(10, 2), part(13, 1), part(0, 1, "10", "Servicio")});
  using Edit = std::function<void(Json&)>;
  struct Case {
    const char* label;
    Edit edit;
    std::string trigger;
    std::string sentence;
  };
  // Creation checks the vehicle and has a sentence for it, while an edit with an unknown one is
  // stopped by the foreign key when the header is written. That is why the last case has the
  // wording of a failed write.
  const Case cases[] = {
      {"no local id", [](Json& r) { r.erase("local_id"); }, "", "Falta el identificador de la orden."},
      {"unknown order", [](Json& r) { r["local_id"] = "nada"; }, "", "Orden de trabajo no encontrada."},
      {"shortage after a grown line",
       [](Json& r) {
         r["lines"][0]["quantity"] = 3;
         // The new part has no local_id, so the stored second line counts as removed and this one
         // as added.
         r["lines"][1] = part(11, 9);
       },
       "", "Stock insuficiente para 'Aceite': disponible 1.50, solicitado 9.00"},
      {"quantity 0 in the middle", [](Json& r) { r["lines"][1]["quantity"] = 0; }, "",
       "La cantidad de cada línea debe ser mayor a 0."},
      {"a removed line's delete", [](Json& r) { r["lines"].erase(1); }, "DELETE ON work_order_details_local",
       "Error actualizando inventario: x"},
      {"a removed line's stock", [](Json& r) { r["lines"].erase(1); },
       "UPDATE ON product_warehouses_local WHEN OLD.product_id = 13", "Error actualizando inventario: x"},
      {"a kept line's update", [](Json& r) { r["lines"][2]["product_name"] = "Otro"; },
       "UPDATE ON work_order_details_local", "Error actualizando línea: x"},
      {"the header's update", [](Json& r) { r["notes"] = "n"; }, "UPDATE ON work_orders_local",
       "Error actualizando orden: x"},
      {"a vehicle no row has", [](Json& r) { r["vehicle_local_id"] = "nadie"; }, "",
       "Error actualizando orden: el registro depende de otro que no existe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json request = edit_of(order);
    // The first line grows from 2 to 4 in the request before the case's own change, so where a
    // failure comes after that line there is a stock movement to undo.
    request["lines"][0]["quantity"] = 4;
    c.edit(request);
    if (!c.trigger.empty()) fail_writes(c.trigger);
    const std::string before = orders_dump();
    EXPECT_EQ(refused("update_work_order", {{"request", request}}), c.sentence);
    EXPECT_EQ(orders_dump(), before);
    if (!c.trigger.empty()) exec("DROP TRIGGER fail_work_order_write");
  }
  // Another company's order is not found either.
  exec("UPDATE work_orders_local SET empresa_id = 2");
  // Unlike the plain reading of an order, editing and deleting look at the company.
  EXPECT_EQ(refused("update_work_order", {{"request", edit_of(order)}}), "Orden de trabajo no encontrada.");
  EXPECT_EQ(refused("delete_work_order", {{"localId", order["local_id"]}}), "Orden de trabajo no encontrada.");
}

// Billed by a real sale: no second stock take, edits and deletion refused,
// the status free; the sale's cancellation reopens it without giving stock
// back.
TEST_F(WorkOrdersTest, ARealSaleBillsTheOrderAndItsCancellationReopensIt) {
  // Cancelling the sale further down needs this permission.
  grant({"Sales_delete"});
  const Json order = create({part(10, 2)});
  const std::string id = order["local_id"];
  // The sale has the same 2 pieces of product 10 as the order, at 3 each, paid in full with 6.
  Json sale = sale_request("venta-ot", {line("venta-ot-1", 10, 2, 3)}, {payment("venta-ot-p", kCash, 6)});
  // This link is what marks the sale as billing the order. The order has already taken the stock,
  // so the sale must not take it again.
  sale["request"]["sale"]["work_order_local_id"] = id;
  at("2025-03-03T10:00:00Z");
  ok("create_sale", sale);
  // 8 and not 6: the pieces left the stock when the order was created.
  EXPECT_DOUBLE_EQ(stock_of(10), 8);
  const Json billed = ok("get_work_order", {{"localId", id}});
  EXPECT_EQ(billed["sale_local_id"], "venta-ot");
  EXPECT_EQ(billed["status_name"], "Facturado");
  EXPECT_EQ(billed["end_date"], "2025-03-03T10:00:00+00:00");
  // A billed order no longer counts as open, neither for its vehicle nor in the list below.
  EXPECT_EQ(billed["vehicle"]["open_work_orders"], 0);
  const Json only_open = {{"filters", {{"only_open", true}}}};
  EXPECT_EQ(ok("fetch_work_orders", only_open)["total"], 0);

  const std::string before = orders_dump();
  EXPECT_EQ(refused("update_work_order", {{"request", edit_of(order)}}),
            "La orden ya fue facturada y no se puede editar.");
  EXPECT_EQ(refused("delete_work_order", {{"localId", id}}), "La orden ya fue facturada: anula primero la venta.");
  EXPECT_EQ(refused("get_work_order_for_sale", {{"localId", id}}), "Esta orden ya fue facturada.");
  // The three refusals changed nothing, the order's link to its sale included.
  EXPECT_EQ(orders_dump(), before);
  const std::string other_status =
      text_of("SELECT local_id FROM work_order_statuses_local WHERE name = 'Entregado / Cerrado'");
  EXPECT_EQ(ok("change_work_order_status", {{"localId", id}, {"statusLocalId", other_status}}), nullptr);
  EXPECT_EQ(ok("get_work_order", {{"localId", id}})["status_name"], "Entregado / Cerrado");

  EXPECT_EQ(ok("delete_sales", {{"localIds", Json::array({"venta-ot"})}}), 1);
  // Still 8 and not 10. The pieces remain on the order, which goes on recording them and would
  // return them if it were deleted.
  EXPECT_DOUBLE_EQ(stock_of(10), 8);
  const Json reopened = ok("get_work_order_for_sale", {{"localId", id}});
  EXPECT_EQ(reopened["sale_local_id"], nullptr);
  // Cancelling clears the link to the sale and nothing else here: the end date and the status
  // chosen meanwhile stay. Whether an order is open therefore depends on the sale and not on these
  // two.
  EXPECT_EQ(reopened["end_date"], "2025-03-03T10:00:00+00:00");
  EXPECT_EQ(reopened["status_name"], "Entregado / Cerrado");
  EXPECT_EQ(ok("fetch_work_orders", only_open)["total"], 1);
  Json edit = edit_of(reopened);
  edit["lines"][0]["quantity"] = 3;
  // The order can be edited again and goes on from the 2 it had recorded, so growing to 3 takes
  // one more: 8 - 1 = 7.
  EXPECT_EQ(taken(update(edit)), (std::vector<double>{3}));
  EXPECT_DOUBLE_EQ(stock_of(10), 7);
}

}  // namespace
}  // namespace mq::testing
