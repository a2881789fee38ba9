// Spaces and tables of the dining room: the capacity rule, the names, the
// refusals that change nothing, and the list with each table's live
// occupancy.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/failing_statement.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Checks the commands that create, edit, delete and list spaces and tables by comparing their
// answers with the rows they leave in the local database. A parameterized suite sends each
// capacity case through a creation and then an edit, so both paths are held to one rule. The other
// tests seed rows, call a command, and compare either exact JSON or a dump of the tables taken
// before the call. Rows of company 0 and company 2 sit next to those of company 1, so the checks
// also cover whose rows can be edited and whose are listed.
struct CapacityCase {
  const char* label;
  Json capacity;  // null: left out
  Json enabled;   // null: left out
  const char* stored;
  const char* answer;  // capacity, enabled, slots, label
};
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.label; }

class TableCapacityRule : public RestaurantFixture, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(TableCapacityRule, StoresAndAnswersTheSeats) {
  // A null field leaves its key out of the creation, while the edit further down sends
  // capacityEnabled even when it is null. Both forms of "not given" are therefore expected to mean
  // that seats are not counted.
  const CapacityCase& c = GetParam();
  Json args{{"spaceId", 1}, {"name", " Mesa 1 "}};
  if (!c.capacity.is_null()) args["capacity"] = c.capacity;
  if (!c.enabled.is_null()) args["capacityEnabled"] = c.enabled;
  const Json t = ok("create_table", args);
  // The query has no WHERE, so it relies on the created table being the only row. COALESCE matters
  // because one NULL in an SQLite concatenation would turn the whole text into NULL.
  EXPECT_EQ(text_of("SELECT name || '|' || capacity || '|' || capacity_enabled || '|' || COALESCE(code, 'NULL') || "
                    "'|' || active_orders_count || is_full || is_partially_occupied || '|' || "
                    "COALESCE(occupancy_label, 'NULL') FROM tables_local"),
            c.stored);
  // Dumping each value as JSON keeps the types apart: a label is expected with its quotes, as
  // "0/4", and a missing one as a bare null.
  EXPECT_EQ(fmt::format("{} {} {} {}", t["capacity"].dump(), t["capacity_enabled"].dump(), t["available_slots"].dump(),
                        t["occupancy_label"].dump()),
            c.answer);
  EXPECT_EQ(t["name"], "Mesa 1");
  EXPECT_EQ(t["remote_id"].get<std::int64_t>(), int_of("SELECT remote_id FROM tables_local"));

  // The edit follows the same rule.
  const Json edited = ok("update_table", Json{{"remoteId", t["remote_id"]}, {"name", "Mesa 2"}, {"capacity", 3},
                                              {"capacityEnabled", c.enabled}});
  // Null and false both end as off. With counting on, the edit to capacity 3 stores 3 and 1, read
  // as "31"; with it off the 3 is dropped for 1, read as "10", and the label is null.
  const bool on = c.enabled.is_boolean() && c.enabled.get<bool>();
  EXPECT_EQ(text_of("SELECT capacity || capacity_enabled FROM tables_local"), on ? "31" : "10");
  EXPECT_EQ(edited["occupancy_label"], on ? Json("0/3") : Json());
}

INSTANTIATE_TEST_SUITE_P(
    Restaurant, TableCapacityRule,
    ::testing::Values(CapacityCase{"a capacity without counting is one", 6, nullptr, "Mesa 1|1|0|NULL|000|NULL",
                                   "1 false 1 null"},
                      CapacityCase{"counting off explicitly", 4, false, "Mesa 1|1|0|NULL|000|NULL", "1 false 1 null"},
                      CapacityCase{"capacity 0 counts one", 0, true, "Mesa 1|1|1|NULL|000|NULL",
                                   "1 true 1 \"0/1\""},
                      CapacityCase{"a negative capacity counts one", -3, true, "Mesa 1|1|1|NULL|000|NULL",
                                   "1 true 1 \"0/1\""},
                      CapacityCase{"capacity 4", 4, true, "Mesa 1|4|1|NULL|000|NULL", "4 true 4 \"0/4\""},
                      CapacityCase{"counting on without a capacity", nullptr, true, "Mesa 1|1|1|NULL|000|NULL",
                                   "1 true 1 \"0/1\""}));

TEST_F(RestaurantFixture, RoomRefusalsChangeNothing) {
  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES "
       "(1, 1, 'Salon', 2, 'x'), (2, 0, 'Comun', 2, 'x'), (3, 1, 'Vacio', 2, 'x')");
  // Table 8 is company 0's and is moved to space 3, so that space looks occupied without holding a
  // table of company 1. The order seated at kTable is what makes its deletion refusable.
  add_table(kTable, 2, true);
  add_table(8, 1, false, 0);
  exec("UPDATE tables_local SET space_id = 3 WHERE remote_id = 8");
  seat_order("seated", kTable);
  struct Case {
    const char* command;
    Json args;
    const char* sentence;
  };
  // Names made of spaces, a tab or nothing at all count as missing. Editing a row of company 0
  // gets the same "no encontrado" sentence as editing an id that does not exist, so the answer
  // does not tell the two apart.
  const Case cases[] = {
      {"create_space", Json{{"name", "  "}}, "El nombre del espacio es requerido"},
      {"update_space", Json{{"remoteId", 1}, {"name", "\t"}}, "El nombre del espacio es requerido"},
      {"create_table", Json{{"spaceId", 1}, {"name", " "}}, "El nombre de la mesa es requerido"},
      {"update_table", Json{{"remoteId", kTable}, {"name", ""}}, "El nombre de la mesa es requerido"},
      {"delete_space", Json{{"remoteId", 1}}, "Elimina primero las mesas de este espacio"},
      {"delete_table", Json{{"remoteId", kTable}}, "La mesa tiene órdenes activas"},
      {"update_space", Json{{"remoteId", 2}, {"name", "Mio"}}, "Espacio no encontrado"},
      {"update_table", Json{{"remoteId", 8}, {"name", "Mia"}}, "Mesa no encontrada"},
      {"update_table", Json{{"remoteId", 404}, {"name", "Mia"}}, "Mesa no encontrada"},
  };
  for (const Case& c : cases) {
    // The dump is taken anew for each case, so a difference is reported under the command that
    // caused it. Both tables are dumped because a space command could also touch tables.
    const std::string before = dump({"spaces_local", "tables_local"});
    EXPECT_EQ(refused(c.command, c.args), c.sentence) << c.command << " " << c.args.dump();
    EXPECT_EQ(dump({"spaces_local", "tables_local"}), before) << c.command;
  }
  // A space holding only company 0's tables goes; unknown ids answer null.
  EXPECT_TRUE(ok("delete_space", Json{{"remoteId", 3}}).is_null());
  // Deleting an unknown table succeeds with null, whereas the edit of the same id 404 above is
  // refused. Only space 3 has gone by now, which leaves 2 of the 3 seeded spaces.
  EXPECT_TRUE(ok("delete_table", Json{{"remoteId", 404}}).is_null());
  EXPECT_EQ(count("spaces_local"), 2);

  // This comes last because the commands above need the session. Reading the list is refused
  // without one, just as writing is.
  exec("DELETE FROM auth_session WHERE 1");
  EXPECT_EQ(refused("create_space", Json{{"name", "Terraza"}}), "Sin sesion activa");
  EXPECT_EQ(refused("fetch_restaurant_tables"), "Sin sesion activa");
}

// The answer's read of an edit fails: the edit is refused and nothing of it
// stays.
TEST_F(RestaurantFixture, AnEditWhoseAnswerCannotBeReadChangesNothing) {
  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 1, 'Salon', 2, "
       "'x')");
  exec("INSERT INTO delivery_platforms_local (remote_id, empresa_id, platform_key, name, updated_at) VALUES "
       "(5, 1, 'propia', 'Propia', 'x')");
  struct Case {
    const char* command;
    Json args;
    const char* read;
    std::string sentence;
  };
  // Each expected sentence is the command's own prefix followed by this text of the database
  // fault.
  const std::string fault = db::kWriteFaultMessage;
  const Case cases[] = {
      {"update_space", Json{{"remoteId", 1}, {"name", "Patio"}}, "SELECT warehouse_id FROM spaces_local",
       "Error leyendo espacio: " + fault},
      {"save_delivery_platform",
       Json{{"remoteId", 5}, {"name", "Mia"}, {"commissionPercentage", 3}, {"isActive", true}},
       "SELECT platform_key FROM delivery_platforms_local", "Error leyendo plataforma de delivery: " + fault},
  };
  grant({"setting_system"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string before = dump({"spaces_local", "delivery_platforms_local"});
    std::string error;
    {
      // The inner block limits the fault to the one call. The dump after it reads the same tables
      // and must run with the statement working again, which is also why error is declared
      // outside.
      testing::FailingStatement failing(database(), c.read);
      error = refused(c.command, c.args);
    }
    EXPECT_EQ(error, c.sentence);
    // The edit has been written by the time its answer is read, so equal dumps show that the write
    // was rolled back.
    EXPECT_EQ(dump({"spaces_local", "delivery_platforms_local"}), before);
  }
}

TEST_F(RestaurantFixture, SpacesTakeTheirWarehouseAndTheListShowsLiveOccupancy) {
  // Warehouse 0 is not kept: the space gets warehouse 1. Comparing the whole dump also fixes the
  // key order, the trimmed name and the absence of other keys.
  EXPECT_EQ(ok("create_space", Json{{"name", " Salon "}, {"warehouseId", 0}}).dump(),
            R"({"remote_id":1,"empresa_id":1,"name":"Salon","warehouse_id":1})");
  // With the existing space moved to warehouse 2, a space created without a warehouse is expected
  // to get 2. An explicit 9 is kept as given, and the later rename leaves the warehouse alone.
  exec("UPDATE spaces_local SET warehouse_id = 2");
  EXPECT_EQ(ok("create_space", Json{{"name", "Terraza"}})["warehouse_id"], 2);
  EXPECT_EQ(ok("create_space", Json{{"name", "Barra"}, {"warehouseId", 9}})["warehouse_id"], 9);
  EXPECT_EQ(ok("update_space", Json{{"remoteId", 2}, {"name", " Patio "}}).dump(),
            R"({"remote_id":2,"empresa_id":1,"name":"Patio","warehouse_id":2})");

  exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES "
       "(10, 0, 'Comun', 2, 'x'), (11, 2, 'Ajeno', 2, 'x')");
  // Table 6 belongs to company 0 and table 7 to company 2. Both are put in the shared space 10, so
  // only a filter on the tables themselves, not on their space, can keep table 7 out of the list.
  add_table(kTable, 4, true);
  add_table(6, 1, false, 0);
  add_table(7, 1, false, 2);
  exec("UPDATE tables_local SET space_id = 1 WHERE remote_id = 5");
  exec("UPDATE tables_local SET space_id = 10 WHERE remote_id IN (6, 7)");
  seat_order("a", kTable);
  seat_order("b", kTable);
  seat_order("c", 6);
  // The edit of a seated table answers the live count and stores it.
  const Json edited = ok("update_table", Json{{"remoteId", kTable}, {"name", "Mesa 5"}, {"capacity", 4},
                                              {"capacityEnabled", true}});
  // Two seated orders on a capacity of 4 leave 4 - 2 = 2 slots, so the table is partly occupied
  // but not full.
  EXPECT_EQ(edited.dump(),
            R"({"remote_id":5,"empresa_id":1,"name":"Mesa 5","code":null,"space_id":1,"capacity":4,)"
            R"("capacity_enabled":true,"active_orders_count":2,"available_slots":2,"is_full":false,)"
            R"("is_partially_occupied":true,"occupancy_label":"2/4"})");
  // The columns are joined without separators: count 2, full 0, partly occupied 1, then the label
  // and the fixture's time.
  EXPECT_EQ(text_of("SELECT active_orders_count || is_full || is_partially_occupied || occupancy_label || updated_at "
                    "FROM tables_local WHERE remote_id = 5"),
            std::string("201") + "2/4" + kNowText);

  const Json room = ok("fetch_restaurant_tables");
  // Each space becomes "name: table=orders/slots;" with an F after a full table, so one comparison
  // covers order, nesting and figures.
  std::string seen;
  for (const Json& s : room) {
    seen += s["space"]["name"].get<std::string>() + ":";
    for (const Json& t : s["tables"]) {
      seen += " " + t["name"].get<std::string>() + "=" + std::to_string(t["active_orders_count"].get<int>()) + "/" +
              std::to_string(t["available_slots"].get<int>()) + (t["is_full"].get<bool>() ? "F" : "");
    }
    seen += ";";
  }
  // Spaces without tables are still listed. Table 6 seats one order on a capacity of 1, so it has
  // 0 slots and is full. Space Ajeno and table 7, both of company 2, are absent.
  EXPECT_EQ(seen, "Salon: Mesa 5=2/2;Patio:;Barra:;Comun: Mesa 6=1/0F;");
}

}  // namespace
}  // namespace mq
