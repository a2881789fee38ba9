// Reading orders back: the whole record with its names, vehicle, lines,
// deposits and live photos, the strict column kinds of its rows, and the
// order list's search, filters and paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "commands/selling/workshop/records.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Four live orders of company 1 (numbers 12, 112, 312 and 5), one deleted
// and one of another company, with every kind of missing neighbour row.
class WorkOrderReadsTest : public WorkshopFixtureOn<SaleFixture> {
 protected:
  // A fatal assertion in the base SetUp returns from that function alone, so the check after it
  // keeps the inserts from running on a fixture that was not built.
  void SetUp() override {
    WorkshopFixtureOn<SaleFixture>::SetUp();
    if (HasFatalFailure()) return;
    // Ana's name holds the digits 12, so the search for "12" can match a name as well as an order
    // number. The ids 40 and 41 are what orders carry as client_id when they point at a client by
    // its cloud id.
    add_client("cl-ana", 40, "Ana 12 Pérez", "0102030405");
    add_client("cl-luis", 41, "Luis", "0102030406");
    // The three vehicles differ in what a label can be built from: brand and model, neither of
    // them, and a brand with spaces around it and no model. The last one is also deleted, which
    // the single record and the list treat differently.
    exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, brand, model, created_at, updated_at, deleted_at) "
         "VALUES ('veh-1', 1, 'ABC123', 'Kia', 'Rio', 't', 't', NULL), ('veh-2', 1, 'XYZ9', NULL, NULL, 't', 't', "
         "NULL), ('veh-del', 1, 'DEL1', ' Ford ', NULL, 't', 't', 't')");
    // With live statuses already in the table, reading the statuses does not seed the defaults.
    // The test that later counts exactly two of them relies on this.
    exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, created_at, "
         "updated_at) VALUES ('st-1', 1, 'Abierto', '#111111', 1, 't', 't'), ('st-2', 1, 'Listo', NULL, 2, 't', 't')");
    // The orders below point at a status and a vehicle that have no row, which SQLite would refuse
    // with enforcement on. Turning it on again afterwards does not recheck the rows already
    // stored, so the dangling references stay for the reads to meet.
    exec("PRAGMA foreign_keys=OFF");
    // Numbers and start dates disagree on purpose of the sort: order 5 has the latest start and
    // the lowest number. The list is expected as 312, 112, 12, 5, which fits descending numbers
    // and not dates.
    add_order("wo-12", 12, "veh-1", "'cl-ana'", 0, "st-1", "2025-03-01T09:00:00Z", "NULL");
    add_order("wo-112", 112, "veh-2", "NULL", 41, "st-2", "2025-03-02T09:00:00Z", "'s-1'");
    add_order("wo-312", 312, "veh-del", "'cl-nadie'", 40, "st-gone", "2025-03-02T15:00:00Z", "NULL");
    add_order("wo-5", 5, "veh-none", "NULL", 0, "st-1", "2025-03-03T09:00:00Z", "NULL");
    add_order("wo-gone", 7, "veh-1", "NULL", 0, "st-1", "2025-03-01T00:00:00Z", "NULL");
    exec("UPDATE work_orders_local SET deleted_at = 't' WHERE local_id = 'wo-gone'");
    add_order("wo-other", 99, "veh-1", "NULL", 0, "st-1", "2025-03-01T00:00:00Z", "NULL");
    exec("UPDATE work_orders_local SET empresa_id = 2 WHERE local_id = 'wo-other'");
    exec("PRAGMA foreign_keys=ON");
  }
  // client_local_id and sale go into the SQL as they are, so a caller writes either NULL or a text
  // with its own quotes. The other texts are quoted here and must come without quotes.
  void add_order(const char* local_id, int number, const char* vehicle, const char* client_local_id, int client_id,
                 const char* status, const char* start, const char* sale) {
    exec(std::string("INSERT INTO work_orders_local (local_id, empresa_id, number, client_id, client_local_id, "
                     "vehicle_local_id, status_local_id, warehouse_id, user_id, sub_total, grand_total, start_date, "
                     "sale_local_id, created_at, updated_at) VALUES ('") +
         local_id + "', 1, " + std::to_string(number) + ", " + std::to_string(client_id) + ", " + client_local_id +
         ", '" + vehicle + "', '" + status + "', 2, 7, 10, 11.5, '" + start + "', " + sale + ", 't', 't')");
  }
  Json order(const char* local_id) { return ok("get_work_order", {{"localId", local_id}}); }
  Json list(const Json& filters) { return ok("fetch_work_orders", {{"filters", filters}}); }
  // Keeps the rows in the order of the page, so comparing the result with a list checks the
  // sorting together with the selection.
  static std::vector<std::int64_t> numbers(const Json& page) {
    std::vector<std::int64_t> out;
    for (const Json& row : page["orders"]) out.push_back(row["number"].get<std::int64_t>());
    return out;
  }
};

TEST_F(WorkOrderReadsTest, TheRecordNamesItsNeighboursOrNothing) {
  struct Case {
    const char* order;
    Json client_name;
    Json status_name;
    bool has_vehicle;
  };
  // A client is looked up by local id when the order has one, and by cloud id when it has none.
  // Order 312 separates the two: its client_id 40 is Ana's, yet the name stays null because its
  // local id matches nobody. Its vehicle is deleted, which the record answers as no vehicle at
  // all.
  const Case cases[] = {
      {"wo-12", "Ana 12 Pérez", "Abierto", true},
      {"wo-112", "Luis", "Listo", true},        // by the cloud id, without a local id
      {"wo-312", nullptr, "", false},           // a local id of no client is not looked up by cloud id
      {"wo-5", nullptr, "Abierto", false},      // neither id; no vehicle row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    const Json o = order(c.order);
    EXPECT_EQ(o["local_id"], c.order);
    EXPECT_EQ(o["client_name"], c.client_name);
    EXPECT_EQ(o["status_name"], c.status_name);
    EXPECT_EQ(o["vehicle"].is_object(), c.has_vehicle);
    // Something that is not an object could still be an empty text or a list, so the missing
    // vehicle is pinned to null.
    if (!c.has_vehicle) EXPECT_TRUE(o["vehicle"].is_null());
    EXPECT_EQ(o["lines"], Json::array());
    EXPECT_EQ(o["advances"], Json::array());
    EXPECT_EQ(o["images"], Json::array());
  }
  // A deleted order and one that never existed get the same sentence from both commands, so a
  // caller cannot tell them apart.
  for (const char* missing : {"wo-gone", "wo-nadie"}) {
    EXPECT_EQ(refused("get_work_order", {{"localId", missing}}), "Orden de trabajo no encontrada.");
    EXPECT_EQ(refused("get_work_order_for_sale", {{"localId", missing}}), "Orden de trabajo no encontrada.");
  }
  // The record has no company condition: each company has its own file.
  EXPECT_EQ(order("wo-other")["number"], 99);
  // Plain reading still answers a billed order. The refusal belongs to the reading made for a
  // sale, and it depends on sale_local_id being set.
  const Json billed = order("wo-112");
  EXPECT_EQ(billed["sale_local_id"], "s-1");
  EXPECT_EQ(refused("get_work_order_for_sale", {{"localId", "wo-112"}}), "Esta orden ya fue facturada.");
  // The status is not looked at: billed status, no sale, handed over.
  exec("UPDATE work_orders_local SET sale_local_id = NULL WHERE local_id = 'wo-112'");
  // Once the sale is cleared, both commands must give the same whole record, not just the same
  // number.
  EXPECT_EQ(ok("get_work_order_for_sale", {{"localId", "wo-112"}}), order("wo-112"));
}

TEST_F(WorkOrderReadsTest, DepositsAndPhotosOfTheOrderInTheirOrder) {
  // Of the five rows, two belong in the answer: they are deposits, refer to a work order, and name
  // wo-12. The others each miss one of these conditions. dep-a is of company 2 and still appears,
  // so the company does not filter here. The newer deposit is inserted first, so insertion order
  // cannot pass for the order by creation.
  exec("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
       "payment_method_id, reference_kind, reference_local_id, date, notes, created_at) VALUES "
       "('dep-b', 1, 'client', 'cl-ana', 'deposit', 5, 77, 'work_order', 'wo-12', 'd2', NULL, '2025-03-02'), "
       "('dep-a', 2, 'client', 'x', 'deposit', 20, 31, 'work_order', 'wo-12', 'd1', 'primero', '2025-03-01'), "
       "('use-1', 1, 'client', 'cl-ana', 'use', 1, 31, 'work_order', 'wo-12', 'd', NULL, '2025-03-01'), "
       "('sale-1', 1, 'client', 'cl-ana', 'deposit', 1, 31, 'sale', 'wo-12', 'd', NULL, '2025-03-01'), "
       "('other-1', 1, 'client', 'cl-ana', 'deposit', 1, 31, 'work_order', 'wo-5', 'd', NULL, '2025-03-01')");
  // The photos are also inserted newest first, and img-0 is deleted, so the answer has to sort by
  // creation and drop it.
  exec("INSERT INTO work_order_images_local (local_id, work_order_local_id, empresa_id, image_data, caption, "
       "created_at, deleted_at) VALUES ('img-2', 'wo-12', 1, 'data:image/png;base64,Ag==', NULL, '2025-03-02', NULL), "
       "('img-1', 'wo-12', 1, 'data:image/png;base64,AQ==', 'frente', '2025-03-01', NULL), "
       "('img-0', 'wo-12', 1, 'data:image/png;base64,AA==', NULL, '2025-03-01', 't')");
  const Json o = order("wo-12");
  // Comparing the dumped text fixes the order of the keys and the number form too: the stored 20
  // comes out as 20.0. Payment method 77 has no name to give, so dep-b keeps its place with a null
  // method_name instead of being dropped.
  EXPECT_EQ(o["advances"].dump(),
            R"([{"local_id":"dep-a","amount":20.0,"date":"d1","method_name":"Efectivo","notes":"primero"},)"
            R"({"local_id":"dep-b","amount":5.0,"date":"d2","method_name":null,"notes":null}])");
  EXPECT_EQ(o["images"].dump(),
            R"([{"local_id":"img-1","image_data":"data:image/png;base64,AQ==","caption":"frente",)"
            R"("created_at":"2025-03-01"},{"local_id":"img-2","image_data":"data:image/png;base64,Ag==",)"
            R"("caption":null,"created_at":"2025-03-02"}])");
}

// Rows are read with strict column kinds: a value of another kind makes
// the order, or its vehicle, unreadable rather than guessed.
TEST_F(WorkOrderReadsTest, ColumnsOfAnotherKindAreNotGuessed) {
  // A whole number is fine where a real is expected: 1500 reads as 1500.0, and so does the
  // vehicle's mileage below. The strictness concerns values that would lose something or change
  // meaning.
  exec("UPDATE work_orders_local SET mileage_in = 1500 WHERE local_id = 'wo-12'");
  EXPECT_EQ(order("wo-12")["mileage_in"], 1500.0);
  exec("UPDATE vehicles_local SET mileage = 900, year = 2015 WHERE local_id = 'veh-1'");
  EXPECT_EQ(order("wo-12")["vehicle"]["mileage"], 900.0);
  // A fractional year makes the vehicle unreadable, but the damage stops there: the order is still
  // answered, with a null vehicle.
  exec("UPDATE vehicles_local SET year = 2015.5 WHERE local_id = 'veh-1'");
  EXPECT_TRUE(order("wo-12")["vehicle"].is_null());
  // Each text is a SET fragment applied to wo-5. SQLite converts a value to the column's kind only
  // when nothing is lost, so 'diez' stays text and 2.5 stays a real, and the reader meets the
  // wrong kind.
  const char* unreadable[] = {"sub_total = 'diez'", "technician_user_id = 2.5", "warehouse_id = 'dos'",
                              "number = 1.5"};
  for (const char* set : unreadable) {
    SCOPED_TRACE(set);
    exec(std::string("UPDATE work_orders_local SET ") + set + " WHERE local_id = 'wo-5'");
    // An order that cannot be read is refused with the sentence of a missing one.
    EXPECT_EQ(refused("get_work_order", {{"localId", "wo-5"}}), "Orden de trabajo no encontrada.");
    // All four columns are put back after every case, so each case has a single bad column and the
    // lines below start from a readable order.
    exec("UPDATE work_orders_local SET sub_total = 10, technician_user_id = NULL, warehouse_id = 2, number = 5 "
         "WHERE local_id = 'wo-5'");
  }
  // A line of another kind is left out; the others are answered.
  exec("INSERT INTO work_order_details_local (local_id, work_order_local_id, empresa_id, product_id, quantity, "
       "unit_price, total, created_at, updated_at) VALUES ('l-1', 'wo-5', 1, 0, 1, 2, 2, 'a', 'a'), "
       "('l-2', 'wo-5', 1, 'x', 1, 2, 2, 'b', 'b')");
  // l-2 holds the text 'x' as its product id and is dropped, while product id 0 in l-1 is a valid
  // value.
  const Json lines = order("wo-5")["lines"];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["local_id"], "l-1");
  // The insert gave neither method, so these two values are what a line has when nothing was
  // chosen.
  EXPECT_EQ(lines[0]["tax_method"], "1");
  EXPECT_EQ(lines[0]["discount_method"], "2");
  // A status flag other than 0 reads as true.
  exec("UPDATE work_order_statuses_local SET is_default = 2 WHERE local_id = 'st-2'");
  // Two rows and no more: the fixture's own statuses kept the defaults from being seeded. The
  // second is st-2, by its position.
  const Json statuses = ok("fetch_work_order_statuses");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1]["is_default"], true);
}

// Both forms of the record: the page's keeps the declared order, the LAN's
// sorts the keys; a missing vehicle is null and empty lists are [].
TEST(WorkOrderAnswerForms, BothEncodingsOfABareOrder) {
  // Built by hand and not read from the database, so the fields left unset show their initial
  // values: zeros, empty texts, nulls and empty lists.
  workshop::WorkOrder bare;
  bare.local_id = "wo";
  bare.status_local_id = "st";
  bare.start_date = "t";
  // The comparison is on exact text, so adding, renaming or moving a field of the record breaks it
  // and has to be done in both expected forms.
  const std::string page_form = json::encode_text(bare);
  EXPECT_EQ(page_form,
            R"({"local_id":"wo","number":0,"client_id":0,"client_local_id":null,"client_name":null,)"
            R"("warehouse_id":0,"technician_user_id":null,"mileage_in":null,"problem_description":null,)"
            R"("diagnosis":null,"notes":null,"sub_total":0.0,"tax_net":0.0,"discount":0.0,"grand_total":0.0,)"
            R"("status_local_id":"st","status_name":"","start_date":"t","end_date":null,"sale_local_id":null,)"
            R"("vehicle":null,"lines":[],"advances":[],"images":[]})");
  EXPECT_EQ(json::write_value(json::encode(bare)),
            R"({"advances":[],"client_id":0,"client_local_id":null,"client_name":null,"diagnosis":null,)"
            R"("discount":0.0,"end_date":null,"grand_total":0.0,"images":[],"lines":[],"local_id":"wo",)"
            R"("mileage_in":null,"notes":null,"number":0,"problem_description":null,"sale_local_id":null,)"
            R"("start_date":"t","status_local_id":"st","status_name":"","sub_total":0.0,"tax_net":0.0,)"
            R"("technician_user_id":null,"vehicle":null,"warehouse_id":0})");
  // In a list row the client name, plate, label and status name start as empty text, while the end
  // date, sale and status colour start as null. A reader of the list has to expect both kinds of
  // absence.
  workshop::WorkOrderListRow row;
  EXPECT_EQ(json::write_value(json::encode(row)),
            R"({"client_name":"","end_date":null,"grand_total":0.0,"local_id":"","number":0,"plate":"",)"
            R"("sale_local_id":null,"start_date":"","status_color":null,"status_local_id":"","status_name":"",)"
            R"("vehicle_label":""})");
}

TEST_F(WorkOrderReadsTest, TheListSearchesFiltersAndPages) {
  // total counts the matches of the filters before paging. current_page is the page asked for,
  // raised to 1 when lower, and total_pages is total divided by per_page, rounded up: 4 orders by
  // 3 give 2.
  struct Case {
    const char* label;
    Json filters;
    std::vector<std::int64_t> numbers;
    std::int64_t total;
    std::int64_t current_page;
    std::int64_t total_pages;
  };
  // Filters are trimmed, and a blank one counts as absent. For plates the signs are dropped, so "
  // abc-123 " finds ABC123, while "--" leaves an empty text that fits any plate; order 5 has no
  // vehicle row and stays out. In "_1_" an underscore stands for any one character: 312 and 112
  // fit by number, and order 12 fits by the " 12" in its client's name. Dates compare as text:
  // "2025-03-02T09:00:00Z" sorts after the bare "2025-03-02", so "from" includes that day and "to"
  // excludes it.
  const Case cases[] = {
      {"no filter", Json::object(), {312, 112, 12, 5}, 4, 1, 1},
      {"spaces only", {{"search", "   "}}, {312, 112, 12, 5}, 4, 1, 1},
      {"digits in numbers and names", {{"search", "12"}}, {312, 112, 12}, 3, 1, 1},
      {"a plate typed with a dash", {{"search", " abc-123 "}}, {12}, 1, 1, 1},
      {"a name in another case", {{"search", "LUIS"}}, {112}, 1, 1, 1},
      {"signs only: every order with a vehicle row", {{"search", "--"}}, {312, 112, 12}, 3, 1, 1},
      {"the text's own wildcard", {{"search", "_1_"}}, {312, 112, 12}, 3, 1, 1},
      {"status", {{"status_local_id", "st-1"}}, {12, 5}, 2, 1, 1},
      {"empty status, from and to", {{"status_local_id", " "}, {"from", ""}, {"to", "  "}}, {312, 112, 12, 5}, 4, 1,
       1},
      {"from a day", {{"from", "2025-03-02"}}, {312, 112, 5}, 3, 1, 1},
      {"to a bare day leaves that day's orders out", {{"to", "2025-03-02"}}, {12}, 1, 1, 1},
      {"to a time of day", {{"to", "2025-03-02T12:00:00Z"}}, {112, 12}, 2, 1, 1},
      {"only open", {{"only_open", true}}, {312, 12, 5}, 3, 1, 1},
      {"only open false", {{"only_open", false}}, {312, 112, 12, 5}, 4, 1, 1},
      {"per_page 0 is 1", {{"per_page", 0}}, {312}, 4, 1, 4},
      {"per_page 500 is 100", {{"per_page", 500}}, {312, 112, 12, 5}, 4, 1, 1},
      {"page 0", {{"page", 0}, {"per_page", 3}}, {312, 112, 12}, 4, 1, 2},
      {"a negative page", {{"page", -3}, {"per_page", 3}}, {312, 112, 12}, 4, 1, 2},
      {"second page", {{"page", 2}, {"per_page", 3}}, {5}, 4, 2, 2},
      {"past the last page", {{"page", 3}, {"per_page", 2}}, {}, 4, 3, 2},
      {"nothing matches", {{"search", "zzz"}, {"page", 2}}, {}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json page = list(c.filters);
    // A page past the end gives no rows but keeps the page asked for: page 3 of 2 answers
    // current_page 3 and the full total. With no match, total_pages is 0.
    EXPECT_EQ(numbers(page), c.numbers);
    EXPECT_EQ(page["total"], c.total);
    EXPECT_EQ(page["current_page"], c.current_page);
    EXPECT_EQ(page["total_pages"], c.total_pages);
  }
}

TEST_F(WorkOrderReadsTest, ListRowsCarryTheirNeighboursOrEmptyTexts) {
  // The rows come as 312, 112, 12, 5, so the indexes 0 to 3 below stand for those orders.
  const Json rows = list(Json::object())["orders"];
  ASSERT_EQ(rows.size(), 4u);
  // The label joins brand and model with one space. The text also fixes the order of the keys in a
  // row.
  EXPECT_EQ(rows[2].dump(),
            R"({"local_id":"wo-12","number":12,"plate":"ABC123","vehicle_label":"Kia Rio",)"
            R"("client_name":"Ana 12 Pérez","status_local_id":"st-1","status_name":"Abierto",)"
            R"("status_color":"#111111","grand_total":11.5,"start_date":"2025-03-01T09:00:00Z","end_date":null,)"
            R"("sale_local_id":null})");
  // A deleted vehicle still gives its plate; a missing status gives "".
  EXPECT_EQ(rows[0]["plate"], "DEL1");
  // The stored brand is ' Ford ' and the model is null, so the label is trimmed and has no
  // trailing space.
  EXPECT_EQ(rows[0]["vehicle_label"], "Ford");
  EXPECT_EQ(rows[0]["client_name"], "");  // not looked up by its cloud id
  EXPECT_EQ(rows[0]["status_name"], "");
  // A missing status gives an empty name but a null colour, the same pair of absences a bare row
  // has.
  EXPECT_EQ(rows[0]["status_color"], nullptr);
  EXPECT_EQ(rows[1]["client_name"], "Luis");
  // veh-2 has a row with neither brand nor model: the label is empty although the vehicle exists.
  EXPECT_EQ(rows[1]["vehicle_label"], "");
  EXPECT_EQ(rows[1]["sale_local_id"], "s-1");
  EXPECT_EQ(rows[3]["plate"], "");
  // Nobody signed in: no company, no order.
  exec("UPDATE auth_session SET empresa_id = 0");
  // Without a company the list is refused, which keeps it distinct from a company that has no
  // orders.
  EXPECT_EQ(refused("fetch_work_orders", {{"filters", Json::object()}}), "Sin sesion activa");
}

}  // namespace
}  // namespace mq::testing
