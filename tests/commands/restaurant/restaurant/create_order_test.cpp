// Opening a restaurant order: its state columns, lines, costs and accounting
// buckets, the split accounts, the delivery commission, and the refusals,
// none of which leaves a row behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// There is no WHERE, so a test that uses this must hold a single sale. COALESCE is needed because
// one NULL operand would turn the whole concatenation into NULL.
const char* const kOrderState =
    "SELECT statut || '/' || payment_statut || '/' || COALESCE(kitchen_status, 'NULL') || '/' || is_cooking || '/' "
    "|| restaurant_payment_flow FROM sales";

// One way of asking for an order and the state it must be stored in. The two request members are
// Json so that a case can hold null, which the test turns into an absent key.
struct FlowCase {
  const char* label;
  Json flow;     // null: left out
  Json kitchen;  // mostrar_ordenes_prepago; null: left out
  const char* state;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. It makes a failure show the label instead of the raw bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.label; }

class OrderFlows : public RestaurantFixture, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(OrderFlows, StoreTheirStateColumns) {
  const FlowCase& c = GetParam();
  set_prepaid_switch(1);  // every flow takes its seat
  add_table(kTable, 2, true);
  Json request = order_request();
  // Leaving the key out is not the same as sending null: the cases without a value exercise the
  // command's default for a missing member.
  if (!c.flow.is_null()) request["restaurant_payment_flow"] = c.flow;
  if (!c.kitchen.is_null()) request["mostrar_ordenes_prepago"] = c.kitchen;
  const std::string id = create(request);
  // 36 characters is the length of a UUID written with its hyphens.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(text_of(kOrderState), c.state);
  EXPECT_EQ(text_of("SELECT local_id FROM sales"), id);
  // A new order is unpaid, has no cloud id or reference yet, and belongs to the session's user, 7.
  // Its date and its order time are the same moment.
  EXPECT_EQ(text_of("SELECT sri_state || ' ' || sync_status || ' ' || paid_amount || ' ' || COALESCE(remote_id, "
                    "'NULL') || ' ' || COALESCE(remote_ref, 'NULL') || ' ' || user_id || ' ' || date || ' ' || "
                    "order_time || ' ' || shipping FROM sales"),
            std::string("CREADA local 0.0 NULL NULL 7 ") + kNowText + " " + kNowText + " 0.0");
  // The table has room for two and the flag passed to add_table is true, which gives the label
  // 1/2. With the flag false, a later test finds no label.
  EXPECT_EQ(text_of("SELECT active_orders_count || ' ' || occupancy_label FROM tables_local"), "1 1/2");
}

// An order goes to the kitchen unless its flow is exactly "prepaid" and it was not asked to be
// shown there. The comparison respects case: "Prepaid" is stored as sent, yet behaves like
// postpaid.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, OrderFlows,
    ::testing::Values(FlowCase{"no flow given", nullptr, nullptr, "Ordenado/unpaid/pending/1/postpaid"},
                      FlowCase{"postpaid", "postpaid", false, "Ordenado/unpaid/pending/1/postpaid"},
                      FlowCase{"prepaid shown to the kitchen", "prepaid", true, "Ordenado/unpaid/pending/1/prepaid"},
                      FlowCase{"prepaid hidden", "prepaid", false, "Ordenado/unpaid/NULL/0/prepaid"},
                      FlowCase{"prepaid without the switch", "prepaid", nullptr, "Ordenado/unpaid/NULL/0/prepaid"},
                      FlowCase{"a capital P is stored and cooks", "Prepaid", false,
                               "Ordenado/unpaid/pending/1/Prepaid"}));

TEST_F(RestaurantFixture, LinesCarryTheirAmountsNamesAndCosts) {
  // This line leaves its name blank and sends no split of its own, so the name comes from the
  // product and the net is derived. For two units that is 20.0 net plus 3.0 VAT, 23.0 in all, with
  // a cost of 2 × 2.5 = 5.0.
  Json blank = dish(2);
  blank["product_name"] = "   ";
  Json named = dish(1);
  named["product_name"] = " Doble ";
  named["product_code"] = "X1";
  named["nota_res"] = "sin cebolla";
  // 9.0 plus 2.5 is the 11.5 the dish costs, so the split agrees with its total and is stored as
  // sent, not as the 10.0 and 1.5 that would be derived. The name keeps its outer spaces, because
  // only a wholly blank one is replaced.
  named["subtotal"] = 9.0;
  named["tax_net"] = 2.5;
  named["unit_cost"] = 4.0;
  create(order_request({blank, named}));
  // The inner select puts the lines in insertion order. Rounding to six places hides binary noise
  // in the amounts without hiding a wrong cent.
  EXPECT_EQ(text_of("SELECT group_concat(product_name || '|' || product_code || '|' || quantity || '|' || "
                    "round(total, 6) || '|' || round(tax_net, 6) || '|' || total_price || '|' || unit_cost || '|' "
                    "|| line_cost || '|' || line_cost_quantity || '|' || type_product || '|' || "
                    "COALESCE(nota_res, '-') || '|' || completed_res || register_product, ' ; ') "
                    "FROM (SELECT * FROM sale_details ORDER BY rowid)"),
            "Hamburguesa|C101|2.0|20.0|3.0|23.0|2.5|5.0|2.0|1|-|01 ; "
            " Doble |X1|1.0|9.0|2.5|11.5|4.0|4.0|1.0|1|sin cebolla|01");
}

TEST_F(RestaurantFixture, AccountingBucketsGroupTheLinesByWholeRate) {
  Json at_15 = dish(1);
  // 14.6 rounds to the whole rate 15, so this line's net and VAT land in the 15 buckets.
  at_15["tax_percent"] = 14.6;
  at_15["subtotal"] = 10.0;
  at_15["tax_net"] = 1.5;
  Json at_12 = dish(1);
  // There is no bucket for 12. The net of 10.0 is counted under subtotal0, and the VAT of 11.2 -
  // 10.0 = 1.2 appears in totalIva alone.
  at_12["tax_percent"] = 12.0;
  at_12["total_price"] = 11.2;
  at_12["subtotal"] = 10.0;  // its VAT, derived, is dropped
  Json at_5 = dish(1);
  // No net is sent, so it is derived from the total: 21.0 / 1.05 = 20.0, which leaves 1.0 of VAT.
  at_5["tax_percent"] = 5.0;
  at_5["total_price"] = 21.0;
  Json request = order_request({at_15, at_12, at_5});
  request["tax_net"] = 9.99;  // the header's VAT is its lines': 1.5 + 1.2 + 1.0
  create(request);
  EXPECT_EQ(text_of("SELECT calculation_snapshot_json FROM sales"),
            R"({"accountingBuckets":{"iva15":1.5,"iva5":1.0,"iva8":0.0,"subtotal0":10.0,"subtotal15":10.0,)"
            R"("subtotal5":20.0,"subtotal8":0.0,"totalIva":3.7}})");
}

TEST_F(RestaurantFixture, OnlyAnExactDeliveryOrderKeepsItsPlatform) {
  // Platform 3 is the session company's own but both inactive and deleted; platform 4 is active
  // but belongs to company 2. Ownership decides whether a commission is found, not the state of
  // the platform.
  exec("INSERT INTO delivery_platforms_local (remote_id, empresa_id, name, commission_percentage, is_active, "
       "updated_at, deleted_at) VALUES (3, 1, 'Rappi', 18.5, 0, 'x', 'x'), (4, 2, 'Otra', 9, 1, 'x', NULL)");
  // Opens one order and reads back its platform and commission. Earlier sales are deleted first
  // because the final query has no WHERE and must find a single row.
  const auto stored = [&](const char* type, std::int64_t platform) {
    exec("DELETE FROM sale_details WHERE 1");
    exec("DELETE FROM sales WHERE 1");
    Json request = order_request();
    request["table_id"] = nullptr;
    request["type_order"] = type;
    request["delivery_platform_id"] = platform;
    create(request);
    return text_of("SELECT COALESCE(delivery_platform_id, 'NULL') || ' ' || "
                   "COALESCE(delivery_commission_pct, 'NULL') FROM sales");
  };
  EXPECT_EQ(stored("delivery", 3), "3 18.5");  // inactive and deleted still give theirs
  // The platform id is stored as sent even when no commission is found for it. A type other than
  // the exact "delivery" drops both.
  EXPECT_EQ(stored("delivery", 4), "4 NULL");  // another company's
  EXPECT_EQ(stored("Delivery", 3), "NULL NULL");
  EXPECT_EQ(stored("llevar", 3), "NULL NULL");
}

// What the order stores is read honestly: a failed read of the session, the
// platform's commission or the stock switch refuses the order, and without a
// stored device id no order is stamped with one made up for it (the invoice
// queue picks this device's sales by it).
TEST_F(RestaurantFixture, AnUnreadableStoredValueRefusesTheOrder) {
  exec("INSERT INTO delivery_platforms_local (remote_id, empresa_id, name, commission_percentage, is_active, "
       "updated_at) VALUES (3, 1, 'Rappi', 18.5, 1, 'x')");
  // The order has to name a platform, or the commission would have no reason to be read and its
  // case below would prove nothing.
  Json delivery = order_request();
  delivery["table_id"] = nullptr;
  delivery["type_order"] = "delivery";
  delivery["delivery_platform_id"] = 3;
  // The array behind an initializer_list declared this way lives as long as the variable, so it
  // can be passed again on each pass. app_meta is included because that is where the device id is
  // kept.
  const std::initializer_list<const char*> tables = {"sales", "sale_details", "tables_local", "sync_events",
                                                     "app_meta"};
  // Both session columns are listed so that each is made unreadable by itself: having read one of
  // them must not let the order through.
  const testing::UnreadableColumn reads[] = {
      {"session user", "auth_session", "user_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"session company", "auth_session", "empresa_id",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"commission", "delivery_platforms_local", "commission_percentage",
       "Error leyendo la comisión de la plataforma: la base de datos no autorizó la operación."},
      {"stock switch", "settings_snapshot", "show_all_products",
       "Error leyendo configuración: la base de datos no autorizó la operación."},
  };
  for (const testing::UnreadableColumn& read : reads) {
    expect_refused_while_unreadable(read, "create_restaurant_order", create_args(delivery), tables);
  }
  // With no id stored, the command has to create one, and the trigger makes saving it fail. Both
  // changes are made before the dump, so the comparison covers only what the refused command did.
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  exec("CREATE TRIGGER no_device BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id' BEGIN "
       "SELECT RAISE(ABORT, 'x'); END");
  const std::string before = dump(tables);
  EXPECT_EQ(refused("create_restaurant_order", create_args(delivery)),
            "Error guardando el identificador del dispositivo: x");
  EXPECT_EQ(dump(tables), before);
}

// An account linked to its source skips the table's room and the stock the
// source already passed, and takes no more than the source holds; a note or
// a flag alone makes no account.
TEST_F(RestaurantFixture, SplitAccountIsKnownByItsSourceAndBoundedByIt) {
  // Room for one order, which the source takes. An account can therefore open only if the capacity
  // check is skipped for it.
  add_table(kTable, 1, true);
  exec("UPDATE product_warehouses_local SET qte = 50");
  const std::string source = create(order_request({dish(48), dish(2)}));
  // The stock is lowered to 3 after the source has taken its 50. The account below asks for 50 as
  // well, so it would be refused if the stock were checked again.
  exec("UPDATE product_warehouses_local SET qte = 3");
  // The source was sold as 48 + 2 and the account takes 30 + 20. The bound compares sums per
  // product and not line with line, and asking for exactly the whole amount is allowed.
  Json request = order_request({dish(30), dish(20)});
  request["split_from_sale_local_id"] = source;
  request["notes"] = "Mesa 5 - Cuenta dividida 1/2";
  request["restaurant_payment_flow"] = "prepaid";
  request["mostrar_ordenes_prepago"] = false;
  const std::string id = create(request);
  EXPECT_EQ(text_of("SELECT COALESCE(kitchen_status, 'NULL') || is_cooking FROM sales WHERE local_id = '" + id +
                    "'"),
            "NULL0");
  // Cancelled, the account holds nothing of the source any more.
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = '" + id + "'");

  struct Case {
    const char* label;
    Json change;  // members put into a request of the dishes
    std::vector<Json> dishes;
    const char* sentence;
  };
  // The first two cases name no source, so they count as ordinary orders and meet the full table.
  // The others are linked and get past it to the quantity check, where 49 + 2 is added up to 51
  // before comparing, and a product missing from the source counts as 0.
  const Case cases[] = {
      {"a note alone", Json{{"notes", "Mesa 5 - Cuenta dividida 1/2"}}, {dish(1)},
       "La mesa ya alcanzó su capacidad (1/1)."},
      {"the flag alone", Json{{"is_split_sale", true}}, {dish(1)}, "La mesa ya alcanzó su capacidad (1/1)."},
      {"more than the source holds", Json{{"split_from_sale_local_id", source}}, {dish(51)},
       "La cuenta pide 51.00 de 'Hamburguesa' y la orden de origen solo tiene 50.00."},
      {"lines that together pass the source", Json{{"split_from_sale_local_id", source}}, {dish(49), dish(2)},
       "La cuenta pide 51.00 de 'Hamburguesa' y la orden de origen solo tiene 50.00."},
      {"a dish the source does not hold", Json{{"split_from_sale_local_id", source}}, {dish(1, 55)},
       "La cuenta pide 1.00 de '55' y la orden de origen solo tiene 0.00."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json refused_request = order_request(c.dishes);
    for (const auto& [key, value] : c.change.items()) refused_request[key] = value;
    const std::string before = order_dump();
    EXPECT_EQ(refused("create_restaurant_order", create_args(refused_request)), c.sentence);
    EXPECT_EQ(order_dump(), before);
  }
}

// The open accounts of one source, linked by its local id or by its cloud
// id, hold together no more than the source, when opened and when changed: a
// second account cannot take the whole source again. A cancelled account no
// longer holds it.
TEST_F(RestaurantFixture, OpenAccountsOfOneSourceNeverExceedIt) {
  add_table(kTable, 1, true);
  const std::string source = create(order_request({dish(2)}));
  // Gives the source a cloud id, so that both kinds of link lead to the same order and must draw
  // on the same two dishes.
  exec("UPDATE sales SET remote_id = 880 WHERE local_id = '" + source + "'");
  // Builds the arguments for one account. The link is turned into a std::string before comparing,
  // since == between two char pointers would compare addresses.
  const auto account = [&](const char* link, double quantity) {
    Json request = order_request({dish(quantity)});
    if (std::string(link) == "local") request["split_from_sale_local_id"] = source;
    if (std::string(link) == "cloud") request["split_from_remote_id"] = 880;
    return create_args(request);
  };
  // The steps are not independent cases: they run in order, and each one starts from the rows left
  // by those before it.
  struct Step {
    const char* label;
    const char* setup;  // SQL run first on the accounts; "" for none
    Json args;
    const char* refusal;  // "" when opened
  };
  // Of two dishes, one goes to each of the first two accounts, leaving 0. Rowid 1 is the source
  // and rowid 2 the first account; cancelling that frees one dish, which the next account takes,
  // and 0 is left again.
  const Step steps[] = {
      {"a first account takes one", "", account("local", 1), ""},
      {"a second, by the cloud id, takes the other", "", account("cloud", 1), ""},
      {"a third finds nothing left", "", account("local", 1),
       "La cuenta pide 1.00 de 'Hamburguesa' y la orden de origen solo tiene 0.00."},
      {"nor by the cloud id", "", account("cloud", 2),
       "La cuenta pide 2.00 de 'Hamburguesa' y la orden de origen solo tiene 0.00."},
      {"once the first is cancelled, its dish is free", "UPDATE sales SET deleted_at = 'x' WHERE rowid = 2",
       account("local", 1), ""},
      {"and no more", "", account("cloud", 1),
       "La cuenta pide 1.00 de 'Hamburguesa' y la orden de origen solo tiene 0.00."},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Run before the dump, so a cancellation made here is not mistaken for a change made by the
    // command.
    if (*step.setup) exec(step.setup);
    const std::string before = order_dump();
    if (*step.refusal) {
      EXPECT_EQ(refused("create_restaurant_order", step.args), step.refusal);
      EXPECT_EQ(order_dump(), before);
    } else {
      ok("create_restaurant_order", step.args);
    }
  }
  // Two open accounts of one dish each add up to exactly the source. The source itself and the
  // cancelled account are left out of the sum.
  EXPECT_EQ(text_of("SELECT SUM(d.quantity) FROM sale_details d JOIN sales s ON s.local_id = d.sale_local_id "
                    "WHERE s.local_id <> '" + source + "' AND s.deleted_at IS NULL"),
            "2.0");
  // An open account changed later is held to the same bound; lowered, it is not.
  const std::string open_account =
      text_of("SELECT local_id FROM sales WHERE split_from_remote_id = 880 AND deleted_at IS NULL ORDER BY rowid LIMIT 1");
  const std::string before = order_dump();
  // Adding a dish would bring this account to 2. The other open account holds 1 of the source's 2,
  // so 1 is left for this one: what the account already holds is not counted against itself.
  EXPECT_EQ(refused("append_restaurant_order_items", append_args(open_account, {dish(1)})),
            "La cuenta pide 2.00 de 'Hamburguesa' y la orden de origen solo tiene 1.00.");
  EXPECT_EQ(order_dump(), before);
  // An edit names each kept line by its id together with its new quantity. The line goes from 1
  // down to 0.5, which the bound lets through.
  const std::string line = line_ids(open_account).at(0);
  ok("update_restaurant_order_lines",
     edit_args(open_account, Json{{"keep_quantities", Json::array({Json::array({line, 0.5})})}}));
}

TEST_F(RestaurantFixture, SplitAccountCarriesTheSourceOrdersCost) {
  const std::string source = create(order_request({dish(2)}));
  exec("UPDATE sales SET remote_id = 880 WHERE local_id = '" + source + "'");
  // Sets the source's cost to 4 a unit, away from the product's own 2.5, so the account's cost
  // shows where it came from: 8 for 2 units gives 4 for the one it takes.
  exec("UPDATE sale_details SET unit_cost = 4, line_cost = 8, line_cost_quantity = 2");
  Json request = order_request({dish(1)});
  request["split_from_sale_local_id"] = source;
  const std::string account = create(request);
  // The request named the source only by its local id, yet the account also stores the cloud id
  // 880, taken from the source.
  EXPECT_EQ(text_of("SELECT unit_cost || ' ' || line_cost || ' ' || s.split_from_remote_id FROM sale_details d "
                    "JOIN sales s ON s.local_id = d.sale_local_id WHERE s.local_id = '" + account + "'"),
            "4.0 4.0 880");

  // The reverse does not hold. Linked by the cloud id alone, the account still finds the source's
  // cost, but its local link stays NULL.
  Json by_remote = order_request({dish(1)});
  by_remote["split_from_remote_id"] = 880;
  const std::string second = create(by_remote);
  EXPECT_EQ(text_of("SELECT line_cost || ' ' || COALESCE(s.split_from_sale_local_id, 'NULL') FROM sale_details d "
                    "JOIN sales s ON s.local_id = d.sale_local_id WHERE s.local_id = '" + second + "'"),
            "4.0 NULL");

  // Adds a second line of the same product to the source at a cost of 3, beside the one at 4. The
  // source now holds 3 units and its accounts have 2, so the quantity would fit; what refuses the
  // account is that the cost has two possible answers.
  exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
       "total_price, unit_cost, line_cost, line_cost_quantity, created_at, updated_at) SELECT 'other', sale_local_id, "
       "1, product_id, 1, unit_price, 1, 1, 3, 3, 1, 'x', 'x' FROM sale_details WHERE sale_local_id = '" + source +
       "'");
  const std::string before = order_dump();
  EXPECT_EQ(refused("create_restaurant_order", create_args(request)),
            "No se puede identificar el costo original de la línea repartida");
  EXPECT_EQ(order_dump(), before);
}

// One reason to refuse an order, produced by SQL run beforehand, by members put into the request,
// or by both.
struct OrderRefusalCase {
  const char* label;
  const char* setup;  // SQL run first; "" for none
  Json change;        // members put into the request
  const char* sentence;
};
void PrintTo(const OrderRefusalCase& c, std::ostream* os) { *os << c.label; }

class OrderRefusals : public RestaurantFixture, public ::testing::WithParamInterface<OrderRefusalCase> {};

TEST_P(OrderRefusals, LeaveNothingBehind) {
  const OrderRefusalCase& c = GetParam();
  // The requested table has room for one and is empty, as the seated order is at table 6. Unless a
  // case changes something, the capacity check therefore passes.
  add_table(kTable, 1, true);
  seat_order("other-table", 6);
  if (*c.setup) exec(c.setup);
  // Three lines of one product, four units in all. The sum matters to the stock case and the
  // quantity of 2 in the last line to the trigger case.
  Json request = order_request({dish(1), dish(1), dish(2)});
  for (const auto& [key, value] : c.change.items()) request[key] = value;
  // Taken after the setup, so the dump already contains the changes the case made itself.
  const std::string before = order_dump();
  EXPECT_EQ(refused("create_restaurant_order", create_args(request)), c.sentence);
  EXPECT_EQ(order_dump(), before);
}

// The full table comes from moving the seated order to table 5, the one requested. A stock of 3
// covers each line alone but not the 4 together, and a PedidosYa origin is recognised despite the
// spaces around it. In the last case the header and two lines are already written when the third
// fails, so they must be rolled back.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, OrderRefusals,
    ::testing::Values(
        OrderRefusalCase{"no session", "DELETE FROM auth_session WHERE 1", Json::object(), "Sin sesion activa"},
        OrderRefusalCase{"the table is full", "UPDATE sales SET table_id = 5", Json::object(),
                    "La mesa ya alcanzó su capacidad (1/1)."},
        OrderRefusalCase{"not enough stock for the lines together", "UPDATE product_warehouses_local SET qte = 3",
                    Json::object(), "Stock insuficiente para 'Hamburguesa': disponible 3.00, solicitado 4.00"},
        OrderRefusalCase{"no open box under cash control", "UPDATE settings_snapshot SET control_caja = 1",
                    Json::object(), "Debe abrir la caja antes de realizar una venta"},
        OrderRefusalCase{"an unknown source order by cloud id", "", Json{{"split_from_remote_id", 77}},
                    "Orden de origen no encontrada"},
        OrderRefusalCase{"a PedidosYa source order", "UPDATE sales SET origin = ' PedidosYa '",
                    Json{{"split_from_sale_local_id", "other-table"}},
                    "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."},
        OrderRefusalCase{"the third line fails after the header is written",
                    "CREATE TRIGGER third_line BEFORE INSERT ON sale_details WHEN NEW.quantity = 2 "
                    "BEGIN SELECT RAISE(ABORT, 'linea rota'); END",
                    Json::object(), "Error guardando detalle: linea rota"}));

// A dish that would sell below zero: each command that adds dishes refuses
// it, and nothing of the open order changes.
struct NegativeDishCase {
  const char* label;
  const char* command;
  // The same kind of dish serves all three commands; the test decides under which argument it is
  // sent.
  Json dish;
};
void PrintTo(const NegativeDishCase& c, std::ostream* os) { *os << c.label; }

class NegativeDishes : public RestaurantFixture, public ::testing::WithParamInterface<NegativeDishCase> {};

TEST_P(NegativeDishes, AreRefusedWhereverADishIsAdded) {
  const NegativeDishCase& c = GetParam();
  add_table(kTable, 4, true);
  // An order is opened whichever command is tested, so that there is always a stored one whose
  // rows could be damaged.
  const std::string order = create(order_request());
  const std::string command = c.command;
  // Each command takes its dishes in a different shape. The last branch is the fallback, so a case
  // naming a fourth command would be sent the arguments of an edit.
  const Json args = command == "create_restaurant_order"   ? create_args(order_request({c.dish}))
                    : command == "append_restaurant_order_items" ? append_args(order, {c.dish})
                                                                 : edit_args(order, Json{{"new_details", Json::array({c.dish})}});
  const std::string before = order_dump();
  EXPECT_EQ(refused(c.command, args), "Revisa el precio y la cantidad del plato.");
  EXPECT_EQ(order_dump(), before);
}

// Sets the unit price and the line total separately, so a case can make them disagree. It is a
// free function because the case lists call it outside a test body.
Json priced_dish(double unit_price, double total_price) {
  Json d = RestaurantFixture::dish(1);
  d["unit_price"] = unit_price;
  d["total_price"] = total_price;
  return d;
}

// Quantity and unit price are each checked on their own. The case with a total of 11.5 shows that
// a positive total does not make up for a price of -2.00.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, NegativeDishes,
    ::testing::Values(
        NegativeDishCase{"a new order of -5 units", "create_restaurant_order", RestaurantFixture::dish(-5)},
        NegativeDishCase{"a new order at -2.00", "create_restaurant_order", priced_dish(-2.0, -2.0)},
        NegativeDishCase{"a new order at -2.00 with a positive total", "create_restaurant_order",
                         priced_dish(-2.0, 11.5)},
        NegativeDishCase{"an appended dish of -5 units", "append_restaurant_order_items", RestaurantFixture::dish(-5)},
        NegativeDishCase{"an appended dish at -2.00", "append_restaurant_order_items", priced_dish(-2.0, -2.0)},
        NegativeDishCase{"an edit's new dish of -5 units", "update_restaurant_order_lines", RestaurantFixture::dish(-5)},
        NegativeDishCase{"an edit's new dish at -2.00", "update_restaurant_order_lines", priced_dish(-2.0, -2.0)}));

// The header's total is checked against the lines as they are stored, within
// two cents (half a cent a line, for many lines sent unrounded), with or
// without the shipping; the header stored is the lines' sums. Anything else
// is refused before a row is written.
struct HeaderTotalCase {
  // An empty sentence means the order opens, and then the stored figures are compared; otherwise
  // they are left empty and ignored.
  const char* label;
  int dishes;  // of 14.95, or of 7.99 + 15 % sent unrounded when more than one
  double grand_total;
  double shipping;
  const char* sentence;  // "" when the order opens
  const char* stored;    // sub_total|tax_net|grand_total
};
void PrintTo(const HeaderTotalCase& c, std::ostream* os) { *os << c.label; }

class HeaderTotals : public RestaurantFixture, public ::testing::WithParamInterface<HeaderTotalCase> {};

TEST_P(HeaderTotals, AgreeWithTheLinesAndStoreTheirSums) {
  const HeaderTotalCase& c = GetParam();
  add_table(kTable, 4, true);
  // Covers the 17 dishes of the largest case, so that none is refused for lack of stock before its
  // total is looked at.
  exec("UPDATE product_warehouses_local SET qte = 50");
  std::vector<Json> lines;
  for (int i = 0; i < c.dishes; ++i) {
    // A single dish sends only its price, and the command derives 14.95 / 1.15 = 13.00 net.
    // Several dishes send net, VAT and total unrounded, 7.99, 1.1985 and 9.1885, so the rounding
    // differences add up.
    Json d = c.dishes == 1 ? priced_dish(14.95, 14.95) : priced_dish(7.99, 7.99 * 1.15);
    if (c.dishes > 1) {
      d["subtotal"] = 7.99;
      d["tax_net"] = 7.99 * 0.15;
    }
    lines.push_back(d);
  }
  Json request = order_request(lines);
  request["grand_total"] = c.grand_total;
  request["shipping"] = c.shipping;
  const std::string before = order_dump();
  if (*c.sentence) {
    EXPECT_EQ(refused("create_restaurant_order", create_args(request)), c.sentence);
    EXPECT_EQ(order_dump(), before);
  } else {
    create(request);
    EXPECT_EQ(text_of("SELECT round(sub_total, 6) || '|' || round(tax_net, 6) || '|' || round(grand_total, 6) "
                      "FROM sales"),
              c.stored);
  }
}

// One line allows 0.02 and seventeen allow 17 × 0.005 = 0.085. So 156.2045 passes against 156.23,
// being 0.0255 away, and 156.13 fails at 0.10. The stored 20.4 is 17 × (9.19 - 7.99). A total may
// include the shipping or not: 14.96 with a shipping of 3 is read as the lines alone, and 14.95 is
// stored.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, HeaderTotals,
    ::testing::Values(
        HeaderTotalCase{"the lines' sum", 1, 14.95, 0, "", "13.0|1.95|14.95"},
        HeaderTotalCase{"two cents under", 1, 14.93, 0, "", "13.0|1.95|14.95"},
        HeaderTotalCase{"two cents over", 1, 14.97, 0, "", "13.0|1.95|14.95"},
        HeaderTotalCase{"the lines and the shipping", 1, 17.95, 3, "", "13.0|1.95|17.95"},
        HeaderTotalCase{"the lines without the shipping", 1, 14.96, 3, "", "13.0|1.95|14.95"},
        // 17 × 9.1885 = 156.2045, sent as the page sums it; each line is 9.19.
        HeaderTotalCase{"17 dishes sent unrounded", 17, 17 * 7.99 * 1.15, 0, "", "135.83|20.4|156.23"},
        HeaderTotalCase{"a cent for the whole order", 1, 0.01, 0,
                        "Inconsistencia en totales: calculado 14.95 vs recibido 0.01 (diferencia 14.94)", ""},
        HeaderTotalCase{"three cents over", 1, 14.98, 0,
                        "Inconsistencia en totales: calculado 14.95 vs recibido 14.98 (diferencia 0.03)", ""},
        HeaderTotalCase{"17 dishes ten cents under", 17, 156.13, 0,
                        "Inconsistencia en totales: calculado 156.23 vs recibido 156.13 (diferencia 0.10)", ""},
        HeaderTotalCase{"the shipping left out of a total that names it", 1, 14.95 + 3.5, 3,
                        "Inconsistencia en totales: calculado 14.95 vs recibido 18.45 (diferencia 3.50)", ""}));

// A line sent as the page computed it is rounded once: its VAT is its total
// less its net, so the three figures it stores add up.
TEST_F(RestaurantFixture, ALineSentUnroundedIsStoredAddingUp) {
  struct Case {
    const char* label;
    // Json rather than double, so that null can mean the member is not sent and the command has to
    // derive it.
    Json subtotal, tax;  // null: left out
    double total;
    const char* stored;  // total|tax_net|total_price
  };
  // The total is rounded first and the rest follows. In the first case 13.78 - 11.99 gives a VAT
  // of 1.79, although 1.79775 alone would round to 1.80. With only the VAT sent, the net is 13.78
  // - 1.80 = 11.98. A net of 5.005 would round to 5.01, above its total of 5.00, so it is held to
  // 5.00 and the VAT is 0.
  const Case cases[] = {
      {"net, VAT and total unrounded", 11.985, 1.79775, 13.78275, "11.99|1.79|13.78"},
      {"the VAT alone", nullptr, 1.79775, 13.78275, "11.98|1.8|13.78"},
      {"the total alone", nullptr, nullptr, 5.7385, "4.99|0.75|5.74"},
      {"a net rounded above its total", 5.005, nullptr, 5.004, "5.0|0.0|5.0"},
  };
  add_table(kTable, 50, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The queries below have no WHERE, so the previous case's order must be gone before the next
    // is opened.
    exec("DELETE FROM sale_details WHERE 1");
    exec("DELETE FROM sales WHERE 1");
    Json d = priced_dish(c.total, c.total);
    if (!c.subtotal.is_null()) d["subtotal"] = c.subtotal;
    if (!c.tax.is_null()) d["tax_net"] = c.tax;
    create(order_request({d}));
    EXPECT_EQ(text_of("SELECT round(total, 6) || '|' || round(tax_net, 6) || '|' || round(total_price, 6) FROM "
                      "sale_details"),
              c.stored);
    // Compared in cents because sums of decimals such as 11.99 and 1.79 need not be exactly equal
    // in binary floating point.
    EXPECT_EQ(text_of("SELECT money_cents(sub_total) + money_cents(tax_net) = money_cents(grand_total) FROM sales"),
              "1");
  }
}

// An empty list of dishes is accepted, and the order still counts for its table. The expected text
// reads as one active order, a full table and no label.
TEST_F(RestaurantFixture, OrderWithoutLinesStillTakesItsTable) {
  add_table(kTable, 1, false);
  create(order_request({}));
  EXPECT_EQ(count("sale_details"), 0);
  EXPECT_EQ(text_of("SELECT active_orders_count || is_full || COALESCE(occupancy_label, 'NULL') FROM tables_local"),
            "11NULL");
}

// The record the command reads, through the page's road.
TEST_F(RestaurantFixture, OrderRequestReadingFailuresNameTheirCause) {
  // Builds the request as an array of the first n fields instead of an object. A field the fixture
  // does not set becomes null, and so does a position past the last name: the test on i comes
  // first, so the array of names is not read out of bounds.
  const auto positional = [](std::size_t n) {
    Json request = order_request();
    // The position of each name is what gives an element its meaning, so the order must match the
    // one the command reads. The indexes 5 and 14 used at the end of the test depend on it too.
    const char* order[] = {"warehouse_id", "client_id", "client_local_id", "type_order", "delivery_platform_id",
                           "table_id", "receipt_type", "sub_total", "tax_net", "grand_total", "tax_rate",
                           "discount", "shipping", "notes", "details", "order_time", "restaurant_payment_flow",
                           "mostrar_ordenes_prepago", "split_from_remote_id", "split_from_sale_local_id",
                           "is_split_sale"};
    Json array = Json::array();
    for (std::size_t i = 0; i < n; ++i) array.push_back(i < 21 && request.contains(order[i]) ? request[order[i]] : Json());
    return array;
  };
  // Erases the named keys first and sets the changes afterwards, so a key given in both ends up
  // present with its new value.
  const auto without = [](std::initializer_list<const char*> keys, Json changes = Json::object()) {
    Json request = order_request();
    for (const char* key : keys) request.erase(key);
    for (const auto& [key, value] : changes.items()) request[key] = value;
    return request;
  };
  // The same for one line of the order. Its first two elements are given fixed values, false and
  // an empty list; the rest come from the standard dish by name, and positions past the fourteenth
  // are null.
  const auto line_array = [](std::size_t n) {
    const Json d = dish();
    const char* order[] = {"has_combo_groups", "variantSelections", "product_id", "product_name", "product_code",
                           "quantity", "unit_price", "unit_price_for_backend", "tax_percent", "tax_method",
                           "discount", "discount_method", "total_price", "nota_res"};
    Json array = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0) array.push_back(false);
      else if (i == 1) array.push_back(Json::array());
      else array.push_back(i < 14 && d.contains(order[i]) ? d[order[i]] : Json());
    }
    return array;
  };
  // Gives a change that replaces the whole list of details with this one line, ready to be passed
  // to the helper that edits the request.
  const auto with_line = [](Json line) { return Json{{"details", Json::array({std::move(line)})}}; };
  struct Case {
    const char* label;
    Json args;
    std::string sentence;
  };
  // A wrong type is found before a missing field, and among wrong types the first key in byte
  // order is reported. 5.0 is refused like 2.5, since a float is not an integer whatever its
  // value. For a short array the sentence gives the position of the first absent element without a
  // default: with 4 elements, position 4 has one, so 5 is reported.
  const Case cases[] = {
      {"no request", Json::object(),
       "Dato inválido en «request» del comando create_restaurant_order: es obligatorio y no llegó"},
      {"the first missing field", Json{{"request", without({"warehouse_id", "details"})}},
       "Dato inválido en «request.warehouse_id» del comando create_restaurant_order: es obligatorio y no llegó"},
      {"a wrong type beats a missing field", Json{{"request", without({"warehouse_id"}, {{"discount", nullptr}})}},
       "Dato inválido en «request.discount» del comando create_restaurant_order: se esperaba un número y llegó un valor nulo"},
      {"of two wrong keys the first in byte order",
       Json{{"request", without({}, {{"warehouse_id", "b"}, {"client_id", "a"}})}},
       "Dato inválido en «request.client_id» del comando create_restaurant_order: se esperaba un número entero y llegó un texto"},
      {"a fraction for an integer", Json{{"request", without({}, {{"table_id", 2.5}})}},
       "Dato inválido en «request.table_id» del comando create_restaurant_order: se esperaba un número entero y llegó un número"},
      {"a whole float for an integer", Json{{"request", without({}, {{"table_id", 5.0}})}},
       "Dato inválido en «request.table_id» del comando create_restaurant_order: se esperaba un número entero y llegó un número"},
      {"null for a defaulted list", Json{{"request", without({}, with_line([] {
                                                                 // Called on the spot to build a dish with an
                                                                 // explicit null. An absent list would take its
                                                                 // default, but a null that was sent is a value of
                                                                 // the wrong type.
                                                                 Json d = dish();
                                                                 d["variantSelections"] = nullptr;
                                                                 return d;
                                                               }()))}},
       "Dato inválido en «request.details[0].variantSelections» del comando create_restaurant_order: se esperaba una lista y llegó un valor nulo"},
      {"one short of the positional minimum", Json{{"request", positional(15)}},
       "Dato inválido en «request» del comando create_restaurant_order: se esperaba una lista de 21 elementos y llegó una de 15"},
      {"a defaulted field is not the one reported", Json{{"request", positional(4)}},
       "Dato inválido en «request» del comando create_restaurant_order: se esperaba una lista de 21 elementos y llegó una de 5"},
      {"too long", Json{{"request", positional(22)}},
       "Dato inválido en «request» del comando create_restaurant_order: la lista trae 22 elementos, más de los esperados"},
      {"a line one short", Json{{"request", without({}, with_line(line_array(13)))}},
       "Dato inválido en «request.details[0]» del comando create_restaurant_order: se esperaba una lista de 23 elementos y llegó una de 13"},
      {"a line that is no record", Json{{"request", without({}, with_line(5))}},
       "Dato inválido en «request.details[0]» del comando create_restaurant_order: se esperaba un objeto y llegó un número"},
  };
  for (const Case& c : cases) {
    const std::string before = order_dump();
    EXPECT_EQ(refused("create_restaurant_order", c.args), c.sentence) << c.label;
    EXPECT_EQ(order_dump(), before) << c.label;
  }
  // The positional minimums read: 16 elements of the order, 14 of a line.
  Json exact = positional(16);
  exact[14] = Json::array({line_array(14)});
  // Position 5 is the table. This test adds none, so the order is opened without one.
  exact[5] = nullptr;
  ok("create_restaurant_order", Json{{"request", exact}});
  EXPECT_EQ(text_of(kOrderState), "Ordenado/unpaid/pending/1/postpaid");
  // The line said it has no combo groups and sent an empty selection, which is stored as NULL and
  // not as an empty list.
  EXPECT_EQ(text_of("SELECT COALESCE(combo_selections_json, 'NULL') FROM sale_details"), "NULL");
}

}  // namespace
}  // namespace mq
