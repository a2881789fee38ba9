// A database left by an older version comes out of one run with the current
// shape, its rows repaired by the data migrations, and every row it had.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/db_test_support.hpp"
#include "db/migrate.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::db {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::rows;
using testing::value;

// The path starts at MQ_SOURCE_DIR, so the fixture is found whatever directory the test runs from.
// A file that does not open gives an empty string, not an error.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/tests/db/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// table -> first-column key -> column -> value
using Snapshot = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// Copies each table as text, keyed by its first column, so two rows with the same first column
// would end up as one entry. SELECT * takes the columns as they are at the time of the call, which
// lets a copy made before the migration be set against one made after it. The names go into the
// SQL unquoted and have to be plain identifiers.
Snapshot snapshot(Conn& c, const std::vector<std::string>& tables) {
  Snapshot out;
  for (const auto& table : tables) {
    // Made before the query, so a table that can no longer be read still has an entry, an empty
    // one. changes() relies on it: at() finds the table and reports its old rows as removed.
    auto& rows_of = out[table];
    auto stmt = c.prepare("SELECT * FROM " + table);
    if (!stmt.ok()) continue;
    while (*stmt->step()) {
      // NULL is written as the word NULL, while an empty text stays empty. The two remain distinct
      // in the list of changes, where an empty old value shows as two spaces before the arrow.
      auto& row = rows_of[stmt->is_null(0) ? "NULL" : stmt->text(0)];
      for (int i = 0; i < stmt->column_count(); ++i) {
        row[stmt->column_name(i)] = stmt->is_null(i) ? "NULL" : stmt->text(i);
      }
    }
  }
  return out;
}

// The size is tested first, so the indexes after it are in range. "2024-03-02 10:00:00" has 19
// characters and passes; "2024-03-02T10:00:00Z" has 20 and does not, so times kept from the rows
// are still compared to the letter.
bool made_by_sql_now(const std::string& v) {
  // SQLite's datetime('now') form, as the data steps write it.
  return v.size() == 19 && v[4] == '-' && v[10] == ' ' && v[13] == ':';
}

// Every change to what the older database held, as "table[key].column: old
// -> new", "table[key] removed"; the old address column is followed under
// its new name.
std::vector<std::string> changes(const Snapshot& before, const Snapshot& after) {
  // Both snapshots are ordered maps, so the lines come out by table, then key, then column, and
  // the caller can expect them in a fixed order. The loops walk the old side alone: a row or
  // column that the migration added gives no line.
  std::vector<std::string> out;
  for (const auto& [table, rows_before] : before) {
    // at() throws for a table that is not in the second snapshot, so both have to be taken with
    // the same list of tables.
    const auto& rows_after = after.at(table);
    for (const auto& [key, cols] : rows_before) {
      auto it = rows_after.find(key);
      if (it == rows_after.end()) {
        out.push_back(table + "[" + key + "] removed");
        continue;
      }
      for (const auto& [col, old_value] : cols) {
        // Just the lookup uses the new name; a line would still print the old one. An address that
        // arrives unchanged in adresse gives no line at all.
        const std::string now_col = (table == "clients_local" && col == "address") ? "adresse" : col;
        auto found = it->second.find(now_col);
        // Says that the row is there but the column is gone, which is different from a column that
        // now holds NULL.
        const std::string new_value = found == it->second.end() ? "<missing>" : found->second;
        if (new_value == old_value) continue;
        // The time of the run differs at each run, so it is replaced by a fixed mark that the
        // expected list can name.
        out.push_back(table + "[" + key + "]." + col + ": " + old_value + " -> " +
                      (made_by_sql_now(new_value) ? "<now>" : new_value));
      }
    }
  }
  return out;
}

// Works in three stages: the old rows are compared with a snapshot taken before the run, the
// schema is compared with that of a newly migrated database, and then chosen columns are read for
// the values that the first two stages do not show, such as defaults of new columns.
TEST(UpgradeTest, OlderDatabaseGetsTheCurrentShapeRepairedRowsAndKeepsItsRows) {
  testing::DbFile older;
  std::vector<std::string> tables;
  Snapshot before;
  {
    // The block gives the connection back before migrate() is handed the database.
    auto g = older.lock();
    testing::exec(g.conn(), read_fixture("older_database.sql"));
    // The list is taken before the upgrade and used again after it, so the comparison covers the
    // tables the older database had. Names starting with sqlite_ are SQLite's own tables.
    tables = rows(g.conn(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    before = snapshot(g.conn(), tables);
  }
  // Starts after the fixture is loaded, so what it holds comes from the upgrade, which has to
  // finish without a single message.
  testing::LogCapture log;
  auto r = migrate(older.db());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_THAT(log.messages(), IsEmpty());

  auto g = older.lock();
  auto& c = g.conn();
  // The list is exact: a change that is not named here fails the test, as does a named one that
  // does not happen. Two rows may disappear, both pull cursors in app_meta; a row lost from
  // another table would show up as a further "removed" line.
  EXPECT_THAT(changes(before, snapshot(c, tables)),
              ElementsAre("app_meta[cloud_base_url].updated_at: 2024-01-01T00:00:00Z -> <now>",
                          "app_meta[cloud_base_url].value: http://localhost:3000/api/desktop-sync/v1 -> "
                          "https://app.merquelia.com/api/desktop-sync/v1",
                          "app_meta[last_pull_cursor] removed", "app_meta[last_sales_pull_cursor] removed",
                          "payment_sales[remote-pay-8].created_at: 2024-05-01T00:00:00Z -> 2024-03-01T09:30:00Z",
                          "pos_settings_snapshot[1].mostrar_logo: 0 -> 1",
                          "printer_mappings_local[1].scale_percent: 90 -> 100",
                          "printer_settings[1].content_width_mm: 0.0 -> 46.0",
                          "products_local[-3].tax_percent: 12.0 -> 15.0",
                          "sale_details[d1].product_code: NULL -> P5", "sale_details[d1].product_name: NULL -> Pan",
                          "sale_details[d1].unit_cost: 2.0 -> 24.0", "sales[s-local].receipt_type: FACTURA -> 01",
                          "sync_events[e2].device_id:  -> dev-old", "sync_events[e2].status: failed -> skipped",
                          "sync_events[e2].updated_at: 2024-03-02T10:00:00Z -> <now>"));

  // The shape of every table and index is the one a new database gets.
  testing::MigratedDbFile fresh;
  auto fg = fresh.lock();
  // Sorted by name, because an upgraded database may have created its tables in another order than
  // a new one.
  const auto all_tables =
      rows(fg.conn(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            all_tables);
  for (const auto& table : all_tables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(testing::column_shape(c, table), testing::column_shape(fg.conn(), table));
    // table, from and to are SQL keywords and need the quotes to be read as column names. The sort
    // is on the table and column, so the order in which the keys were declared does not matter.
    const std::string fks = "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('" + table + "') ORDER BY 1, 2";
    EXPECT_EQ(rows(c, fks), rows(fg.conn(), fks));
  }
  // The indexes SQLite makes by itself for UNIQUE and PRIMARY KEY have no SQL text and are left
  // out. The others are compared by the text of their definition, so even a difference in spacing
  // between a migration and the current schema fails here.
  const std::string indexes = "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN ('index', 'view', "
                              "'trigger') AND sql IS NOT NULL ORDER BY name";
  EXPECT_EQ(rows(c, indexes), rows(fg.conn(), indexes));

  // New columns of old rows hold their defaults, or what the migrations set.
  EXPECT_THAT(rows(c, "SELECT local_id, remote_ref, sri_state, statut, invoice_emission_mode, "
                      "COALESCE(origin_device_id, '-') FROM sales ORDER BY local_id"),
              ElementsAre("s-cloud|00042|CREADA|completed|ruc_selector|-",
                          "s-local|00002|PENDIENTE|completed|ruc_selector|dev-old"));
  // In SQL a NULL operand makes the whole || chain NULL, so a match here and in the checks below
  // also shows that none of the joined columns is NULL.
  EXPECT_EQ(value(c, "SELECT role || '|' || sync_state FROM desktop_users"), "admin|pending");
  // One digit for each flag in the order of the query: customer, discount, address and phone are
  // on; email, seller, savings and message are off.
  EXPECT_EQ(value(c, "SELECT show_customer || show_discount || show_address || show_phone || show_email || "
                     "show_seller || show_savings || show_message FROM pos_settings_snapshot"),
            "11110000");
  EXPECT_EQ(value(c, "SELECT local_id || '|' || sync_status FROM products_local WHERE remote_id = 5"),
            "product-5|synced");
  EXPECT_EQ(value(c, "SELECT adresse || '|' || created_at FROM clients_local"), "Av. Amazonas|2024-02-01T00:00:00Z");
  EXPECT_EQ(value(c, "SELECT ref FROM quotations"), "COT-00031");
  EXPECT_EQ(value(c, "SELECT paid_amount || '|' || payment_statut || '|' || return_condition || '|' || "
                     "restock_inventory FROM sale_returns_local"),
            "0.0|unpaid|saleable|1");
  EXPECT_EQ(value(c, "SELECT tipo_impresora || '|' || warehouse_id || '|' || copies || '|' || impresion_directa "
                     "FROM printer_mappings_local"),
            "comandas|2|1|1");
  EXPECT_EQ(value(c, "SELECT empresa_id || '|' || warehouse_id || '|' || device_id || '|' || updated_at "
                     "FROM station_profiles_local"),
            "7|2|dev-old|2024-01-02T00:00:00Z");
  // Each counter stands one step beyond the rows: sale 00042 and 43, quotation COT-00031 and 32.
  // Local product ids run downwards, so after product -3 the next is -4.
  EXPECT_THAT(rows(c, "SELECT key, value FROM app_meta WHERE key IN ('next_sale_ref', 'next_quotation_ref', "
                      "'next_local_product_id', 'print_auto_when_configured', 'backup_keep_days') ORDER BY key"),
              ElementsAre("backup_keep_days|30", "next_local_product_id|-4", "next_quotation_ref|32",
                          "next_sale_ref|43", "print_auto_when_configured|0"));
  EXPECT_THAT(rows(c, "SELECT name FROM permissions WHERE enabled = 1 ORDER BY name"),
              ElementsAre("promotions_manage", "raffles_manage", "reports_view", "sales_create",
                          "sales_retention_manage", "tools_view"));
  EXPECT_EQ(value(c, "SELECT GROUP_CONCAT(remote_id || ':' || empresa_id) FROM payment_methods_local"),
            "1:7,2:7,3:7,4:7,5:7");
}

// Sales stored under the first line contract are queued for the pull at the
// first run of the upgraded database; a sale whose queue row goes before its
// lines are fixed is queued again at the next run.
TEST(UpgradeTest, OlderDatabaseQueuesItsSalesUnderTheFirstLineContract) {
  testing::DbFile older;
  {
    auto g = older.lock();
    // Three sales that differ in their line tax. The line of sale 43 has a tax_net of 15, the same
    // as its percentage, where 15% of 10 is 1.5. Sale 44 has 1.5 of tax, but its one line has
    // none. The lines of sale 45 add up to 1.5 + 0 = 1.5, the tax of the sale, so it must stay out
    // of the queue even though one of its lines is untaxed.
    testing::exec(g.conn(),
                  read_fixture("older_database.sql") +
                      "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, tax_net, "
                      "grand_total, date, created_at, updated_at) VALUES "
                      "('remote-sale-43', 43, 7, 3, 2, 11, 0, 10, 'd', 'c', 'u'),"
                      "('s-untaxed', 44, 7, 3, 2, 11, 1.5, 11.5, 'd', 'c', 'u'),"
                      "('s-taxed', 45, 7, 3, 2, 11, 1.5, 11.5, 'd', 'c', 'u');"
                      "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
                      "total, total_price, tax_percent, tax_net, product_name, created_at, updated_at) VALUES "
                      "('d43', 'remote-sale-43', 7, 99, 1, 10, 10, 10, 15, 15, 'X', 'c', 'u'),"
                      "('d44', 's-untaxed', 7, 99, 1, 10, 10, 10, 0, 0, 'X', 'c', 'u'),"
                      "('d45a', 's-taxed', 7, 99, 1, 10, 10, 10, 15, 1.5, 'X', 'c', 'u'),"
                      "('d45b', 's-taxed', 7, 99, 1, 10, 10, 10, 0, 0, 'X', 'c', 'u');");
  }
  ASSERT_TRUE(migrate(older.db()).ok());
  {
    auto g = older.lock();
    // Sale 45 is absent, and so are the sales of the fixture itself: the queue takes the sales
    // with doubtful lines, not all the old ones.
    EXPECT_THAT(rows(g.conn(), "SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY 2"),
                ElementsAre("7|43|0", "7|44|0"));
    // The pull fixes one sale; the other's queue row is removed unresolved.
    testing::exec(g.conn(), "UPDATE sale_details SET tax_net = 1.5 WHERE local_id = 'd43';"
                            "UPDATE line_contract_repairs SET confirmed = 1 WHERE remote_id = 43;"
                            "DELETE FROM line_contract_repairs WHERE remote_id = 44;");
  }
  ASSERT_TRUE(migrate(older.db()).ok());
  auto g = older.lock();
  // The row of sale 43 keeps its confirmed mark, so a later run does not reset what the pull has
  // settled. Sale 44 still has a line without tax and comes back unconfirmed.
  EXPECT_THAT(rows(g.conn(), "SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY 2"),
              ElementsAre("7|43|1", "7|44|0"));
  // No helper key with this prefix may stay behind in app_meta once the runs are over.
  EXPECT_THAT(rows(g.conn(), "SELECT key FROM app_meta WHERE key LIKE 'mig_line_contract_2:%'"), IsEmpty());
}

// A version that kept the authorised XML and the RIDE in the sale's and the
// return's own row: after one run the accessor reads them as they were
// stored, from their side tables, and the rows hold them no more.
TEST(UpgradeTest, OlderDatabaseKeepsItsStoredDocumentsApartFromItsRows) {
  testing::DbFile older;
  // 12 + 150,000 characters, long enough for a cut on the way to the side table to show. It holds
  // letters and digits and no quote, so it can be put straight into the SQL text below.
  const std::string ride = "JVBERi0xLjcK" + std::string(150'000, 'Q');
  {
    auto g = older.lock();
    // Gives the fixture the four columns and fills them with the cases that must stay apart: a
    // full document, an empty XML, a RIDE of two spaces, and a RIDE of the return that is never
    // set and stays NULL.
    testing::exec(g.conn(),
                  read_fixture("older_database.sql") +
                      "ALTER TABLE sales ADD COLUMN xml_autorizado TEXT;"
                      "ALTER TABLE sales ADD COLUMN ride_pdf TEXT;"
                      "ALTER TABLE sale_returns_local ADD COLUMN xml_autorizado TEXT;"
                      "ALTER TABLE sale_returns_local ADD COLUMN ride_pdf TEXT;"
                      "UPDATE sales SET xml_autorizado = '<autorizacion>ñ</autorizacion>', ride_pdf = '" + ride +
                      "' WHERE local_id = 's-local';"
                      "UPDATE sales SET xml_autorizado = '', ride_pdf = '  ' WHERE local_id = 's-cloud';"
                      "UPDATE sale_returns_local SET xml_autorizado = '<notaCredito/>' WHERE local_id = 'r1';");
  }
  ASSERT_TRUE(migrate(older.db()).ok());

  auto g = older.lock();
  auto& c = g.conn();
  // An empty optional stands for a document that was NULL, an empty string for one stored as empty
  // text. The comparison below keeps the two apart.
  struct Stored {
    DocumentOwner owner;
    const char* local_id;
    std::optional<std::string> xml;
    std::optional<std::string> ride;
  };
  const Stored stored[] = {
      {DocumentOwner::Sale, "s-local", "<autorizacion>ñ</autorizacion>", ride},
      {DocumentOwner::Sale, "s-cloud", "", "  "},
      {DocumentOwner::SaleReturn, "r1", "<notaCredito/>", std::nullopt},
  };
  for (const auto& s : stored) {
    SCOPED_TRACE(s.local_id);
    auto read = read_stored_documents(c, "", s.owner, s.local_id);
    // ASSERT and not EXPECT, because the next lines dereference the result and need it to hold a
    // value.
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->xml_autorizado, s.xml);
    EXPECT_EQ(read->ride_pdf, s.ride);
  }
  // The query names the old columns, so they must still exist after the upgrade; it is their
  // content that has to be gone, in both tables.
  EXPECT_THAT(rows(c, "SELECT local_id FROM sales WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL "
                      "UNION ALL SELECT local_id FROM sale_returns_local "
                      "WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL"),
              IsEmpty());
  // Presence as the list asks it: a blank RIDE counts, an empty XML does not.
  const std::string flags = "SELECT local_id, " +
                            stored_document_present_sql(DocumentOwner::Sale, StoredDocument::Ride, "s.local_id") +
                            ", " +
                            stored_document_present_sql(DocumentOwner::Sale, StoredDocument::AuthorisedXml,
                                                        "s.local_id") +
                            " FROM sales s ORDER BY local_id";
  EXPECT_THAT(rows(c, flags), ElementsAre("s-cloud|1|0", "s-local|1|1"));
}

// The product search's index holds each text with a space after it.
constexpr const char* kSpacedCatalogue =
    "SELECT remote_id, name || ' ', code || ' ', codigo_aux || ' ', description || ' ' FROM products_local ORDER BY 1";
// Same columns in the same order as the catalogue query, with rowid in the place of remote_id, so
// the two results can be compared directly. In SQL NULL || ' ' is still NULL, so a missing text is
// NULL on both sides.
constexpr const char* kSearchIndex =
    "SELECT rowid, name, code, codigo_aux, description FROM products_search ORDER BY 1";

// The catalogue an older database holds is in the product search's index
// after its first run; later runs leave the index alone, and the product
// writes of the upgraded database keep it.
TEST(UpgradeTest, OlderCatalogueIsIndexedForTheSearchAtItsFirstRun) {
  testing::DbFile older;
  {
    auto g = older.lock();
    // Product 8 has no code and product 9 has a number as its code, with the other texts missing.
    // The index has to take both kinds of row.
    testing::exec(g.conn(), read_fixture("older_database.sql") +
                                "INSERT INTO products_local(remote_id, empresa_id, name, code, codigo_aux, description, "
                                "updated_at) VALUES (8, 7, 'Pan de yuca', NULL, 'ax-8', 'Horneado hoy', 'u'), "
                                "(9, 7, 'Queso', 12345, NULL, NULL, 'u');");
  }
  const std::string table = kSpacedCatalogue;
  const std::string index = kSearchIndex;
  ASSERT_TRUE(migrate(older.db()).ok());
  std::vector<std::string> indexed;
  {
    auto g = older.lock();
    indexed = rows(g.conn(), index);
    EXPECT_THAT(indexed, ElementsAre("-3|Local |L3 |NULL|NULL", "5|Pan |P5 |NULL|NULL",
                                     "8|Pan de yuca |NULL|ax-8 |Horneado hoy ", "9|Queso |12345 |NULL|NULL"));
    // The search is in capitals and still finds "Pan" and "Pan de yuca", so the match ignores
    // case.
    EXPECT_THAT(rows(g.conn(), "SELECT rowid FROM products_search WHERE products_search MATCH '\"PAN\"' ORDER BY 1"),
                ElementsAre("5", "8"));
  }
  ASSERT_TRUE(migrate(older.db()).ok());
  auto g = older.lock();
  // Compared with the rows kept from the first run and not with the table, so a second run that
  // altered the index would be noticed.
  EXPECT_EQ(rows(g.conn(), index), indexed);
  // No migrate() follows these writes: the index has to follow them by itself. Products -3, 5 and
  // 8 remain, with 5 under its new name.
  testing::exec(g.conn(), "UPDATE products_local SET name = 'Pan integral' WHERE remote_id = 5;"
                          "DELETE FROM products_local WHERE remote_id = 9;");
  EXPECT_EQ(rows(g.conn(), index), rows(g.conn(), table));
}

// An index of the versions that kept the texts without their space, and
// their triggers, is built again at the next full pass.
TEST(UpgradeTest, AnIndexWithoutTheSpacesIsBuiltAgain) {
  testing::DbFile file;
  ASSERT_TRUE(migrate(file.db()).ok());
  {
    auto g = file.lock();
    // Puts the file back into the older state: the index is emptied and filled without the spaces,
    // and the insert trigger is replaced by one with the older name that writes the bare name.
    // Both app_meta rows are deleted too, so the next migrate() finds no trace of either key.
    testing::exec(g.conn(),
                  "INSERT INTO products_local(remote_id, empresa_id, name, code, updated_at) VALUES "
                  "(1, 1, 'Pan', 'P1', 'u'), (2, 1, 'Lápiz', NULL, 'u');"
                  "DELETE FROM products_search;"
                  "INSERT INTO products_search (rowid, name, code) SELECT remote_id, name, code FROM products_local;"
                  "DROP TRIGGER products_search_row_added;"
                  "CREATE TRIGGER products_search_added AFTER INSERT ON products_local BEGIN "
                  "INSERT OR REPLACE INTO products_search (rowid, name) VALUES (new.remote_id, new.name); END;"
                  "DELETE FROM app_meta WHERE key IN ('mig_2026_12_search_index_spaced', 'schema_steps_check');");
  }
  ASSERT_TRUE(migrate(file.db()).ok());
  auto g = file.lock();
  // The spaces are back, and the missing code of product 2 is still NULL, not a lone space.
  EXPECT_THAT(rows(g.conn(), kSearchIndex), ElementsAre("1|Pan |P1 |NULL|NULL", "2|Lápiz |NULL|NULL|NULL"));
  // products_search_added is no longer in the list and products_search_row_added is there again.
  // If both were left, each insert would be written to the index twice, once without the space.
  EXPECT_THAT(rows(g.conn(), "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'products_local' "
                             "ORDER BY name"),
              ElementsAre("product_text_changes_added", "product_text_changes_changed", "product_text_changes_removed",
                          "products_search_delete", "products_search_row_added", "products_search_row_changed"));
  // The replaced trigger would have stored "Té" without its space, so equality here shows that the
  // current one did the writing.
  testing::exec(g.conn(), "INSERT INTO products_local(remote_id, empresa_id, name, updated_at) VALUES (3, 1, 'Té', 'u')");
  EXPECT_EQ(rows(g.conn(), kSearchIndex), rows(g.conn(), kSpacedCatalogue));
}

TEST(UpgradeTest, SecondRunOnAnUpgradedDatabaseChangesNothing) {
  testing::DbFile older;
  {
    auto g = older.lock();
    testing::exec(g.conn(), read_fixture("older_database.sql"));
  }
  ASSERT_TRUE(migrate(older.db()).ok());
  // Takes and releases the lock at each call, so none is held while migrate() runs between the two
  // dumps. The schema_version row is dropped from the dump and is therefore the one row allowed to
  // differ.
  auto stable = [&] {
    auto g = older.lock();
    auto lines = testing::dump(g.conn());
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("app_meta: schema_version|"); });
    return lines;
  };
  // Taken after the first run, so the repairs of the upgrade itself do not count as changes.
  const auto before = stable();
  ASSERT_TRUE(migrate(older.db()).ok());
  EXPECT_EQ(stable(), before);
}

}  // namespace
}  // namespace mq::db
