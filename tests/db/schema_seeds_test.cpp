// The seeds and one-off data steps of the schema creation, run at every
// start: first-time defaults, the clean-ups, and what they leave alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "db/db_test_support.hpp"
#include "core/db/write_faults.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using ::testing::ElementsAre;
using testing::rows;
using testing::value;

// Each test puts a migrated database into a chosen state with SQL, calls migrate again as a later
// start would, and reads the tables back. The fixture's run() does the first two steps on the one
// m_file, which gtest builds anew for each test. The test of the first company instead fills a
// database that has not been migrated before, and the last test arms write faults around migrate
// to make one seed statement fail. The expected strings come from the value and rows helpers.
class SchemaSeedsTest : public ::testing::Test {
 protected:
  void run(const std::string& before) {
    {
      // The block gives the lock back before migrate is handed the whole Database.
      auto g = m_file.lock();
      testing::exec(g.conn(), before);
    }
    auto r = migrate(m_file.db());
    // A failed assertion here ends run() alone, so the checks in the calling test still execute
    // after it.
    ASSERT_TRUE(r.ok()) << r.error().message;
  }
  testing::MigratedDbFile m_file;
};

TEST_F(SchemaSeedsTest, LocalProductCounterStartsBelowTheLowestLocalProduct) {
  run("DELETE FROM app_meta WHERE key = 'next_local_product_id';"
      "INSERT INTO products_local(remote_id, empresa_id, name, updated_at) VALUES (-5, 1, 'a', 't'), (-7, 1, 'b', "
      "'t'), (3, 1, 'c', 't');");
  auto g = m_file.lock();
  EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-8");
}

// From the row -5 alone a new counter would be -6, so reading -1500 shows that the stored value
// won.
TEST_F(SchemaSeedsTest, ExistingLocalProductCounterIsKept) {
  run("UPDATE app_meta SET value = '-1500' WHERE key = 'next_local_product_id';"
      "INSERT INTO products_local(remote_id, empresa_id, name, updated_at) VALUES (-5, 1, 'a', 't');");
  auto g = m_file.lock();
  EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1500");
}

TEST_F(SchemaSeedsTest, DevelopmentCloudAddressIsReplacedAndOthersKept) {
  struct Case {
    const char* stored;
    const char* after;
  };
  // The second row is a loopback address too, but with another host, port and path. It must
  // survive, so being local is not by itself a reason for replacement.
  const Case cases[] = {
      {"http://localhost:8000/api/desktop-sync/v1", "https://app.merquelia.com/api/desktop-sync/v1"},
      {"http://127.0.0.1:9000/api", "http://127.0.0.1:9000/api"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    // Both cases share one file, and UPDATE adds no row, so this needs cloud_base_url to be there
    // already from the earlier migration.
    run(std::string("UPDATE app_meta SET value = '") + k.stored + "' WHERE key = 'cloud_base_url'");
    auto g = m_file.lock();
    EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'cloud_base_url'"), k.after);
  }
}

// The catalogue holds one method, so the defaults stay out and just the store-credit row with id 5
// is added. ElementsAre compares in order, hence the ORDER BY that puts 5 before 30.
TEST_F(SchemaSeedsTest, StoreCreditMethodJoinsACatalogueWithoutOne) {
  run("DELETE FROM payment_methods_local;"
      "INSERT INTO payment_methods_local(remote_id, empresa_id, name, tipo_pago, updated_at) VALUES "
      "(30, 1, 'Efectivo', 'cash', 't');");
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT remote_id, name, tipo_pago FROM payment_methods_local ORDER BY remote_id"),
              ElementsAre("5|Saldo a favor|saldo_favor", "30|Efectivo|cash"));
}

// Id 5 is already taken by a method of another type; the row must keep its name and no second one
// may appear.
TEST_F(SchemaSeedsTest, StoreCreditMethodIsNotCreatedOverAnotherMethodFive) {
  run("DELETE FROM payment_methods_local;"
      "INSERT INTO payment_methods_local(remote_id, empresa_id, name, tipo_pago, updated_at) VALUES "
      "(5, 1, 'Crédito', 'credit', 't');");
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT remote_id, name FROM payment_methods_local"), ElementsAre("5|Crédito"));
}

TEST_F(SchemaSeedsTest, DefaultsTakeTheFirstCompanyAndMethodsFollowTheSession) {
  {
    // A plain DbFile lets the companies exist before the first migration, when the defaults are
    // chosen. Company 9 is inserted before 4, yet 4 is expected: the lowest remote_id counts, not
    // the insertion order.
    testing::DbFile fresh;
    {
      auto g = fresh.lock();
      testing::exec(g.conn(),
                    "CREATE TABLE companies (remote_id INTEGER PRIMARY KEY, ruc TEXT, legal_name TEXT, "
                    "commercial_name TEXT, logo_url TEXT, phone TEXT, email TEXT, address TEXT, type_company_json "
                    "TEXT NOT NULL DEFAULT '[]', global_permissions_json TEXT NOT NULL DEFAULT '{}', updated_at TEXT "
                    "NOT NULL); INSERT INTO companies(remote_id, updated_at) VALUES (9, 't'), (4, 't');");
    }
    ASSERT_TRUE(migrate(fresh.db()).ok());
    auto g = fresh.lock();
    EXPECT_EQ(value(g.conn(), "SELECT GROUP_CONCAT(DISTINCT empresa_id) FROM payment_methods_local"), "4");
    EXPECT_EQ(value(g.conn(), "SELECT empresa_id FROM settings_snapshot"), "4");
    EXPECT_EQ(value(g.conn(), "SELECT empresa_id FROM pos_settings_snapshot"), "4");
  }
  run("INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 3, 12, '', 't', 'Ana', 'a@x');");
  auto g = m_file.lock();
  // DISTINCT folds equal companies together, so the lone 12 means that no payment method was left
  // with another company.
  EXPECT_EQ(value(g.conn(), "SELECT GROUP_CONCAT(DISTINCT empresa_id) FROM payment_methods_local"), "12");
}

TEST_F(SchemaSeedsTest, PulledClientGivesWayToTheLocalRowOfTheSameCloudClient) {
  // The index has to go first, or the two rows for client 77 could not be inserted. Of that pair
  // 'client-77' is removed; 'client-78' has no rival and 'client-79' has no remote_id to match, so
  // both stay.
  run("DROP INDEX idx_clients_local_remote_uniq;"
      "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, updated_at) VALUES "
      "('client-77', 77, 1, 'pulled', 't'), ('0b1c', 77, 1, 'mine', 't'), ('client-78', 78, 1, 'only', 't'),"
      "('client-79', NULL, 1, 'no id', 't');");
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT local_id FROM clients_local ORDER BY local_id"),
              ElementsAre("0b1c", "client-78", "client-79"));
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_clients_local_remote_uniq'"), "1");
  // Finding the index by name does not show that it is unique, so a second row for company 1 and
  // client 78 is tried and must be refused.
  auto dup = g.conn().exec("INSERT INTO clients_local(local_id, remote_id, empresa_id, name, updated_at) VALUES "
                           "('x', 78, 1, 'again', 't')");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().detail, "UNIQUE constraint failed: clients_local.empresa_id, clients_local.remote_id");
}

// Two local clients for one cloud client survive the clean-up; the schema
// then runs without the unique index and says nothing.
TEST_F(SchemaSeedsTest, SurvivingDuplicateClientsLeaveTheUniqueIndexOut) {
  // The capture has to exist before run(), since it is the migration's messages that are checked.
  testing::LogCapture log;
  run("DROP INDEX idx_clients_local_remote_uniq;"
      "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, updated_at) VALUES "
      "('a', 77, 1, 'one', 't'), ('b', 77, 1, 'two', 't');");
  EXPECT_THAT(log.messages(), ::testing::IsEmpty());
  auto g = m_file.lock();
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM clients_local"), "2");
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_clients_local_remote_uniq'"), "0");
}

TEST_F(SchemaSeedsTest, ProductsGetTheirLocalIdAndSettingsRowsComeBack) {
  // The missing local_id is built from the remote_id: 15 gives 'product-15'.
  run("INSERT INTO products_local(remote_id, empresa_id, name, local_id, updated_at) VALUES (15, 1, 'p', NULL, 't');"
      "DELETE FROM settings_snapshot; DELETE FROM pos_settings_snapshot;");
  auto g = m_file.lock();
  EXPECT_EQ(value(g.conn(), "SELECT local_id FROM products_local"), "product-15");
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM settings_snapshot WHERE id = 1"), "1");
  EXPECT_EQ(value(g.conn(), "SELECT mostrar_logo FROM pos_settings_snapshot WHERE id = 1"), "1");
}

// A start whose default payment methods fail to go in leaves the catalogue
// for the next start to seed: the store-credit method alone would make it
// look like the company's own, which the defaults never join.
TEST_F(SchemaSeedsTest, DefaultPaymentMethodsThatFailAreSeededByTheNextStart) {
  const auto migrate_with = [&](WriteFaults& faults) {
    {
      auto g = m_file.lock();
      testing::exec(g.conn(), "DELETE FROM payment_methods_local");
      // Armed after the DELETE, so the recorded statements begin with those of migrate and the
      // positions agree between the two runs.
      arm_write_faults(&g.conn(), &faults);
    }
    auto r = migrate(m_file.db());
    // Disarmed before the assertion, which may return early; the faults object belongs to the test
    // body and must not stay armed after it is gone.
    arm_write_faults(nullptr, nullptr);
    ASSERT_TRUE(r.ok()) << r.error().message;
  };
  WriteFaults counted{.keep_statements = true};
  migrate_with(counted);
  const auto seed = std::find_if(counted.statements.begin(), counted.statements.end(), [](const std::string& sql) {
    return sql.find("WHERE (SELECT COUNT(*) FROM payment_methods_local) = 0") != std::string::npos;
  });
  // Without a match the subtraction below would yield a position past the last statement.
  ASSERT_NE(seed, counted.statements.end());
  // The list is counted from 0 and fail_at from 1: a seed found at index 6 is statement 7.
  WriteFaults failing{.fail_at = static_cast<int>(seed - counted.statements.begin()) + 1};
  migrate_with(failing);
  ASSERT_THAT(failing.failed_sql, ::testing::HasSubstr("payment_methods_local"));
  // Nothing is deleted before this third start, so it works on what the failed one left behind.
  ASSERT_TRUE(migrate(m_file.db()).ok());
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT tipo_pago FROM payment_methods_local ORDER BY remote_id"),
              ElementsAre("cash", "transfer", "card", "check", "saldo_favor"));
}

}  // namespace
}  // namespace mq::db
