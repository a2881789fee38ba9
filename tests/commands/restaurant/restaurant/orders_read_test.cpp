// Reading open orders: which orders each list shows, what a card joins
// (table, space, client, kitchen area) and for which company, and one order
// loaded back with its full lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Seeds orders straight into the database or through the create command, then reads them back by
// the two list commands and the load command. The helpers give orders whose place in a list is
// known beforehand and reduce a list to its ids. Many tests then change stored columns by SQL,
// because the states they need, such as blobs in word columns or another origin, are set more
// directly that way. Those UPDATEs often have no WHERE and rely on the test having just one order.
// Reads follow the change, since each command call queries afresh.
class OpenOrderReading : public RestaurantFixture {
 protected:
  // The cards' ids, in list order.
  std::vector<std::string> listed(const char* command) {
    std::vector<std::string> ids;
    for (const Json& card : ok(command)) ids.push_back(card["sale_local_id"].get<std::string>());
    return ids;
  }
  // The kitchen state and origin are SQL expressions and carry their own quotes, so NULL can be
  // passed; statut is plain text.
  void place(const std::string& id, const char* statut, const char* kitchen, std::int64_t empresa_id = kCompany,
             const char* origin = "NULL") {
    seat_order(id, kTable, statut, "postpaid", kitchen, empresa_id);
    // Using the id as the creation moment makes the lists sort by id, which is why the ids below
    // start with a, b, c.
    exec("UPDATE sales SET created_at = '" + id + "', origin = " + origin + " WHERE local_id = '" + id + "'");
  }
};

TEST_F(OpenOrderReading, TheActiveListPicksByStatutAndTheKitchenListByKitchenState) {
  place("a-open-pending", "Ordenado", "'pending'");
  place("b-open-ready", "pendiente", "'ready'");
  place("c-paid-cooking", "completed", "'preparing'");
  place("d-paid-ready", "completed", "'ready'");
  place("e-deleted", "Ordenado", "'pending'");
  exec("UPDATE sales SET deleted_at = 'x' WHERE local_id = 'e-deleted'");
  place("f-company-zero", "Ordenado", "'pending'", 0);
  // Orders of company 0 are shown to this company, as f is, but not when they come from PedidosYa.
  // The leading space and capitals do not hide that origin.
  place("g-company-zero-pedidosya", "Ordenado", "'pending'", 0, "' PedidosYa'");
  place("h-other-company", "Ordenado", "'pending'", 2);
  place("i-cancelled-kitchen", "Ordenado", "'cancelled'");
  // The kitchen state plays no part here: b is ready and i is cancelled, yet both are still open
  // by statut.
  EXPECT_EQ(listed("fetch_active_orders"),
            (std::vector<std::string>{"a-open-pending", "b-open-ready", "f-company-zero", "i-cancelled-kitchen"}));
  // The sale being completed does not matter here: c is paid and still cooking, so it stays, while
  // the ready orders b and d are gone.
  EXPECT_EQ(listed("fetch_kitchen_orders"),
            (std::vector<std::string>{"a-open-pending", "c-paid-cooking", "f-company-zero"}));
}

// Orders of the same moment keep the order they were written in, in both
// lists, among many closed sales.
TEST_F(OpenOrderReading, OrdersOfTheSameMomentKeepTheirWritingOrder) {
  // Three hundred closed and delivered sales, which belong in neither list, stand before the four
  // real ones with the earlier moment 'a'.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
       "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, statut, "
       "kitchen_status, created_at, updated_at) SELECT 'closed-' || i, 1, 7, 2, 0, 10, 'x', 'completed', "
       "'delivered', 'a', 'x' FROM n");
  // Written in reverse alphabetical order, so that sorting ties by id would give a-third first and
  // fail.
  for (const char* id : {"z-first", "m-second", "a-third"}) place(id, "Ordenado", "'pending'");
  place("b-later", "pendiente", "'preparing'");
  // Replaces the moments that place() took from the ids. 'same' sorts before 't', so b-later must
  // come last although its id would put it second.
  exec("UPDATE sales SET created_at = 'same' WHERE local_id IN ('z-first', 'm-second', 'a-third')");
  exec("UPDATE sales SET created_at = 't' WHERE local_id = 'b-later'");
  const std::vector<std::string> expected{"z-first", "m-second", "a-third", "b-later"};
  EXPECT_EQ(listed("fetch_active_orders"), expected);
  EXPECT_EQ(listed("fetch_kitchen_orders"), expected);
}

// An empty list is an empty array, never null, so a caller can loop over it without a check.
TEST_F(OpenOrderReading, NothingOpenListsNothing) {
  EXPECT_EQ(ok("fetch_active_orders"), Json::array());
  EXPECT_EQ(ok("fetch_kitchen_orders"), Json::array());
}

// Fills each source a card draws on, so that a lost join shows up as a null or a default. The
// space belongs to company 0 and still joins an ordinary order of company 1.
TEST_F(OpenOrderReading, ACardJoinsItsTableClientAndKitchenArea) {
  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 0, 'Terraza', 2, "
       "'x')");
  add_table(kTable, 2, true, 0);
  exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (3, 1, 'Parrilla', 'x')");
  exec("UPDATE products_local SET impresora_logica_id = 3 WHERE remote_id = " + std::to_string(kBurger));
  add_client("cl-1", 44, "Ana", "0101");
  const std::string id = create(order_request({dish(2)}));
  // The cloud client id is set afterwards, directly on the order. The card must find the name Ana
  // through it, while client_local_id stays null.
  exec("UPDATE sales SET client_id = 44, remote_id = 900, remote_ref = 'R-9', order_time = 't1', origin = 'local'");
  exec("UPDATE sale_details SET nota_res = 'sin sal', modifier_product = 'Doble', completed_res = 1");
  const Json cards = ok("fetch_active_orders");
  ASSERT_EQ(cards.size(), 1u);
  const std::string line_id = line_ids(id).at(0);
  // Comparing dumped text is stricter than comparing values: 23 and 23.0 are equal as numbers but
  // print differently. The total is two dishes at 11.5.
  EXPECT_EQ(cards[0].dump(),
            Json({{"sale_local_id", id},
                  {"remote_ref", "R-9"},
                  {"table_name", "Mesa 5"},
                  {"space_name", "Terraza"},
                  {"type_order", "mesa"},
                  {"client_name", "Ana"},
                  {"grand_total", 23.0},
                  {"restaurant_payment_flow", "postpaid"},
                  {"kitchen_status", "pending"},
                  {"is_cooking", true},
                  {"order_time", "t1"},
                  {"created_at", kNowText},
                  {"details", Json::array({Json({{"local_id", line_id},
                                                 {"product_name", "Hamburguesa"},
                                                 {"quantity", 2.0},
                                                 {"nota_res", "sin sal"},
                                                 {"completed_res", true},
                                                 {"modifier_product", "Doble"},
                                                 {"logical_printer_id", 3},
                                                 {"logical_printer_name", "Parrilla"}})})},
                  {"client_id", 44},
                  {"client_local_id", nullptr},
                  {"origin", "local"},
                  {"remote_id", 900},
                  {"platform_order", nullptr},
                  {"warehouse_id", kWarehouse}})
                .dump());
}

// One stored order with the client name its card must show. The order text is spliced into an
// UPDATE and the presentation into a quoted SQL literal, so neither may hold a stray single quote.
struct ClientNameCase {
  const char* label;
  const char* order;        // SET clause of the order
  const char* presentation; // stored presentation; "" for none
  const char* name;
};
// GoogleTest finds this by its signature and prints the label for a failing case instead of the
// struct's raw bytes.
void PrintTo(const ClientNameCase& c, std::ostream* os) { *os << c.label; }

class CardClientNames : public OpenOrderReading, public ::testing::WithParamInterface<ClientNameCase> {};

// Three clients are seeded so that each link of the chain has its own name: Ana by cloud id, Luis
// by local id alone, and Cero under company 0. A wrong link therefore shows a wrong name, not just
// a missing one.
TEST_P(CardClientNames, FollowTheChain) {
  const ClientNameCase& c = GetParam();
  add_client("cl-1", 44, "Ana", "0101");
  add_client("cl-2", std::nullopt, "Luis", "0202");
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) VALUES ('cl-0', 60, 0, 'Cero', "
       "'x')");
  place("o1", "Ordenado", "'pending'");
  exec(std::string("UPDATE sales SET ") + c.order);
  // An empty string writes no row, which keeps "no presentation" apart from the case whose stored
  // text is unreadable.
  if (*c.presentation) {
    exec(std::string("INSERT INTO app_meta (key, value, updated_at) VALUES ('order_presentation:1:o1', '") +
         c.presentation + "', 'x')");
  }
  const Json cards = ok("fetch_active_orders");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]["client_name"], c.name);
}

// The name is sought by cloud id, then by local id, then in the presentation if the origin is
// PedidosYa, whatever its case or outer spaces; failing these it is CONSUMIDOR FINAL. A
// client_name of 12 ends the search with an empty name, while unreadable text falls through to the
// default.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, CardClientNames,
    ::testing::Values(
        ClientNameCase{"by cloud id first", "client_id = 44, client_local_id = 'cl-2'", "", "Ana"},
        ClientNameCase{"then by local id", "client_id = 0, client_local_id = 'cl-2'", "", "Luis"},
        ClientNameCase{"then a PedidosYa customer", "client_id = 5, origin = 'PEDIDOSYA '",
                       R"({"client_name":"Marta"})", "Marta"},
        ClientNameCase{"a presentation serves only PedidosYa", "client_id = 5, origin = 'web'",
                       R"({"client_name":"Marta"})", "CONSUMIDOR FINAL"},
        ClientNameCase{"an unreadable presentation", "client_id = 5, origin = 'pedidosya'", "{no",
                       "CONSUMIDOR FINAL"},
        ClientNameCase{"a client of company 0 serves every company", "client_id = 60", "", "Cero"},
        ClientNameCase{"a PedidosYa client of company 0 does not join", "client_id = 60, origin = 'pedidosya'", "",
                       "CONSUMIDOR FINAL"},
        ClientNameCase{"nobody", "client_id = 0", "", "CONSUMIDOR FINAL"},
        ClientNameCase{"a name that is no text shows none", "client_id = 5, origin = 'pedidosya'",
                       R"({"client_name":12})", ""}));

// A word or an amount stored as another kind of value (a word column keeps
// only a blob as such) reads as its default instead of hiding the order; each
// case spoils one column of one order.
TEST_F(OpenOrderReading, OddlyStoredWordsAndAmountsReadAsTheirDefaults) {
  struct Case {
    const char* spoil;  // an UPDATE of the one order or its one line
    bool card;          // read from the card list, else from the loaded order
    const char* path;
    Json expected;
  };
  // Number and flag columns are spoiled with words, since SQLite keeps text it cannot turn into a
  // number. The defaults differ by column: a bad client_id reads as 0, but a bad remote_id as
  // null.
  const std::vector<Case> cases = {
      {"UPDATE sale_details SET product_name = x'07'", true, "/details/0/product_name", "Producto"},
      {"UPDATE sale_details SET completed_res = 'si'", true, "/details/0/completed_res", false},
      {"UPDATE sales SET origin = x'05'", true, "/origin", nullptr},
      {"UPDATE sales SET is_cooking = 'si'", true, "/is_cooking", false},
      {"UPDATE sales SET client_id = 'x'", true, "/client_id", 0},
      {"UPDATE sales SET remote_id = 'x'", true, "/remote_id", nullptr},
      {"UPDATE sales SET receipt_type = x'01'", false, "/receipt_type", "00"},
      {"UPDATE sales SET payment_statut = x'02'", false, "/payment_statut", "unpaid"},
      {"UPDATE sales SET grand_total = 'x'", false, "/grand_total", 0.0},
      {"UPDATE sales SET discount = 'x'", false, "/discount", 0.0},
      {"UPDATE sale_details SET tax_method = x'03'", false, "/details/0/tax_method", "1"},
      {"UPDATE sale_details SET discount_method = x'04'", false, "/details/0/discount_method", "2"},
      {"UPDATE sale_details SET tax_percent = 'x'", false, "/details/0/tax_percent", 0.0},
      {"UPDATE sale_details SET discount = 'x'", false, "/details/0/discount", 0.0},
      {"UPDATE sale_details SET total_price = 'x'", false, "/details/0/total_price", 0.0},
  };
  add_table(kTable, 2, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoil);
    // Each case starts from one untouched order, because the spoiling UPDATEs have no WHERE and
    // their damage would otherwise carry over to the next case. The table is kept, as no case
    // alters it.
    exec("DELETE FROM sale_details");
    exec("DELETE FROM sales");
    const std::string id = create(order_request({dish(1)}));
    exec(c.spoil);
    const Json read = c.card ? ok("fetch_active_orders").at(0) : ok("load_restaurant_order", Json{{"saleLocalId", id}});
    // at() throws when the path is absent, so the cases expecting null also prove that the key is
    // there.
    EXPECT_EQ(read.at(Json::json_pointer(c.path)), c.expected);
  }
}

// The space, table and product are all of company 0. The same order is read twice, before and
// after its origin changes, so the origin alone explains the lost names.
TEST_F(OpenOrderReading, APedidosYaOrderJoinsOnlyItsOwnCompanysRows) {
  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 0, 'Terraza', 2, "
       "'x')");
  add_table(kTable, 2, true, 0);
  create(order_request({dish(1)}));
  exec("UPDATE products_local SET empresa_id = 0 WHERE remote_id = " + std::to_string(kBurger));
  // Without a name on the line the card has to take it from the joined product, which makes that
  // join visible; when it fails too, "Producto" is shown.
  exec("UPDATE sale_details SET product_name = NULL");
  const auto card = [&] { return ok("fetch_active_orders").at(0); };
  EXPECT_EQ(card()["table_name"], "Mesa 5");
  EXPECT_EQ(card()["details"][0]["product_name"], "Hamburguesa");
  exec("UPDATE sales SET origin = 'PedidosYa'");
  EXPECT_EQ(card()["table_name"], nullptr);
  EXPECT_EQ(card()["space_name"], nullptr);
  EXPECT_EQ(card()["details"][0]["product_name"], "Producto");
}

// The readable order o1 is not returned on its own: one bad total refuses the list. Loading a
// single order is more lenient, where a total that is no number reads as 0.0.
TEST_F(OpenOrderReading, AnUnreadableOrderFailsTheWholeList) {
  place("o1", "Ordenado", "'pending'");
  place("o2", "Ordenado", "'pending'");
  exec("UPDATE sales SET grand_total = 'abc' WHERE local_id = 'o2'");
  const std::string sentence = refused("fetch_active_orders");
  EXPECT_TRUE(sentence.starts_with("Error leyendo órdenes: ")) << sentence;
}

// Three lines cover the three states of stored combo selections: none, a filled array and an empty
// array. They are expected back in the order they were sent.
TEST_F(OpenOrderReading, AnOrderLoadsBackWithItsFullLines) {
  add_table(kTable, 2, true);
  Json combo = dish(1);
  combo["variantSelections"] = Json::array({Json{{"group_id", 4}, {"product_id", 9}}});
  Json noted = dish(2);
  noted["nota_res"] = "sin sal";
  noted["product_code"] = "X1";
  const std::string id = create(order_request({noted, combo, dish(1)}));
  // The highest rowid is the line written last, the plain dish. An empty array still sets
  // has_combo_groups, but the line then carries no variantSelections.
  exec("UPDATE sale_details SET combo_selections_json = '[]' WHERE rowid = (SELECT MAX(rowid) FROM sale_details)");
  // Mixes readable and unreadable values: the discount and the notes return as stored, while
  // shipping 'z' falls back to 0.0 and the platform id 'x' to null.
  exec("UPDATE sales SET shipping = 'z', discount = 1.5, notes = 'n', delivery_platform_id = 'x'");
  const auto ids = line_ids(id);
  const Json loaded = ok("load_restaurant_order", Json{{"saleLocalId", id}});
  // Builds the expected line in steps, so that variantSelections goes in before local_id and is
  // left out altogether, not written as null, when there are none.
  const auto line = [](const std::string& local_id, double quantity, const char* code, Json note, bool groups,
                       Json selections) {
    Json l = Json({{"discount_net", 0.0}, {"discount_distributed", 0.0}, {"individual_discount_on_subtotal", 0.0},
                   {"has_combo_groups", groups}, {"remote_id", nullptr}, {"parent_remote_id", nullptr}});
    if (!selections.is_null()) l["variantSelections"] = selections;
    const Json rest = Json({{"local_id", local_id}, {"product_id", 101}, {"product_name", "Hamburguesa"},
                               {"product_code", code}, {"quantity", quantity}, {"unit_price", 11.5},
                               {"tax_percent", 15.0}, {"tax_method", "2"}, {"tax_id", nullptr}, {"discount", 0.0},
                               {"discount_method", "2"}, {"sale_unit_id", nullptr}, {"type_product", "1"},
                               {"nota_res", note}, {"completed_res", false}, {"total_price", 11.5 * quantity}});
    for (const auto& [k, v] : rest.items()) l[k] = v;
    return l;
  };
  // The total is four dishes at 11.5, which makes 46.0. The discount of 1.5 was set afterwards by
  // SQL, and loading does not work it into the stored total. The noted line keeps the code X1 it
  // was sent with, and the others have C101.
  EXPECT_EQ(loaded.dump(),
            Json({{"cloud_created", false},
                  {"customer_note", nullptr},
                  {"sale_local_id", id},
                  {"origin", nullptr},
                  {"remote_id", nullptr},
                  {"warehouse_id", kWarehouse},
                  {"client_id", 0},
                  {"table_id", kTable},
                  {"type_order", "mesa"},
                  {"delivery_platform_id", nullptr},
                  {"receipt_type", "00"},
                  {"notes", "n"},
                  {"discount", 1.5},
                  {"shipping", 0.0},
                  {"restaurant_payment_flow", "postpaid"},
                  {"payment_statut", "unpaid"},
                  {"grand_total", 46.0},
                  {"details", Json::array({line(ids[0], 2, "X1", "sin sal", false, nullptr),
                                           line(ids[1], 1, "C101", nullptr, true,
                                                Json::array({Json{{"group_id", 4}, {"product_id", 9}}})),
                                           line(ids[2], 1, "C101", nullptr, true, nullptr)})}})
                .dump());
}

TEST_F(OpenOrderReading, ALoadedOrderTellsWhatTheCloudAndTheCustomerSaid) {
  add_table(kTable, 2, true);
  const std::string id = create(order_request({dish(1)}));
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('order_presentation:1:" + id +
       R"(', '{"customer_note":"Timbre roto"}', 'x'))");
  // A 'sale.created' event for this order with status 'sent' is what turns cloud_created true; the
  // order loaded in the test before has no such event and reads false.
  exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, attempts, created_at, updated_at) VALUES ('e1', 1, 'd', '" + id +
       "', 'sale.created', 'x', 'h', '{}', 'sent', 3, 'x', 'x')");
  const auto load = [&] { return ok("load_restaurant_order", Json{{"saleLocalId", id}}); };
  EXPECT_EQ(load()["cloud_created"], true);
  // The note is already stored, but an order without a platform origin does not show it.
  EXPECT_EQ(load()["customer_note"], nullptr);
  exec("UPDATE sales SET origin = 'pedidosya'");
  EXPECT_EQ(load()["customer_note"], "Timbre roto");
  // The note needs the exact text 'pedidosya'. This is narrower than the client name on a card,
  // where 'PEDIDOSYA ' also matches.
  exec("UPDATE sales SET origin = 'PedidosYa'");
  EXPECT_EQ(load()["customer_note"], nullptr);
}

// A platform's order whose customer's note cannot be read is refused, named:
// loaded without it, the cashier would never see what the customer asked.
TEST_F(OpenOrderReading, APlatformOrderWhoseNoteCannotBeReadIsRefused) {
  add_table(kTable, 2, true);
  const std::string id = create(order_request({dish(1)}));
  exec("UPDATE sales SET origin = 'pedidosya'");
  exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('order_presentation:1:" + id +
       R"(', '{"customer_note":"Timbre roto"}', 'x'))");
  std::string sentence;
  {
    // The fault is tied to this SQL text and lasts only for the inner block, so the sentence is
    // declared outside it to be compared afterwards.
    testing::FailingStatement failing(database(), "SELECT value FROM app_meta WHERE key=?1");
    sentence = refused("load_restaurant_order", Json{{"saleLocalId", id}});
  }
  EXPECT_EQ(sentence, std::string("Error leyendo la presentación de la orden: ") + db::kWriteFaultMessage);
  // The same order loads once the fault is gone, so the refusal came from the failed read and left
  // the order unharmed.
  EXPECT_EQ(ok("load_restaurant_order", Json{{"saleLocalId", id}})["customer_note"], "Timbre roto");
}

// Only a missing order is "not found": one whose stored values cannot be
// read is the database's error, so the page does not offer a new order.
TEST_F(OpenOrderReading, AnOrderThatCannotBeLoadedIsAnErrorNotAMissingOrder) {
  add_table(kTable, 2, true);
  const std::string id = create(order_request({dish(1)}));
  EXPECT_EQ(refused("load_restaurant_order", Json{{"saleLocalId", "nope"}}), "Orden no encontrada");
  // A warehouse stored as text has no default to fall back on, unlike the words and amounts above,
  // so the load stops and names the column.
  exec("UPDATE sales SET warehouse_id = 'w'");
  EXPECT_EQ(refused("load_restaurant_order", Json{{"saleLocalId", id}}),
            "Error leyendo la orden: Invalid column type Text at index: 0, name: warehouse_id");
  // The warehouse is made readable again in the same statement, leaving the deletion as the only
  // reason for the refusal. A deleted order answers just like an unknown id.
  exec("UPDATE sales SET warehouse_id = 2, deleted_at = 'x'");
  EXPECT_EQ(refused("load_restaurant_order", Json{{"saleLocalId", id}}), "Orden no encontrada");
  exec("UPDATE sales SET deleted_at = NULL");
  // Valid JSON of the wrong shape: the selections must be an array, so an object refuses the load,
  // where an empty array was accepted.
  exec("UPDATE sale_details SET combo_selections_json = '{\"a\":1}'");
  const std::string sentence = refused("load_restaurant_order", Json{{"saleLocalId", id}});
  // Just the start is compared, because the rest of the sentence carries the detail of the
  // failure.
  EXPECT_TRUE(sentence.starts_with("Error leyendo selecciones de combo: ")) << sentence;
}

}  // namespace
}  // namespace mq
