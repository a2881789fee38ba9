// The column-adding step and the one column rename.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using ::testing::ElementsAre;
using testing::rows;
using testing::value;

class EnsureColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = m_file.lock();
    testing::exec(g.conn(),
                  "CREATE TABLE sales (local_id TEXT PRIMARY KEY, empresa_id INTEGER NOT NULL);"
                  "INSERT INTO sales VALUES ('a', 1), ('b', 1);");
  }
  testing::DbFile m_file;
};

TEST_F(EnsureColumnTest, AddsAMissingColumnAtTheEndWithItsDefaultOnExistingRows) {
  auto g = m_file.lock();
  auto r = ensure_column(g.conn(), "sales", "sri_state", "sri_state TEXT NOT NULL DEFAULT 'PENDIENTE'");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_THAT(rows(g.conn(), "SELECT name FROM pragma_table_info('sales')"),
              ElementsAre("local_id", "empresa_id", "sri_state"));
  EXPECT_THAT(rows(g.conn(), "SELECT local_id, sri_state FROM sales ORDER BY local_id"),
              ElementsAre("a|PENDIENTE", "b|PENDIENTE"));
}

TEST_F(EnsureColumnTest, ExistingColumnIsLeftAlone) {
  auto g = m_file.lock();
  const auto before = testing::dump(g.conn());
  // Another definition under the same name changes nothing either.
  auto r = ensure_column(g.conn(), "sales", "empresa_id", "empresa_id TEXT DEFAULT 'x'");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(testing::dump(g.conn()), before);
}

TEST_F(EnsureColumnTest, EngineErrorsComeBackUnchanged) {
  struct Case {
    const char* label;
    const char* table;
    const char* column;
    const char* definition;
    const char* error;
  };
  const Case cases[] = {
      {"name in another letter case", "sales", "Empresa_ID", "Empresa_ID INTEGER",
       "duplicate column name: Empresa_ID"},
      {"missing table", "nope", "x", "x TEXT", "no such table: nope"},
      {"NOT NULL without a default", "sales", "x", "x TEXT NOT NULL",
       "Cannot add a NOT NULL column with default value NULL"},
  };
  auto g = m_file.lock();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    auto r = ensure_column(g.conn(), k.table, k.column, k.definition);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, k.error);
  }
}

TEST(ClientAddressRenameTest, AddressBecomesAdresseUnlessBothExist) {
  struct Case {
    const char* label;
    const char* clients;
    std::vector<std::string> columns;
    const char* query;
    const char* value;
  };
  const Case cases[] = {
      {"older name",
       "CREATE TABLE clients_local (local_id TEXT PRIMARY KEY, remote_id INTEGER, empresa_id INTEGER NOT NULL, "
       "name TEXT NOT NULL, address TEXT, sync_status TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL);"
       "INSERT INTO clients_local(local_id, empresa_id, name, address, updated_at) VALUES ('c', 1, 'Ana', 'Quito', "
       "'t');",
       {"local_id", "remote_id", "empresa_id", "name", "adresse", "sync_status", "updated_at", "created_at",
        "deleted_at", "cloud_version", "local_edit_over"},
       "SELECT adresse FROM clients_local",
       "Quito"},
      {"both names",
       "CREATE TABLE clients_local (local_id TEXT PRIMARY KEY, remote_id INTEGER, empresa_id INTEGER NOT NULL, "
       "name TEXT NOT NULL, address TEXT, adresse TEXT, sync_status TEXT NOT NULL DEFAULT 'synced', "
       "updated_at TEXT NOT NULL);"
       "INSERT INTO clients_local(local_id, empresa_id, name, address, adresse, updated_at) VALUES ('c', 1, 'Ana', "
       "'old', 'new', 't');",
       {"local_id", "remote_id", "empresa_id", "name", "address", "adresse", "sync_status", "updated_at",
        "created_at", "deleted_at", "cloud_version", "local_edit_over"},
       "SELECT address || '/' || adresse FROM clients_local",
       "old/new"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    testing::DbFile file;
    {
      auto g = file.lock();
      testing::exec(g.conn(), k.clients);
    }
    auto r = migrate(file.db());
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto g = file.lock();
    EXPECT_EQ(rows(g.conn(), "SELECT name FROM pragma_table_info('clients_local')"), k.columns);
    EXPECT_EQ(value(g.conn(), k.query), k.value);
  }
}

}  // namespace
}  // namespace mq::db
