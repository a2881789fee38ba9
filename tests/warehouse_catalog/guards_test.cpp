// The warehouse guards of document writers and the download transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/db_test_support.hpp"
#include "support/failing_statement.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::warehouse_catalog {
namespace {

using testing::value;

// Seeds one database so that a refused case can sit next to an accepted one that differs in
// little. Warehouse 3 of company 1 is the one the guards accept; 4 is of the same company but
// holds 0 where 3 holds 1, and 8 belongs to company 2. The three boxes all sit in warehouse 3, so
// they differ in their reservation's device or in being closed, not in place. Tests lean on these
// ids, so a changed row here changes what the tables of cases prove.
class WarehouseGuardsTest : public ::testing::Test {
 protected:
  // The stored device is dev-1, which makes r2, reserved by dev-2, another device's turn. The lock
  // ends with this function, before a test body takes its own.
  void SetUp() override {
    auto g = m_file.lock();
    testing::exec(g.conn(),
                  "INSERT INTO warehouses VALUES (3, 1, 'A', 1, 1, 't'), (4, 1, 'Bodega', 0, 0, 't'),"
                  "(8, 2, 'Otra', 1, 1, 't');"
                  "INSERT INTO app_meta VALUES ('device_id', 'dev-1', 't');"
                  "INSERT INTO boxes_local(local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) VALUES "
                  "('box', 1, 5, 3, 't', 't'), ('box-other', 1, 5, 3, 't', 't'), ('box-closed', 1, 5, 3, 't', 't');"
                  "UPDATE boxes_local SET status = 1 WHERE local_id = 'box-closed';"
                  "INSERT INTO cash_cycle_reservations(reservation_id, empresa_id, local_box_id, device_id, state, "
                  "reservation_json) VALUES ('r1', 1, 'box', 'dev-1', 'active', '{\"warehouse_id\":3}'),"
                  "('r2', 1, 'box-other', 'dev-2', 'active', '{\"warehouse_id\":3}'),"
                  "('r3', 1, 'box-closed', 'dev-1', 'active', '{\"warehouse_id\":3}');");
  }
  // Googletest builds a new fixture object for each test, so this is constructed again before
  // every SetUp.
  testing::MigratedDbFile m_file;
};

TEST_F(WarehouseGuardsTest, TransactionalWarehouseOfTheCompanyIsRequired) {
  struct Case {
    std::int64_t empresa, user, warehouse;
    const char* error;  // nullptr: accepted
  };
  // An id of 0 in any of the three positions gets the "válido" message. Warehouses 4, 8 and 99
  // (not among the seeded rows) share one answer, so the message doesn't reveal which of those
  // reasons applied.
  const Case cases[] = {
      {1, 5, 3, nullptr},
      {1, 5, 0, "Selecciona un almacén válido."},
      {0, 5, 3, "Selecciona un almacén válido."},
      {1, 0, 3, "Selecciona un almacén válido."},
      {1, 5, 4, "El almacén no está disponible para esta empresa."},
      {1, 5, 8, "El almacén no está disponible para esta empresa."},
      {1, 5, 99, "El almacén no está disponible para esta empresa."},
  };
  auto g = m_file.lock();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.empresa) + "/" + std::to_string(k.user) + "/" + std::to_string(k.warehouse));
    auto r = ensure_transactional_warehouse(g.conn(), k.empresa, k.user, k.warehouse);
    if (k.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      // Must be an ASSERT: error() is read next, and that only makes sense on a failed result.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, k.error);
    }
  }
}

// A read of the warehouse that fails is the database's error, named, never
// the engine's text alone.
TEST_F(WarehouseGuardsTest, AFailedReadOfTheWarehouseIsNamed) {
  auto g = m_file.lock();
  // Declared outside the block so the result outlives the injected failure, which is gone before
  // the checks run.
  Result<void> r = success();
  {
    // This text is tied to the guard's own query; rewording that query means changing it here too.
    // The ids 1, 5, 3 are an accepted combination, so the error can only come from the read.
    testing::FailingStatement failing(g.conn(), "FROM warehouses WHERE remote_id=?1");
    r = ensure_transactional_warehouse(g.conn(), 1, 5, 3);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, std::string("Error leyendo el almacén: ") + db::kWriteFaultMessage);
}

TEST_F(WarehouseGuardsTest, InvalidIdsAreRefusedBeforeReadingTheDatabase) {
  auto g = m_file.lock();
  // With the table gone, a query on it would fail with a database error. Getting the validation
  // message instead proves the ids are checked first.
  testing::exec(g.conn(), "DROP TABLE warehouses");
  auto r = ensure_transactional_warehouse(g.conn(), 1, 5, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Selecciona un almacén válido.");
}

// SQLite consults this while it prepares a statement, passing table and column for SQLITE_READ.
// The null checks come first because other actions may pass null, which a string_view can't be
// built from. Only one column is denied: reading state from the same table still returns
// SQLITE_OK, so the failure lands on the reservation's JSON.
int refuse_reservation_reads(void*, int action, const char* table, const char* column, const char*, const char*) {
  const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr &&
                      std::string_view(table) == "cash_cycle_reservations" &&
                      std::string_view(column) == "reservation_json";
  return denied ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(WarehouseGuardsTest, ExpenseFromTheOpenBoxMustMatchItsTurn) {
  struct Case {
    const char* label;
    std::optional<std::string_view> box;
    std::int64_t warehouse;
    BoxRequirement requirement;
    const char* error;  // nullptr: the warehouse is answered
  };
  // Warehouse 4 appears twice on purpose. With an open box it is refused for not matching the
  // turn's warehouse 3, before its own availability is reported; with no box needed, the same id
  // gets the availability message.
  const Case cases[] = {
      {"box of this device's turn", "box", 3, BoxRequirement::PaidFromOpenBox, nullptr},
      {"no box", std::nullopt, 3, BoxRequirement::PaidFromOpenBox, "No hay caja abierta para registrar el gasto."},
      {"another device's turn", "box-other", 3, BoxRequirement::PaidFromOpenBox,
       "No se pudo comprobar el almacén del turno activo. Sincroniza la caja."},
      {"closed box", "box-closed", 3, BoxRequirement::PaidFromOpenBox,
       "No se pudo comprobar el almacén del turno activo. Sincroniza la caja."},
      {"other warehouse", "box", 4, BoxRequirement::PaidFromOpenBox,
       "El almacén del gasto debe coincidir con el turno activo."},
      {"no box needed", std::nullopt, 3, BoxRequirement::NoBoxNeeded, nullptr},
      {"no box needed, bad warehouse", std::nullopt, 4, BoxRequirement::NoBoxNeeded,
       "El almacén no está disponible para esta empresa."},
  };
  auto g = m_file.lock();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    auto r = ensure_expense_box(g.conn(), 1, 5, k.warehouse, k.box, k.requirement);
    if (k.error == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      // On success the result carries the warehouse id, not just an acceptance.
      EXPECT_EQ(*r, k.warehouse);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, k.error);
    }
  }
  // A read that fails is the database's error, not a turn to synchronise.
  sqlite3_set_authorizer(g.conn().raw(), refuse_reservation_reads, nullptr);
  auto unread = ensure_expense_box(g.conn(), 1, 5, 3, "box", BoxRequirement::PaidFromOpenBox);
  // Removed before any assertion can leave the test, and because the last call below has to read
  // reservation_json again.
  sqlite3_set_authorizer(g.conn().raw(), nullptr, nullptr);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message,
            "Error leyendo el almacén del turno activo: la base de datos no autorizó la operación.");
  // The reservation's warehouse must agree with the box's too.
  testing::exec(g.conn(), "UPDATE cash_cycle_reservations SET reservation_json = '{\"warehouse_id\":8}' "
                          "WHERE reservation_id = 'r1'");
  // Box and request both still say 3 while r1 now says 8, so agreement with the box alone isn't
  // enough. This comes last because it alters the row that the accepted case above depends on.
  auto r = ensure_expense_box(g.conn(), 1, 5, 3, "box", BoxRequirement::PaidFromOpenBox);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "El almacén del gasto debe coincidir con el turno activo.");
}

TEST_F(WarehouseGuardsTest, CatalogImportBelongsToThisDevice) {
  auto g = m_file.lock();
  struct Case {
    const char* device;
    const char* error;
  };
  // A blank device is answered like a foreign one, not as a separate input error.
  const Case cases[] = {
      {"  ", "El equipo cambió durante la descarga; el catálogo anterior se conserva."},
      {"dev-2", "El equipo cambió durante la descarga; el catálogo anterior se conserva."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.device);
    auto r = begin_catalog_import(g, k.device);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, k.error);
    // A refusal must leave no transaction open; SQLite doesn't nest BEGIN, so a leftover one would
    // spoil the next attempt.
    EXPECT_FALSE(g.conn().in_transaction());
  }
  {
    // The returned object owns the transaction: leaving this block without a commit rolls it back,
    // taking row 30 with it.
    auto tx = begin_catalog_import(g, "dev-1");
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    EXPECT_TRUE(g.conn().in_transaction());
    testing::exec(g.conn(), "INSERT INTO warehouses VALUES (30, 1, 'Nueva', 0, 1, 't')");
  }  // dropped without commit
  EXPECT_FALSE(g.conn().in_transaction());
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM warehouses WHERE remote_id = 30"), "0");

  // dev-1 was accepted a moment ago, so the refusal now comes from the missing stored id, and it
  // has its own message, distinct from a mismatch.
  testing::exec(g.conn(), "DELETE FROM app_meta WHERE key = 'device_id'");
  auto r = begin_catalog_import(g, "dev-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "No se pudo comprobar el equipo de la descarga.");
  EXPECT_FALSE(g.conn().in_transaction());
}

TEST(WarehouseCatalogTablesTest, CreatedOnceAndFailureIsWorded) {
  testing::DbFile file;
  auto g = file.lock();
  ASSERT_TRUE(ensure_warehouse_catalog_tables(g.conn()).ok());
  // The second call finds the tables in place and must still succeed; the count below stays at 2.
  ASSERT_TRUE(ensure_warehouse_catalog_tables(g.conn()).ok());
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'warehouse_catalog_%'"), "2");
  // Dropping the table alone would just let the next call create it again. Tables and indexes
  // share one namespace in SQLite, so an index holding the name makes the creation fail.
  testing::exec(g.conn(), "DROP TABLE warehouse_catalog_snapshots; CREATE TABLE x(a);"
                          "CREATE INDEX warehouse_catalog_snapshots ON x(a);");
  auto r = ensure_warehouse_catalog_tables(g.conn());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "No se pudo preparar el catálogo de almacenes: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  // The engine's own text is kept in detail, apart from the worded message.
  EXPECT_EQ(r.error().detail, "there is already an index named warehouse_catalog_snapshots");
}

}  // namespace
}  // namespace mq::warehouse_catalog
