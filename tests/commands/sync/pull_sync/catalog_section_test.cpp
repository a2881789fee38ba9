// The generic catalogue applier on the migrated schema, inside the page's
// transaction as the page applier calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sync/pull_sync/operations.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::pull_sync {
namespace {

using testing::rows;

// Handed to the applier as the page's time; the first record case expects it back unchanged in
// updated_at.
constexpr const char* kPageTime = "2026-03-04T05:06:07+00:00";

// Helpers for applying one catalogue section and reading the tables back. Each helper takes the
// database lock for itself and gives it up on return, so tests call them one after another without
// holding a guard of their own.
class PulledCatalogTest : public testing::AppFixture {
 protected:
  // The company stored on pulled rows comes from this session, not from the record: a record
  // carrying empresa_id 99 is stored under 7 after signing in company 7. The row id is fixed at 1,
  // so a second call replaces the session.
  void sign_in_company(std::int64_t empresa_id) {
    auto guard = database().lock();
    testing::exec(guard.conn(),
                  "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                  "user_name, user_email) VALUES (1, 3, " +
                      std::to_string(empresa_id) + ", 't', '2026-01-01T00:00:00+00:00', 'Ana', 'a@b.ec')");
  }

  // Applies one section inside a transaction that commits only on success,
  // as the page applier does.
  std::string apply(std::string_view section_key, const json::Json& section) {
    // An unknown key gets its own text, so a misspelt section cannot be mistaken for an applier
    // error or for "ok".
    const auto* layout = find_catalog_section_layout(section_key);
    if (layout == nullptr) return "no layout";
    // The guard is declared before the transaction, so the transaction is destroyed first, while
    // the connection is still locked.
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    // The applier looks up its section by key inside a page-shaped object, so the section is
    // wrapped under that key.
    json::Json changes = json::Json::object();
    changes[std::string(section_key)] = section;
    auto applied = apply_pulled_catalog_section(guard.conn(), changes, *layout, kPageTime);
    // Returning here skips the commit, and leaving the scope undoes what the section had already
    // written.
    if (!applied.ok()) return applied.error().message;
    auto committed = tx->commit("Error guardando la prueba");
    return committed.ok() ? "ok" : committed.error().message;
  }

  // Each row comes back as one string with its columns joined by "|", which is the form of the
  // expected values.
  std::vector<std::string> dump(const std::string& sql) {
    auto guard = database().lock();
    return rows(guard.conn(), sql);
  }
};

TEST_F(PulledCatalogTest, EverySpecNamesColumnsOfItsTable) {
  auto guard = database().lock();
  for (const auto& layout : catalog_section_layouts()) {
    // SQLite returns no rows for a table that does not exist, so a wrong table name shows up here
    // as a failure for each of its columns.
    const auto names = rows(guard.conn(), "SELECT name FROM pragma_table_info('" + std::string(layout.table) + "')");
    for (const auto column : layout.columns) {
      EXPECT_NE(std::find(names.begin(), names.end(), std::string(column)), names.end())
          << layout.table << "." << column;
    }
    for (const auto& [column, value] : layout.constant_columns) {
      EXPECT_NE(std::find(names.begin(), names.end(), std::string(column)), names.end())
          << layout.table << "." << column;
    }
  }
  // Table names are pasted into SQL text, so the lookup must give nothing for a key that is not
  // exactly a known section.
  EXPECT_EQ(find_catalog_section_layout("categories; DROP TABLE brands"), nullptr);
  // Adding or removing a section layout means changing this number too.
  EXPECT_EQ(catalog_section_layouts().size(), 16u);
}

TEST_F(PulledCatalogTest, RecordsAreReadByTheirClasses) {
  sign_in_company(7);
  struct Case {
    const char* what;
    const char* section;
    json::Json value;
    const char* query;
    std::vector<std::string> expected;
  };
  // The cases share one database and run in order. Both accounting_accounts cases use id 3, so the
  // second also shows the default 0 overwriting the 1 stored before it. Flag columns differ in
  // what they accept: is_gateway and isFather take true as 1, while isFather 1 and is_payphone 1
  // are stored as 0. In tables, the fraction 2.0 gives 0 and true gives 1.
  const Case cases[] = {
      {"plain record, company and page time", "categories",
       {{"created", {{{"id", 5}, {"name", "Bebidas"}, {"code", "B"}, {"empresa_id", 99}}}}},
       "SELECT remote_id, empresa_id, name, code, updated_at FROM categories",
       {"5|7|Bebidas|B|2026-03-04T05:06:07+00:00"}},
      {"integer remote_id before an integer-text id", "categories",
       {{"created", {{{"id", "12"}, {"remote_id", 40}, {"name", "A"}}}}},
       "SELECT remote_id FROM categories", {"40"}},
      {"integer-text id when nothing else", "categories", {{"created", {{{"id", "+12"}, {"name", "A"}}}}},
       "SELECT remote_id FROM categories", {"12"}},
      {"unusable ids skip the record", "categories",
       {{"created", {{{"id", "12a"}, {"name", "A"}}, {{"id", "-"}, {"name", "B"}}, {{"id", 1.5}, {"name", "C"}}}}},
       "SELECT remote_id FROM categories", {}},
      {"banco fills nombre, is_active always 1", "banks",
       {{"created", {{{"id", 2}, {"banco", "Pichincha"}, {"is_active", false}, {"is_gateway", true}}}}},
       "SELECT nombre, is_active, is_gateway FROM banks_local", {"Pichincha|1|1"}},
      {"isFather true", "accounting_accounts", {{"created", {{{"id", 3}, {"isFather", true}}}}},
       "SELECT is_father FROM accounting_accounts_local", {"1"}},
      {"isFather as a number takes the default", "accounting_accounts",
       {{"created", {{{"id", 3}, {"isFather", 1}}}}}, "SELECT is_father FROM accounting_accounts_local", {"0"}},
      {"fraction in a count column gives the default", "tables",
       {{"created", {{{"id", 4}, {"name", "M1"}, {"space_id", 1}, {"is_full", 2.0}, {"capacity", true}}}}},
       "SELECT is_full, capacity FROM tables_local", {"0|1"}},
      {"cuentaContable_id and constants", "payment_methods",
       {{"created",
         {{{"id", 8}, {"name", "Efectivo"}, {"tipo_pago", "efectivo"}, {"cuentaContable_id", 31},
           {"cuenta_contable_id", 99}, {"is_payphone", 1}}}}},
       "SELECT cuenta_contable_id, is_payphone, is_active FROM payment_methods_local WHERE remote_id = 8",
       {"31|0|1"}},
      {"taxes carry no company", "taxes", {{"created", {{{"id", 6}, {"name", "IVA"}, {"rate", 15}}}}},
       "SELECT remote_id, name, rate FROM taxes_local WHERE remote_id = 6", {"6|IVA|15.0"}},
      {"only an updated list changes nothing", "brands", {{"updated", {{{"id", 9}, {"name", "X"}}}}},
       "SELECT remote_id FROM brands", {}},
      {"section not an object", "brands", json::Json::array({1}), "SELECT remote_id FROM brands", {}},
  };
  // Only categories and brands are emptied between cases, since several cases reuse them. The
  // payment method and tax queries pick their row by remote_id instead, so other rows in those
  // tables do not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto guard = database().lock();
      testing::exec(guard.conn(), "DELETE FROM categories WHERE 1; DELETE FROM brands WHERE 1");
    }
    // "ok" is expected even for unusable ids and for a section that is an array: such input is
    // passed over, and it does not fail the page.
    EXPECT_EQ(apply(c.section, c.value), "ok");
    EXPECT_EQ(dump(c.query), c.expected);
  }
}

TEST_F(PulledCatalogTest, DeletionsAndReplacement) {
  sign_in_company(7);
  // Four rows, so that the next page has one to delete, two to leave alone and one to replace.
  ASSERT_EQ(apply("categories", {{"created", {{{"id", 3}, {"name", "A"}}, {{"id", 4}, {"name", "B"}},
                                              {{"id", 5}, {"name", "C"}}, {{"id", 6}, {"name", "D"}}}}}),
            "ok");
  // Only a true integer deletes: the text 4, the number 5.0 and null stay.
  ASSERT_EQ(apply("categories", {{"deleted", {3, "4", 5.0, nullptr}},
                                 {"created", {{{"id", 6}, {"name", "D2"}}}}}),
            "ok");
  // Row 3 went through the integer in "deleted", 4 and 5 stayed, and the second record for id 6
  // replaced the name D with D2 without adding a row.
  EXPECT_EQ(dump("SELECT remote_id, name FROM categories ORDER BY remote_id"),
            (std::vector<std::string>{"4|B", "5|C", "6|D2"}));
}

TEST_F(PulledCatalogTest, FailuresLeaveThePageUnwritten) {
  // No session row: even an empty section fails.
  EXPECT_EQ(apply("categories", json::Json::object()), "La sesión de sincronización no está disponible.");
  // Signing in comes only now because the check above needs the session to be absent.
  sign_in_company(7);
  // A category without a name breaks NOT NULL: the engine's sentence, and
  // the record before it in the same page is rolled back with it.
  const auto failed = apply("categories", {{"created", {{{"id", 1}, {"name", "A"}}, {{"id", 2}}}}});
  // The text comes from the applier, not from the commit, whose own message in the helper is
  // different.
  EXPECT_EQ(failed, "Error guardando los cambios recibidos de la nube: falta un dato obligatorio.");
  EXPECT_EQ(dump("SELECT remote_id FROM categories"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mq::pull_sync
