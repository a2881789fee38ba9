// Table occupancy: which orders occupy a table, the refusals to seat one
// more, and the counters stored on the table row.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "commands/restaurant/restaurant/restaurant.hpp"
#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/db/database.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using testing::RestaurantFixture;

// The kitchen value is pasted into SQL as it stands, so text carries its own quotes ("'pending'")
// while a bare NULL stays a real NULL.
struct SeatedOrder {
  const char* statut;
  const char* flow;
  const char* kitchen;  // SQL literal
  std::int64_t empresa_id = 1;
};

// Cases are filled by position, so the order of the members matters. Rows must spell out the two
// defaulted members in the middle to reach the expected values after them.
struct OccupancyCase {
  const char* label;
  std::int64_t capacity;
  bool counting;
  std::vector<SeatedOrder> orders;
  int prepaid_switch = 1;  // -1: no settings row for the company
  std::int64_t table_empresa = 1;
  // count, capacity, slots, full, partial; then the stored label
  const char* occupancy;
  // "NULL" stands for a label that is not set, as when counting is off. It is not compared for
  // another company's table, whose row is not written.
  const char* label_stored;
  const char* refusal;  // "" when one more may sit
};
void PrintTo(const OccupancyCase& c, std::ostream* os) { *os << c.label; }

const SeatedOrder kOpenOrder{"Ordenado", "postpaid", "'pending'"};

class OccupancyRows : public RestaurantFixture, public ::testing::WithParamInterface<OccupancyCase> {};

// Reads the occupancy, asks whether one more order may sit and stores the counters, all on one
// connection, then compares the stored row with what was read.
TEST_P(OccupancyRows, CountsRefusesAndStores) {
  const OccupancyCase& c = GetParam();
  set_prepaid_switch(c.prepaid_switch);
  add_table(kTable, c.capacity, c.counting, c.table_empresa);
  int n = 0;
  for (const SeatedOrder& o : c.orders) {
    // The running number keeps ids distinct (o1, o2, ...) even when a case seats the same
    // kOpenOrder five times.
    seat_order("o" + std::to_string(++n), kTable, o.statut, o.flow, o.kitchen, o.empresa_id);
  }
  // Declared outside the block so that the values outlive the lock and can be compared after it is
  // released.
  restaurant::TableOccupancy o;
  {
    auto g = database().lock();
    db::Conn& conn = g.conn();
    const auto read = restaurant::read_table_occupancy(conn, kCompany, kTable);
    ASSERT_TRUE(read.ok()) << read.error().message;
    o = *read;
    const auto check = restaurant::check_table_capacity(conn, kCompany, kTable);
    // Success becomes an empty text, so one comparison covers both the allowed cases and the exact
    // refusal.
    EXPECT_EQ(check.ok() ? std::string() : check.error().message, c.refusal);
    ASSERT_TRUE(restaurant::store_table_occupancy(conn, kCompany, kTable, "2025-03-01T10:00:00Z").ok());
  }
  // With capacity 2 and one order seated, this gives "1 2 1 free partial": count, capacity, free
  // places and the two flags.
  EXPECT_EQ(fmt::format("{} {} {} {} {}", o.active_orders_count, o.capacity, o.available_slots,
                        o.is_full ? "full" : "free", o.is_partially_occupied ? "partial" : "-"),
            c.occupancy);
  // Storing for another company's table succeeds but leaves its row alone, so updated_at keeps its
  // initial "x". A company-0 table is written like the company's own.
  if (c.table_empresa != 2) {
    // The flags are stored as 0 or 1. A NULL label has to be replaced before joining, or the whole
    // text would be NULL.
    EXPECT_EQ(text_of("SELECT active_orders_count || ' ' || is_full || ' ' || is_partially_occupied || ' ' || "
                      "COALESCE(occupancy_label, 'NULL') || ' ' || updated_at FROM tables_local"),
              fmt::format("{} {} {} {} 2025-03-01T10:00:00Z", o.active_orders_count, o.is_full ? 1 : 0,
                          o.is_partially_occupied ? 1 : 0, c.label_stored));
  } else {
    EXPECT_EQ(text_of("SELECT updated_at FROM tables_local"), "x");
  }
}

// With counting off there is no count/capacity pair to quote, so this refusal has fixed wording.
const char* const kCountingFull = "Esta mesa ya está ocupada. Ábrela desde la cola de órdenes para agregar más productos.";

// Free places never go below zero: 5 orders at 4 places leave 0, not -1. With counting off, a
// single order fills the table even at capacity 4. Open statuses match exactly, so "Ordenado "
// with a trailing space is not counted, yet "Completed" counts like "completed" for a paid prepaid
// order. Of the three paid prepaid orders, the pending and preparing ones count and the ready one
// does not, giving 2 of 2. A missing settings row acts like the prepaid switch being on.
INSTANTIATE_TEST_SUITE_P(
    Restaurant, OccupancyRows,
    ::testing::Values(
        OccupancyCase{"capacity 0 counts as one", 0, true, {kOpenOrder}, 1, 1, "1 1 0 full -", "1/1",
                      "La mesa ya alcanzó su capacidad (1/1)."},
        OccupancyCase{"capacity 1 empty", 1, true, {}, 1, 1, "0 1 1 free -", "0/1", ""},
        OccupancyCase{"capacity 2 half", 2, true, {kOpenOrder}, 1, 1, "1 2 1 free partial", "1/2", ""},
        OccupancyCase{"capacity 2 full", 2, true, {kOpenOrder, {"pendiente", "postpaid", "NULL"}}, 1, 1,
                      "2 2 0 full -", "2/2", "La mesa ya alcanzó su capacidad (2/2)."},
        OccupancyCase{"capacity 4 over-full", 4, true, {kOpenOrder, kOpenOrder, kOpenOrder, kOpenOrder, kOpenOrder}, 1, 1, "5 4 0 full -",
                      "5/4", "La mesa ya alcanzó su capacidad (5/4)."},
        OccupancyCase{"capacity 4 three seated", 4, true, {kOpenOrder, kOpenOrder, kOpenOrder}, 1, 1, "3 4 1 free partial", "3/4",
                      ""},
        OccupancyCase{"counting off empty", 4, false, {}, 1, 1, "0 4 1 free -", "NULL", ""},
        OccupancyCase{"counting off one seated", 4, false, {kOpenOrder}, 1, 1, "1 4 0 full -", "NULL", kCountingFull},
        OccupancyCase{"a kitchen-cancelled order never counts", 1, true, {{"Ordenado", "postpaid", "'cancelled'"}},
                      1, 1, "0 1 1 free -", "0/1", ""},
        OccupancyCase{"a paid or deleted-like status does not count", 1, true,
                      {{"completed", "postpaid", "'pending'"}, {"Ordenado ", "postpaid", "'pending'"}}, 1, 1,
                      "0 1 1 free -", "0/1", ""},
        OccupancyCase{"a prepaid open order with the switch off", 1, true, {{"Ordenado", "prepaid", "NULL"}}, 0, 1,
                      "0 1 1 free -", "0/1", ""},
        OccupancyCase{"a prepaid open order with the switch on", 1, true, {{"Ordenado", "prepaid", "NULL"}}, 1, 1,
                      "1 1 0 full -", "1/1", "La mesa ya alcanzó su capacidad (1/1)."},
        OccupancyCase{"a prepaid open order without a settings row", 1, true, {{"Ordenado", "prepaid", "NULL"}},
                      -1, 1, "1 1 0 full -", "1/1", "La mesa ya alcanzó su capacidad (1/1)."},
        OccupancyCase{"a paid prepaid order until the kitchen is done", 2, true,
                      {{"completed", "prepaid", "'pending'"}, {"Completed", "prepaid", "'preparing'"},
                       {"completed", "prepaid", "'ready'"}},
                      1, 1, "2 2 0 full -", "2/2", "La mesa ya alcanzó su capacidad (2/2)."},
        OccupancyCase{"another company's orders are not counted", 1, true, {{"Ordenado", "postpaid", "NULL", 2}}, 1,
                      1, "0 1 1 free -", "0/1", ""},
        OccupancyCase{"another company's table reads as one place uncounted", 4, true, {kOpenOrder}, 1, 2,
                      "1 1 0 full -", "", kCountingFull},
        OccupancyCase{"a company-0 table belongs to every company", 3, true, {kOpenOrder}, 1, 0, "1 3 2 free partial",
                      "1/3", ""}));

// These are the same defaults that another company's table gets, so an unknown id can still be
// checked for capacity.
TEST_F(RestaurantFixture, MissingTableReadsAsOneUncountedPlace) {
  auto g = database().lock();
  const auto read = restaurant::read_table_occupancy(g.conn(), kCompany, 404);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const restaurant::TableOccupancy& o = *read;
  EXPECT_EQ(o.capacity, 1);
  EXPECT_FALSE(o.capacity_enabled);
  EXPECT_EQ(o.available_slots, 1);
  // Storing to a table that does not exist changes no row and still counts as success.
  EXPECT_TRUE(restaurant::store_table_occupancy(g.conn(), kCompany, 404, "t").ok());
}

// Every command that changes who sits at a table stores the table's counters
// in its own transaction: a failed store fails the command and undoes it.
TEST_F(RestaurantFixture, AFailedOccupancyStoreFailsTheOrderChange) {
  // Three places leave room beside the open order, so the new order is not refused for capacity
  // before it reaches the counter write. Table 6 is where the order is moved to.
  add_table(kTable, 3, true);
  add_table(6, 3, true);
  const std::string open = create(order_request());
  struct Case {
    const char* command;
    json::Json args;
  };
  json::Json pay{{"sale_local_id", open}, {"payments", json::Json::array({payment("p-1", kCash, 11.5)})},
                 {"device_id", ""}};
  const Case cases[] = {
      {"create_restaurant_order", create_args(order_request())},
      {"cancel_restaurant_order", json::Json{{"saleLocalId", open}}},
      {"pay_restaurant_order", json::Json{{"request", pay}}},
      {"update_table", json::Json{{"remoteId", kTable}, {"name", "Mesa 9"}, {"capacity", 2}, {"capacityEnabled", true}}},
      {"move_restaurant_order_table", json::Json{{"saleLocalId", open}, {"tableId", 6}}},
  };
  // Created only after the open order is in place, because creating an order also updates the
  // counter and would be aborted.
  exec("CREATE TRIGGER no_count BEFORE UPDATE OF active_orders_count ON tables_local BEGIN "
       "SELECT RAISE(ABORT, 'ocupado'); END");
  for (const Case& c : cases) {
    // One open order serves all the cases because each failed command is undone; the dump taken
    // here is the state to return to.
    const std::string before = order_dump();
    EXPECT_EQ(refused(c.command, c.args), "No se pudo actualizar la ocupación: ocupado") << c.command;
    EXPECT_EQ(order_dump(), before) << c.command;
  }
}

// A read an order change decides on that fails refuses it, named, and
// leaves the order as it was.
TEST_F(RestaurantFixture, AnOrderChangeWhoseReadFailsRefusesNamingIt) {
  add_table(kTable, 3, true);
  add_table(6, 3, true);
  const std::string open = create(order_request());
  // Each statement is a fragment of the SQL text that picks the query to fail, so rewording that
  // query in the command means updating the fragment here too.
  const struct {
    const char* statement;
    const char* command;
    json::Json args;
    const char* sentence;
  } cases[] = {
      {"SELECT table_id, warehouse_id, type_order", "move_restaurant_order_table",
       json::Json{{"saleLocalId", open}, {"tableId", 6}}, "Error leyendo la orden: "},
      {"FROM tables_local t LEFT JOIN spaces_local", "move_restaurant_order_table",
       json::Json{{"saleLocalId", open}, {"tableId", 6}}, "Error leyendo la mesa: "},
      {"AS tax_cents FROM sale_details", "append_restaurant_order_items", append_args(open, {dish(1)}),
       "Error leyendo los totales de la orden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string before = order_dump();
    std::string sentence;
    {
      // The failure is limited to this block, so the dump below reads the database normally. The
      // sentence is declared outside to survive it.
      testing::FailingStatement failing(database(), c.statement);
      sentence = refused(c.command, c.args);
    }
    // The command's own prefix tells which read failed; the database's message follows it.
    EXPECT_EQ(sentence, c.sentence + std::string(db::kWriteFaultMessage));
    EXPECT_EQ(order_dump(), before);
  }
}

// A count of the orders at a table that cannot be read decides nothing: the
// table is not deleted and no order is seated at it.
TEST_F(RestaurantFixture, AnUnreadableTableCountRefusesToDecide) {
  // The only place is taken, so the right answer to both commands depends on the count. A failed
  // count taken as zero would let the table be deleted or a second order be seated.
  add_table(kTable, 1, true);
  seat_order("seated", kTable);
  const testing::UnreadableColumn reads[] = {
      {"the orders seated", "sales", "kitchen_status",
       "Error contando las órdenes de la mesa: la base de datos no autorizó la operación."},
      {"the prepaid switch", "settings_snapshot", "mostrar_ordenes_prepago",
       "Error leyendo el ajuste de órdenes prepago: la base de datos no autorizó la operación."},
      {"the table's seats", "tables_local", "capacity_enabled",
       "Error leyendo la mesa: la base de datos no autorizó la operación."},
  };
  for (const testing::UnreadableColumn& read : reads) {
    // Deleting is tried only with the two reads behind the order count blocked; seating an order
    // is tried with all three.
    if (read.table != "tables_local") {
      expect_refused_while_unreadable(read, "delete_table", json::Json{{"remoteId", kTable}},
                                      {"sales", "tables_local"});
    }
    expect_refused_while_unreadable(read, "create_restaurant_order", create_args(order_request()),
                                    {"sales", "sale_details", "tables_local", "sync_events"});
  }
}

}  // namespace
}  // namespace mq
