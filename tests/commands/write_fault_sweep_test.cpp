// The write-fault sweep: every command that writes runs once to count its
// writing statements, then once with each of them failing in turn; every
// such run must be refused and leave the database as it was (an import that
// keeps a savepoint per row follows its per-row rule instead). Every
// registered command is either swept here, known to write nothing (checked
// with its fixture), or named in the list of commands not swept yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/cash_register/operations.hpp"
#include "commands/catalogue.hpp"
#include "commands/expenses/expense_fixture.hpp"
#include "commands/restaurant/restaurant_fixture.hpp"
#include "core/command/table.hpp"
#include "core/db/write_faults.hpp"
#include "startup/startup_steps.hpp"

namespace mq {
namespace {

using json::Json;

// An import that keeps a savepoint per row: a row it cannot write is
// reported and the import goes on. Its rule: with each write failing in
// turn, the answer names exactly one row as not imported and the database
// holds what an import of only the other rows leaves; or, for a write
// outside every row, the import is refused and changes nothing.
struct PerRowImport {
  int rows = 0;
  // The arguments importing these rows (0-based) of the import.
  std::function<Json(const std::vector<int>&)> args;
  // The rows (0-based) the answer reports as not imported.
  std::function<std::vector<int>(const Json&)> failed;
  // How many rows the answer counts as imported.
  std::function<int(const Json&)> imported;
};

// One command with the rows and arguments that make it succeed.
struct SweepRow {
  SweepRow(const char* command, Json args, std::function<void()> setup = {}, const char* best_effort = nullptr)
      : command(command), args(std::move(args)), setup(std::move(setup)), best_effort(best_effort) {}
  SweepRow(const char* command, PerRowImport import, std::function<void()> setup = {})
      : SweepRow(command, Json(), std::move(setup)) {
    std::vector<int> all(static_cast<std::size_t>(import.rows));
    for (int i = 0; i < import.rows; ++i) all[static_cast<std::size_t>(i)] = i;
    args = import.args(all);
    per_row = std::move(import);
  }
  const char* command;
  Json args;
  std::function<void()> setup;
  // A cosmetic write that may fail without failing the command: a statement
  // holding this text (with its reason beside the row).
  const char* best_effort;
  std::optional<PerRowImport> per_row;
};

struct SweepUnit {
  const char* unit;
  std::vector<SweepRow> rows;
};

// Faults the sweep finds that are not mended yet: command and the failing
// statement's first words, each with its reason. An entry is removed when
// its fault is mended (the sweep fails while a mended one stays); none is
// added without a reason.
struct ExpectedFault {
  const char* command;
  const char* statement;
  const char* reason;
};
const std::vector<ExpectedFault> kExpectedFaults = {
};

// Commands that write nothing with their fixture: the sweep checks that.
const std::set<std::string> kWritesNothing = {
    "fetch_expense_categories", "get_brands", "get_categories", "get_expenses", "get_purchases", "get_suppliers",
    "resume_held_order",
    // held_orders, inventory, restaurant
    "fetch_active_orders", "fetch_kitchen_orders", "fetch_logical_printers", "fetch_restaurant_tables",
    "get_held_orders", "get_order_table_move_capability", "get_product_dates", "has_lot_inventory",
    "load_restaurant_order", "prevalidate_restaurant_split",
    // company, printer
    "get_auto_print_exclusions", "get_cash_drawer_settings", "get_print_charset", "get_print_policy",
    "get_printer_mappings", "get_printer_roles", "get_signature_passphrase_configured",
    "get_sri_clave_configured", "get_unassigned_comanda_printer", "is_setup_pending",
    // combos, promotions, users
    "fetch_combo_variant_groups", "fetch_combo_variants", "fetch_product_categories", "get_combo", "get_promotion",
    "list_active_promotions", "list_combos", "list_promotions", "list_users",
    // workshop
    "fetch_vehicles", "fetch_work_orders", "find_vehicle_by_plate", "get_work_order", "get_work_order_for_sale",
    // advances
    "get_advance_balance", "get_advance_balances", "get_advances",
    // cash_cycle
    "cash_cycle_movement_accounts", "cash_cycle_state",
    // cash_register
    "cash_movement_totals", "cash_register_status", "cash_register_summary", "get_box_product_sales",
    "get_box_report", "get_cash_movements", "list_boxes",
    // clients
    "fetch_clients", "get_client_detail", "get_clients", "search_clients",
    // payment_corrections
    "get_payment_correction_notices",
    // receivables
    "get_receivables", "get_receivables_by_client", "get_sale_payments",
    // returns
    "get_sale_for_return", "get_sale_return_payments", "search_sales_for_return",
    // sales
    "check_line_stock", "get_sale_detail", "get_sales",
};

// Registered commands without a sweep row yet, writing or not, by unit. The
// list may only shrink: a new command comes with its row.
const std::set<std::string> kNotYetSwept = {
      // a4
      "open_html_a4", "print_html_a4", "print_pdf_base64_a4", "print_temp_pdf_a4", "print_test_a4", "render_a4_pdf",
      "save_base64_as", "save_temp_file_as", "save_text_file_as", "write_temp_pdf",
      // account
      "account_email_change_resend", "account_email_change_start", "account_email_change_verify",
      "pin_recovery_complete", "pin_recovery_resend", "pin_recovery_start", "pin_recovery_verify",
      // announcements
      "get_desktop_announcements", "mark_desktop_announcement_read",
      // auth
      "auth_login", "auth_login_pin", "auth_login_standalone", "auth_logout", "auth_session", "auth_set_pin",
      "current_user_needs_pin", "get_device_id", "get_preferred_pos", "has_cloud_token", "has_desktop_users",
      "set_preferred_pos", "set_sync_mode_standalone",
      // backup
      "create_backup", "delete_backup", "frontend_log", "get_app_config", "get_backup_dir_info",
      "get_last_backup_info", "get_logs_path", "list_backups", "open_backups_folder", "open_logs_folder",
      "read_recent_logs", "restore_backup", "save_app_config", "set_backup_dir",
      // bootstrap
      "bootstrap_fetch", "check_disk_space_gb", "get_default_sale_tax", "get_pos_local_settings",
      "get_show_all_products", "load_local_context", "save_default_client", "save_pos_local_settings",
      "select_offline_warehouse", "set_desktop_offline_mode", "update_default_sale_tax",
      // cash_cycle: both are refused in this edition, so neither list fits them
      "cash_cycle_close", "cash_cycle_open",
      // cash_register
      "build_box_report_a4_html", "save_and_open_box_report", "send_box_close_email",
      // client_lookup
      "consult_identification",
      // cloud_backup
      "cloud_backup_list", "cloud_backup_now", "cloud_backup_restore", "cloud_backup_settings", "cloud_backup_status",
      // company
      "check_signature_owner", "company_setup", "get_company_info", "get_local_signature",
      "read_signature_file", "set_signature_passphrase", "sync_company_logo", "upload_company_logo_manual",
      // credit_note
      "check_credit_note_status", "get_credit_note_docs", "sign_credit_note",
      // dev
      "dev_reset_database",
      // error_log
      "error_log_summary", "export_database_diagnostics", "export_support_bundle", "export_sync_report",
      "list_error_events", "report_version_error",
      // expenses
      "get_expense_detail", "get_local_payment_methods", "list_purchases_expenses",
      "reassign_rejected_expense_category",
      // fe_sequences
      "get_fe_sequences", "get_fe_sequences_all", "save_fe_sequences", "save_fe_sequences_bulk",
      "save_fe_sequences_for",
      // fiscal_routing
      "get_fiscal_emission_configuration", "save_fiscal_emission_configuration",
      // imports
      "bulk_import_clients", "bulk_import_products", "bulk_import_suppliers",
      // invoice
      "check_invoice_status", "send_invoice_email", "sign_invoice",
      // invoice_queue
      "invoice_queue_count", "process_invoice_queue",
      // lan
      "get_tax_codes", "get_taxes", "get_units", "lan_discover_servers", "lan_get_config", "lan_get_pairing_code",
      "lan_get_role", "lan_list_terminals", "lan_mirror_session", "lan_pair", "lan_revoke_terminal", "lan_rpc",
      "lan_save_config", "lan_server_status", "lan_set_role", "lan_start_server", "lan_stop_server",
      "lan_terminal_status", "list_payment_methods",
      // order_comandas
      "print_comanda_lines", "print_order_commands",
      // orders_pull
      "acknowledge_restaurant_order_alert", "list_restaurant_order_alerts", "preview_restaurant_order_alert",
      "pull_restaurant_orders", "select_restaurant_orders_warehouse",
      // outbox_push
      "sync_pending_events",
      // payphone
      "payphone_check_company", "payphone_create_link_charge", "payphone_create_sale_charge", "payphone_disable",
      "payphone_get_catalogs", "payphone_get_charge_status", "payphone_get_config", "payphone_get_onboarding",
      "payphone_preregister", "payphone_sync_local_artifacts", "payphone_verify_activation",
      // print_log
      "list_print_events", "log_frontend", "record_print_event",
      // print_station
      "ack_print_job", "authorize_realtime_channel", "confirm_reverb_ready", "deactivate_station_profile",
      "ensure_station_profile", "get_realtime_context", "list_station_profiles", "publish_station_printers",
      "register_print_station", "station_set_offline",
      // printer
      "acknowledge_comanda_delivery", "build_cash_movement_a4_html", "build_cash_movement_ticket_html",
      "build_cash_register_report_html", "build_expense_a4_html", "build_expense_ticket_html",
      "build_purchase_a4_html", "build_purchase_ticket_html", "build_work_order_ticket_html",
      "clear_unassigned_comanda_printer", "describe_print_geometry", "get_printer_hardware_config",
      "is_comanda_direct_print", "list_comanda_printer_choices", "list_pedidosya_comanda_printers",
      "list_pending_comanda_deliveries", "list_system_printers", "open_cash_drawer", "preview_ticket_lines",
      "print_cash_movement_ticket", "print_cash_register_report", "print_charset_dump", "print_charset_scan",
      "print_comanda", "print_comanda_for_logical", "print_comanda_to_choice", "print_escpos_bytes",
      "print_expense_ticket", "print_payment_receipt", "print_pedidosya_unrouted", "print_purchase_ticket",
      "print_test_ticket", "print_ticket_direct", "print_work_order_ticket", "resolve_receipt_printer",
      "resolve_role_printer", "role_direct_print", "save_and_open_payment_receipt_a4",
      // products
      "bulk_update_product_taxes", "delete_products_bulk", "get_sub_units",
      "update_product", "update_unit",
      // pull_run
      "pull_changes", "reset_pull_recovery",
      // purchases
      "bulk_import_purchases", "get_payables", "get_payables_by_supplier", "get_purchase_detail",
      "get_purchase_payments", "register_batch_payable_payments", "register_payable_payment", "search_suppliers",
      // raffles
      "build_raffle_ticket_html", "create_raffle", "delete_raffle", "get_active_raffle", "get_raffle",
      "issue_raffle_tickets", "list_raffle_tickets", "list_raffles", "print_raffle_tickets",
      "render_raffle_tickets_escpos", "toggle_raffle", "update_raffle", "void_raffle_tickets_for_sale",
      // receivables
      "send_receivable_reminder_whatsapp",
      // remote_prebill
      "print_remote_prebill", "print_remote_receipt",
      // reports
      "count_expiring_products", "count_low_stock_products", "get_dashboard_report", "product_kardex", "run_report",
      // retentions
      "create_sale_retention", "delete_sale_retention", "get_sale_retention", "save_sale_retention_local",
      "sync_tax_codes",
      // rollback
      "dismiss_version_error", "execute_rollback", "get_version_health_status", "record_client_exception",
      "schema_refresh_self_heal",
      // ruc_adicional
      "create_ruc_adicional", "delete_ruc_adicional", "list_issuers", "retry_pending_ruc_uploads",
      "set_default_issuer", "update_ruc_adicional",
      // sale_catalogue
      "fetch_products", "find_product_by_exact_code", "find_unsellable_products", "get_product_by_id",
      "get_product_info", "resolve_product_code_match",
      // sale_documents
      "annul_sale_invoice", "build_sale_a4_html", "build_sale_ticket_html", "check_can_annul",
      "download_sale_pdf_sri_base64", "download_sale_sri", "get_sale_xml_sri", "print_sale_ticket",
      "render_sale_a4_pdf_base64", "save_and_open_quotation_a4", "save_and_open_sale_a4", "send_quotation_whatsapp",
      "send_sale_email", "send_sale_whatsapp",
      // sales
      "get_sale_cloud_context", "get_sale_retention_context", "open_cloud_web",
      // scale
      "connect_scale", "disconnect_scale", "get_scale_settings", "list_scale_ports", "save_scale_settings",
      "test_scale_connection",
      // shell
      "dev_tools_enabled", "get_change_versions", "get_edition", "get_sync_mode",
      // support
      "last_support_diagnostic", "support_delete_profile", "support_export_db", "support_import_from_backup",
      "support_is_unlocked", "support_list_profiles", "support_lock", "support_rename_profile", "support_reset_db",
      "support_switch_profile", "support_unlock",
      // sync
      "fetch_sync_status",
      // sync_admin
      "dismiss_sync_event", "failed_sync_count", "failed_unsent_sales_count", "get_failed_sync_events",
      "get_recoverable_expenses", "get_sync_summary", "pending_sync_count", "retry_failed_sync_event",
      // sync_coordinator
      "sync_run_start", "sync_run_status",
      // transactions
      "build_quotation_a4_html", "build_quotation_ticket_html", "build_sale_return_a4_html",
      "build_sale_return_ticket_html", "delete_quotation", "get_quotation_detail", "get_quotations",
      "get_sale_return_detail", "get_sale_returns", "mark_quotation_billed", "open_pdf_base64",
      "print_quotation_ticket", "print_sale_return_ticket",
      // updater
      "check_update", "download_and_install_update", "get_update_state", "persist_lan_update_state",
      // users
      "change_user_pin", "create_user", "sync_desktop_users",
};

class WriteFaultSweep : public testing::ExpenseFixture {
 protected:
  void SetUp() override {
    ExpenseFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Customers_delete", "setting_system", "products_add", "products_delete"});
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', "
         "'0f0e0d0c-0b0a-4000-8000-000000000001', 'x')");
    auto guard = database().lock();
    ASSERT_EQ(sqlite3_open(":memory:", &m_snapshot), SQLITE_OK);
    copy(guard.conn().raw(), m_snapshot);
  }
  void TearDown() override {
    db::arm_write_faults(nullptr, nullptr);
    cash_register::set_box_close_mail_hook({});
    sqlite3_close(m_snapshot);
    ExpenseFixture::TearDown();
  }

  static void copy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK) << sqlite3_errmsg(to);
  }

  // The database as the fixture left it, then the row's own rows.
  void restore(const SweepRow& row) {
    {
      auto guard = database().lock();
      guard.conn().clear_statement_cache();
      copy(m_snapshot, guard.conn().raw());
    }
    if (row.setup) row.setup();
  }

  // The tables the sweep compares. The error log is left out: its writer
  // keeps a connection of its own.
  static std::vector<std::string> compared_tables(sqlite3* raw) {
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                       "AND name <> 'error_log_local' ORDER BY name",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    return tables;
  }

  // One checksum of every row of every compared table, cheaper than a dump.
  std::uint64_t checksum() {
    auto guard = database().lock();
    sqlite3* raw = guard.conn().raw();
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, std::size_t size) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (const auto& table : compared_tables(raw)) {
      mix(table.data(), table.size());
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int col = 0; col < sqlite3_column_count(st); ++col) {
          const int type = sqlite3_column_type(st, col);
          mix(&type, sizeof type);
          const void* blob = sqlite3_column_blob(st, col);
          if (blob != nullptr) mix(blob, static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
        }
        mix("\n", 1);
      }
      sqlite3_finalize(st);
    }
    return hash;
  }

  // Runs the command with the seam armed; the counter tells what it wrote.
  command::Answer run_counted(const SweepRow& row, db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    auto answer = call(row.command, row.args);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  }

  command::Answer run_armed(const SweepRow& row, const Json& args, db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    auto answer = call(row.command, args);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  }

  // Per table its row count ("table#") and per column a hash of its values
  // in row order: two databases compared where some columns hold ids or
  // times made up anew on each run.
  std::map<std::string, std::uint64_t> column_hashes() {
    auto guard = database().lock();
    sqlite3* raw = guard.conn().raw();
    std::map<std::string, std::uint64_t> hashes;
    for (const auto& table : compared_tables(raw)) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st, nullptr);
      std::uint64_t& count = hashes[table + "#"];
      while (sqlite3_step(st) == SQLITE_ROW) {
        ++count;
        for (int col = 0; col < sqlite3_column_count(st); ++col) {
          std::uint64_t& hash = hashes.try_emplace(table + "." + sqlite3_column_name(st, col), 1469598103934665603ull)
                                    .first->second;
          const int type = sqlite3_column_type(st, col);
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st, col));
          const int size = sqlite3_column_bytes(st, col);
          hash = (hash ^ static_cast<unsigned>(type)) * 1099511628211ull;
          for (int i = 0; bytes != nullptr && i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
          hash = (hash ^ 0xffu) * 1099511628211ull;
        }
      }
      sqlite3_finalize(st);
    }
    return hashes;
  }

  // The import with each write failing in turn, by its per-row rule.
  int sweep_per_row(const SweepRow& row) {
    SCOPED_TRACE(row.command);
    const PerRowImport& rule = *row.per_row;
    restore(row);
    db::WriteFaults counted;
    const auto first = run_armed(row, row.args, counted);
    EXPECT_TRUE(first.ok) << "su fixture no lo hace funcionar: " << first.json;
    EXPECT_GT(counted.writes, 0) << "no escribe: va en la lista de los que no escriben";
    // The columns two clean imports of the same rows fill differently.
    const auto once = column_hashes();
    restore(row);
    db::WriteFaults again;
    EXPECT_TRUE(run_armed(row, row.args, again).ok);
    std::set<std::string> made_up;
    for (const auto& [column, hash] : column_hashes()) {
      if (once.count(column) == 0 || once.at(column) != hash) made_up.insert(column);
    }
    for (int n = 1; n <= counted.writes; ++n) {
      SCOPED_TRACE("escritura " + std::to_string(n) + " de " + std::to_string(counted.writes));
      restore(row);
      const auto before = column_hashes();
      db::WriteFaults faults{.fail_at = n};
      const auto answer = run_armed(row, row.args, faults);
      const auto after = column_hashes();
      if (!answer.ok) {
        EXPECT_EQ(after, before) << "rechazada y dejó cambios: " << answer.json << "\n  " << faults.failed_sql;
        continue;
      }
      const auto parsed = json::parse(answer.json);
      const std::vector<int> failed = parsed.ok() ? rule.failed(*parsed) : std::vector<int>{};
      if (failed.size() != 1u) {
        ADD_FAILURE() << "no nombra una sola fila fallida: " << answer.json << "\n  " << faults.failed_sql;
        continue;
      }
      EXPECT_EQ(rule.imported(*parsed), rule.rows - 1) << answer.json;
      std::vector<int> others;
      for (int i = 0; i < rule.rows; ++i) {
        if (i != failed[0]) others.push_back(i);
      }
      restore(row);
      db::WriteFaults clean;
      EXPECT_TRUE(run_armed(row, rule.args(others), clean).ok);
      const auto expected = column_hashes();
      std::vector<std::string> differing;
      for (const auto& [column, hash] : expected) {
        if (!made_up.count(column) && (after.count(column) == 0 || after.at(column) != hash)) {
          differing.push_back(column);
        }
      }
      EXPECT_THAT(differing, ::testing::IsEmpty())
          << "la fila " << failed[0] + 1 << " dejó restos o faltan las demás: " << answer.json << "\n  "
          << faults.failed_sql;
    }
    return counted.writes;
  }

  static const ExpectedFault* expected_fault(const std::string& command, const std::string& sql) {
    for (const auto& f : kExpectedFaults) {
      if (command == f.command && sql.find(f.statement) != std::string::npos) return &f;
    }
    return nullptr;
  }

  // Counts the row's writes, then fails each in turn. Answers how many.
  int sweep(const SweepRow& row) {
    if (row.per_row) return sweep_per_row(row);
    SCOPED_TRACE(row.command);
    restore(row);
    db::WriteFaults counted;
    const auto first = run_counted(row, counted);
    EXPECT_TRUE(first.ok) << "su fixture no lo hace funcionar: " << first.json;
    EXPECT_GT(counted.writes, 0) << "no escribe: va en la lista de los que no escriben";
    for (int n = 1; n <= counted.writes; ++n) {
      // Each time anew: a fixture may make up ids of its own.
      restore(row);
      const std::uint64_t before = checksum();
      db::WriteFaults faults{.fail_at = n};
      const auto answer = run_counted(row, faults);
      if (row.best_effort != nullptr && faults.failed_sql.find(row.best_effort) != std::string::npos) continue;
      const bool unchanged = checksum() == before;
      if (!answer.ok && unchanged) continue;
      if (const ExpectedFault* known = expected_fault(row.command, faults.failed_sql)) {
        m_expected_seen.insert(known);
        continue;
      }
      EXPECT_FALSE(answer.ok) << "escritura " << n << " de " << counted.writes << " fallida y la orden respondió "
                              << answer.json << "\n  " << faults.failed_sql;
      EXPECT_TRUE(unchanged) << "escritura " << n << " de " << counted.writes << " fallida dejó cambios: "
                             << answer.json << "\n  " << faults.failed_sql;
    }
    return counted.writes;
  }

  // A room with table 5 (four seats, counted) and the burger of the
  // restaurant tests; `seated`: an order at the table, its dishes in the
  // kitchen, as order "o-1" with first line "d-1".
  void restaurant_room(bool seated) {
    add_product({101, "Hamburguesa", "1", std::nullopt, 2.5, 10.0});
    exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES "
         "(1, 1, 'Salon', 2, 'x'), (3, 1, 'Vacio', 2, 'x')");
    exec("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, updated_at) "
         "VALUES (5, 1, 'Mesa 5', 1, 4, 1, 'x')");
    if (!seated) return;
    const Json order = ok("create_restaurant_order", {{"request", testing::RestaurantFixture::order_request()}});
    const std::string id = order.is_string() ? order.get<std::string>() : "";
    exec("PRAGMA foreign_keys = OFF; UPDATE sale_details SET sale_local_id = 'o-1' WHERE sale_local_id = '" + id +
         "'; UPDATE sales SET local_id = 'o-1' WHERE local_id = '" + id +
         "'; UPDATE sale_details SET local_id = 'd-1' WHERE rowid = (SELECT min(rowid) FROM sale_details); "
         "PRAGMA foreign_keys = ON");
  }

  // A sale held from warehouse 2, for the commands on held orders.
  static Json held_sale() {
    return {{"request",
             {{"id", nullptr}, {"warehouse_id", 2}, {"client_id", 12}, {"client_name", "Luis"},
              {"client_json", "{}"}, {"cart_json", "[1,2]"}, {"discount", 5}, {"total", 10}, {"item_count", 2},
              {"is_quotation_mode", false}}}};
  }

  // A garage with vehicle "veh-1" of client Ana and its default statuses,
  // status "st-x" unused; `ordered`: order "wo-1" of two litres of oil
  // (product 5, ten in stock), with its photo "img-1".
  void garage(bool ordered) {
    exec("UPDATE auth_session SET type_company_json = '[\"general\",\"TALLERES\"]' WHERE id = 1");
    grant({"vehicles_view", "vehicles_manage", "work_orders_view", "work_orders_add", "work_orders_edit",
           "work_orders_delete", "work_orders_status_manage"});
    add_client("cl-ana", 40, "Ana", "0102030405");
    add_product({.id = 5, .name = "Aceite", .cost = 2, .stock = 10});
    exec("INSERT INTO vehicles_local (local_id, empresa_id, client_id, client_local_id, plate, brand, created_at, "
         "updated_at) VALUES ('veh-1', 1, 40, 'cl-ana', 'ABC123', 'Kia', 't', 't')");
    ok("fetch_work_order_statuses");
    exec("INSERT INTO work_order_statuses_local (local_id, empresa_id, name, position, created_at, updated_at) "
         "VALUES ('st-x', 1, 'Lavado', 50, 't', 't')");
    if (!ordered) return;
    const Json order = ok("create_work_order", work_order());
    const std::string id = order.contains("local_id") ? order["local_id"].get<std::string>() : "";
    exec("PRAGMA foreign_keys = OFF; UPDATE work_order_details_local SET work_order_local_id = 'wo-1' WHERE "
         "work_order_local_id = '" + id + "'; UPDATE work_orders_local SET local_id = 'wo-1' WHERE local_id = '" +
         id + "'; PRAGMA foreign_keys = ON");
    ok("add_work_order_image",
       {{"workOrderLocalId", "wo-1"}, {"imageData", "data:image/png;base64,AQID"}, {"caption", "frente"}});
    exec("UPDATE work_order_images_local SET local_id = 'img-1'");
  }
  // A rule of 20 % off product 5.
  static Json promotion(const char* name = "Bebidas") {
    return {{"name", name},
            {"kind", "percent"},
            {"scope", "product"},
            {"percent", 20},
            {"targets", Json::array({{{"target_type", "product"}, {"target_id", 5}}})}};
  }
  // Cashier 1002 of the company, as the users screen manages them.
  void desk_user() {
    grant({"users_manage"});
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, sync_state, "
         "synced_at, updated_at) VALUES (1002, 1, 'Caja', 'hash-sembrado', 'l-1002', 'cashier', 1, 'synced', 'x', "
         "'x')");
  }
  static Json work_order(const char* local_id = nullptr) {
    Json line{{"product_id", 5}, {"type_product", "1"}, {"product_name", "Aceite"}, {"quantity", 2},
              {"unit_price", 4}, {"unit_cost", 2}, {"total", 8}};
    Json request{{"vehicle_local_id", "veh-1"}, {"client_id", 40},       {"client_local_id", "cl-ana"},
                 {"warehouse_id", kWarehouse},  {"sub_total", 8},        {"tax_net", 0},
                 {"discount", 0},               {"grand_total", 8},      {"lines", Json::array({line})}};
    if (local_id != nullptr) request["local_id"] = local_id;
    return {{"request", request}};
  }

  // Sale "v1" of 100 half paid, its return "r1" refunded 40 by "pc"; sale
  // "v2" of five waters (product 9) at 10, paid, its line "d1".
  void returned_sales() {
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
    store_sale({.local_id = "v1", .grand_total = 100, .paid_amount = 50, .payment_statut = "partial"});
    exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
         "date, ref, grand_total, paid_amount, payment_statut, created_at, updated_at) VALUES ('r1', 1, 7, 2, 'v1', "
         "0, '2025-03-01', NULL, 100, 40, 'partial', 'x', 'x')");
    exec("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, warehouse_id, "
         "date, ref, payment_method_id, montant, created_at, updated_at) VALUES ('pc', 'r1', 1, 7, 2, "
         "'2025-03-01T10:00:00+00:00', 'PAG-DR-000001', 31, 40, '2025-03-01T10:00:00+00:00', "
         "'2025-03-01T10:00:00+00:00')");
    store_sale({.local_id = "v2", .created_at = "2025-03-01T15:00:00+00:00", .grand_total = 50, .paid_amount = 50});
    store_line("v2", "d1", 9, 5);
    exec("UPDATE sale_details SET unit_price = 10, total = 50, total_price = 50 WHERE local_id = 'd1'");
  }

  static Json sale_return() {
    const Json header{{"local_id", "r2"},      {"date", "2025-03-02"},  {"warehouse_id", kWarehouse},
                      {"sale_local_id", "v2"}, {"client_id", 0},        {"receipt_type", "00"},
                      {"doc_mod_kind", "x"},   {"sub_total", 20.0},     {"tax_net", 0.0},
                      {"grand_total", 20.0},   {"tax_rate", 0.0},       {"discount", 0.0},
                      {"shipping", 0.0},       {"statut", "x"},         {"type_return", "x"}};
    const Json returned{{"local_id", "rd1"},   {"sale_detail_local_id", "d1"}, {"product_id", 9},
                        {"sale_unit_id", nullptr}, {"quantity", 2.0},     {"unit_price", 10.0},
                        {"total", 20.0},       {"tax_net", 0.0},          {"tax_method", "1"},
                        {"discount", 0.0},     {"discount_method", "2"}};
    return {{"request", {{"sale_return", header}, {"details", Json::array({returned})}, {"is_total", false},
                         {"device_id", "x"}}}};
  }

  // Sale "s-1" of 100 owing all of it, "s-2" of 50 owing 40; the card
  // method 34; "v-1" of 100 paid by "p-60" (card) and "p-40" (cash).
  void owing_sales() {
    add_method(34, "Tarjeta visa", "tarjeta");
    add_sale("s-1", kUser, "2025-02-01T10:00:00+00:00", 100);
    add_sale("s-2", kUser, "2025-02-01T11:00:00+00:00", 50);
    add_sale("v-1", kUser, "2025-02-01T12:00:00+00:00", 100);
    exec("UPDATE sales SET paid_amount = 0, payment_statut = 'unpaid' WHERE local_id = 's-1'; "
         "UPDATE sales SET paid_amount = 10, payment_statut = 'partial' WHERE local_id = 's-2'; "
         "UPDATE sales SET paid_amount = 100, payment_statut = 'paid', sri_state = 'AUTORIZADO', remote_id = 800 "
         "WHERE local_id = 'v-1'");
    add_payment({"p-60", "v-1", 34, 60, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({"p-40", "v-1", kCash, 40, nullptr, "2025-03-01T09:30:00+00:00", kUser});
    grant({"payment_sales_edit", "payment_sales_delete", "payment_sales_view", "payment_purchases_view"});
  }

  static Json receivable_payment(const char* sale, double amount) {
    return {{"sale_local_id", sale}, {"payment_method_id", kCash}, {"amount", amount},
            {"change", 0},           {"date", "2025-03-01"},      {"device_id", "any"}};
  }

  // An open box of the user, with cash control on.
  void open_box() {
    set_cash_control(1);
    insert_box("b1", kUser, "2025-03-01T08:00:00+00:00");
  }

  static Json quotation() {
    const Json header{{"local_id", "q-1"},    {"date", "2025-03-01T10:00:00+00:00"},
                      {"warehouse_id", kWarehouse}, {"client_id", 40},
                      {"receipt_type", "01"}, {"sub_total", 10},
                      {"tax_net", 1.5},       {"grand_total", 11.5},
                      {"tax_rate", 15},       {"discount", 0},
                      {"shipping", 0},        {"notes", nullptr},
                      {"statut", "pending"},  {"ref", nullptr}};
    const Json line{{"local_id", "ql-1"},     {"product_id", 9},       {"quantity", 2},     {"unit_price", 5},
                    {"total", 10},            {"tax_net", 1.5},        {"tax_method", "1"}, {"discount", 0},
                    {"discount_method", "2"}, {"product_name", "Té"},  {"product_code", "T1"}};
    return {{"request", {{"quotation", header}, {"details", Json::array({line})}, {"device_id", "dev-1"}}}};
  }

  // Three debts of parties "Cuenta 1" to "Cuenta 3", owing 11 to 13 with 1
  // paid; an unwritten row is reported as "Fila n: ...".
  static PerRowImport debt_import(const char* name_key) {
    PerRowImport rule;
    rule.rows = 3;
    rule.args = [name_key](const std::vector<int>& rows) {
      Json items = Json::array();
      for (const int i : rows) {
        items.push_back({{name_key, "Cuenta " + std::to_string(i + 1)}, {"amount", 11 + i}, {"paid", 1}});
      }
      return Json{{"items", items}};
    };
    rule.failed = [](const Json& answer) {
      std::vector<int> rows;
      for (const auto& line : answer["errors"]) {
        int n = 0;
        if (std::sscanf(line.get<std::string>().c_str(), "Fila %d", &n) == 1) rows.push_back(n - 1);
      }
      return rows;
    };
    rule.imported = [](const Json& answer) { return answer["created"].get<int>(); };
    return rule;
  }

  // Three combos "KA" to "KC" of one bag of chips (product 600); an unwritten
  // combo is reported by its quoted code.
  static PerRowImport combo_import() {
    PerRowImport rule;
    rule.rows = 3;
    const auto code = [](int i) { return std::string("K") + static_cast<char>('A' + i); };
    rule.args = [code](const std::vector<int>& rows) {
      Json combos = Json::array();
      for (const int i : rows) {
        combos.push_back({{"code", code(i)},
                          {"name", "Combo " + code(i)},
                          {"price", 5 + i},
                          {"items", Json::array({{{"product_code", "P1"}, {"quantity", 1 + i}}})}});
      }
      return Json{{"combos", combos}};
    };
    rule.failed = [code](const Json& answer) {
      std::vector<int> rows;
      for (int i = 0; i < 3; ++i) {
        for (const auto& line : answer["errors"]) {
          if (line.get<std::string>().find("'" + code(i) + "'") != std::string::npos) {
            rows.push_back(i);
            break;
          }
        }
      }
      return rows;
    };
    rule.imported = [](const Json& answer) { return answer["created"].get<int>() + answer["updated"].get<int>(); };
    return rule;
  }

  std::vector<SweepUnit> swept_units() {
    return {
        {"advances",
         {
             {"add_advance",
              {{"request",
                {{"entity_type", "client"},
                 {"entity_local_id", "cl-1"},
                 {"payment_method_id", kCash},
                 {"amount", 12.5},
                 {"notes", "anticipo"}}}},
              [this] { add_client("cl-1", std::nullopt, "Ana", "0102030405"); }},
         }},
        {"cash_register",
         {
             {"cash_register_open", open_request(10, kWarehouse), [this] { set_cash_control(1); }},
             {"cash_register_close", {{"countedCash", 0}, {"cashCounts", Json::array()}},
              [this] {
                open_box();
                cash_register::set_box_close_mail_hook([](db::Database&, const std::string&) {});
              }},
             {"create_cash_movement", movement_request("ingreso", 5), [this] { open_box(); }},
             {"delete_box", {{"request", {{"box_local_id", "b1"}}}}, [this] { open_box(); }},
             {"delete_boxes", {{"request", {{"box_local_ids", Json::array({"b1", "b2"})}}}},
              [this] {
                open_box();
                insert_box("b2", 8, "2025-02-02T08:00:00+00:00", kCompany, 1);
              }},
             {"reopen_box", {{"request", {{"box_local_id", "b1"}, {"additional_amount", 20}}}},
              [this] {
                set_cash_control(1);
                insert_box("b1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 50);
                exec("UPDATE boxes_local SET closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 61, "
                     "cash_management_id = 4 WHERE local_id = 'b1'");
              }},
         }},
        {"clients",
         {
             {"create_client", {{"request", {{"name", "Ana"}, {"device_id", ""}}}}},
             {"update_client", {{"request", {{"local_id", "c1"}, {"name", "Ana María"}, {"device_id", ""}}}},
              [this] { add_client("c1", std::nullopt, "Ana", "0102030405"); }},
             {"delete_client", {{"localId", "c1"}}, [this] { add_client("c1", std::nullopt, "Ana", "0102030405"); }},
             {"delete_clients_bulk", {{"request", {{"local_ids", Json::array({"c1", "c2"})}}}},
              [this] {
                add_client("c1", std::nullopt, "Ana", "0102030405");
                add_client("c2", 52, "Luis", "0102030406");
              }},
         }},
        {"combos",
         {
             {"create_combo",
              {{"input", {{"name", "Menu"}, {"tax_method", "1"}, {"price", 5},
                          {"items", Json::array({{{"product_id", 600}, {"quantity", 2}}})},
                          {"variants", Json::array({{{"product_id", 600}, {"quantity", 1}, {"extra_price", 0.5}}})}}}},
              [this] {
                exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                     "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
              }},
             {"update_combo",
              {{"remoteId", 502},
               {"input", {{"name", "Cambiado"}, {"tax_method", "1"}, {"price", 6},
                          {"items", Json::array({{{"product_id", 600}, {"quantity", 1}}})}}}},
              [this] {
                exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                     "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
              }},
             {"delete_combo", {{"remoteId", 502}}, [this] {
                exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                     "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
              }},
             {"import_combos", combo_import(), [this] {
                exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                     "(600, 1, 'Papas', 'P1', '1', 'x')");
              }},
         }},
        {"company",
         {
             {"save_sri_clave", {{"value", " Portal#2025 "}}, [this] {
                exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
                     "locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 0, 'x')");
              }},
             {"update_sridata_environment", {{"environment", 2}}, [this] {
                exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
                     "locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 0, 'x')");
              }},
         }},
        {"held_orders",
         {
             {"hold_current_sale", held_sale()},
             {"delete_held_order", {{"id", 1}}, [this] { ok("hold_current_sale", held_sale()); }},
         }},
        {"inventory",
         {
             {"adjust_product_stock",
              {{"request", {{"product_id", 70}, {"warehouse_id", 2}, {"mode", "set"}, {"value", 7}}}},
              [this] {
                grant({"adjustment_add"});
                seed_product(70, "Arroz");
              }},
             {"reset_lot_inventory", Json::object(),
              [this] {
                grant({"adjustment_add"});
                seed_product(70, "Arroz");
                exec("INSERT INTO product_dates_local VALUES ('lot-1', NULL, 70, 'A', '2026-05-01', 4, 'x')");
              }},
         }},
        {"payment_methods",
         {
             {"create_payment_method",
              {{"name", "Otro"}, {"tipoPago", "otro"}, {"billingMethodCode", "01"}, {"requiresBankAccount", false}}},
             {"update_payment_method",
              {{"id", kCard},
               {"name", "Tarjeta 2"},
               {"tipoPago", "tarjeta"},
               {"billingMethodCode", "19"},
               {"requiresBankAccount", false}}},
             {"set_payment_method_active", {{"id", kCard}, {"active", false}}},
         }},
        {"payment_corrections",
         {
             {"delete_sale_payment", {{"paymentLocalId", "p-60"}}, [this] { owing_sales(); }},
             {"update_sale_payment",
              {{"request", {{"payment_local_id", "p-60"}, {"payment_method_id", kCash}, {"amount", 50}}}},
              [this] { owing_sales(); }},
             {"dismiss_payment_correction_notice", {{"eventId", "e-del"}},
              [this] {
                exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) VALUES "
                     "('e-del', 1, 'd', 'p-1', 'payment.deleted', 'x', 'h', "
                     "'{\"payment\":{\"before\":{\"montant\":12.5},\"local_id\":\"p-1\"}}', "
                     "'failed_permanent', 1, 'REVERTIDO CASH_TURN_FROZEN: cerrado', 'x', 'x')");
              }},
         }},
        {"pending_accounts",
         {
             {"create_manual_receivable", {{"request", {{"clientName", "Ana Pérez"}, {"amount", 100}, {"paid", 40}}}},
              [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
             {"create_manual_payable", {{"request", {{"supplierName", "Abc"}, {"amount", 5}, {"paid", 1}}}},
              [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
             {"bulk_import_receivables", debt_import("clientName"),
              [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
             {"bulk_import_payables", debt_import("supplierName"),
              [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
         }},
        {"expenses",
         {
             {"create_expense", expense_request()},
             {"create_expense_category", {{"name", "Internet"}, {"description", " fibra "}}},
             {"delete_expense", {{"request", {{"local_id", "exp-1"}}}},
              [this] { store_expense({.local_id = "exp-1"}); }},
             {"update_expense", [] {
                Json args = expense_request({{"details", "Luz de marzo"}});
                args["request"]["local_id"] = "exp-1";
                return args;
              }(),
              [this] { store_expense({.local_id = "exp-1"}); }},
             {"update_expense_category", {{"remoteId", 12}, {"name", "Agua potable"}},
              [this] {
                exec("INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) "
                     "VALUES (12, 1, 'Agua', 'x')");
              }},
         }},
        {"purchases",
         {
             {"create_supplier", {{"request", {{"name", "Abc"}, {"dni", "1790012345001"}}}}},
             {"update_supplier", {{"request", {{"local_id", "sup-1"}, {"name", " Nuevo "}}}},
              [this] { store_supplier({.local_id = "sup-1", .name = "Viejo", .dni = "0102030405", .remote_id = 44}); }},
             {"create_purchase", purchase_request({purchase_line(10, 4, 1)}, {}, 4),
              [this] { add_purchase_catalogue(); }},
             {"delete_purchase", {{"localId", "p-1"}}, [this] { store_purchase({.local_id = "p-1"}); }},
         }},
        {"quotations",
         {
             {"create_quotation", quotation()},
         }},
        {"receivables",
         {
             {"register_receivable_payment", {{"request", receivable_payment("s-1", 25)}}, [this] { owing_sales(); }},
             {"register_batch_payments",
              {{"request",
                {{"payments", Json::array({receivable_payment("s-2", 10), receivable_payment("s-1", 30)})},
                 {"device_id", "any"}}}},
              [this] { owing_sales(); }},
         }},
        {"restaurant",
         {
             {"create_restaurant_order", {{"request", testing::RestaurantFixture::order_request()}},
              [this] { restaurant_room(false); }},
             {"create_space", {{"name", "Terraza"}}},
             {"create_table", {{"spaceId", 1}, {"name", "Mesa 9"}}, [this] { restaurant_room(false); }},
             {"delete_table", {{"remoteId", 5}}, [this] { restaurant_room(false); }},
             {"delete_space", {{"remoteId", 3}}, [this] { restaurant_room(false); }},
             {"update_space", {{"remoteId", 1}, {"name", "Terraza"}}, [this] { restaurant_room(false); }},
             {"update_table", {{"remoteId", 5}, {"name", "Mesa 2"}, {"capacity", 3}}, [this] { restaurant_room(false); }},
             {"mark_kitchen_order_ready", {{"saleLocalId", "o-1"}}, [this] { restaurant_room(true); }},
             {"toggle_kitchen_item", {{"request", {{"detail_local_id", "d-1"}, {"completed", true}}}},
              [this] { restaurant_room(true); }},
             {"append_restaurant_order_items",
              testing::RestaurantFixture::append_args("o-1", {testing::RestaurantFixture::dish(2)}),
              [this] { restaurant_room(true); }},
             {"update_restaurant_order_lines",
              testing::RestaurantFixture::edit_args(
                  "o-1", {{"removed_detail_ids", Json::array({"d-1"})},
                          {"new_details", Json::array({testing::RestaurantFixture::dish(3)})}}),
              [this] { restaurant_room(true); }},
             {"pay_restaurant_order",
              {{"request",
                {{"sale_local_id", "o-1"}, {"device_id", ""}, {"payments", Json::array({payment("p-1", kCash, 11.5)})}}}},
              [this] { restaurant_room(true); }},
             {"cancel_restaurant_order", {{"saleLocalId", "o-1"}}, [this] { restaurant_room(true); }},
             {"move_restaurant_order_table", {{"saleLocalId", "o-1"}, {"tableId", 6}},
              [this] {
                restaurant_room(true);
                exec("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, "
                     "updated_at) VALUES (6, 1, 'Mesa 6', 1, 8, 1, 'x')");
              }},
             {"reduce_order_after_split",
              {{"request", {{"sale_local_id", "o-1"}, {"removed_detail_ids", Json::array({"d-1"})},
                            {"keep_quantities", Json::array()}}}},
              [this] {
                restaurant_room(true);
                ok("append_restaurant_order_items",
                   testing::RestaurantFixture::append_args("o-1", {testing::RestaurantFixture::dish(1)}));
              }},
             {"create_logical_printer", {{"name", "Cocina"}, {"color", "#ef4444"}}},
             {"update_logical_printer", {{"remoteId", 1}, {"name", "Bar"}, {"color", nullptr}},
              [this] {
                exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
                     "VALUES (1, 1, 'Cocina', 'x')");
              }},
             {"delete_logical_printer", {{"remoteId", 1}},
              [this] {
                exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
                     "VALUES (1, 1, 'Cocina', 'x')");
              }},
             {"save_delivery_platform",
              {{"remoteId", nullptr}, {"name", "Didi"}, {"commissionPercentage", 10}, {"isActive", true},
               {"logoPath", nullptr}},
              [this] { ok("fetch_delivery_platforms"); }},
             {"update_delivery_platform_status", {{"remoteId", 1}, {"isActive", true}, {"commissionPercentage", 5}},
              [this] { ok("fetch_delivery_platforms"); }},
             {"delete_delivery_platform", {{"remoteId", 1}}, [this] { ok("fetch_delivery_platforms"); }},
             // The first listing stores the built-in platforms switched off:
             // rows only shown, and a failed one is stored by the next listing.
             {"fetch_delivery_platforms", Json::object(), {}, "INSERT INTO delivery_platforms_local (empresa_id"},
         }},
        {"printer",
         {
             {"save_printer_settings",
              {{"settings", {{"printer_name", "POS"}, {"paper_width_mm", 58}, {"content_width_mm", 48},
                             {"margin_top_mm", 1.5}, {"margin_right_mm", 0}, {"margin_bottom_mm", 0},
                             {"margin_left_mm", 0}, {"scale_percent", 100}, {"document_format", "a4"},
                             {"a4_printer_name", "Laser"}, {"auto_print_sales", true},
                             {"auto_print_cash_movements", false}, {"auto_print_expenses", true},
                             {"comanda_copies", 1}, {"precuenta_copies", 1}, {"ticket_copies", 2}}}}},
             {"save_printer_mapping",
              {{"mapping", {{"logical_printer_id", 7}, {"os_printer_name", "Cocina"}, {"paper_width_mm", 80},
                            {"content_width_mm", 72}, {"margin_top_mm", 0}, {"margin_right_mm", 0},
                            {"margin_bottom_mm", 0}, {"margin_left_mm", 0}, {"scale_percent", 100}}}}},
             {"delete_printer_mapping", {{"id", 9}},
              [this] {
                exec("INSERT INTO printer_mappings_local (id, logical_printer_id, os_printer_name, updated_at) "
                     "VALUES (9, 7, 'Cocina', 'x')");
              }},
             {"save_printer_roles", {{"precuentaLogicalPrinterId", 3}, {"ticketLogicalPrinterId", 5}}},
             {"set_auto_print_exclusions", {{"exclusions", Json::array({true, false, true})}}},
             {"set_cash_drawer_settings", {{"enabled", true}, {"pin", 3}}},
             {"set_lan_print_direct_preference", {{"enabled", true}}},
             {"set_print_charset", {{"charset", "WPC1252"}, {"page", 16}}},
             // The first read stores the default settings row.
             {"get_printer_settings", Json::object()},
         }},
        {"returns",
         {
             {"create_sale_return", sale_return(), [this] { returned_sales(); }},
             {"add_sale_return_payment",
              {{"request", {{"sale_return_local_id", "r1"}, {"amount", 10.0}, {"payment_method_id", kCash}}}},
              [this] { returned_sales(); }},
             {"delete_sale_return_payment", {{"paymentLocalId", "pc"}}, [this] { returned_sales(); }},
         }},
        {"sales",
         {
             {"create_sale", sale_request("venta-1", {line("venta-1-d1", 10, 2, 3)}, {payment("venta-1-p1", kCash, 6)}),
              [this] { add_product({.id = 10, .name = "Arroz", .cost = 1.25, .stock = 100}); }},
             {"add_sale_payment", {{"saleLocalId", "s-1"}, {"paymentMethodId", kCash}, {"amount", 10}, {"change", 0}},
              [this] { owing_sales(); }},
             {"delete_sales", {{"localIds", Json::array({"v1", "v2"})}},
              [this] {
                grant({"Sales_delete"});
                store_sale({.local_id = "v1"});
                store_sale({.local_id = "v2", .sync_status = "synced", .remote_id = 77});
              }},
         }},
        {"products",
         {
             {"create_brand", {{"name", "Nueva"}}},
             {"create_category", {{"name", "Granos"}}},
             {"create_unit", {{"name", "Paca"}}},
             {"create_product", {{"request", product_form("Azúcar")}}},
             {"delete_product", {{"request", {{"remote_id", 70}, {"device_id", "d"}}}},
              [this] { seed_product(70, "Arroz"); }},
             {"update_brand", {{"id", 5}, {"name", "Otra"}},
              [this] { exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Marca', 'x')"); }},
             {"delete_brand", {{"id", 5}},
              [this] { exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Usada', 'x')"); }},
             {"update_category", {{"id", 5}, {"name", "Otra"}},
              [this] {
                exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Cat', 'x')");
              }},
             {"delete_category", {{"id", 5}},
              [this] {
                exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Cat', 'x')");
              }},
             {"delete_unit", {{"id", 5}}, [this] { add_unit(5, "*", 1); }},
         }},
        {"promotions",
         {
             {"create_promotion", {{"input", promotion()}}},
             {"update_promotion", {{"localId", "pr-1"}, {"input", promotion("Otoño")}}, [this] {
                ok("create_promotion", {{"input", promotion()}});
                exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                     "UPDATE promotions_local SET local_id = 'pr-1'");
              }},
             {"toggle_promotion", {{"localId", "pr-1"}, {"isActive", false}}, [this] {
                ok("create_promotion", {{"input", promotion()}});
                exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                     "UPDATE promotions_local SET local_id = 'pr-1'");
              }},
             {"delete_promotion", {{"localId", "pr-1"}}, [this] {
                ok("create_promotion", {{"input", promotion()}});
                exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                     "UPDATE promotions_local SET local_id = 'pr-1'");
              }},
         }},
        {"users",
         {
             {"update_user", {{"id", 1002}, {"name", "Carla"}, {"role", "supervisor"}, {"phone", "099"}},
              [this] { desk_user(); }},
             {"set_user_active", {{"id", 1002}, {"active", false}}, [this] { desk_user(); }},
         }},
        {"workshop",
         {
             {"create_work_order", work_order(), [this] { garage(false); }},
             {"update_work_order",
              [] {
                Json args = work_order("wo-1");
                args["request"]["lines"][0]["quantity"] = 3;
                args["request"]["lines"][0]["total"] = 12;
                args["request"]["grand_total"] = 12;
                args["request"]["sub_total"] = 12;
                return args;
              }(),
              [this] { garage(true); }},
             {"delete_work_order", {{"localId", "wo-1"}}, [this] { garage(true); }},
             {"change_work_order_status", {{"localId", "wo-1"}, {"statusLocalId", "st-x"}}, [this] { garage(true); }},
             {"add_work_order_advance",
              {{"workOrderLocalId", "wo-1"}, {"paymentMethodId", kCash}, {"amount", 20}, {"notes", "abono"}},
              [this] { garage(true); }},
             {"add_work_order_image",
              {{"workOrderLocalId", "wo-1"}, {"imageData", "data:image/png;base64,AQID"}, {"caption", nullptr}},
              [this] { garage(true); }},
             {"delete_work_order_image", {{"localId", "img-1"}}, [this] { garage(true); }},
             {"save_vehicle", {{"request", {{"plate", " abc-999 "}, {"brand", "Kia"}, {"client_id", 40}}}},
              [this] { garage(false); }},
             {"delete_vehicle", {{"localId", "veh-1"}}, [this] { garage(false); }},
             {"save_work_order_status", {{"request", {{"name", "Pintura"}, {"is_default", false}}}},
              [this] { garage(false); }},
             {"delete_work_order_status", {{"localId", "st-x"}}, [this] { garage(false); }},
             // The first listing stores the default statuses.
             {"fetch_work_order_statuses", Json::object(),
              [this] {
                exec("UPDATE auth_session SET type_company_json = '[\"TALLERES\"]' WHERE id = 1");
                grant({"work_orders_view"});
              }},
         }},
    };
  }

  // The commands that write nothing, each with arguments it accepts.
  std::vector<SweepRow> readers() {
    return {
        {"fetch_expense_categories", Json::object()}, {"get_brands", Json::object()},
        {"get_categories", Json::object()},           {"get_expenses", {{"perPage", 100}}},
        {"get_purchases", {{"search", "abc"}, {"perPage", 1}}}, {"get_suppliers", {{"search", "a"}}},
        {"get_held_orders", Json::object(), [this] { ok("hold_current_sale", held_sale()); }},
        {"get_product_dates", {{"productId", 70}},
         [this] {
           seed_product(70, "Arroz");
           exec("INSERT INTO product_dates_local VALUES ('lot-1', NULL, 70, 'A', '2026-05-01', 4, 'x')");
         }},
        {"has_lot_inventory", Json::object()},
        {"fetch_active_orders", Json::object(), [this] { restaurant_room(true); }},
        {"fetch_kitchen_orders", Json::object(), [this] { restaurant_room(true); }},
        {"fetch_logical_printers", Json::object()},
        {"fetch_restaurant_tables", Json::object(), [this] { restaurant_room(true); }},
        {"get_order_table_move_capability", Json::object()},
        {"load_restaurant_order", {{"saleLocalId", "o-1"}}, [this] { restaurant_room(true); }},
        {"prevalidate_restaurant_split",
         {{"accounts", Json::array({{{"account_name", "Cuenta 1"}, {"warehouse_id", 2}, {"grand_total", 10},
                                     {"receipt_type", "00"}, {"rucadicional_id", nullptr},
                                     {"client_local_id", nullptr},
                                     {"payments", Json::array({payment("c", kCash, 10)})}}})}},
         [this] { restaurant_room(true); }},
        {"fetch_vehicles", {{"search", "abc"}, {"page", 1}, {"perPage", 10}}, [this] { garage(true); }},
        {"fetch_work_orders", {{"filters", Json::object()}}, [this] { garage(true); }},
        {"find_vehicle_by_plate", {{"plate", "abc 123"}}, [this] { garage(true); }},
        {"get_work_order", {{"localId", "wo-1"}}, [this] { garage(true); }},
        {"get_work_order_for_sale", {{"localId", "wo-1"}}, [this] { garage(true); }},
        {"get_combo", {{"remoteId", 502}}, [this] {
           exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
         }},
        {"list_combos", Json::object(), [this] {
           exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
         }},
        {"fetch_combo_variant_groups", {{"comboId", 502}}, [this] {
           exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
         }},
        {"fetch_combo_variants", {{"comboId", 502}}, [this] {
           exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
                "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
         }},
        {"get_promotion", {{"localId", "pr-1"}}, [this] {
           ok("create_promotion", {{"input", promotion()}});
           exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                "UPDATE promotions_local SET local_id = 'pr-1'");
         }},
        {"list_promotions", Json::object(), [this] {
           ok("create_promotion", {{"input", promotion()}});
           exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                "UPDATE promotions_local SET local_id = 'pr-1'");
         }},
        {"list_active_promotions", Json::object(), [this] {
           ok("create_promotion", {{"input", promotion()}});
           exec("UPDATE promotion_targets_local SET promotion_local_id = 'pr-1'; "
                "UPDATE promotions_local SET local_id = 'pr-1'");
         }},
        {"fetch_product_categories", {{"productIds", {70}}}, [this] { seed_product(70, "Arroz"); }},
        {"list_users", Json::object(), [this] { desk_user(); }},
        {"get_sri_clave_configured", Json::object()}, {"get_signature_passphrase_configured", Json::object()},
        {"is_setup_pending", Json::object()},
        {"get_auto_print_exclusions", Json::object()}, {"get_cash_drawer_settings", Json::object()},
        {"get_print_charset", Json::object()}, {"get_print_policy", Json::object()},
        {"get_printer_mappings", Json::object()}, {"get_printer_roles", Json::object()},
        {"get_unassigned_comanda_printer", Json::object()},
        // Resuming answers the held sale; deleting it is the page's next call.
        {"resume_held_order", {{"id", 1}}, [this] { ok("hold_current_sale", held_sale()); }},
        // advances
        {"get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cl-1"}}},
        {"get_advance_balances", {{"entityType", "client"}, {"localIds", Json::array({"cl-1"})}}},
        {"get_advances", {{"entityType", "client"}, {"entityLocalId", "cl-1"}}},
        // cash_cycle
        {"cash_cycle_movement_accounts", Json::object()},
        {"cash_cycle_state", {{"online", false}}},
        // cash_register
        {"cash_movement_totals", Json::object(), [this] { open_box(); }},
        {"cash_register_status", Json::object(), [this] { open_box(); }},
        {"cash_register_summary", Json::object(), [this] { open_box(); }},
        {"get_box_product_sales", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"get_box_report", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"get_cash_movements", Json::object(), [this] { open_box(); }},
        {"list_boxes", Json::object(), [this] { open_box(); }},
        // clients
        {"fetch_clients", {{"search", "an"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"get_client_detail", {{"localId", "c1"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"get_clients", {{"search", ""}, {"page", 1}, {"perPage", 50}},
         [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"search_clients", {{"query", "0912"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        // payment_corrections
        {"get_payment_correction_notices", {{"unread", 1}}, [this] { owing_sales(); }},
        // receivables
        {"get_receivables", {{"search", ""}, {"page", 0}, {"perPage", 500}, {"sortBy", "date"}, {"sortOrder", "desc"}},
         [this] { owing_sales(); }},
        {"get_receivables_by_client", {{"clientId", 5}, {"clientLocalId", nullptr}}, [this] { owing_sales(); }},
        {"get_sale_payments", {{"saleLocalId", "v-1"}}, [this] { owing_sales(); }},
        // returns
        {"get_sale_for_return", {{"saleLocalId", "v2"}}, [this] { returned_sales(); }},
        {"get_sale_return_payments", {{"saleReturnLocalId", "r1"}}, [this] { returned_sales(); }},
        {"search_sales_for_return", {{"query", "v"}}, [this] { returned_sales(); }},
        // sales
        {"check_line_stock", {{"warehouseId", kWarehouse}, {"productId", 9}, {"quantity", 3}, {"saleUnitId", nullptr}},
         [this] { returned_sales(); }},
        {"get_sale_detail", {{"localId", "v2"}}, [this] { returned_sales(); }},
        {"get_sales", {{"page", 1}, {"perPage", 10}, {"search", "v"}, {"sortBy", "grand_total"}, {"sortOrder", "asc"}},
         [this] { returned_sales(); }},
    };
  }

  sqlite3* m_snapshot = nullptr;
  std::set<const ExpectedFault*> m_expected_seen;  // the entries the sweep met
};

TEST_F(WriteFaultSweep, EveryWriteOfEverySweptCommandFailsItWhole) {
  for (const auto& unit : swept_units()) {
    SCOPED_TRACE(unit.unit);
    for (const auto& row : unit.rows) {
      const int writes = sweep(row);
      std::cout << unit.unit << "/" << row.command << ": " << writes << " escrituras\n";
    }
  }
  for (const auto& f : kExpectedFaults) {
    EXPECT_TRUE(m_expected_seen.count(&f)) << f.command << " ya no falla en \"" << f.statement
                                           << "\": quite su entrada";
  }
}

TEST_F(WriteFaultSweep, TheReadersWriteNothing) {
  for (const auto& row : readers()) {
    SCOPED_TRACE(row.command);
    restore(row);
    db::WriteFaults faults;
    const auto answer = run_counted(row, faults);
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(faults.writes, 0) << faults.failed_sql;
  }
}

TEST_F(WriteFaultSweep, EveryRegisteredCommandIsInExactlyOneList) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::map<std::string, std::vector<std::string>> lists;  // name -> the lists naming it
  for (const auto& unit : swept_units()) {
    for (const auto& row : unit.rows) lists[row.command].push_back(std::string("barrido ") + unit.unit);
  }
  for (const auto& name : kWritesNothing) lists[name].push_back("kWritesNothing");
  for (const auto& name : kNotYetSwept) lists[name].push_back("kNotYetSwept");
  std::set<std::string> reader_rows;
  for (const auto& row : readers()) reader_rows.insert(row.command);
  EXPECT_EQ(reader_rows, kWritesNothing) << "cada orden que no escribe tiene su fila de prueba";
  std::vector<std::string> faults;
  std::set<std::string> registered;
  for (const auto& row : table.rows()) {
    registered.insert(std::string(row.name));
    if (!lists.count(std::string(row.name))) faults.push_back(std::string(row.name) + ": sin fila ni lista");
  }
  for (const auto& [name, where] : lists) {
    if (!registered.count(name)) faults.push_back(name + ": no es una orden registrada");
    if (where.size() > 1) faults.push_back(name + ": en " + ::testing::PrintToString(where));
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
}

}  // namespace
}  // namespace mq
