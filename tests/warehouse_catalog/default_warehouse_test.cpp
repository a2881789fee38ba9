// Choosing and recording the company's default warehouse, and the first
// warehouse of a new company.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/db_test_support.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::warehouse_catalog {
namespace {

using testing::rows;
using testing::value;

// Gives each test its own migrated database. The helpers take the lock and release it on return,
// so a test that keeps its own guard does its setup first and afterwards reads through g.conn().
class DefaultWarehouseTest : public ::testing::Test {
 protected:
  void sql(const std::string& text) {
    auto g = m_file.lock();
    testing::exec(g.conn(), text);
  }
  // Company 1 with transactional warehouses 3 and 7, none default, and a
  // non-transactional default 9.
  void two_warehouses() {
    // The values are id, company, name, is_default, is_transactional and updated_at. Warehouse 20
    // belongs to company 2 and must not influence company 1.
    sql("INSERT INTO warehouses VALUES (3, 1, 'A', 0, 1, 't'), (7, 1, 'B', 0, 1, 't'), (9, 1, 'Bodega', 1, 0, 't'),"
        "(20, 2, 'Otra', 0, 1, 't');");
  }
  void open_box(const char* id, int user, int warehouse) {
    sql(std::string("INSERT INTO boxes_local(local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
                    "VALUES ('") +
        id + "', 1, " + std::to_string(user) + ", " + std::to_string(warehouse) + ", 't', 't')");
  }
  // Resolves for company 1 and also checks that no transaction stays open. nullopt means that no
  // warehouse could be chosen; a real error gives the same value but has already failed the test.
  std::optional<std::int64_t> resolve(std::int64_t user = 5) {
    auto g = m_file.lock();
    auto r = resolve_default_warehouse(g, 1, user);
    EXPECT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(g.conn().in_transaction());
    return r.ok() ? *r : std::nullopt;
  }
  // Gives "id|flag" for company 1 in id order, so a test sees flags that should have stayed as
  // well as the one that changed.
  std::vector<std::string> flags() {
    auto g = m_file.lock();
    return rows(g.conn(), "SELECT remote_id, is_default FROM warehouses WHERE empresa_id = 1 ORDER BY remote_id");
  }
  testing::MigratedDbFile m_file;
};

TEST_F(DefaultWarehouseTest, WithoutDocumentsTheFirstWarehouseIsChosenAndRecorded) {
  two_warehouses();
  EXPECT_EQ(resolve(), 3);
  // Warehouse 9 keeps its flag although 3 is now the default: it is not transactional, so
  // recording the choice leaves it alone.
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|1", "7|0", "9|1"));
}

TEST_F(DefaultWarehouseTest, TheWarehouseTheDocumentsUseIsChosenDeletedRowsIncluded) {
  two_warehouses();
  // The deleted expense still points to 7 and counts. The second one belongs to company 2; if it
  // were counted, 3 and 7 would both be in use and there would be no choice.
  sql("INSERT INTO expenses_local(local_id, empresa_id, user_id, warehouse_id, date, details, amount, created_at, "
      "updated_at, deleted_at) VALUES ('x', 1, 5, 7, 'd', 'luz', 1, 'c', 'u', 'gone');"
      "INSERT INTO expenses_local(local_id, empresa_id, user_id, warehouse_id, date, details, amount, created_at, "
      "updated_at) VALUES ('y', 2, 5, 3, 'd', 'otra empresa', 1, 'c', 'u');");
  EXPECT_EQ(resolve(), 7);
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|0", "7|1", "9|1"));
}

TEST_F(DefaultWarehouseTest, DocumentsInSeveralWarehousesLeaveNoChoiceAndWriteNothing) {
  two_warehouses();
  // The sale uses 3 and the quotation uses 7. Usage is gathered over several document tables, and
  // two different warehouses leave the question open instead of falling back to the first.
  sql("INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
      "VALUES ('a', 1, 5, 3, 1, 'd', 'c', 'u');"
      "INSERT INTO quotations(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
      "VALUES ('q', 1, 5, 7, 1, 'd', 'c', 'u');");
  EXPECT_EQ(resolve(), std::nullopt);
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|0", "7|0", "9|1"));
}

// An open box of the asking user comes before the documents: the sale points to 3, yet the box
// gives 7. The other user's box in 3 disagrees, so 7 is answered for this user but not stored for
// the company.
TEST_F(DefaultWarehouseTest, MyOpenBoxDecidesAndIsRecordedOnlyWhenEveryBoxAgrees) {
  two_warehouses();
  sql("INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
      "VALUES ('a', 1, 5, 3, 1, 'd', 'c', 'u');");
  open_box("mine", 5, 7);
  open_box("theirs", 6, 3);
  EXPECT_EQ(resolve(), 7);
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|0", "7|0", "9|1"));

  // Now both boxes are in 7, and the same answer is written as the company default even though the
  // sale still points to 3.
  sql("UPDATE boxes_local SET warehouse_id = 7 WHERE local_id = 'theirs'");
  EXPECT_EQ(resolve(), 7);
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|0", "7|1", "9|1"));
}

TEST_F(DefaultWarehouseTest, ASingleFlaggedDefaultIsAnsweredWithoutWriting) {
  // Warehouse 5 is flagged and wins over 3, which has the lower id.
  sql("INSERT INTO warehouses VALUES (3, 1, 'A', 0, 1, 't'), (5, 1, 'B', 1, 1, 't'), (7, 1, 'C', 0, 1, 't');");
  EXPECT_EQ(resolve(), 5);
  // Two flagged defaults fall to the later rules.
  sql("UPDATE warehouses SET is_default = 1 WHERE remote_id = 7");
  // With 5 and 7 both flagged, the flags no longer decide, and without boxes or documents the
  // first warehouse is taken. Recording 3 clears both old flags, so a single default remains.
  EXPECT_EQ(resolve(), 3);
  EXPECT_THAT(flags(), ::testing::ElementsAre("3|1", "5|0", "7|0"));
}

// Warehouse 9 is not transactional and is no candidate, which leaves 4 alone. With nothing to
// choose between, the answer is given without setting the flag.
TEST_F(DefaultWarehouseTest, TheOnlyTransactionalWarehouseIsAnsweredAndItsFlagStays) {
  sql("INSERT INTO warehouses VALUES (4, 1, 'A', 0, 1, 't'), (9, 1, 'Bodega', 0, 0, 't');");
  EXPECT_EQ(resolve(), 4);
  EXPECT_THAT(flags(), ::testing::ElementsAre("4|0", "9|0"));
}

// Warehouse 9 is not transactional and 20 belongs to another company; both get the same message.
// Company 0 is refused as having no local company, even with a valid warehouse.
TEST_F(DefaultWarehouseTest, SetDefaultChecksTheWarehouseAndKeepsOtherFlags) {
  two_warehouses();
  auto g = m_file.lock();
  auto r = set_default_warehouse(g, 1, 9);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "El almacén no está disponible para esta empresa.");
  r = set_default_warehouse(g, 1, 20);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "El almacén no está disponible para esta empresa.");
  r = set_default_warehouse(g, 0, 7);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "No hay empresa local registrada.");
  ASSERT_TRUE(set_default_warehouse(g, 1, 7).ok());
  EXPECT_FALSE(g.conn().in_transaction());
  // Setting 7 leaves the flag of the non-transactional 9 and the row of company 2 as they were.
  EXPECT_THAT(rows(g.conn(), "SELECT remote_id, is_default FROM warehouses ORDER BY remote_id"),
              ::testing::ElementsAre("3|0", "7|1", "9|1", "20|0"));
}

// Ids are shared by all companies. The highest in the table is 12, owned by company 2, so the new
// warehouse gets 13 although company 4 had none. It starts as default and transactional, with the
// given time as updated_at.
TEST_F(DefaultWarehouseTest, FirstWarehouseOfANewCompanyTakesTheNextIdOfTheWholeTable) {
  sql("INSERT INTO companies(remote_id, updated_at) VALUES (4, 't');"
      "INSERT INTO warehouses VALUES (12, 2, 'Otra', 1, 1, 't'), (5, 3, 'Más', 1, 1, 't');");
  auto g = m_file.lock();
  auto r = ensure_company_warehouses(g, 4, 1, "General", "2026-01-01T00:00:00Z");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(value(g.conn(), "SELECT remote_id || '|' || name || '|' || is_default || '|' || is_transactional || '|' "
                            "|| updated_at FROM warehouses WHERE empresa_id = 4"),
            "13|General|1|1|2026-01-01T00:00:00Z");
  // A second call finds the warehouse and adds nothing.
  ASSERT_TRUE(ensure_company_warehouses(g, 4, 1, "Otra vez", "t").ok());
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM warehouses WHERE empresa_id = 4"), "1");
}

TEST_F(DefaultWarehouseTest, CompanyChecksRefuseBeforeWriting) {
  auto g = m_file.lock();
  struct Case {
    std::int64_t empresa;
    const char* error;
  };
  // Company 0 means none is registered. Company 4 has no row here, unlike in the test before, so
  // it doesn't match the local company.
  const Case cases[] = {{0, "No hay empresa local registrada."}, {4, "La empresa local no coincide con la sesión."}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    auto r = ensure_company_warehouses(g, k.empresa, 1, "General", "t");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, k.error);
    EXPECT_FALSE(g.conn().in_transaction());
  }
  auto resolved = resolve_default_warehouse(g, 0, 1);
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().message, "No hay empresa local registrada.");
  // Read after all the refused calls, this shows that none of them left a warehouse behind.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM warehouses"), "0");
}

// A failure after the reads leaves nothing written and no transaction open.
TEST_F(DefaultWarehouseTest, DatabaseFailureRollsBackTheResolution) {
  two_warehouses();
  // The trigger lets the reads succeed and fails the first flag update. RAISE(ABORT) undoes only
  // that statement and leaves an open transaction open, so the rollback has to come from the
  // function being tested.
  sql("CREATE TRIGGER no_defaults BEFORE UPDATE ON warehouses BEGIN SELECT RAISE(ABORT, 'sin cambios'); END;");
  auto g = m_file.lock();
  auto r = resolve_default_warehouse(g, 1, 5);
  ASSERT_FALSE(r.ok());
  // The trigger's own text is appended to the message, so the cause reported by SQLite isn't lost.
  EXPECT_EQ(r.error().message, "Error guardando la bodega predeterminada: sin cambios");
  EXPECT_FALSE(g.conn().in_transaction());
}

}  // namespace
}  // namespace mq::warehouse_catalog
