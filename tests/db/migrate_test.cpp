// The migration run on a new database: what it creates and seeds, that a
// second run changes nothing, and how each class of failure behaves.
#include "db/migrate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_test_support.hpp"
#include "db/planner_statistics.hpp"

namespace mq::db {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using testing::DbFile;
using testing::LogCapture;
using testing::rows;
using testing::value;

// The engine's sentence for a script it could not run (SQLITE_ERROR).
constexpr const char* kMigrateQueryFailed =
    "la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.";

// The test compares this list for equality with a query ordered by key, so a new migration's
// marker must go in at its sorted place, not at the end. It holds 38 entries, and two tests
// further down expect the text "38" from a count of the markers; adding or dropping a migration
// changes those numbers too.
const std::vector<std::string> kAllMarkers = {
    "mig_2026_06_full_repull",
    "mig_2026_07_offline_no_lot",
    "mig_2026_07_orphan_payment_mappings",
    "mig_2026_07_printer_configs",
    "mig_2026_07_products_repull",
    "mig_2026_07_promotions_perm",
    "mig_2026_07_raffles_perm",
    "mig_2026_07_receipt_type",
    "mig_2026_07_skip_obsolete_sync_events",
    "mig_2026_07_split_lot_expiry",
    "mig_2026_07_station_profiles",
    "mig_2026_07_tax_percent",
    "mig_2026_07_tools_scale_backfill",
    "mig_2026_07_tools_view_backfill",
    "mig_2026_08_fix_overpaid_sales",
    "mig_2026_08_printer_geometry",
    "mig_2026_08_sale_retention_perm",
    "mig_2026_08_sale_return_payments",
    "mig_2026_08_sri_states",
    "mig_2026_09_backfill_quotation_refs",
    "mig_2026_09_backfill_sale_remote_refs",
    "mig_2026_09_ensure_logo_visible",
    "mig_2026_09_expenses_sync_ref_fix",
    "mig_2026_09_fix_sale_details_presentation_unit_cost",
    "mig_2026_09_fix_sync_events_device_id",
    "mig_2026_09_sale_details_product_names",
    "mig_2026_09_sanitize_pulled_payments_created_at",
    "mig_2026_11_mapping_copies_backfill",
    "mig_2026_11_print_auto_policy",
    "mig_2026_12_combo_groups_repull",
    "mig_2026_12_combo_variant_groups",
    "mig_2026_12_lan_token_digests",
    "mig_2026_12_pending_account_origin",
    "mig_2026_12_search_index_spaced",
    "mig_2026_12_standalone_box_rights",
    "mig_2026_12_stock_movements",
    "mig_2026_12_stored_documents_apart",
    "mig_2027_01_sent_at_least_once",
};

// Compared whole and in order with the table names in sqlite_master, so a missing, extra or
// misplaced name fails. The order is SQLite's byte order, where the underscore comes before the
// small letters: "product_warehouses_local" stands before "products_local", and
// "sale_returns_local" before "sales".
const std::vector<std::string> kAllTables = {
    "account_settings_local", "accounting_accounts_local", "advance_transactions_local", "app_meta",
    "auth_session", "bank_accounts_local", "banks_local", "box_cash_counts", "box_cash_movements", "box_reopenings",
    "boxes_local",
    "brands", "cash_cycle_events", "cash_cycle_reservations", "cash_cycle_wire_events", "cash_managements_local",
    "catalog_sync_state", "categories", "client_printer_config_local", "clients_local", "clients_pull_deferred",
    "combo_group_options_local",
    "combo_items_local", "combo_variant_groups_local", "combo_variants_local", "companies",
    "delivery_platforms_local", "desktop_product_reconcile_candidates", "desktop_product_reconcile_ids",
    "desktop_product_reconcile_retries", "desktop_product_reconcile_runs", "desktop_users", "error_log_local",
    "expense_categories_local", "expenses_local", "fiscal_emission_settings_local", "fiscal_response_receipts",
    "fiscal_warehouse_routing_local", "followed_comanda_jobs", "held_orders", "issuers_local",
    "journal_entries_local", "journal_entry_details_local", "lan_sessions", "lan_terminals", "lan_wrong_tries",
    "line_contract_repairs",
    "logical_printers_local", "open_order_lines", "payment_correction_restore", "payment_methods_local", "payment_purchases_local",
    "payment_sale_returns_local", "payment_sales", "pending_comanda_deliveries", "permissions",
    "pos_settings_snapshot", "print_events_local", "printer_mappings_local", "printer_settings",
    "product_dates_local", "product_last_sales", "product_prices_local", "product_text_changes", "product_warehouses_local", "products_local",
    "products_search", "products_search_config", "products_search_content", "products_search_data",
    "products_search_held", "products_search_idx", "products_search_terms",
    "promotion_targets_local", "promotions_local", "purchase_details_local", "purchases_local", "quotation_details",
    "quotation_request_digests", "quotations", "raffle_tickets_local", "raffles_local", "remote_mappings", "restaurant_kitchen_snapshots",
    "restaurant_order_alert_state", "restaurant_order_closures", "restaurant_order_deferred",
    "restaurant_order_inbox", "sale_details", "sale_documents", "sale_request_digests", "sale_retention_lines_local",
    "sale_retentions_local", "sale_return_details_local", "sale_return_documents", "sale_return_request_digests", "sale_returns_local", "sales", "sales_pull_deferred", "scale_settings_local",
    "settings_snapshot", "signature_files_local", "spaces_local", "station_profiles_local", "stock_adjustments_local", "stock_movements_local", "suppliers_local",
    "sync_accounting_receipts", "sync_events", "tables_local", "tax_codes_local", "taxes_local", "units_local", "vehicles_local",
    "warehouse_catalog_membership", "warehouse_catalog_snapshots", "warehouses", "work_order_details_local",
    "work_order_images_local", "work_order_statuses_local", "work_orders_local",
};

// The dump without the one value every run rewrites: the time of
// schema_version.
std::vector<std::string> stable_dump(Conn& c) {
  // A dumped row reads as its table, a colon and its values with bars between them. The bar at the
  // end of the prefix limits the removal to the key schema_version itself, so a key that merely
  // began with the same letters would stay in the comparison. Other rows of app_meta keep their
  // times, which lets a rewritten row show up.
  auto lines = testing::dump(c);
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("app_meta: schema_version|"); });
  return lines;
}

// GoogleTest builds a new fixture object for each test, so m_file is a new database there. Tests
// that loop over cases make a file of their own per case instead, because one case's damage would
// carry over to the next. migrate takes the database's lock itself, so tests end the scope of
// their own guard before they call it.
class MigrateTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper, not the
  // test that called it. A test therefore runs on after a failed migration, and its later checks
  // may fail as a consequence; the first message is the one to read.
  void migrate_ok() {
    auto r = migrate(m_file.db());
    ASSERT_TRUE(r.ok()) << r.error().message;
  }
  DbFile m_file;
};

TEST_F(MigrateTest, NewDatabaseGetsEveryTableMarkerAndSeed) {
  // Capture starts before the run because the last check of this test wants the whole first run to
  // have logged nothing.
  LogCapture log;
  migrate_ok();
  auto g = m_file.lock();
  auto& c = g.conn();

  // SQLite's own tables are filtered out by their name prefix. sqlite_stat1 is one of them: the
  // run fills it, and its rows are covered by the statistics test below rather than by this list.
  EXPECT_EQ(rows(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
            kAllTables);
  EXPECT_EQ(rows(c, "SELECT key FROM app_meta WHERE key LIKE 'mig_%' ORDER BY key"), kAllMarkers);
  // The query above proves which markers exist; this one proves their values, since a marker with
  // a value other than '1' would be counted here.
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM app_meta WHERE key LIKE 'mig_%' AND value <> '1'"), "0");
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM line_contract_repairs"), "0");

  // The two check keys are left out of this list and tested further down. schema_steps_check holds
  // a fingerprint of the steps together with the schema version, so a literal here would have to
  // change with each change of the steps. A newly seeded key does belong in the list, at its
  // sorted place.
  EXPECT_EQ(rows(c,
                 "SELECT key, value FROM app_meta WHERE key NOT LIKE 'mig_%' "
                 "AND key NOT IN ('schema_steps_check', 'every_start_check') ORDER BY key"),
            (std::vector<std::string>{
                "backup_interval_hours|24",
                "backup_keep_days|7",
                "cloud_base_url|https://app.merquelia.com/api/desktop-sync/v1",
                "line_contract_scan_clean|1",
                "next_local_product_id|-1000",
                "next_quotation_ref|1",
                "next_sale_ref|1",
                "print_auto_when_configured|1",
                "schema_version|1",
            }));
  // Times made inside SQL have SQLite's own form.
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM app_meta WHERE updated_at GLOB "
                     "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            value(c, "SELECT COUNT(*) FROM app_meta"));

  // The rates are stored as floating-point numbers, so they come back as "5.0" and not "5". The
  // remote ids matter as well as the names: the test of the data steps removes the row with
  // remote_id 4 and expects "IVA 15%" to return under that same id.
  EXPECT_THAT(rows(c, "SELECT remote_id, name, rate FROM taxes_local ORDER BY remote_id"),
            ElementsAre("1|IVA 0%|0.0", "2|IVA 5%|5.0", "3|IVA 8%|8.0", "4|IVA 15%|15.0"));
  // The rows belong to company 1 here, where no session is stored. That is not fixed: once
  // auth_session names another company, the next start moves the methods to it, as the cases with
  // company 12 below show.
  EXPECT_THAT(rows(c,
                 "SELECT remote_id, empresa_id, name, tipo_pago, billing_method, billing_method_code, is_payphone, "
                 "requires_bank_account, is_active FROM payment_methods_local ORDER BY remote_id"),
            ElementsAre("1|1|Efectivo|cash|01|01|0|0|1", "2|1|Transferencia|transfer|20|20|0|1|1",
                        "3|1|Tarjeta|card|19|19|0|0|1", "4|1|Cheque|check|20|20|0|1|1",
                        "5|1|Saldo a favor|saldo_favor|01|01|0|0|1"));
  // One expected string means exactly one row, with id 1, so a second row fails this check just as
  // a changed default does. The columns are named one by one, which keeps the string steady when a
  // column is added to the table.
  EXPECT_THAT(rows(c,
                 "SELECT id, empresa_id, currency, decimal_number, show_all_products, default_receipt_type, "
                 "price_configuration, disc_methodology, inventory_methodology, control_caja, print_format, "
                 "copy_numbers, mostrar_ordenes_prepago, nivel_control_caja, expiry_notification_days "
                 "FROM settings_snapshot"),
            ElementsAre("1|1|USD|2|0|00|SN|disc_total|0|0|80mm|1|0|basico|30"));
  EXPECT_THAT(rows(c,
                 "SELECT id, empresa_id, sale_weight, cambio_simple, show_note, show_command_normal, "
                 "impresion_directa, separate_product_lines, mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, "
                 "mostrar_numero_venta, mostrar_metodos_pago, show_command_movil, show_customer, show_email "
                 "FROM pos_settings_snapshot"),
            ElementsAre("1|1|0|0|0|0|0|0|1|1|1|1|1|0|1|0"));
  // No port is chosen on a new database. The helper writes SQL NULL as the text NULL, which is
  // what the second field of the expected row stands for.
  EXPECT_THAT(rows(c,
                 "SELECT id, port, baud_rate, data_bits, stop_bits, parity, protocol, transmission_mode, enabled "
                 "FROM scale_settings_local"),
            ElementsAre("1|NULL|9600|8|1|none|nci|continuous|0"));
  // tools_view comes from a data migration and not from the table script: when its marker and its
  // row are both deleted, the next start puts the row back enabled, as a case further down checks.
  EXPECT_THAT(rows(c, "SELECT name, enabled FROM permissions ORDER BY name"),
            ElementsAre("tools_scale|0", "tools_view|1"));
  // The printer's row is not seeded. Its defaults live in the table's columns and are checked in
  // the constraint test, which inserts a row with nothing but an id and a time.
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM printer_settings"), "0");
  EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(MigrateTest, NewTablesEndWithTheirAddedColumnsInListOrder) {
  migrate_ok();
  auto g = m_file.lock();
  // ALTER TABLE ADD COLUMN puts a column at the end of its table, so the tail of this list shows
  // the order in which columns were added. A column added later goes at the end of the expected
  // names, and the 18 used in this test grows with it.
  auto names = rows(g.conn(), "SELECT name FROM pragma_table_info('sale_details')");
  // This has to stop the test on failure: with fewer than 18 names, names.end() - 18 would point
  // before the start of the vector.
  ASSERT_GE(names.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 18, names.end()),
            (std::vector<std::string>{"updated_at", "product_date_local_id", "pvp", "line_cost",
                                      "line_cost_quantity", "line_cost_includes_tax", "nota_res",
                                      "combo_selections_json", "completed_res", "register_product", "new_quantity",
                                      "promotion_local_id", "promotion_name", "modifier_product", "additionals_json",
                                      "parent_remote_id", "stock_taken_json", "stock_quantity"}));
  // For these two tables only the last column is pinned, so adding a column to either one means
  // changing the name expected here.
  EXPECT_EQ(rows(g.conn(), "SELECT name FROM pragma_table_info('auth_session')").back(), "orders_context_json");
  EXPECT_EQ(rows(g.conn(), "SELECT name FROM pragma_table_info('sales')").back(), "split_taken_json");
}

TEST_F(MigrateTest, TableConstraintsRefuseWhatTheLayoutForbids) {
  migrate_ok();
  auto g = m_file.lock();
  auto& c = g.conn();
  struct Case {
    const char* label;
    const char* sql;
    const char* error;
  };
  // The expected texts are the engine's own, and for an unnamed CHECK it repeats the expression as
  // written in the table script, spaces included: "empresa_id>0" has none, "id = 1" has two.
  // Reformatting such an expression in the script changes the text here. SQLite enforces foreign
  // keys per connection, so the case of a line without its sale also shows that they are switched
  // on for this one.
  const Case cases[] = {
      {"second settings row", "INSERT INTO settings_snapshot(id, empresa_id, updated_at) VALUES (2, 1, 'x')",
       "CHECK constraint failed: id = 1"},
      {"fiscal answer for another table",
       "INSERT INTO fiscal_response_receipts(receipt_id, empresa_id, document_table, local_id, device_id, "
       "response_hash, emission, received_at, sync_required) VALUES ('r', 1, 'quotations', 'l', 'd', 'h', 1, 't', 0)",
       "CHECK constraint failed: document_table IN ('sales','sale_returns_local')"},
      {"line without sale",
       "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
       "total_price, created_at, updated_at) VALUES ('d', 'nope', 1, 1, 1, 1, 1, 1, 't', 't')",
       "FOREIGN KEY constraint failed"},
      {"run of company 0",
       "INSERT INTO desktop_product_reconcile_runs(empresa_id, run_id, scope_key, started_at, updated_at) "
       "VALUES (0, 'r', 's', 't', 't')",
       "CHECK constraint failed: empresa_id>0"},
      {"emission mode", "INSERT INTO fiscal_emission_settings_local(empresa_id, invoice_emission_mode, updated_at) "
                        "VALUES (1, 'otro', 't')",
       "CHECK constraint failed: invoice_emission_mode IN ('ruc_selector', 'warehouse')"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // The refused statement leaves no row behind, so the cases can share one database and their
    // order doesn't matter. detail carries the engine's text, while message is the sentence meant
    // for a person.
    auto r = c.exec(k.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, k.error);
  }
  // Defaults a writer relies on.
  testing::exec(c, "INSERT INTO printer_settings(id, updated_at) VALUES (1, 't')");
  // Joining with || gives NULL as soon as one part is NULL, so a single missing default spoils the
  // whole string and the check fails. The content width is a floating-point column, hence 72.0
  // beside the whole numbers.
  EXPECT_EQ(value(c,
                  "SELECT paper_width_mm || '|' || content_width_mm || '|' || scale_percent || '|' || document_format "
                  "|| '|' || comanda_copies || '|' || cash_drawer_enabled || '|' || cash_drawer_pin "
                  "FROM printer_settings"),
            "80|72.0|100|ticket|1|0|2");
  // The insert names neither role nor permissions_json, so what is read back are the column
  // defaults: a session written without them is a cashier with an empty list of permissions.
  testing::exec(c, "INSERT INTO lan_sessions(token, device_id, user_id, empresa_id, created_at) VALUES ('t','d',1,1,'x')");
  EXPECT_EQ(value(c, "SELECT role || '|' || permissions_json FROM lan_sessions"), "cashier|[]");
}

TEST_F(MigrateTest, SecondRunChangesNothing) {
  migrate_ok();
  // Declared outside the block so that the dump outlives the guard, which must be released before
  // migrate runs again. The log capture begins after the first run, so it covers the second run
  // alone.
  std::vector<std::string> before;
  {
    auto g = m_file.lock();
    before = stable_dump(g.conn());
  }
  LogCapture log;
  migrate_ok();
  auto g = m_file.lock();
  EXPECT_EQ(stable_dump(g.conn()), before);
  EXPECT_THAT(log.messages(), IsEmpty());
}

// Trace callback for sqlite3_trace_v2. With SQLITE_TRACE_STMT the third argument is the prepared
// statement, and sqlite3_sql returns its text as prepared, with parameters not filled in. A
// statement that fires triggers can be reported more than once; that does no harm here, since the
// test asks only whether a text occurred.
int keep_migration_statement(unsigned, void* statements, void* stmt, void*) {
  static_cast<std::vector<std::string>*>(statements)->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

// The query planner's statistics are the shop's at every run, whatever the
// file held: another program's ANALYZE, none at all, a row changed by hand,
// or a new index from a full pass. A run that finds them right writes
// nothing, and nothing gathers figures from the rows.
TEST_F(MigrateTest, EveryRunLeavesTheShopsStatisticsWhateverTheFileHeld) {
  // before_run is the change made to a migrated file, and written says whether the first run after
  // it has to insert rows into sqlite_stat1. The run after that one is expected to insert none in
  // any case.
  struct Case {
    const char* label;
    const char* before_run;
    bool written;
  };
  // The damage is of different kinds because a run has to notice each: wrong figures, missing
  // rows, a surplus row, and the table itself gone. Dropping an index makes SQLite delete its
  // statistics row too, so the run must restore both the index and the figures. The last case adds
  // an index the schema doesn't know; it gets a row as well, and the characters in its name test
  // how names are written into SQL.
  const Case cases[] = {
      {"up to date", "", false},
      {"another program's analysis", "ANALYZE;", true},
      {"statistics gone", "DROP TABLE sqlite_stat1;", true},
      {"a row changed", "UPDATE sqlite_stat1 SET stat = '1 1' WHERE idx = 'sqlite_autoindex_sales_1';", true},
      {"an index missing", "DROP INDEX idx_sales_queue_polls;", true},
      {"a row added by hand", "INSERT INTO sqlite_stat1 VALUES ('sales', 'a_mano', '1 1');", true},
      {"two rows' figures swapped",
       "UPDATE sqlite_stat1 SET stat = CASE idx WHEN 'sqlite_autoindex_sales_1' THEN (SELECT stat FROM sqlite_stat1 "
       "WHERE tbl = 'sales' AND idx IS NULL) ELSE '200000 1' END WHERE tbl = 'sales' AND (idx IS NULL OR idx = "
       "'sqlite_autoindex_sales_1');",
       true},
      {"a table's own row under an empty index name", "UPDATE sqlite_stat1 SET idx = '' WHERE idx IS NULL;", false},
      {"an index whose name holds a quote, a comma and a line break",
       "CREATE INDEX \"de o'x,\ny\" ON sales (date);", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    DbFile file;
    ASSERT_TRUE(migrate(file.db()).ok());
    std::vector<StatisticsRow> shop;
    {
      // Both sides are read right after the first run: shop is what the statistics should be for
      // this schema, and stored_statistics is what the file holds. The copy in shop is kept for
      // comparison with the later runs.
      auto g = file.lock();
      shop = shop_statistics(g.conn()).value();
      EXPECT_EQ(stored_statistics(g.conn()).value(), shop);
      // Fifty sales are added before the change under test, so figures counted from the rows would
      // differ from the fixed ones. For the automatic index of sales an analysis would give "50
      // 1", where the test expects "200000 1". The change comes after the insert in the same
      // script, so the case that runs ANALYZE does count these fifty rows.
      testing::exec(g.conn(),
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                    "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
                    "updated_at) SELECT 's' || i, 1, 7, 1, 1, 'x', 'x', 'x' FROM n;" +
                        std::string(k.before_run));
    }
    // Reopens the file, runs migrate and returns the statements it ran. A trace belongs to one
    // connection, so it is set after the reopening; the statements of before_run are therefore not
    // in the result. EXPECT is used in place of ASSERT because an ASSERT can't return from a
    // lambda that returns a value.
    const auto run = [&file] {
      file.reopen();
      std::vector<std::string> statements;
      {
        auto g = file.lock();
        sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &keep_migration_statement, &statements);
      }
      LogCapture log;
      EXPECT_TRUE(migrate(file.db()).ok());
      EXPECT_THAT(log.messages(), IsEmpty());
      auto g = file.lock();
      // The trace holds a pointer to the local vector, so it is switched off before the lambda
      // returns and that vector goes out of use.
      sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
      return statements;
    };
    // Matches the beginning of a statement letter for letter, capitals and spacing included. If
    // the migration words one of these statements differently, the texts given below must follow,
    // because a check that expects no such statement would also pass for a wording it doesn't
    // know.
    const auto ran = [](const std::vector<std::string>& statements, std::string_view start) {
      return std::ranges::any_of(statements, [&](const std::string& sql) { return sql.starts_with(start); });
    };
    // A second run finds every row in place, whatever the first one met.
    for (const bool second : {false, true}) {
      SCOPED_TRACE(second ? "second run" : "first run");
      // Runs before the guard on the next line is taken, since the lambda and migrate both take
      // the lock themselves.
      const auto statements = run();
      auto g = file.lock();
      const auto now = shop_statistics(g.conn()).value();
      EXPECT_EQ(stored_statistics(g.conn()).value(), now);
      // The added index is the one case where the right statistics differ from those of the first
      // run, as it brings a row of its own. In the other cases a run must come back to exactly the
      // same rows.
      if (!std::string_view(k.before_run).starts_with("CREATE INDEX")) EXPECT_EQ(now, shop);
      // A literal figure, independent of the two functions compared above: if both were changed in
      // the same wrong way they would still agree with each other, but not with this.
      EXPECT_EQ(value(g.conn(), "SELECT stat FROM sqlite_stat1 WHERE idx = 'sqlite_autoindex_sales_1'"), "200000 1");
      // For the case with a changed row this is true in the first run and false in the second,
      // which finds the figures already repaired.
      const bool written = k.written && !second;
      EXPECT_EQ(ran(statements, "INSERT INTO sqlite_stat1"), written);
      EXPECT_FALSE(ran(statements, "ANALYZE main"));
      // Rows in place are compared by the engine whole; only others are read
      // row by row (none without the table).
      const bool table_gone = std::string_view(k.before_run).starts_with("DROP TABLE sqlite_stat1");
      EXPECT_EQ(ran(statements, "SELECT tbl, idx, stat FROM"), written && !table_gone);
    }
  }
}

// A complete pass leaves one stored check: the fingerprint of its steps and
// the schema version after it. A later run with the same steps on an
// unchanged schema runs the data steps only and writes nothing; an older
// file, a check from other steps, or a schema changed since makes it a full
// pass again, which stores the check anew.
TEST_F(MigrateTest, FullPassRunsOnlyWhenTheStoredCheckDiffers) {
  struct Case {
    const char* label;
    const char* before_run;
    bool full_pass;
  };
  // The stored value is a fingerprint, a space and a schema version. The case of other steps
  // replaces just the first part: "abc 57" becomes "otra 57". The two cases after it leave the
  // value alone and change the schema, which raises SQLite's own schema_version, so the second
  // part no longer agrees. The added table shows that a change needing no repair still leads to a
  // full pass.
  const Case cases[] = {
      {"up to date", "", false},
      {"older file without the check", "DELETE FROM app_meta WHERE key = 'schema_steps_check';", true},
      {"check of other steps",
       "UPDATE app_meta SET value = 'otra' || substr(value, instr(value, ' ')) WHERE key = 'schema_steps_check';",
       true},
      {"schema changed since", "DROP INDEX idx_sales_queue_polls;", true},
      {"a table added by someone else", "CREATE TABLE notas_locales (x);", true},
  };
  const std::string stored_check = "SELECT value FROM app_meta WHERE key = 'schema_steps_check'";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    DbFile file;
    ASSERT_TRUE(migrate(file.db()).ok());
    std::string check_after_pass;
    {
      auto g = file.lock();
      // Read before the change under test, because two of the cases delete or alter this very row.
      check_after_pass = value(g.conn(), stored_check);
      // Takes what follows the space: in "abc 57" the space is at 3, so substr(4) gives "57".
      // Equality with the present schema version shows that the check was stored with the number
      // reached after the pass's last change to the schema.
      EXPECT_EQ(check_after_pass.substr(check_after_pass.find(' ') + 1), value(g.conn(), "PRAGMA schema_version"));
      testing::exec(g.conn(), k.before_run);
    }
    file.reopen();
    // Another connection's view of the commits: it changes with any commit
    // that wrote to the file.
    auto other = open_connection(file.path());
    ASSERT_TRUE(other.ok()) << other.error().message;
    const auto seen_before = value(*other.value(), "PRAGMA data_version");
    LogCapture log;
    ASSERT_TRUE(migrate(file.db()).ok());
    EXPECT_THAT(log.messages(), IsEmpty());
    // Tests both directions at once: a full pass must have written to the file, and a run that
    // finds its check in order must not have committed any write.
    EXPECT_EQ(value(*other.value(), "PRAGMA data_version") != seen_before, k.full_pass);
    auto g = file.lock();
    EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_sales_queue_polls'"), "1");
    const auto check = value(g.conn(), stored_check);
    // The fingerprint depends on the steps and not on the file, so it is the same after either
    // kind of run; in the case of other steps this shows that "otra" was replaced. The number
    // after the space may have grown, so it is compared with the present schema version and not
    // with the earlier one.
    EXPECT_EQ(check.substr(0, check.find(' ')), check_after_pass.substr(0, check_after_pass.find(' ')));
    EXPECT_EQ(check.substr(check.find(' ') + 1), value(g.conn(), "PRAGMA schema_version"));
  }
}

// Keeps the fourth argument, the text SQLite passes along, where the callback above asks the
// statement for its SQL. For a trigger's program this text is an SQL comment that starts with two
// dashes, so it can't be mistaken for a BEGIN when the statements are counted. The null check is
// needed because a std::string can't be built from a null pointer.
int keep_traced_statement(unsigned /*kind*/, void* statements, void* /*stmt*/, void* text) {
  if (text != nullptr) static_cast<std::vector<std::string>*>(statements)->emplace_back(static_cast<const char*>(text));
  return 0;
}

// A write another program makes on the file: it passes through nothing of
// this one but the triggers the file holds.
void write_elsewhere(const std::string& path, const std::string& sql) {
  // Opened with plain sqlite3_open and not with open_connection, so nothing this program sets up
  // on its own connections is present. The file's triggers have to work with what SQLite itself
  // offers; one that called a function registered by this program would make the write fail here.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  sqlite3_close(other);
}

// A null repaired marks a write that leaves the data steps nothing to do. The loop derives its
// expectations from that: whether the check still stands after the write, and whether the start
// opens a transaction.
struct WriteSinceAStart {
  const char* label;
  const char* settled;  // written, then a start, before the write
  const char* write;
  const char* repaired;  // a query the next start's data steps answer "1" to
};

// The data steps run at a start only when a write since the last run may
// have given one of them work. Writes that give none leave the next start
// to run no step and write nothing; each write that gives work, whatever
// program makes it, has the next start run the steps and repair it.
TEST_F(MigrateTest, AStartRunsTheDataStepsOnlyAfterAWriteThatGivesThemWork) {
  // Many cases come in pairs that touch the same table with different outcomes, so what counts is
  // the content of the row and not the mere write. A product stored with a local id gives no work;
  // one without it does, and gets 'product-15' from its remote_id 15. The address appears both as
  // an UPDATE and as an INSERT OR REPLACE because the second doesn't fire UPDATE triggers. A new
  // step that can find work after a write needs a case here, and the trigger that notices it.
  const WriteSinceAStart cases[] = {
      {"a product with its local id", "",
       "INSERT INTO products_local(remote_id, empresa_id, name, local_id, updated_at) VALUES (15, 1, 'p', 'x', 't')",
       nullptr},
      {"a pull cursor", "", "INSERT INTO app_meta VALUES ('last_pull_cursor', '9', 't')", nullptr},
      {"the quotation counter", "", "UPDATE app_meta SET value = '8' WHERE key = 'next_quotation_ref'", nullptr},
      {"a client with its time", "",
       "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, created_at, updated_at) "
       "VALUES ('c1', 70, 1, 'a', 't', 't')",
       nullptr},
      {"a method of the session's company",
       "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 3, 12, '', 't', 'Ana', 'a@x')",
       "INSERT INTO payment_methods_local(remote_id, empresa_id, name, tipo_pago, updated_at) "
       "VALUES (40, 12, 'Vale', 'vale', 't')",
       nullptr},
      {"a product without its local id", "",
       "INSERT INTO products_local(remote_id, empresa_id, name, updated_at) VALUES (15, 1, 'p', 't')",
       "SELECT local_id = 'product-15' FROM products_local WHERE remote_id = 15"},
      {"a product's local id taken",
       "INSERT INTO products_local(remote_id, empresa_id, name, local_id, updated_at) VALUES (15, 1, 'p', 'x', 't')",
       "UPDATE products_local SET local_id = NULL WHERE remote_id = 15",
       "SELECT local_id = 'product-15' FROM products_local WHERE remote_id = 15"},
      {"the local product counter removed", "", "DELETE FROM app_meta WHERE key = 'next_local_product_id'",
       "SELECT COUNT(*) FROM app_meta WHERE key = 'next_local_product_id'"},
      {"a migration's marker removed", "",
       "DELETE FROM app_meta WHERE key = 'mig_2026_07_tools_view_backfill';"
       "DELETE FROM permissions WHERE name = 'tools_view';",
       "SELECT enabled FROM permissions WHERE name = 'tools_view'"},
      {"a development address", "",
       "UPDATE app_meta SET value = 'http://localhost:8000/api' WHERE key = 'cloud_base_url'",
       "SELECT value NOT LIKE '%localhost%' FROM app_meta WHERE key = 'cloud_base_url'"},
      {"a development address put in its place", "",
       "INSERT OR REPLACE INTO app_meta VALUES ('cloud_base_url', 'http://localhost:8000/api', 't')",
       "SELECT value NOT LIKE '%localhost%' FROM app_meta WHERE key = 'cloud_base_url'"},
      {"a VAT rate removed", "", "DELETE FROM taxes_local WHERE remote_id = 4",
       "SELECT name = 'IVA 15%' FROM taxes_local WHERE remote_id = 4"},
      {"every method removed", "", "DELETE FROM payment_methods_local",
       "SELECT COUNT(*) = 5 FROM payment_methods_local"},
      {"the store-credit method removed", "", "DELETE FROM payment_methods_local WHERE tipo_pago = 'saldo_favor'",
       "SELECT COUNT(*) FROM payment_methods_local WHERE tipo_pago = 'saldo_favor'"},
      {"a session of another company", "",
       "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 3, 12, '', 't', 'Ana', 'a@x')",
       "SELECT GROUP_CONCAT(DISTINCT empresa_id) = '12' FROM payment_methods_local"},
      {"a method of another company than the session's",
       "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 3, 12, '', 't', 'Ana', 'a@x')",
       "INSERT INTO payment_methods_local(remote_id, empresa_id, name, tipo_pago, updated_at) "
       "VALUES (40, 1, 'Vale', 'vale', 't')",
       "SELECT empresa_id = 12 FROM payment_methods_local WHERE remote_id = 40"},
      {"the settings rows removed", "", "DELETE FROM settings_snapshot; DELETE FROM pos_settings_snapshot;",
       "SELECT (SELECT COUNT(*) FROM settings_snapshot) + (SELECT COUNT(*) FROM pos_settings_snapshot) = 2"},
      {"the scale's row removed", "", "DELETE FROM scale_settings_local",
       "SELECT COUNT(*) FROM scale_settings_local WHERE id = 1"},
      {"a client without its time", "",
       "INSERT INTO clients_local(local_id, empresa_id, name, updated_at) VALUES ('c1', 1, 'a', 't')",
       "SELECT created_at = 't' FROM clients_local WHERE local_id = 'c1'"},
      {"a pulled client beside this device's row",
       "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, created_at, updated_at) "
       "VALUES ('0b1c', 77, 1, 'mine', 't', 't')",
       "INSERT INTO clients_local(local_id, remote_id, empresa_id, name, created_at, updated_at) "
       "VALUES ('client-77', 77, 2, 'pulled', 't', 't')",
       "SELECT GROUP_CONCAT(local_id) = '0b1c' FROM clients_local WHERE remote_id = 77"},
  };
  // The presence of this row means that no step has work waiting. A write that gives work removes
  // it through a trigger in the file, and the start that runs the steps puts it back.
  const std::string check_stands = "SELECT COUNT(*) FROM app_meta WHERE key = 'every_start_check'";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    testing::MigratedDbFile file;
    std::string path;
    {
      auto g = file.lock();
      // The path is copied while the guard is held, because the outside write below happens after
      // it is released.
      path = g.conn().file_name();
      testing::exec(g.conn(), k.settled);
    }
    // The rows of settled may give the steps work themselves: a session of company 12 makes the
    // seeded methods of company 1 wrong. A start in between clears that up, so what the next start
    // does is owed to the write under test alone.
    if (*k.settled != '\0') ASSERT_TRUE(migrate(file.db()).ok());
    write_elsewhere(path, k.write);
    std::vector<std::string> statements;
    {
      auto g = file.lock();
      // Looked at before the start, this shows that the write itself settled the matter: the row
      // is gone after a write that gives work and untouched after one that doesn't.
      EXPECT_EQ(value(g.conn(), check_stands), k.repaired ? "0" : "1");
      sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &keep_traced_statement, &statements);
    }
    LogCapture log;
    ASSERT_TRUE(migrate(file.db()).ok());
    auto g = file.lock();
    sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    EXPECT_THAT(log.messages(), IsEmpty());
    // The steps run inside one transaction, so one BEGIN means they ran and none means the start
    // skipped them. A step that opened a transaction of its own would raise the count and fail
    // here.
    EXPECT_EQ(std::ranges::count_if(statements, [](std::string_view sql) { return sql.starts_with("BEGIN"); }),
              k.repaired ? 1 : 0);
    // The queries compare inside SQL where they can, and SQLite gives 1 for a true comparison, so
    // one expected text serves all the cases.
    if (k.repaired) EXPECT_EQ(value(g.conn(), k.repaired), "1");
    EXPECT_EQ(value(g.conn(), check_stands), "1");
  }
}

TEST_F(MigrateTest, PassWithALoggedFailureIsRunWholeAgain) {
  {
    auto g = m_file.lock();
    // The view occupies the name of the table, so the table is not created and the step that
    // builds an index on it fails. That failure is logged without stopping the run, which makes it
    // a simple way to get a pass that is finished but not complete.
    testing::exec(g.conn(), "CREATE VIEW error_log_local AS SELECT 1 AS id");
  }
  migrate_ok();
  {
    auto g = m_file.lock();
    // No check is stored after a pass with a logged failure. Storing it would make the next start
    // skip the schema steps, and the failed one would not be tried again.
    EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM app_meta WHERE key = 'schema_steps_check'"), "0");
  }
  LogCapture log;
  migrate_ok();
  // The same message in the second run is the proof that the step was tried anew; a run of the
  // data steps alone would have logged nothing.
  EXPECT_THAT(log.messages(), ElementsAre("migrate: error_log_local falló (no fatal): " + std::string(kMigrateQueryFailed) +
                                          " [views may not be indexed]"));
}

TEST_F(MigrateTest, FatalFailureLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* label;
    const char* setup;
    const char* error;
  };
  // An index that already bears a table's name makes CREATE TABLE fail even with IF NOT EXISTS,
  // which gives a failure at a chosen place in the run. The case of the letter case works
  // otherwise: SQLite compares column names without regard to capitals, so adding sri_state to a
  // table that has Sri_State is a duplicate.
  const Case cases[] = {
      {"creation script", "CREATE TABLE x(a); CREATE INDEX app_meta ON x(a);", "there is already an index named app_meta"},
      {"column in another letter case",
       "CREATE TABLE sales (local_id TEXT PRIMARY KEY, empresa_id INTEGER, Sri_State TEXT);",
       "duplicate column name: sri_state"},
      {"warehouse catalogue", "CREATE TABLE x(a); CREATE INDEX warehouse_catalog_membership ON x(a);",
       "there is already an index named warehouse_catalog_membership"},
      {"restaurant order tables", "CREATE TABLE x(a); CREATE INDEX restaurant_order_closures ON x(a);",
       "there is already an index named restaurant_order_closures"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    DbFile file;
    std::vector<std::string> before;
    {
      auto g = file.lock();
      testing::exec(g.conn(), k.setup);
      // Taken after the setup, so the comparison covers the objects the setup made as well as the
      // absence of new ones.
      before = testing::dump(g.conn());
    }
    auto r = migrate(file.db());
    ASSERT_FALSE(r.ok());
    // The engine's English is kept for the log; the person reads its sentence.
    EXPECT_EQ(r.error().detail, k.error);
    // Only the end is compared, because the message may put words of its own before the engine's
    // sentence.
    EXPECT_THAT(r.error().message, EndsWith(kMigrateQueryFailed));
    auto g = file.lock();
    // The label becomes a std::string first, since == on two const char pointers would compare
    // addresses and not text.
    if (std::string(k.label) == "restaurant order tables") {
      // The schema was created and committed in the first lock hold; only
      // the second hold's work is missing.
      EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name='restaurant_order_inbox'"), "0");
      EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key='schema_version'"), "1");
    } else {
      EXPECT_EQ(testing::dump(g.conn()), before);
    }
    // Holds for both lock holds: after a failure the connection must be free for the next user,
    // who could not begin a transaction inside one left open.
    EXPECT_FALSE(g.conn().in_transaction());
  }
}

TEST_F(MigrateTest, ErrorLogTableFailureIsLoggedAndTheRunGoesOn) {
  {
    auto g = m_file.lock();
    testing::exec(g.conn(), "CREATE VIEW error_log_local AS SELECT 1 AS id");
  }
  LogCapture log;
  migrate_ok();
  // The logged line has three parts: the step that failed, the sentence for a person, and the
  // engine's own text in square brackets.
  EXPECT_THAT(log.messages(), ElementsAre("migrate: error_log_local falló (no fatal): " + std::string(kMigrateQueryFailed) +
                                          " [views may not be indexed]"));
  auto lines = log.lines();
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_EQ(lines[0].target, "app_lib::db");
  auto g = m_file.lock();
  // All 38 data migrations are marked, so a failure of this one table holds none of them back. The
  // number follows the length of kAllMarkers.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM app_meta WHERE key LIKE 'mig_%'"), "38");
}

// Duplicate mappings that cannot be removed stop the index script at the
// unique mapping index: the indexes after it wait for a later run, and the
// data migrations run all the same.
TEST_F(MigrateTest, IndexScriptStopsAtItsFirstFailureAndMigrationsStillRun) {
  migrate_ok();
  {
    auto g = m_file.lock();
    // Two rows share the key (1, 2, 'comandas'), and the trigger blocks the deletion that would
    // remove one of them, so the unique index can't be built. The other two dropped indexes come
    // later in the script and show where it stopped. The deleted marker and the stored cursor give
    // one data migration something visible to do.
    testing::exec(g.conn(),
                  "DROP INDEX idx_printer_mappings_config; DROP INDEX idx_products_local_active; "
                  "DROP INDEX idx_clients_local_empresa_name;"
                  "INSERT INTO printer_mappings_local(logical_printer_id, os_printer_name, warehouse_id, "
                  "tipo_impresora, updated_at) VALUES (1, 'A', 2, 'comandas', 't'), (1, 'B', 2, 'comandas', 't');"
                  "CREATE TRIGGER keep_mappings BEFORE DELETE ON printer_mappings_local "
                  "BEGIN SELECT RAISE(ABORT, 'borrado bloqueado'); END;"
                  "DELETE FROM app_meta WHERE key = 'mig_2026_06_full_repull';"
                  "INSERT INTO app_meta(key, value, updated_at) VALUES ('last_pull_cursor', '99', 't');");
  }
  LogCapture log;
  migrate_ok();
  // Two separate failures in the order of the steps: first the removal of duplicates, with the
  // trigger's own text, then the index script, with the sentence and the engine's detail. The
  // second follows from the first.
  EXPECT_THAT(log.messages(),
              ElementsAre("migrate: dedup printer_mappings_local falló (no fatal): borrado bloqueado",
                          "migrate: creación de índices falló (no fatal): ya hay un registro guardado con el "
                          "mismo identificador. [UNIQUE constraint failed: printer_mappings_local.logical_printer_id, printer_mappings_local.warehouse_id, "
                          "printer_mappings_local.tipo_impresora]"));
  auto g = m_file.lock();
  auto& c = g.conn();
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_printer_mappings_config', "
                     "'idx_products_local_active', 'idx_clients_local_empresa_name')"),
            "0");
  // The repeated migration removes the stored cursor and sets its marker again, which shows that
  // it did its work after the index script had failed.
  EXPECT_EQ(value(c, "SELECT COUNT(*) FROM app_meta WHERE key = 'last_pull_cursor'"), "0");
  EXPECT_EQ(value(c, "SELECT value FROM app_meta WHERE key = 'mig_2026_06_full_repull'"), "1");
}

TEST_F(MigrateTest, DuplicatePrinterMappingsKeepTheNewestAndWarn) {
  migrate_ok();
  {
    auto g = m_file.lock();
    // Rows 1 and 2 count as duplicates although their columns differ: an absent warehouse is taken
    // as 0 and an absent role as 'comandas', so both have the key (7, 0, 'comandas'). Row 3 has
    // another role and stays. The times are equal, so the higher id decides, and row 2 is kept.
    // The index is dropped first because it would stand in the way of such rows.
    testing::exec(g.conn(),
                  "DROP INDEX idx_printer_mappings_config;"
                  "INSERT INTO printer_mappings_local(id, logical_printer_id, os_printer_name, warehouse_id, "
                  "tipo_impresora, updated_at) VALUES (1, 7, 'old', NULL, NULL, 't'), (2, 7, 'new', 0, 'comandas', "
                  "'t'), (3, 7, 'other role', 0, 'precuenta', 't');");
  }
  LogCapture log;
  migrate_ok();
  EXPECT_THAT(log.messages(), ElementsAre("migrate: eliminados 1 mapeos de impresora duplicados"));
  EXPECT_EQ(log.lines()[0].level, log::Level::Warn);
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT id, os_printer_name FROM printer_mappings_local ORDER BY id"),
            ElementsAre("2|new", "3|other role"));
  // The unique index can be built again because the duplicates were removed earlier in the same
  // run.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_printer_mappings_config'"), "1");
}

// A migration that fails part-way is undone as a whole, logged, left
// unmarked, and completed at the next run.
TEST_F(MigrateTest, FailedDataMigrationIsUndoneLoggedAndRetried) {
  migrate_ok();
  {
    auto g = m_file.lock();
    // A return of 30 without a payment is what the first migration repairs; the trigger lets it
    // begin and makes it fail at the insert of the refund. The second deleted marker belongs to a
    // later migration and shows whether the run goes on past the failure.
    testing::exec(g.conn(),
                  "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
                  "updated_at) VALUES ('s1', 1, 1, 1, 1, 'd', 'c', 'u');"
                  "INSERT INTO sale_returns_local(local_id, empresa_id, user_id, warehouse_id, sale_local_id, "
                  "client_id, date, grand_total, refund_payment_method_id, sync_status, created_at, updated_at) "
                  "VALUES ('r1', 1, 1, 1, 's1', 1, '2026-01-02', 30, 1, 'local', 'c', 'u');"
                  "DELETE FROM app_meta WHERE key IN ('mig_2026_08_sale_return_payments', "
                  "'mig_2026_09_ensure_logo_visible');"
                  "CREATE TRIGGER no_refunds BEFORE INSERT ON payment_sale_returns_local "
                  "BEGIN SELECT RAISE(ABORT, 'reembolsos bloqueados'); END;");
  }
  {
    LogCapture log;
    migrate_ok();
    EXPECT_THAT(log.messages(), ElementsAre("migrate: migración de datos mig_2026_08_sale_return_payments falló "
                                            "(no fatal, se reintenta): reembolsos bloqueados"));
    auto g = m_file.lock();
    auto& c = g.conn();
    // The missing marker is what brings the retry: a migration counts as done once its row stands
    // in app_meta.
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM app_meta WHERE key = 'mig_2026_08_sale_return_payments'"), "0");
    // The first statements of the migration were undone with it.
    EXPECT_EQ(value(c, "SELECT paid_amount || '|' || payment_statut FROM sale_returns_local"), "0.0|unpaid");
    // Later migrations ran.
    EXPECT_EQ(value(c, "SELECT value FROM app_meta WHERE key = 'mig_2026_09_ensure_logo_visible'"), "1");
    testing::exec(c, "DROP TRIGGER no_refunds");
  }
  // A new capture for the retry; the one that holds the expected failure ended with the block
  // above.
  LogCapture log;
  migrate_ok();
  EXPECT_THAT(log.messages(), IsEmpty());
  auto g = m_file.lock();
  auto& c = g.conn();
  EXPECT_EQ(value(c, "SELECT value FROM app_meta WHERE key = 'mig_2026_08_sale_return_payments'"), "1");
  // The return is now paid in full, 30.0 of its grand total of 30, where the failed attempt had
  // left 0.0 and unpaid.
  EXPECT_EQ(value(c, "SELECT paid_amount || '|' || payment_statut FROM sale_returns_local"), "30.0|paid");
  // The payment's values come from the return r1: its id gives 'mig_pay_r1' and 'PAG-r1', and the
  // amount, the payment method and the date are those of the return.
  EXPECT_THAT(rows(c,
                 "SELECT local_id, sale_return_local_id, ref, payment_method_id, montant, change, notes, date "
                 "FROM payment_sale_returns_local"),
            ElementsAre("mig_pay_r1|r1|PAG-r1|1|30.0|0.0|Reembolso inicial de devolución|2026-01-02"));
}

// create_schema works on the connection it is given, here while the test holds the guard; the
// caller therefore has to hold the lock, as migrate does. It opens and closes its own transaction,
// and the data migrations are part of it, which the 38 markers show.
TEST_F(MigrateTest, CreateSchemaRunsOnAnOpenConnectionWithoutTransaction) {
  auto g = m_file.lock();
  auto r = create_schema(g.conn());
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(g.conn().in_transaction());
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM app_meta WHERE key LIKE 'mig_%'"), "38");
  // The pulled restaurant-order tables belong to migrate's second step.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'restaurant_order_inbox'"), "0");
}

}  // namespace
}  // namespace mq::db
