// The named data migrations, each from the data it repairs: a migrated
// database, the migration's marker removed, the rows of an older version
// written, and one more run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_test_support.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::rows;
using testing::value;

// Start of an INSERT to which tests add their own value lists, in the order of these 13 columns.
// "('s11', 11, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u')" is local sale s11 with cloud id
// 11, of company 1. The tax of the sale is not among the columns, so tests that need it set
// tax_net by an UPDATE afterwards.
constexpr const char* kSale =
    "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, grand_total, "
    "paid_amount, sync_status, date, created_at, updated_at) VALUES ";

// One migration checked on its own database. The same type serves rows that need repair and rows
// that must stay as they are, so most cases mix both in one setup and compare the whole outcome.
struct Case {
  // Shown when the case fails and used nowhere else; the test's name carries only the index.
  const char* label;
  // The key in app_meta, which is also the migration's name. A setup may remove further markers
  // when steps build on each other: with the marker of mig_2026_07_offline_no_lot gone too,
  // lotes_enabled = 1 is first split into expiry 1 and lot tracking 1, and the second step then
  // turns lot tracking off, giving "1|0".
  const char* migration;  // its marker is removed before the run
  // One or more statements, run right after the marker is deleted. They put near misses beside the
  // rows to repair. In the line cost case the product costs 3 per base unit: a line sold by a unit
  // of 12 goes from 3 to 36, and one sold by half units from 0 to 1.5. A line that already holds 7
  // keeps it, and so does a line in the base unit with cost 0.
  const char* setup;
  // Needs a fixed order, since the rows are compared as a list. Columns that may be NULL go
  // through COALESCE with a visible word, so NULL and an empty text can be told apart:
  // "return|r|<nc/>|" ends in an empty text that was kept, while "sale|b|NULL|  " has a NULL and
  // two blanks.
  const char* query;
  // One text per row, its columns joined by '|'. Real values show a decimal and integers don't:
  // "15.0" against "15". In the geometry case, 80 mm paper leaves 72 mm to print on: content 80
  // becomes 72.0, and a left margin of 75 with content 60 becomes 70.5 with 1.5, which again add
  // up to 72. On 58 mm paper, a margin of 2 and no content width give 46.0.
  std::vector<std::string> expected;
};

// GoogleTest finds this by the type of its argument. Without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

const Case kCases[] = {
    {"combo repull with combos",
     "mig_2026_12_combo_groups_repull",
     "INSERT INTO products_local(remote_id, empresa_id, name, type_product, updated_at) VALUES (8, 1, 'Combo', ' Combo ', 't');"
     "INSERT INTO app_meta VALUES ('last_pull_cursor', 'abc', 't');",
     "SELECT key, value FROM app_meta WHERE key IN ('last_pull_cursor', 'combo_groups_repull_pending')",
     {"combo_groups_repull_pending|1"}},
    {"combo repull without combos",
     "mig_2026_12_combo_groups_repull",
     "INSERT INTO app_meta VALUES ('last_pull_cursor', 'abc', 't');",
     "SELECT key, value FROM app_meta WHERE key IN ('last_pull_cursor', 'combo_groups_repull_pending', "
     "'mig_2026_12_combo_groups_repull') ORDER BY key",
     {"last_pull_cursor|abc", "mig_2026_12_combo_groups_repull|1"}},
    {"receipt type of invoices in cloud mode",
     "mig_2026_07_receipt_type",
     "INSERT INTO app_meta VALUES ('sync_mode', 'cloud', 't'), ('last_sales_pull_cursor', 'c', 't');"
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, date, created_at, "
     "updated_at) VALUES ('a', 1, 1, 1, 1, 'fac-001', 'd', 'c', 'u'), ('b', 1, 1, 1, 1, '00', 'd', 'c', 'u');",
     "SELECT local_id, receipt_type FROM sales UNION ALL SELECT key, value FROM app_meta WHERE key = "
     "'last_sales_pull_cursor'",
     {"a|01", "b|00"}},
    {"receipt type outside cloud mode keeps the cursor",
     "mig_2026_07_receipt_type",
     "INSERT INTO app_meta VALUES ('sync_mode', 'offline', 't'), ('last_sales_pull_cursor', 'c', 't');",
     "SELECT key, value FROM app_meta WHERE key IN ('last_sales_pull_cursor', 'mig_2026_07_receipt_type') ORDER BY key",
     {"last_sales_pull_cursor|c", "mig_2026_07_receipt_type|1"}},
    {"tax percent of products made here",
     "mig_2026_07_tax_percent",
     "INSERT INTO products_local(remote_id, empresa_id, name, tax_id, tax_percent, sync_status, updated_at) VALUES "
     "(-5, 1, 'mine', 4, 12, 'synced', 't'), (10, 1, 'local', 4, 12, 'local', 't'), (11, 1, 'cloud', 4, 12, "
     "'synced', 't'), (12, 1, 'unknown tax', 99, 12, 'local', 't');",
     "SELECT remote_id, tax_percent FROM products_local ORDER BY remote_id",
     {"-5|15.0", "10|15.0", "11|12.0", "12|12.0"}},
    {"product repull in cloud mode",
     "mig_2026_07_products_repull",
     "INSERT INTO app_meta VALUES ('sync_mode', 'cloud', 't'), ('last_product_sync_page', '3', 't'), "
     "('last_product_sync_id', '9', 't'), ('initial_products_done', '1', 't'), ('last_pull_cursor', 'x', 't');",
     "SELECT key FROM app_meta WHERE key LIKE 'last_%' OR key = 'initial_products_done' ORDER BY key",
     {"last_pull_cursor"}},
    {"product repull outside cloud mode keeps the pull positions",
     "mig_2026_07_products_repull",
     "INSERT INTO app_meta VALUES ('sync_mode', 'offline', 't'), ('last_product_sync_page', '3', 't'), "
     "('last_product_sync_id', '9', 't'), ('initial_products_done', '1', 't');",
     "SELECT key, value FROM app_meta WHERE key IN ('last_product_sync_page', 'last_product_sync_id', "
     "'initial_products_done') ORDER BY key",
     {"initial_products_done|1", "last_product_sync_id|9", "last_product_sync_page|3"}},
    {"orphan payment mappings",
     "mig_2026_07_orphan_payment_mappings",
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO payment_sales(local_id, sale_local_id, empresa_id, date, payment_method_id, montant, created_at, "
     "updated_at) VALUES ('p1', 's', 1, 'd', 1, 5, 'c', 'u');"
     "INSERT INTO remote_mappings VALUES ('p1', 10, 'payment', 1, 't'), ('p2', 11, 'payment', 1, 't'), "
     "('p2', 12, 'client', 1, 't');",
     "SELECT local_id, entity_type FROM remote_mappings ORDER BY local_id, entity_type",
     {"p1|payment", "p2|client"}},
    {"scale permission keeps an existing grant",
     "mig_2026_07_tools_scale_backfill",
     "DELETE FROM scale_settings_local; UPDATE permissions SET enabled = 1 WHERE name = 'tools_scale';",
     "SELECT name, enabled FROM permissions WHERE name = 'tools_scale' UNION ALL SELECT 'scale', baud_rate FROM "
     "scale_settings_local",
     {"tools_scale|1", "scale|9600"}},
    {"station profile from the station registration",
     "mig_2026_07_station_profiles",
     "INSERT INTO client_printer_config_local VALUES (1, 4, 3, 'dev', 'EST1', 'tok', NULL);",
     "SELECT empresa_id, warehouse_id, device_id, codigo_estacion, auth_token, is_active FROM station_profiles_local",
     {"4|3|dev|EST1|tok|1"}},
    {"printer roles, warehouses and role copies",
     "mig_2026_07_printer_configs",
     "INSERT INTO client_printer_config_local(id, warehouse_id) VALUES (1, 6);"
     "INSERT INTO printer_settings(id, updated_at, ticket_logical_printer_id, precuenta_logical_printer_id) "
     "VALUES (1, 't', 1, 2);"
     "INSERT INTO printer_mappings_local(id, logical_printer_id, os_printer_name, paper_width_mm, warehouse_id, "
     "tipo_impresora, updated_at) VALUES (1, 1, 'Caja', 58, NULL, NULL, 't'), (2, 2, 'Bar', 80, 6, 'comandas', 't'),"
     "(3, 3, 'Cocina', 80, NULL, NULL, 't'), (4, 2, '  ', 80, 7, 'comandas', 't');",
     "SELECT logical_printer_id, os_printer_name, paper_width_mm, warehouse_id, tipo_impresora FROM "
     "printer_mappings_local ORDER BY id",
     {"1|Caja|58|6|comandas", "2|Bar|80|6|comandas", "3|Cocina|80|6|comandas", "2|  |80|7|comandas",
      "1|Caja|58|6|tickets_venta", "2|Bar|80|6|precuenta"}},
    {"a mapping without warehouse meeting the station's mapping keeps the newest",
     "mig_2026_07_printer_configs",
     "INSERT INTO client_printer_config_local(id, warehouse_id) VALUES (1, 6);"
     "INSERT INTO printer_settings(id, updated_at, ticket_logical_printer_id) VALUES (1, 't', 2);"
     "INSERT INTO printer_mappings_local(id, logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
     "updated_at) VALUES (1, 1, 'Vieja', NULL, NULL, 't'), (2, 1, 'Nueva', 6, 'comandas', 't'),"
     "(3, 2, 'Vieja', 6, 'comandas', 't'), (4, 2, 'Nueva', NULL, 'comandas', 't'), (5, 3, 'Otra', 4, NULL, 't');",
     "SELECT id, logical_printer_id, os_printer_name, warehouse_id, tipo_impresora FROM printer_mappings_local "
     "ORDER BY id",
     {"2|1|Nueva|6|comandas", "4|2|Nueva|6|comandas", "5|3|Otra|4|comandas", "6|2|Nueva|6|tickets_venta"}},
    {"mapping copies from the copy counts, held between 1 and 5",
     "mig_2026_11_mapping_copies_backfill",
     "INSERT INTO printer_settings(id, updated_at, comanda_copies, precuenta_copies, ticket_copies) "
     "VALUES (1, 't', 9, 0, 3);"
     "INSERT INTO printer_mappings_local(logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
     "updated_at) VALUES (1, 'a', 1, NULL, 't'), (1, 'b', 1, 'precuenta', 't'), (1, 'c', 1, 'tickets_venta', 't');",
     "SELECT os_printer_name, copies FROM printer_mappings_local ORDER BY id",
     {"a|5", "b|1", "c|3"}},
    {"lots split into expiry and lot tracking, lot tracking then off",
     "mig_2026_07_split_lot_expiry",
     "DELETE FROM app_meta WHERE key = 'mig_2026_07_offline_no_lot';"
     "UPDATE settings_snapshot SET lotes_enabled = 1;",
     "SELECT expiry_tracking_enabled, lot_tracking_enabled FROM settings_snapshot",
     {"1|0"}},
    {"expiry tracking from lots in stock",
     "mig_2026_07_split_lot_expiry",
     "INSERT INTO product_dates_local VALUES ('l', NULL, 1, 'L1', '2027-01-01', 2, 't');",
     "SELECT expiry_tracking_enabled, lot_tracking_enabled FROM settings_snapshot",
     {"1|0"}},
    {"report viewers get the new permissions",
     "mig_2026_07_promotions_perm",
     "DELETE FROM app_meta WHERE key IN ('mig_2026_07_raffles_perm', 'mig_2026_08_sale_retention_perm');"
     "INSERT INTO permissions VALUES ('reports_view', 1);",
     "SELECT name, enabled FROM permissions ORDER BY name",
     {"promotions_manage|1", "raffles_manage|1", "reports_view|1", "sales_retention_manage|1", "tools_scale|0",
      "tools_view|1"}},
    {"no new permissions without report viewing",
     "mig_2026_07_promotions_perm",
     "INSERT INTO permissions VALUES ('reports_view', 0);",
     "SELECT name FROM permissions WHERE name = 'promotions_manage' UNION ALL "
     "SELECT key FROM app_meta WHERE key = 'mig_2026_07_promotions_perm'",
     {"mig_2026_07_promotions_perm"}},
    {"SRI states, receipt types and origin device",
     "mig_2026_08_sri_states",
     "INSERT INTO app_meta VALUES ('device_id', 'dev-1', 't');"
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, sri_state, "
     "clave_acceso, sri_secuencial, sync_status, date, created_at, updated_at) VALUES "
     "('a', 1, 1, 1, 1, 'XX', 'PENDIENTE', NULL, NULL, 'local', 'd', 'c', 'u'),"
     "('b', 1, 1, 1, 1, '00', 'AUTORIZADO', NULL, NULL, 'synced', 'd', 'c', 'u'),"
     "('c', 1, 1, 1, 1, '02', 'PENDIENTE', '123', NULL, 'synced', 'd', 'c', 'u'),"
     "('d', 1, 1, 1, 1, '00', 'PENDIENTE', '', NULL, 'synced', 'd', 'c', 'u'),"
     "('e', 1, 1, 1, 1, '01', 'PENDIENTE', NULL, NULL, 'synced', 'd', 'c', 'u');",
     "SELECT local_id, receipt_type, sri_state, COALESCE(origin_device_id, '-') FROM sales ORDER BY local_id",
     {"a|00|CREADA|dev-1", "b|01|AUTORIZADO|-", "c|01|PENDIENTE|dev-1", "d|00|CREADA|-", "e|01|PENDIENTE|-"}},
    {"printer geometry",
     "mig_2026_08_printer_geometry",
     "INSERT INTO printer_settings(id, paper_width_mm, content_width_mm, margin_left_mm, scale_percent, updated_at) "
     "VALUES (1, 58, 0, 2, 100, 't');"
     "INSERT INTO printer_mappings_local(logical_printer_id, os_printer_name, paper_width_mm, content_width_mm, "
     "margin_left_mm, margin_right_mm, scale_percent, warehouse_id, tipo_impresora, updated_at) VALUES "
     "(1, 'a', 80, 80, -3, 9, 90, 1, 'comandas', 't'), (2, 'b', 80, 60, 75, 0, 150, 1, 'comandas', 't');",
     "SELECT paper_width_mm, content_width_mm, margin_left_mm, margin_right_mm, scale_percent FROM printer_settings "
     "UNION ALL SELECT paper_width_mm, content_width_mm, margin_left_mm, margin_right_mm, scale_percent FROM "
     "printer_mappings_local",
     {"58|46.0|2.0|0.0|100", "80|72.0|0.0|0.0|100", "80|1.5|70.5|0.0|150"}},
    {"return payment states",
     "mig_2026_08_sale_return_payments",
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO sale_returns_local(local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
     "grand_total, refund_payment_method_id, paid_amount, payment_statut, created_at, updated_at) VALUES "
     "('zero', 1, 1, 1, 's', 1, 'd', 0, NULL, 5, 'unpaid', 'c', 'u'),"
     "('owed', 1, 1, 1, 's', 1, 'd', 12, NULL, 12, 'paid', 'c', 'u');",
     "SELECT * FROM (SELECT local_id, paid_amount, payment_statut FROM sale_returns_local ORDER BY local_id) "
     "UNION ALL SELECT 'payments', COUNT(*), '' FROM payment_sale_returns_local",
     {"owed|0.0|unpaid", "zero|0.0|paid", "payments|0|"}},
    {"refunded returns are paid and get one refund payment at most",
     "mig_2026_08_sale_return_payments",
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO sale_returns_local(local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
     "grand_total, refund_payment_method_id, paid_amount, payment_statut, created_at, updated_at) VALUES "
     "('refunded', 1, 1, 1, 's', 1, 'd', 10, 2, 0, 'unpaid', 'c', 'u'),"
     "('free', 1, 1, 1, 's', 1, 'd', 0, 2, 3, 'unpaid', 'c', 'u');"
     "INSERT INTO payment_sale_returns_local(local_id, sale_return_local_id, empresa_id, date, payment_method_id, "
     "montant, created_at, updated_at) VALUES ('p-old', 'refunded', 1, 'd', 2, 10, 'c', 'u');",
     "SELECT * FROM (SELECT local_id, paid_amount, payment_statut FROM sale_returns_local ORDER BY local_id) "
     "UNION ALL SELECT local_id, sale_return_local_id, montant FROM payment_sale_returns_local",
     {"free|0.0|paid", "refunded|10.0|paid", "p-old|refunded|10.0"}},
    {"overpaid synced sale loses the local copy of a cloud payment",
     "mig_2026_08_fix_overpaid_sales",
     "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, grand_total, paid_amount, "
     "payment_statut, sync_status, date, created_at, updated_at) VALUES "
     "('s', 40, 1, 1, 1, 1, 20, 40, 'paid', 'synced', 'd', 'c', 'u'),"
     "('t', NULL, 1, 1, 1, 1, 20, 30, 'paid', 'local', 'd', 'c', 'u');"
     "INSERT INTO payment_sales(local_id, sale_local_id, remote_id, empresa_id, date, payment_method_id, montant, "
     "created_at, updated_at) VALUES ('cloud', 's', 7, 1, 'd', 1, 15, 'c', 'u'), ('copy', 's', NULL, 1, 'd', 1, "
     "15.005, 'c', 'u'), ('t1', 't', NULL, 1, 'd', 1, 12, 'c', 'u'), ('t2', 't', NULL, 1, 'd', 1, 12, 'c', 'u');",
     "SELECT local_id, paid_amount, payment_statut FROM sales UNION ALL "
     "SELECT local_id, montant, '' FROM payment_sales ORDER BY 1",
     {"cloud|15.0|", "s|15.0|partial", "t|20.0|paid", "t1|12.0|", "t2|12.0|"}},
    {"overpaid sales keep a payment still to upload and count their retention",
     "mig_2026_08_fix_overpaid_sales",
     "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, grand_total, paid_amount, "
     "payment_statut, retention_amount, sync_status, date, created_at, updated_at) VALUES "
     "('s', 40, 1, 1, 1, 1, 20, 30, 'paid', 0, 'synced', 'd', 'c', 'u'),"
     "('r', NULL, 1, 1, 1, 1, 20, 25, 'partial', 8, 'local', 'd', 'c', 'u'),"
     "('z', NULL, 1, 1, 1, 1, 20, 50, 'paid', 0, 'local', 'd', 'c', 'u');"
     "INSERT INTO payment_sales(local_id, sale_local_id, remote_id, empresa_id, date, payment_method_id, montant, "
     "created_at, updated_at) VALUES ('cloud', 's', 7, 1, 'd', 1, 15, 'c', 'u'), ('waiting', 's', NULL, 1, 'd', 1, "
     "15, 'c', 'u'), ('r1', 'r', NULL, 1, 'd', 1, 12, 'c', 'u');"
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, created_at, updated_at) VALUES "
     "('e', 1, 'd', 'waiting', 'payment.created', 't', 'h', '{}', 'pending', 't', 't');",
     "SELECT local_id, paid_amount, payment_statut FROM sales UNION ALL "
     "SELECT local_id, montant, '' FROM payment_sales ORDER BY 1",
     {"cloud|15.0|", "r|12.0|paid", "r1|12.0|", "s|20.0|paid", "waiting|15.0|", "z|20.0|unpaid"}},
    {"expenses take the id of their applied outbox event",
     "mig_2026_09_expenses_sync_ref_fix",
     "INSERT INTO expenses_local(local_id, empresa_id, user_id, warehouse_id, date, details, amount, created_at, "
     "updated_at) VALUES ('x', 1, 1, 1, 'd', 'luz', 3, 'c', 'u'), ('y', 1, 1, 1, 'd', 'agua', 4, 'c', 'u');"
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, remote_id, created_at, updated_at) VALUES "
     "('e1', 1, 'd', 'x', 'expense.created', 't', 'h', '{}', 'applied', 91, 't', 't'),"
     "('e2', 1, 'd', 'x', 'expense.created', 't', 'h', '{}', 'applied', 92, 't', 't'),"
     "('e3', 1, 'd', 'y', 'expense.created', 't', 'h', '{}', 'pending', 93, 't', 't');",
     "SELECT local_id, COALESCE(remote_id, '-'), sync_status FROM expenses_local ORDER BY local_id",
     {"x|91|synced", "y|-|pending"}},
    {"stock changes of open events are read into the ledger as the pull read them",
     "mig_2026_12_stock_movements",
     // A live sale with a line that recorded what it took (a combo's
     // component) and one from before that record; a deleted sale; a sale
     // and an adjustment the cloud applied; an adjustment still waiting.
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, deleted_at, created_at, "
     "updated_at) VALUES ('live', 1, 1, 2, 1, 'd', NULL, 'c', 'u'), ('gone', 1, 1, 2, 1, 'd', 'x', 'c', 'u'), "
     "('done', 1, 1, 2, 1, 'd', NULL, 'c', 'u');"
     "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
     "total_price, stock_taken_json, created_at, updated_at) VALUES "
     "('l1', 'live', 1, 8, 1, 1, 1, 1, '[{\"product_id\":5,\"quantity\":2.0}]', 'c', 'u'), "
     "('l2', 'live', 1, 6, 3, 1, 1, 1, NULL, 'c', 'u'), ('l3', 'gone', 1, 6, 4, 1, 1, 1, NULL, 'c', 'u'), "
     "('l4', 'done', 1, 6, 5, 1, 1, 1, NULL, 'c', 'u');"
     "INSERT INTO stock_adjustments_local(local_id, empresa_id, product_id, warehouse_id, delta, new_qty, "
     "previous_qty, date, created_at) VALUES ('a-wait', 1, 7, 2, -1.5, 0, 1.5, 'd', 'c'), "
     "('a-done', 1, 7, 2, 9, 9, 0, 'd', 'c');"
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, created_at, updated_at) VALUES "
     "('e1', 1, 'd', 'live', 'sale.created', 'o', 'h', '{}', 'pending', 'c', 'u'), "
     "('e2', 1, 'd', 'gone', 'sale.created', 'o', 'h', '{}', 'failed', 'c', 'u'), "
     "('e3', 1, 'd', 'done', 'sale.created', 'o', 'h', '{}', 'applied', 'c', 'u'), "
     "('e4', 1, 'd', 'a-wait', 'adjustment.created', 'o', 'h', '{}', 'failed', 'c', 'u'), "
     "('e5', 1, 'd', 'a-done', 'adjustment.created', 'o', 'h', '{}', 'applied', 'c', 'u');",
     "SELECT product_id, warehouse_id, delta, made_by, carried_by, event_entity FROM stock_movements_local "
     "ORDER BY product_id",
     {"5|2|-2.0|sale|sale.created|live", "6|2|-3.0|sale|sale.created|live",
      "7|2|-1.5|adjustment|adjustment.created|a-wait"}},
    {"sale lines take the product's name and code",
     "mig_2026_09_sale_details_product_names",
     "INSERT INTO products_local(remote_id, empresa_id, name, code, local_id, updated_at) VALUES "
     "(5, 1, 'Pan', 'P5', 'product-5', 't'), (6, 1, ' ', NULL, '77', 't');"
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
     "total_price, product_name, product_code, created_at, updated_at) VALUES "
     "('1', 's', 1, 5, 1, 1, 1, 1, NULL, '', 'c', 'u'), ('2', 's', 1, 5, 1, 1, 1, 1, 'Kept', 'K', 'c', 'u'),"
     "('3', 's', 1, 6, 1, 1, 1, 1, NULL, NULL, 'c', 'u');",
     "SELECT local_id, COALESCE(product_name, '-'), COALESCE(product_code, '-') FROM sale_details ORDER BY local_id",
     {"1|Pan|P5", "2|Kept|K", "3|-|-"}},
    {"sale lines of a product made here match its local id",
     "mig_2026_09_sale_details_product_names",
     "INSERT INTO products_local(remote_id, empresa_id, name, code, local_id, updated_at) VALUES "
     "(-2, 1, 'Queso', 'Q1', '78', 't');"
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
     "total_price, product_name, product_code, created_at, updated_at) VALUES "
     "('1', 's', 1, 78, 1, 1, 1, 1, '  ', NULL, 'c', 'u');",
     "SELECT local_id, product_name, product_code FROM sale_details",
     {"1|Queso|Q1"}},
    {"outbox events without device take this device's",
     "mig_2026_09_fix_sync_events_device_id",
     "INSERT INTO app_meta VALUES ('device_id', 'dev-9', 't');"
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, created_at, updated_at) VALUES ('a', 1, ' ', 'x', 'sale.created', 't', 'h', '{}', 't', 't'),"
     "('b', 1, 'other', 'x', 'sale.created', 't', 'h', '{}', 't', 't');",
     "SELECT event_id, device_id FROM sync_events ORDER BY event_id",
     {"a|dev-9", "b|other"}},
    {"sale references from cloud ids and row ids",
     "mig_2026_09_backfill_sale_remote_refs",
     "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, remote_ref, date, "
     "created_at, updated_at) VALUES ('a', 42, 1, 1, 1, 1, NULL, 'd', 'c', 'u'), ('b', NULL, 1, 1, 1, 1, '#3', "
     "'d', 'c', 'u'), ('c', 7, 1, 1, 1, 1, '00107', 'd', 'c', 'u'), ('d', 8, 1, 1, 1, 1, 'X-9', 'd', 'c', 'u');",
     "SELECT local_id, remote_ref FROM sales UNION ALL SELECT key, value FROM app_meta WHERE key = "
     "'next_sale_ref' ORDER BY 1",
     {"a|00042", "b|00002", "c|00107", "d|X-9", "next_sale_ref|108"}},
    {"logo shown when a company has one",
     "mig_2026_09_ensure_logo_visible",
     "UPDATE pos_settings_snapshot SET mostrar_logo = 0;"
     "INSERT INTO companies(remote_id, logo_url, updated_at) VALUES (1, 'https://x/logo.png', 't');",
     "SELECT mostrar_logo FROM pos_settings_snapshot",
     {"1"}},
    {"pulled payments take their date as creation time",
     "mig_2026_09_sanitize_pulled_payments_created_at",
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO payment_sales(local_id, sale_local_id, empresa_id, date, payment_method_id, montant, created_at, "
     "updated_at) VALUES ('remote-pay-1', 's', 1, '2026-03-04 10:11:12.000', 1, 1, 'now', 'u'),"
     "('remote-pay-2', 's', 1, '2026-03-05', 1, 1, 'now', 'u'), ('remote-pay-3', 's', 1, '2026', 1, 1, 'now', 'u'),"
     "('local-4', 's', 1, '2026-03-06', 1, 1, 'now', 'u');",
     "SELECT local_id, created_at FROM payment_sales ORDER BY local_id",
     {"local-4|now", "remote-pay-1|2026-03-04T10:11:12Z", "remote-pay-2|2026-03-05T00:00:00Z", "remote-pay-3|now"}},
    {"line cost in the unit sold",
     "mig_2026_09_fix_sale_details_presentation_unit_cost",
     "INSERT INTO units_local(remote_id, empresa_id, name, operator, operator_value, updated_at) VALUES "
     "(1, 1, 'u', '*', 1, 't'), (2, 1, 'caja', '*', 12, 't'), (3, 1, 'media', '/', 2, 't');"
     "INSERT INTO products_local(remote_id, empresa_id, name, unit_id, cost, updated_at) VALUES (5, 1, 'p', 1, 3, 't');"
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
     "VALUES ('s', 1, 1, 1, 1, 'd', 'c', 'u');"
     "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, unit_price, "
     "unit_cost, total, total_price, created_at, updated_at) VALUES "
     "('1', 's', 1, 5, 2, 1, 1, 3, 1, 1, 'c', 'u'), ('2', 's', 1, 5, 3, 1, 1, 0, 1, 1, 'c', 'u'),"
     "('3', 's', 1, 5, 2, 1, 1, 7, 1, 1, 'c', 'u'), ('4', 's', 1, 5, 1, 1, 1, 0, 1, 1, 'c', 'u');",
     "SELECT local_id, unit_cost FROM sale_details ORDER BY local_id",
     {"1|36.0", "2|1.5", "3|7.0", "4|0.0"}},
    {"quotation references and counter",
     "mig_2026_09_backfill_quotation_refs",
     "INSERT INTO quotations(local_id, remote_id, ref, empresa_id, user_id, warehouse_id, client_id, date, "
     "created_at, updated_at) VALUES ('a', NULL, 'COT-00007', 1, 1, 1, 1, 'd', 'c', 'u'), ('b', NULL, '12', 1, 1, "
     "1, 1, 'd', 'c', 'u'), ('c', 5, NULL, 1, 1, 1, 1, 'd', 'c', 'u');",
     "SELECT local_id, ref FROM quotations UNION ALL SELECT key, value FROM app_meta WHERE key = "
     "'next_quotation_ref' ORDER BY 1",
     {"a|COT-00007", "b|12", "c|COT-00005", "next_quotation_ref|13"}},
    {"automatic printing stays off where products exist",
     "mig_2026_11_print_auto_policy",
     "DELETE FROM app_meta WHERE key = 'print_auto_when_configured';"
     "INSERT INTO products_local(remote_id, empresa_id, name, updated_at) VALUES (1, 1, 'p', 't');",
     "SELECT value FROM app_meta WHERE key = 'print_auto_when_configured'",
     {"0"}},
    {"stored documents leave the rows, a text stored apart meanwhile stays",
     "mig_2026_12_stored_documents_apart",
     "INSERT INTO sales(local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
     "xml_autorizado, ride_pdf) VALUES ('a', 1, 1, 1, 1, 'd', 'c', 'u', '<x/>', 'JVBER'), "
     "('b', 1, 1, 1, 1, 'd', 'c', 'u', NULL, '  '), ('c', 1, 1, 1, 1, 'd', 'c', 'u', NULL, NULL), "
     "('d', 1, 1, 1, 1, 'd', 'c', 'u', '<old/>', 'old');"
     "INSERT INTO sale_documents(local_id, ride_pdf) VALUES ('d', 'new');"
     "INSERT INTO sale_returns_local(local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
     "created_at, updated_at, xml_autorizado, ride_pdf) VALUES ('r', 1, 1, 1, 'a', 1, 'd', 'c', 'u', '<nc/>', ''),"
     "('q', 1, 1, 1, 'a', 1, 'd', 'c', 'u', NULL, NULL);",
     "SELECT 'sale', local_id, COALESCE(xml_autorizado, 'NULL'), COALESCE(ride_pdf, 'NULL') FROM sale_documents "
     "UNION ALL SELECT 'return', local_id, COALESCE(xml_autorizado, 'NULL'), COALESCE(ride_pdf, 'NULL') "
     "FROM sale_return_documents "
     "UNION ALL SELECT 'inline', local_id, xml_autorizado, ride_pdf FROM sales "
     "WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL "
     "UNION ALL SELECT 'inline', local_id, xml_autorizado, ride_pdf FROM sale_returns_local "
     "WHERE xml_autorizado IS NOT NULL OR ride_pdf IS NOT NULL ORDER BY 1, 2",
     {"return|r|<nc/>|", "sale|a|<x/>|JVBER", "sale|b|NULL|  ", "sale|d|<old/>|new"}},
    {"the search index of an earlier version is built again, each text followed by a space",
     "mig_2026_12_search_index_spaced",
     "INSERT INTO products_local(remote_id, empresa_id, name, code, description, updated_at) VALUES "
     "(1, 1, 'Pan', 'P1', NULL, 't'), (2, 1, 'Té', NULL, 'verde', 't');"
     "DELETE FROM products_search;"
     "INSERT INTO products_search(rowid, name, code, description) VALUES (1, 'Pan', 'P1', NULL), (2, 'Té', NULL, "
     "'verde'), (3, 'Borrado', NULL, NULL);",
     "SELECT rowid, name, COALESCE(code, 'NULL'), COALESCE(description, 'NULL') FROM products_search ORDER BY 1",
     {"1|Pan |P1 |NULL", "2|Té |NULL|verde "}},
    {"clear LAN tokens are replaced by their digests, digests stay",
     "mig_2026_12_lan_token_digests",
     "INSERT INTO lan_terminals(device_id, name, token, created_at) VALUES "
     "('a', 'A', '11111111-1111-4111-8111-111111111111', 't'),"
     "('b', 'B', 'bd7662a5eeb41614e720d477abfcb2272e19a8a70a93b7e3bc8560d44ad326e0', 't');"
     "INSERT INTO lan_sessions(token, device_id, user_id, empresa_id, created_at) VALUES "
     "('session-clear', 'a', 1, 1, 't');",
     "SELECT device_id, token FROM lan_terminals UNION ALL SELECT device_id || '-session', token FROM lan_sessions "
     "ORDER BY 1",
     {"a|bd7662a5eeb41614e720d477abfcb2272e19a8a70a93b7e3bc8560d44ad326e9",
      "a-session|8635cf8a9f8b04c50296f25e4bb5cec5ac9af7a21512e44418d280b1267adeb9",
      "b|bd7662a5eeb41614e720d477abfcb2272e19a8a70a93b7e3bc8560d44ad326e0"}},
    {"receivables entered by hand before they were marked are marked, sales and orders are not",
     "mig_2026_12_pending_account_origin",
     "INSERT INTO sales(local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, grand_total, "
     "paid_amount, sync_status, date, created_at, updated_at, statut, origin) VALUES "
     "('debt', NULL, 1, 1, 1, 0, '00', 500, 0, 'local', 'd', 'c', 'u', 'completed', NULL),"
     "('sale', NULL, 1, 1, 1, 0, '00', 5, 5, 'local', 'd', 'c', 'u', 'completed', NULL),"
     "('lined', NULL, 1, 1, 1, 0, '00', 5, 5, 'local', 'd', 'c', 'u', 'completed', NULL),"
     "('order', NULL, 1, 1, 1, 0, '00', 5, 0, 'local', 'd', 'c', 'u', 'Ordenado', NULL),"
     "('pulled', 9, 1, 1, 1, 0, '00', 5, 5, 'synced', 'd', 'c', 'u', 'completed', NULL),"
     "('channel', NULL, 1, 1, 1, 0, '00', 5, 5, 'local', 'd', 'c', 'u', 'completed', 'pedidosya');"
     "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
     "total_price, created_at, updated_at) VALUES ('l1', 'lined', 1, 1, 1, 5, 5, 5, 'c', 'u');"
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, created_at, updated_at) VALUES "
     "('e1', 1, 'd', 'sale', 'sale.created', 't', 'h', '{}', 'applied', 't', 't');",
     "SELECT local_id, COALESCE(origin, 'NULL') FROM sales ORDER BY local_id",
     {"channel|pedidosya", "debt|pending_account", "lined|NULL", "order|NULL", "pulled|NULL", "sale|NULL"}},
    {"events that went out before the mark was kept are marked; one never sent is not",
     "mig_2027_01_sent_at_least_once",
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, attempts, next_retry_at, created_at, updated_at) VALUES "
     "('fresh', 1, 'd', 'x', 'sale.created', 't', 'h', '{}', 'pending', 0, NULL, 't', 't'),"
     "('tried', 1, 'd', 'x', 'sale.created', 't', 'h', '{}', 'pending', 2, NULL, 't', 't'),"
     "('leased', 1, 'd', 'x', 'sale.created', 't', 'h', '{}', 'pending', 0, 'r', 't', 't'),"
     "('done', 1, 'd', 'x', 'sale.created', 't', 'h', '{}', 'applied', 0, NULL, 't', 't');",
     "SELECT event_id, sent_at_least_once FROM sync_events ORDER BY event_id",
     {"done|1", "fresh|0", "leased|1", "tried|1"}},
    {"a standalone session of an earlier version gets the box rights, other grants stay",
     "mig_2026_12_standalone_box_rights",
     "DELETE FROM permissions; INSERT INTO permissions (name, enabled) VALUES ('Pos_view', 1), ('eliminarCaja', 0);"
     "INSERT OR REPLACE INTO app_meta VALUES ('sync_mode', 'standalone', 't');"
     "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
     "VALUES (1, 1, 1, '', 't', 'Ana', 'standalone@merquelia.invalid');",
     "SELECT name, enabled FROM permissions ORDER BY name",
     {"Pos_view|1", "eliminarCaja|0", "reaperturaCaja|1"}},
    {"a signed-in user's grants stay as the sign-in left them, whatever the mode",
     "mig_2026_12_standalone_box_rights",
     "DELETE FROM permissions; INSERT INTO permissions (name, enabled) VALUES ('Pos_view', 1);"
     "INSERT OR REPLACE INTO app_meta VALUES ('sync_mode', 'standalone', 't');"
     "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
     "VALUES (1, 7, 1, 'tok', 't', 'Luis', 'luis@tienda.ec');",
     "SELECT name, enabled FROM permissions ORDER BY name",
     {"Pos_view|1"}},
    {"obsolete outbox events are set aside once",
     "mig_2026_07_skip_obsolete_sync_events",
     "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
     "payload_json, status, created_at, updated_at) VALUES "
     "('a', 1, 'd', 'x', 'unit.updated', 't', 'h', '{}', 'pending', 't', 't'),"
     "('b', 1, 'd', 'x', 'sale.created', 't', 'h', '{}', 'pending', 't', 't'),"
     "('c', 1, 'd', 'x', 'unit.updated', 't', 'h', '{}', 'failed', 't', 't'),"
     "('d', 1, 'd', 'x', 'unit.updated', 't', 'h', '{}', 'applied', 't', 't'),"
     "('e', 1, 'd', 'x', 'order.table_moved', 't', 'h', '{}', 'failed', 't', 't');",
     "SELECT event_id, status FROM sync_events ORDER BY event_id",
     {"a|skipped", "b|pending", "c|skipped", "d|applied", "e|failed"}},
};

class DataMigrationTest : public ::testing::TestWithParam<Case> {};

// Walks one case through the same path as a program start: remove the marker, write the old rows,
// run the whole migration, compare. The other markers stay, so the one-time migrations the case
// doesn't name leave its rows alone. In the stock case, the line with a record takes 2 of product
// 5 as recorded, the line without one takes 3 of its own product 6, and the waiting adjustment
// gives -1.5. The deleted sale and the events already applied add nothing.
TEST_P(DataMigrationTest, RepairsTheRowsOfAnOlderVersion) {
  const Case& k = GetParam();
  // A new file for each case, so rows and markers of one case can't reach another.
  testing::MigratedDbFile file;
  {
    // The block ends the guard before migrate is called on the same database.
    auto g = file.lock();
    // Marker and setup go in one text, with the ';' between them. The marker goes first, so a
    // setup may itself write to app_meta.
    testing::exec(g.conn(), std::string("DELETE FROM app_meta WHERE key = '") + k.migration + "';" + k.setup);
  }
  // Started after the setup, so it catches only what the run below logs.
  testing::LogCapture log;
  auto r = migrate(file.db());
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Needed beside the check on r: a data migration that fails is logged and tried again at a later
  // start, while migrate still returns success.
  EXPECT_THAT(log.messages(), IsEmpty());
  auto g = file.lock();
  // Compares the full list, so a row changed by mistake fails the case like one left unrepaired.
  // For sale references: cloud id 42 gives 00042, the second row without a cloud id gives 00002,
  // and the stored 00107 and X-9 stay. The highest number in use is then 107, so the counter must
  // be 108.
  EXPECT_EQ(rows(g.conn(), k.query), k.expected);
  // The marker has to be back, or the repair would run again at the next start over rows written
  // since.
  EXPECT_EQ(value(g.conn(), std::string("SELECT value FROM app_meta WHERE key = '") + k.migration + "'"), "1");
}

// Test names may hold only letters, digits and underscores, so the index is used in place of the
// label. Adding a case in the middle of the table shifts the names of those after it.
INSTANTIATE_TEST_SUITE_P(Migrations, DataMigrationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// Keeps one migrated file for the length of a test, so that several runs in a row work on the same
// data. The cases above need just one run and have no use for this.
class DataMigrationRunsTest : public ::testing::Test {
 protected:
  // The ASSERT ends only this helper, not the calling test; the failure is recorded, but the lines
  // after the call still run.
  void migrate_ok() {
    auto r = migrate(m_file.db());
    ASSERT_TRUE(r.ok()) << r.error().message;
  }
  testing::MigratedDbFile m_file;
};

// A marked migration leaves new data alone.
TEST_F(DataMigrationRunsTest, MarkedMigrationsDoNothingMore) {
  {
    // Gives marked migrations something they would change. An unsent 'unit.updated' event is what
    // mig_2026_07_skip_obsolete_sync_events sets to skipped, and the reference counter is what the
    // backfill of sale references computes from the stored sales, of which there are none here.
    auto g = m_file.lock();
    testing::exec(g.conn(),
                  "INSERT INTO sync_events(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                  "payload_hash, payload_json, status, created_at, updated_at) VALUES "
                  "('a', 1, 'd', 'x', 'unit.updated', 't', 'h', '{}', 'pending', 't', 't');"
                  "INSERT INTO app_meta VALUES ('last_pull_cursor', 'keep', 't');"
                  "UPDATE app_meta SET value = '57' WHERE key = 'next_sale_ref';");
  }
  migrate_ok();
  auto g = m_file.lock();
  // Still pending: an event queued after the marker was set is new data, not a leftover to set
  // aside.
  EXPECT_EQ(value(g.conn(), "SELECT status FROM sync_events"), "pending");
  EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'last_pull_cursor'"), "keep");
  // A counter worked out again from an empty sales table could not be 57, so the stored value was
  // left alone.
  EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'next_sale_ref'"), "57");
}

// Callback for sqlite3_trace_v2. With SQLITE_TRACE_STMT, the last argument is the text of the
// statement about to run and the second is the pointer given at registration, here the vector to
// fill. The text is copied because SQLite owns it and it need not outlive the call.
int record_statement(unsigned /*kind*/, void* statements, void* /*stmt*/, void* text) {
  if (text != nullptr) static_cast<std::vector<std::string>*>(statements)->emplace_back(static_cast<const char*>(text));
  return 0;
}

// What a start on a current database pays: a marked migration with nothing
// to run at every start costs no savepoint of its own, and one whose marker
// is missing still runs and gets it.
TEST_F(DataMigrationRunsTest, MarkedMigrationsAreSkippedAndAnUnmarkedOneStillRuns) {
  // Returns how many write transactions or savepoints for data migrations one run opens. The count
  // comes from the SQL that the connection really runs, so it notices a savepoint even when the
  // migration inside it finds nothing to do.
  const auto savepoints_of_a_run = [&] {
    std::vector<std::string> statements;
    {
      auto g = m_file.lock();
      // A run of the data steps, as after a write that may give them work.
      testing::exec(g.conn(), "DELETE FROM app_meta WHERE key = 'every_start_check'");
      // Turned on after the DELETE above, so the test's own statement is not recorded.
      sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &record_statement, &statements);
    }
    // Called with no guard held; the trace stays on the connection between the two blocks.
    migrate_ok();
    auto g = m_file.lock();
    // Must come before the lambda returns: the connection would otherwise keep a pointer to a
    // vector that no longer exists, and the next statement would write through it.
    sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    return std::ranges::count_if(statements, [](std::string_view sql) {
      // Matches only the opening statements, so a savepoint and its release count once. BEGIN
      // IMMEDIATE is counted too, so a migration that used a transaction of its own instead of a
      // savepoint would not slip by.
      return sql.starts_with("SAVEPOINT data_migration") || sql.starts_with("BEGIN IMMEDIATE");
    });
  };
  // The text of the data migrations has one line for each, so its line ends give their number.
  const auto migrations = std::ranges::count(data_migrations_text(), '\n');

  testing::LogCapture log;
  const auto all_marked = savepoints_of_a_run();
  // An upper bound rather than an exact number, because some migrations have work at every start
  // and rightly open a savepoint. With one savepoint per migration, the count would be at least
  // the full number.
  EXPECT_LT(all_marked, migrations / 2);
  {
    auto g = m_file.lock();
    // The permission goes together with the marker, so that the run has something visible to
    // restore. With the marker alone gone, a migration that was merely marked again would look the
    // same as one that ran.
    testing::exec(g.conn(),
                  "DELETE FROM app_meta WHERE key = 'mig_2026_07_tools_view_backfill';"
                  "DELETE FROM permissions WHERE name = 'tools_view';");
  }
  // Exactly one more than before: the unmarked migration opens its savepoint, and no other does
  // because of it.
  EXPECT_EQ(savepoints_of_a_run(), all_marked + 1);
  EXPECT_THAT(log.messages(), IsEmpty());
  auto g = m_file.lock();
  EXPECT_EQ(value(g.conn(), "SELECT enabled FROM permissions WHERE name = 'tools_view'"), "1");
  EXPECT_EQ(value(g.conn(), "SELECT value FROM app_meta WHERE key = 'mig_2026_07_tools_view_backfill'"), "1");
}

// Queued per company; a company's marker appears at the first run after the
// pull resolved all its sales, never in the run that queued them.
TEST_F(DataMigrationRunsTest, LineContractRepairQueuesSalesAndMarksCompaniesWhenResolved) {
  {
    auto g = m_file.lock();
    // Two shapes need repair. Sale 10 was pulled and its line holds the rate as the tax (15 and
    // 15). Sales 11 and 12 have a tax of 3 while their lines have none. Sale 13 stays out, as its
    // line has a rate of 15 and a tax of 0.5, and sale 14 stays out because it is deleted although
    // its line looks like that of 12.
    testing::exec(g.conn(),
                  std::string(kSale) +
                      "('remote-sale-10', 10, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
                      "('s11', 11, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
                      "('s12', 12, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
                      "('s13', 13, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
                      "('s14', 14, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                      "UPDATE sales SET tax_net = 3 WHERE local_id IN ('s11', 's12', 's14');"
                      "UPDATE sales SET deleted_at = 'x' WHERE local_id = 's14';"
                      "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
                      "total, total_price, tax_percent, tax_net, created_at, updated_at) VALUES "
                      "('d10', 'remote-sale-10', 1, 1, 1, 1, 1, 1, 15, 15, 'c', 'u'),"
                      "('d11', 's11', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
                      "('d12', 's12', 2, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
                      "('d13', 's13', 2, 1, 1, 1, 1, 1, 15, 0.5, 'c', 'u'),"
                      "('d14', 's14', 2, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');");
  }
  migrate_ok();
  {
    auto g = m_file.lock();
    // The last column is confirmed, where 0 means the pull has not dealt with the sale.
    EXPECT_THAT(rows(g.conn(), "SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY 1, 2"),
                ElementsAre("1|10|0", "1|11|0", "2|12|0"));
    // No marker yet for either company: a marker here would close the company while its sales
    // still hold the old lines.
    EXPECT_THAT(rows(g.conn(), "SELECT key FROM app_meta WHERE key LIKE 'mig_line_contract_2:%'"), IsEmpty());
    // The pull resolves company 2's sale; company 1 still waits for one.
    testing::exec(g.conn(), "UPDATE line_contract_repairs SET confirmed = 1 WHERE remote_id IN (10, 12);");
  }
  migrate_ok();
  {
    auto g = m_file.lock();
    // The key ends in the company's id and the value repeats it, so each company is closed on its
    // own.
    EXPECT_THAT(rows(g.conn(), "SELECT key, value FROM app_meta WHERE key LIKE 'mig_line_contract_2:%'"),
                ElementsAre("mig_line_contract_2:2|2"));
    // A value of -1 also counts as resolved: company 1 gets its marker in the next run although
    // sale 11 was never set to 1. Only 0 keeps a company waiting.
    testing::exec(g.conn(), "UPDATE line_contract_repairs SET confirmed = -1 WHERE remote_id = 11;");
    // A marked company queues nothing more.
    testing::exec(g.conn(), std::string(kSale) + "('s15', 15, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                                                 "UPDATE sales SET tax_net = 3 WHERE local_id = 's15';"
                                                 "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, "
                                                 "product_id, quantity, unit_price, total, total_price, created_at, "
                                                 "updated_at) VALUES ('d15', 's15', 2, 1, 1, 1, 1, 1, 'c', 'u');");
  }
  migrate_ok();
  auto g = m_file.lock();
  EXPECT_THAT(rows(g.conn(), "SELECT key FROM app_meta WHERE key LIKE 'mig_line_contract_2:%' ORDER BY key"),
              ElementsAre("mig_line_contract_2:1", "mig_line_contract_2:2"));
  // Sale 15 has a tax of 3 and an untaxed line, just like sale 12, so only the marker of company 2
  // keeps it out of the queue.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM line_contract_repairs WHERE remote_id = 15"), "0");
}

// Goes with kSale in the same way. The two numbers before 'c', 'u' are the line's rate and its
// tax: "15, 0.45" is a taxed line, "0, 0" one without tax, and "15, 15" one that holds its rate as
// tax.
constexpr const char* kSaleLine =
    "INSERT INTO sale_details(local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
    "total_price, tax_percent, tax_net, created_at, updated_at) VALUES ";

// Company 1: a sale with a taxed and an untaxed line, a taxed sale without
// taxed lines not pushed yet, a pulled sale, a deleted sale to repair, a
// synced sale without tax, and a sale already queued. Company 2 is done and
// holds a sale to repair.
const std::string kLineContractShop =
    std::string(kSale) +
    "('mixed', 20, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
    "('unpushed', NULL, 1, 1, 1, 1, '00', 0, 0, 'local', 'd', 'c', 'u'),"
    "('remote-sale-21', 21, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
    "('deleted', 22, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
    "('untaxed', 25, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
    "('queued', 27, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u'),"
    "('done', 26, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
    "UPDATE sales SET tax_net = 3 WHERE local_id IN ('mixed', 'unpushed', 'deleted', 'queued', 'done');"
    "UPDATE sales SET deleted_at = 'x' WHERE local_id = 'deleted';"
    "INSERT INTO app_meta VALUES ('mig_line_contract_2:2', '2', 't');" +
    kSaleLine +
    "('mixed-1', 'mixed', 1, 1, 1, 1, 1, 1, 15, 0.45, 'c', 'u'),"
    "('mixed-2', 'mixed', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
    "('unpushed-1', 'unpushed', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
    "('remote-1', 'remote-sale-21', 1, 1, 1, 1, 1, 1, 15, 0.45, 'c', 'u'),"
    "('deleted-1', 'deleted', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
    "('untaxed-1', 'untaxed', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
    "('queued-1', 'queued', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u'),"
    "('done-1', 'done', 2, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');";

// Ordered by company and cloud id, so "1|27|0" reads as company 1, sale 27, not resolved yet.
constexpr const char* kLineContractQueue =
    "SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY 1, 2";
// Gives "1" while the last reading of the sales still stands and "0" once a write has removed its
// mark. The tests use it to see whether the next run will read the sales, without measuring the
// run itself.
constexpr const char* kLineContractLookStands =
    "SELECT COUNT(*) FROM app_meta WHERE key = 'line_contract_scan_clean'";

// One write made after a run has read the sales, with what the next run must do about it. Each
// case starts from the shop above, in which sale 27 is the only one queued.
struct LaterWrite {
  const char* label;
  // A std::string because several writes are put together from the shared INSERT beginnings.
  std::string sql;
  bool looks_again;  // the next run reads the sales again
  // The whole queue after the second run. Sale 27 is in every list: it was queued before the
  // write, and a new reading must neither drop it nor add it twice.
  std::vector<std::string> queued;
};

// Needed for this type as well, so a failing case shows its label.
void PrintTo(const LaterWrite& w, std::ostream* os) { *os << w.label; }

// A sale is one to repair when it has a cloud id, is not deleted, belongs to a company not done,
// and has tax that its lines don't show, or a pulled line with its rate as tax. Each write that
// looks again changes one of these. Moving mixed-1 leaves sale 20 with a tax of 3 and only an
// untaxed line, so 20 is queued; 'untaxed' gains a taxed line but has no tax of its own and stays
// out. Writes that can't make such a sale, as for a local sale or a done company, keep the reading
// valid.
const LaterWrite kLaterWrites[] = {
    {"a pulled sale without taxed lines",
     std::string(kSale) + "('pulled', 23, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                          "UPDATE sales SET tax_net = 3 WHERE local_id = 'pulled';" +
         kSaleLine + "('pulled-1', 'pulled', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');",
     true, {"1|23|0", "1|27|0"}},
    {"an unpushed sale pushed", "UPDATE sales SET remote_id = 24 WHERE local_id = 'unpushed';", true,
     {"1|24|0", "1|27|0"}},
    {"the taxed line of a sale removed", "DELETE FROM sale_details WHERE local_id = 'mixed-1';", true,
     {"1|20|0", "1|27|0"}},
    {"the tax of a line cleared", "UPDATE sale_details SET tax_percent = 0, tax_net = 0 WHERE local_id = 'mixed-1';",
     true, {"1|20|0", "1|27|0"}},
    {"the taxed line moved to another sale",
     "UPDATE sale_details SET sale_local_id = 'untaxed' WHERE local_id = 'mixed-1';", true, {"1|20|0", "1|27|0"}},
    {"a deleted sale restored", "UPDATE sales SET deleted_at = NULL WHERE local_id = 'deleted';", true,
     {"1|22|0", "1|27|0"}},
    {"the tax of a sale raised", "UPDATE sales SET tax_net = 2 WHERE local_id = 'untaxed';", true,
     {"1|25|0", "1|27|0"}},
    {"a pulled line holding its rate as tax", "UPDATE sale_details SET tax_net = 15 WHERE local_id = 'remote-1';",
     true, {"1|21|0", "1|27|0"}},
    {"a done company's marker removed", "DELETE FROM app_meta WHERE key = 'mig_line_contract_2:2';", true,
     {"1|27|0", "2|26|0"}},
    {"a queued sale dropped from the queue", "DELETE FROM line_contract_repairs WHERE remote_id = 27;", true,
     {"1|27|0"}},
    {"a pulled sale with a taxed line",
     std::string(kSale) + "('pulled', 23, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                          "UPDATE sales SET tax_net = 3 WHERE local_id = 'pulled';" +
         kSaleLine + "('pulled-1', 'pulled', 1, 1, 1, 1, 1, 1, 15, 0.45, 'c', 'u');",
     false, {"1|27|0"}},
    {"a local sale without taxed lines",
     std::string(kSale) + "('local', NULL, 1, 1, 1, 1, '00', 0, 0, 'local', 'd', 'c', 'u');"
                          "UPDATE sales SET tax_net = 3 WHERE local_id = 'local';" +
         kSaleLine + "('local-1', 'local', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');",
     false, {"1|27|0"}},
    {"a sale of a done company",
     std::string(kSale) + "('done-2', 28, 2, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                          "UPDATE sales SET tax_net = 3 WHERE local_id = 'done-2';" +
         kSaleLine + "('done-2-1', 'done-2', 2, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');",
     false, {"1|27|0"}},
    {"a queued sale written again",
     "UPDATE sales SET tax_net = 4 WHERE local_id = 'queued';" + std::string(kSaleLine) +
         "('queued-2', 'queued', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');",
     false, {"1|27|0"}},
    {"the pull resolving a queued sale", "UPDATE line_contract_repairs SET confirmed = 1 WHERE remote_id = 27;",
     false, {"1|27|1"}},
};

// Holds no state; each case makes its own database in the test body.
class LineContractLaterWriteTest : public ::testing::TestWithParam<LaterWrite> {};

// Reading every sale for the repair at each start grows with the sales, so
// a run reads them only when a write since the last reading may have made a
// sale one to repair. The sales such a write makes are queued at the next
// run all the same; other writes leave the next run cheap.
TEST_P(LineContractLaterWriteTest, NextRunQueuesWhatTheWriteMadeAndReadsSalesOnlyWhenNeeded) {
  const LaterWrite& w = GetParam();
  testing::MigratedDbFile file;
  {
    auto g = file.lock();
    // Written before the first run, so that the run itself finds sale 27 and records its reading.
    // The sales that the later writes will turn are already there, each one step short of needing
    // repair.
    testing::exec(g.conn(), kLineContractShop);
  }
  ASSERT_TRUE(migrate(file.db()).ok());
  {
    auto g = file.lock();
    // A precondition for the rest: if the first run queued more or left no mark, the result after
    // the write would prove nothing, so the test stops here.
    ASSERT_THAT(rows(g.conn(), kLineContractQueue), ElementsAre("1|27|0"));
    ASSERT_EQ(value(g.conn(), kLineContractLookStands), "1");
    testing::exec(g.conn(), w.sql);
    // Checked before the next run and under the same guard, so it is the write itself that removes
    // the mark, not something the run does. A write that wrongly kept the mark would hide its sale
    // from the runs that follow; one that wrongly removed it would only cost a needless reading.
    EXPECT_EQ(value(g.conn(), kLineContractLookStands), w.looks_again ? "0" : "1");
  }
  ASSERT_TRUE(migrate(file.db()).ok());
  auto g = file.lock();
  // Compared in full for both kinds of write: where the mark stood, the queue must be just as
  // right as where the sales were read again.
  EXPECT_EQ(rows(g.conn(), kLineContractQueue), w.queued);
  // Whichever way the run went, it ends with a valid reading, so the cost of looking again is paid
  // once per such write and not at each start after it.
  EXPECT_EQ(value(g.conn(), kLineContractLookStands), "1");
}

INSTANTIATE_TEST_SUITE_P(LineContract, LineContractLaterWriteTest, ::testing::ValuesIn(kLaterWrites),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

// What keeps the start cheap: while the last reading stands, a run does not
// read the sales; a sale to repair written behind the watch waits for the
// next reading.
TEST_F(DataMigrationRunsTest, LineContractRepairReadsNoSaleWhileItsLastReadingStands) {
  {
    auto g = m_file.lock();
    // The trigger is what removes the mark when a line is added. With it dropped, sale 23 gets its
    // untaxed line unnoticed and becomes a sale to repair while the mark still stands. This is the
    // only way for the test to tell a run that skips the sales from one that reads them and finds
    // nothing.
    testing::exec(g.conn(), "DROP TRIGGER line_contract_line_added;" + std::string(kSale) +
                                "('pulled', 23, 1, 1, 1, 1, '00', 0, 0, 'synced', 'd', 'c', 'u');"
                                "UPDATE sales SET tax_net = 3 WHERE local_id = 'pulled';" +
                                kSaleLine + "('pulled-1', 'pulled', 1, 1, 1, 1, 1, 1, 0, 0, 'c', 'u');");
  }
  migrate_ok();
  {
    auto g = m_file.lock();
    // Empty although sale 23 needs repair, so this run did not read the sales.
    EXPECT_THAT(rows(g.conn(), kLineContractQueue), IsEmpty());
    // Removes the mark by hand, as the trigger would have done.
    testing::exec(g.conn(), "DELETE FROM app_meta WHERE key = 'line_contract_scan_clean';");
  }
  migrate_ok();
  auto g = m_file.lock();
  // The same sale, unchanged since the run before, is found as soon as the sales are read again:
  // nothing is lost, only delayed.
  EXPECT_THAT(rows(g.conn(), kLineContractQueue), ElementsAre("1|23|0"));
  // The runs also put the dropped trigger back, so later lines are watched again.
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'line_contract_line_added'"), "1");
}

// The choice-group repull waits for the choice-group tables' migration.
TEST_F(DataMigrationRunsTest, ComboRepullWaitsForTheChoiceGroupTables) {
  {
    auto g = m_file.lock();
    // Both markers go, so both migrations are due. The combo item and the cursor give the repull
    // something to do: with combos present, it would delete last_pull_cursor and leave its pending
    // mark. Tables and indexes share one set of names in SQLite, so an index called
    // combo_group_options_local makes the creation of that table fail.
    testing::exec(g.conn(),
                  "DELETE FROM app_meta WHERE key IN ('mig_2026_12_combo_variant_groups', "
                  "'mig_2026_12_combo_groups_repull');"
                  "INSERT INTO combo_items_local(combo_product_id, product_id, updated_at) VALUES (1, 2, 't');"
                  "INSERT INTO app_meta VALUES ('last_pull_cursor', 'abc', 't');"
                  // The tables' creation fails while something else holds the index name.
                  "DROP INDEX idx_combo_group_options_combo; DROP TABLE combo_group_options_local;"
                  "CREATE INDEX combo_group_options_local ON combo_items_local(product_id);");
  }
  testing::LogCapture log;
  // Succeeds even though a data migration fails inside it, since such a failure is logged and left
  // for a later start.
  migrate_ok();
  // Exactly one message: the table migration reports its failure, with SQLite's own text in the
  // brackets, and the repull that waits for it says nothing.
  EXPECT_THAT(log.messages(),
              ElementsAre("migrate: migración de datos mig_2026_12_combo_variant_groups falló (no fatal, se "
                          "reintenta): la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la "
                          "vez, usa menos términos o elementos. [there is already an index named "
                          "combo_group_options_local]"));
  auto g = m_file.lock();
  // Only the cursor is left. The pattern would also catch the two markers and
  // combo_groups_repull_pending, so neither migration counts as done and the next pull goes on
  // from 'abc' as before.
  EXPECT_THAT(rows(g.conn(), "SELECT key FROM app_meta WHERE key LIKE '%combo%' OR key = 'last_pull_cursor'"),
              ElementsAre("last_pull_cursor"));
  // Frees the name again, so the table can be created by a later run.
  testing::exec(g.conn(), "DROP INDEX combo_group_options_local;");
}

}  // namespace
}  // namespace mq::db
