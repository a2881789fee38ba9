// Work-order statuses: the seven defaults once and all together, one
// default at a time, the protected status renamed yet kept, and the
// refusals of a deletion.
#include <gtest/gtest.h>

#include "commands/selling/workshop/workshop.hpp"
#include "commands/selling/workshop/workshop_fixture.hpp"
#include "core/db/database.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

using json::Json;

// The fixture puts in no statuses of its own, so the first listing in each test is what creates
// the seven defaults.
class WorkOrderStatusesTest : public WorkshopFixture {
 protected:
  // Not a pure read: the first call also seeds. Tests that drop the result call it for that
  // effect.
  Json statuses() { return ok("fetch_work_order_statuses"); }
  Json save(const Json& request) { return ok("save_work_order_status", {{"request", request}}); }
  // Joins the names in the listed order, with "*" after a default, so one comparison covers the
  // order, the names and which status is the default.
  std::string names() {
    std::string out;
    for (const Json& s : statuses()) out += s["name"].get<std::string>() + (s["is_default"].get<bool>() ? "*" : "") + "|";
    return out;
  }
  // A text of the whole table, taken before and after a refusal to show that no row changed.
  std::string statuses_dump() { return dump({"work_order_statuses_local"}); }
};

TEST_F(WorkOrderStatusesTest, TheSevenDefaultsComeOnceInTheirOrder) {
  const Json first = statuses();
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(names(),
            "Pendiente / Recepción*|En diagnóstico|Esperando aprobación / repuestos|En proceso / reparación|"
            "Finalizado|Facturado|Entregado / Cerrado|");
  // Index 5 is 'Facturado', the sixth default. The count below makes sure that no other status is
  // protected.
  EXPECT_EQ(first[5]["is_protected"], true);
  EXPECT_EQ(first[5]["color"], "#059669");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM work_order_statuses_local WHERE is_protected = 1"), 1);
  for (const Json& s : first) EXPECT_EQ(s["in_use"], 0);
  // This 7 is the number of fields in one status, not the number of statuses.
  EXPECT_EQ(first[0].size(), 7u);
  EXPECT_EQ(count("work_order_statuses_local"), 7);
  // Listing again must find the defaults and add nothing.
  statuses();
  EXPECT_EQ(count("work_order_statuses_local"), 7);
}

// A failed seed refuses the read: an empty list would invite a status made
// by hand, after which no read seeds the defaults.
TEST_F(WorkOrderStatusesTest, AFailedSeedLeavesNoStatusAndTheNextReadSeedsAll) {
  // Positions start at 0, so position 5 is the sixth insert. Five rows are already written when it
  // fails, and the count of 0 below shows that they are taken back with it.
  exec("CREATE TRIGGER no_sixth BEFORE INSERT ON work_order_statuses_local WHEN NEW.position = 5 "
       "BEGIN SELECT RAISE(ABORT, 'sin sexto'); END");
  EXPECT_EQ(refused("fetch_work_order_statuses"), "Error creando los estados de OT: sin sexto");
  EXPECT_EQ(count("work_order_statuses_local"), 0);
  exec("DROP TRIGGER no_sixth");
  EXPECT_EQ(statuses().size(), 7u);
}

// The first list seeds the defaults and reads them: a failed read takes the
// seed back, and the next list seeds them again.
TEST_F(WorkOrderStatusesTest, AFirstListThatCannotBeReadSeedsNothing) {
  std::string error;
  {
    // The statement is picked out by a piece of its text, so rewording the listing's ORDER BY
    // means changing this text too. The inner block ends the failure before the count and the
    // second listing run.
    FailingStatement failing(database(), "ORDER BY s.position, s.created_at");
    error = refused("fetch_work_order_statuses");
  }
  EXPECT_EQ(error, std::string("Error leyendo los estados de OT: ") + db::kWriteFaultMessage);
  EXPECT_EQ(count("work_order_statuses_local"), 0);
  EXPECT_EQ(statuses().size(), 7u);
}

// A status that cannot be read back after its save, or before its deletion,
// is refused naming the read, and nothing is kept: never "not found".
TEST_F(WorkOrderStatusesTest, AStatusThatCannotBeReadIsRefusedNamingTheRead) {
  // This call also seeds the seven defaults, so the snapshot below compares a filled table and not
  // an empty one.
  const std::string id = statuses()[1]["local_id"].get<std::string>();
  // In the first case the new status is already written, and the default already moved to it, when
  // the read back fails. Both changes have to be undone for the table to match its snapshot.
  const struct {
    const char* command;
    Json args;
    const char* statement;
    const char* error;
  } cases[] = {
      {"save_work_order_status", {{"request", {{"name", "Lavado"}, {"is_default", true}}}}, "AS in_use FROM",
       "Error leyendo el estado de OT guardado: "},
      {"delete_work_order_status", {{"localId", id}}, "FROM work_order_statuses_local s WHERE s.local_id = ?1",
       "Error leyendo el estado de OT: "},
  };
  const std::string before = statuses_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::string error;
    {
      // Confined to the block so that the snapshot after it reads without the failure.
      FailingStatement failing(database(), c.statement);
      error = refused(c.command, c.args);
    }
    EXPECT_EQ(error, std::string(c.error) + db::kWriteFaultMessage);
    EXPECT_EQ(statuses_dump(), before);
  }
}

TEST_F(WorkOrderStatusesTest, SavingADefaultLeavesItTheOnlyOne) {
  statuses();
  at("2025-03-02T00:00:00Z");
  // The name is stored trimmed, and since no position is sent the status gets 0.
  const Json saved = save({{"name", "  Lavado  "}, {"is_default", true}, {"color", "#123456"}});
  EXPECT_EQ(saved["name"], "Lavado");
  EXPECT_EQ(saved["position"], 0);
  EXPECT_EQ(saved["is_protected"], false);
  // Same position as the first default, created later: listed after it.
  EXPECT_EQ(names(),
            "Pendiente / Recepción|Lavado*|En diagnóstico|Esperando aprobación / repuestos|"
            "En proceso / reparación|Finalizado|Facturado|Entregado / Cerrado|");
  // The seeded default must have lost its mark in the same save.
  EXPECT_EQ(count("work_order_statuses_local", "is_default = 1"), 1);

  // All three refusals below ask for a new default. Had the old mark been cleared before the
  // refusal and left so, the final comparison would show it.
  const std::string before = statuses_dump();
  EXPECT_EQ(refused("save_work_order_status", {{"request", {{"name", " \t "}, {"is_default", true}}}}),
            "El nombre del estado es obligatorio.");
  // A failed write keeps the old default too.
  exec("CREATE TRIGGER no_status BEFORE INSERT ON work_order_statuses_local BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(refused("save_work_order_status", {{"request", {{"name", "Otro"}, {"is_default", true}}}}),
            "Error creando estado: no");
  // An id that matches no status is refused and does not turn into a new one. The trigger above is
  // still there, but the sentence shows that the insert was not reached.
  EXPECT_EQ(refused("save_work_order_status",
                    {{"request", {{"local_id", "nadie"}, {"name", "Otro"}, {"is_default", true}}}}),
            "Error: Estado no encontrado.");
  EXPECT_EQ(statuses_dump(), before);
}

TEST_F(WorkOrderStatusesTest, TheProtectedStatusIsRenamedButNeverDeleted) {
  const Json billed = statuses()[5];
  // Editing by hand changes the name and position but leaves the protection in place.
  const Json renamed = save({{"local_id", billed["local_id"]}, {"name", "Cobrado"}, {"position", 9}});
  EXPECT_EQ(renamed["name"], "Cobrado");
  EXPECT_EQ(renamed["is_protected"], true);
  // The status is now called "Cobrado" and the sentence still says 'Facturado': the protection
  // follows the row's mark, and the text is fixed.
  EXPECT_EQ(refused("delete_work_order_status", {{"localId", billed["local_id"]}}),
            "El estado 'Facturado' no se puede eliminar.");
  EXPECT_EQ(refused("delete_work_order_status", {{"localId", "nadie"}}), "Estado no encontrado.");
}

TEST_F(WorkOrderStatusesTest, AStatusWithLiveOrdersIsKept) {
  const Json list = statuses();
  // Index 1 is 'En diagnóstico' and index 4 is 'Finalizado', neither of them protected, so a
  // refusal here can come from the orders alone.
  const std::string open_id = list[1]["local_id"].get<std::string>();
  const std::string done_id = list[4]["local_id"].get<std::string>();
  exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) VALUES ('v', 1, 'V', 't', 't')");
  // sale is put into the SQL as it is, so it is either NULL or a quoted text.
  const auto order = [&](const char* id, const std::string& status, const char* sale) {
    exec(std::string("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, "
                     "warehouse_id, user_id, start_date, sale_local_id, created_at, updated_at) VALUES ('") +
         id + "', 1, 1, 'v', '" + status + "', 1, 7, 't', " + sale + ", 't', 't')");
  };
  order("open", open_id, "NULL");
  // A billed order holds its status as an open one does: being billed does not free the status for
  // deletion.
  order("billed", done_id, "'s'");
  EXPECT_EQ(statuses()[1]["in_use"], 1);
  for (const std::string& id : {open_id, done_id}) {
    EXPECT_EQ(refused("delete_work_order_status", {{"localId", id}}),
              "No se puede eliminar: hay órdenes de trabajo en este estado.");
  }
  // Deleting the orders frees both statuses, as deleted orders do not count as using them.
  exec("UPDATE work_orders_local SET deleted_at = 't'");
  EXPECT_EQ(ok("delete_work_order_status", {{"localId", done_id}}), nullptr);
  // Deleted already: deleted again.
  EXPECT_EQ(ok("delete_work_order_status", {{"localId", done_id}}), nullptr);
  // Six and not seven: a default that was deleted by hand is not seeded again while others live.
  EXPECT_EQ(statuses().size(), 6u);
}

TEST_F(WorkOrderStatusesTest, AnyLiveStatusOfTheCompanyGoesOnALiveOrder) {
  const Json list = statuses();
  const std::string done = list[4]["local_id"].get<std::string>();
  exec("INSERT INTO vehicles_local (local_id, empresa_id, plate, created_at, updated_at) VALUES ('v', 1, 'V', 't', 't')");
  // 'gone' belongs to the company but is deleted, and 'theirs' is live but of company 2. With
  // 'nadie', which has no row, they cover the ways a status can be invalid.
  exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, created_at, updated_at, deleted_at) VALUES "
       "('gone', 1, 'Viejo', 't', 't', 't'), ('theirs', 2, 'Ajeno', 't', 't', NULL)");
  exec("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, warehouse_id, "
       "user_id, start_date, sale_local_id, created_at, updated_at) VALUES "
       "('billed', 1, 1, 'v', '" + list[5]["local_id"].get<std::string>() + "', 1, 7, 't', 's', 't', 't')");
  for (const char* status : {"gone", "theirs", "nadie"}) {
    EXPECT_EQ(refused("change_work_order_status", {{"localId", "billed"}, {"statusLocalId", status}}),
              "Estado no válido.");
  }
  // The order is billed and sits on the protected status, and the change is still accepted.
  EXPECT_EQ(ok("change_work_order_status", {{"localId", "billed"}, {"statusLocalId", done}}), nullptr);
  // The change touches the status and leaves the sale. The table holds a single order, so the
  // query needs no condition.
  EXPECT_EQ(text_of("SELECT status_local_id || '|' || sale_local_id FROM work_orders_local"), done + "|s");
  // An unknown order is not refused here: the answer is the same null as for a change that was
  // made.
  EXPECT_EQ(ok("change_work_order_status", {{"localId", "nadie"}, {"statusLocalId", done}}), nullptr);
}

TEST_F(WorkOrderStatusesTest, AMissingBilledStatusComesBackPastEveryPosition) {
  statuses();
  // The highest position is put on a deleted status. The new billed status is expected at 13, so
  // deleted rows count when the end is looked for.
  exec("UPDATE work_order_statuses_local SET position = 12, deleted_at = 't' WHERE name = 'Entregado / Cerrado'");
  // Removes the row entirely, so there is no protected status left, not even a deleted one, to
  // bring back.
  exec("DELETE FROM work_order_statuses_local WHERE is_protected = 1");
  {
    // The function works on a connection whose lock the caller holds. The block gives the lock up
    // before the queries below.
    auto g = database().lock();
    auto billed = workshop::ensure_billed_status(g.conn(), kCompany, "2025-03-01T00:00:00Z");
    ASSERT_TRUE(billed.ok()) << billed.error().message;
    // A second call must find the status just created and answer its id, so calling it for every
    // sale adds no duplicates.
    auto again = workshop::ensure_billed_status(g.conn(), kCompany, "2025-03-01T00:00:00Z");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *billed);
    // Company 5 has no statuses at all. The function gives it a billed one at position 1, the
    // place after nothing.
    ASSERT_TRUE(workshop::ensure_billed_status(g.conn(), 5, "2025-03-01T00:00:00Z").ok());
  }
  EXPECT_EQ(text_of("SELECT name || '|' || position || '|' || color FROM work_order_statuses_local "
                    "WHERE is_protected = 1 AND empresa_id = 1"),
            "Facturado|13|#059669");
  EXPECT_EQ(int_of("SELECT position FROM work_order_statuses_local WHERE empresa_id = 5"), 1);
}

}  // namespace
}  // namespace mq::testing
