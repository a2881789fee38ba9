// The fault sweep's engine: every command that writes runs once to count
// its writing statements, then once with each of them failing in turn; every
// such run must be refused and leave the database as it was (an import that
// keeps a savepoint per row follows its per-row rule instead, a command that
// commits a step before a later one on purpose its rule of kept writes; the
// self-heal and the database swaps have rules and tests of their own). Each
// unit registers its rows beside its own tests with MQ_FAULT_SWEEP_ROWS, on
// fixtures its tests build; the sweep itself is in
// tests/commands/write_fault_sweep_test.cpp. Every registered command is
// either swept or known to write nothing (checked with its fixture).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "announcement_cache/announcement_cache.hpp"
#include "cloud/base_url.hpp"
#include "commands/accounts/expenses/expense_fixture.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "commands/catalogue.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/account/operations.hpp"
#include "commands/company/auth/pin_hash.hpp"
#include "commands/company/company/p12_maker.hpp"
#include "commands/company/dev/operations.hpp"
#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/printer/receipt_test_support.hpp"
#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "commands/selling/sale_recovery/stranded_sales.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/command/table.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/write_faults.hpp"
#include "core/time/clock.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/fake_sri.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "platform/printers.hpp"
#include "platform/process.hpp"
#include "platform/secrets.hpp"
#include "platform/secrets.hpp"
#include "startup/startup_steps.hpp"
#include "support/cloud_company.hpp"
#include "support/database_files.hpp"
#include "support/disk_faults.hpp"
#include "support/fake_serial_ports.hpp"
#include "support/fault_round.hpp"
#include "support/fixture_pins.hpp"
#include "support/lan_row_call.hpp"
#include "support/opener_recorder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq::testing {

using json::Json;
namespace fs = std::filesystem;

// A printer for the A4 documents that takes every job.
class A4AcceptingPrinters final : public platform::Printers {
 public:
  Result<void> print_raw_bytes(std::string_view, std::span<const std::uint8_t>) override { return success(); }
  Result<void> print_pdf_file(std::string_view, const std::filesystem::path&, std::optional<platform::PageMedia>,
                              std::chrono::milliseconds) override {
    return success();
  }
  Result<std::vector<std::string>> list_printers() override { return std::vector<std::string>{"A4"}; }
  Result<std::optional<platform::PaperFacts>> paper_facts(std::string_view) override {
    return std::optional<platform::PaperFacts>{};
  }
};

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
  // The columns holding ids a failed row uses up on purpose, so that the
  // rows after it hold other ids than in an import without it.
  std::set<std::string> used_up_ids;
};

// A command that commits a step before a later one on purpose, so that a
// failure after it leaves that step for the next run to take up (a document
// the SRI may hold is never sent again under another number, a batch
// reserved for the cloud is not sent by another pass). Its rule: with each
// write failing in turn, the command is refused (a pass that goes on names
// the document as not done instead), nothing changes outside the named
// columns, and a clean run afterwards succeeds, sends what one clean run
// sends and no more, and leaves the database as one clean run does.
struct KeptWrites {
  // What the kept steps may leave changed: "table.column"; a table's name
  // for a table of such records (its rows whole, and "table#"); a setting
  // "app_meta:key", or every key under a prefix ending in ':'.
  std::set<std::string> columns;
  // For a pass that goes on: true when its answer names the document as not
  // done.
  std::function<bool(const Json&)> not_done;
  // The documents sent so far, each as the number it went out under: a
  // failure and the next run send exactly those one clean run sends.
  std::function<std::vector<std::string>()> sent;
  // Of those, the columns recording the tries (their count, when they
  // began): a failed run and the next record one more than a clean run.
  std::set<std::string> tries;
  // What passes between a failed run and the next (a reservation is due
  // again only after its lease); the clean runs compared against come after
  // it too.
  std::function<void()> before_next;
};

// The cosmetic writes of a command that may fail without failing it: the
// statements holding one of these texts.
struct BestEffort {
  BestEffort(const char* text = nullptr) {
    if (text != nullptr) texts.push_back(text);
  }
  BestEffort(std::initializer_list<const char*> all) : texts(all.begin(), all.end()) {}
  bool covers(const std::string& sql) const {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return sql.find(text) != std::string::npos; });
  }
  std::vector<std::string> texts;
};

// One command with the rows and arguments that make it succeed.
struct SweepRow {
  SweepRow(const char* command, Json args, std::function<void()> setup = {}, BestEffort best_effort = {})
      : command(command), args(std::move(args)), setup(std::move(setup)), best_effort(std::move(best_effort)) {}
  SweepRow(const char* command, PerRowImport import, std::function<void()> setup = {})
      : SweepRow(command, Json(), std::move(setup)) {
    std::vector<int> all(static_cast<std::size_t>(import.rows));
    for (int i = 0; i < import.rows; ++i) all[static_cast<std::size_t>(i)] = i;
    args = import.args(all);
    per_row = std::move(import);
  }
  SweepRow(const char* command, Json args, std::function<void()> setup, KeptWrites kept,
           BestEffort best_effort = {})
      : SweepRow(command, std::move(args), std::move(setup), std::move(best_effort)) {
    this->kept = std::move(kept);
  }
  // The row run as the LAN server runs it for a terminal of this session.
  static SweepRow lan(const char* command, Json args, LanSessionContext session, std::function<void()> setup = {},
                      BestEffort best_effort = {}) {
    SweepRow row(command, std::move(args), std::move(setup), std::move(best_effort));
    row.lan_session = std::move(session);
    return row;
  }
  // The name the sweep's messages and kExpectedFaults know the row by.
  std::string name() const { return lan_session ? std::string("lan ") + command : std::string(command); }
  const char* command;
  Json args;
  std::function<void()> setup;
  std::optional<LanSessionContext> lan_session;
  // Cosmetic writes that may fail without failing the command (with their
  // reason beside the row).
  BestEffort best_effort;
  std::optional<PerRowImport> per_row;
  std::optional<KeptWrites> kept;
};

struct SweepUnit {
  const char* unit;
  std::vector<SweepRow> rows;
};

class FaultSweep;
// A fixture a unit's tests build, handed to the sweep where the unit's rows
// are: its setup runs over a row's own rows, as the unit's tests run it over
// theirs, and the sweep runs the unit's rows of `commands` on it as well as on
// the shared fixture.
struct SweptFixture {
  const char* unit;
  const char* name;
  std::vector<std::string> commands;  // the rows' names: "lan x" for a LAN row
  void (FaultSweep::*setup)();
  // The rows run as the LAN server runs them for a terminal of this session.
  std::optional<LanSessionContext> terminal = std::nullopt;
};
// Every unit's fixtures, in the order of their unit's and their own names.
std::vector<SweptFixture>& swept_fixture_registry();
struct SweptFixtureRegistrar {
  explicit SweptFixtureRegistrar(SweptFixture fixture);
};

// Faults the sweep finds that are not mended yet: command and the failing
// statement's first words (or a file step, "<step> .../<path's end>"), each
// with its reason. An entry is removed when
// its fault is mended (the sweep fails while a mended one stays); none is
// added without a reason.
struct ExpectedFault {
  const char* command;
  const char* statement;
  const char* reason;
  // Met by a read or file fault, which a run's round may not reach: not
  // required to be met.
  bool beyond_writes = false;
  // Met only by a fault that stays (every step from the failing one on).
  bool only_staying = false;
};
inline constexpr const char* kAnnulledInTheCloud =
    "the cloud has already annulled the invoice: the answer says so with local_state_persisted false and "
    "local_warning, as the page expects, and nothing local is left half written";
inline constexpr const char* kTryStaysCounted =
    "a fault that stays fails the take-back of the counted try too: the sign-in is refused and the try stays "
    "counted as wrong, the safe side";
inline const std::vector<ExpectedFault> kExpectedFaults = {
    {"connect_scale", "UPDATE scale_settings_local SET last_connected_at",
     "the scale is connected and weighs; only the settings screen's note of the last connection keeps its earlier "
     "time, which the next connection writes: refusing, or closing the port, over that note would leave the "
     "counter without its scale"},
    // Each a step of the local state written after the cloud annulled the
    // invoice (the last one the file's own writes under them).
    {"annul_sale_invoice", "BEGIN IMMEDIATE", kAnnulledInTheCloud},
    {"annul_sale_invoice", "UPDATE sales SET sri_state = 'ANULADA'", kAnnulledInTheCloud},
    {"annul_sale_invoice", "UPDATE sync_events SET status = 'skipped'", kAnnulledInTheCloud},
    {"annul_sale_invoice", "COMMIT", kAnnulledInTheCloud},
    {"annul_sale_invoice", "/merquelia.db", kAnnulledInTheCloud, true},
    {"download_sale_pdf_sri_base64", "INSERT INTO sale_documents",
     "the RIDE downloaded from the cloud is kept without checking its write, and answered either way"},
    // The answer's store (its transaction and its two settings) fails after
    // the readiness attempt was recorded for the request.
    {"fetch_sync_status", "BEGIN IMMEDIATE",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the answer "
     "cannot be stored"},
    {"fetch_sync_status", "INSERT OR REPLACE INTO app_meta(key,value,updated_at)",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the answer "
     "cannot be stored"},
    {"fetch_sync_status", "COMMIT",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the answer "
     "cannot be stored"},
    {"fetch_sync_status", "SELECT value FROM app_meta WHERE key = 'cloud_base_url'",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the cloud "
     "address cannot be read after it",
     true},
    {"fetch_sync_status", "SELECT value FROM app_meta WHERE key=?1",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the device "
     "id cannot be read after it",
     true},
    // Each a write after an outside effect: the mail sent, the package
    // uploaded.
    {"send_box_close_email", "UPDATE boxes_local SET email_sent",
     "the mail is out and cannot be taken back: the answer says so with local_state_persisted false and "
     "local_warning, and the box stays unmarked as after a failed send (nothing reads the mark to decide)"},
    {"cloud_backup_now", "VALUES ('last_cloud_backup_at'",
     "the package is in the cloud and cannot be taken back: the cloud's answer comes with local_state_persisted "
     "false and local_warning, and the backup screen keeps its earlier status whole (its three lines are one "
     "statement)"},
    {"fetch_delivery_platforms", "SELECT remote_id, platform_key, name, logo_path",
     "a list that cannot be read is refused and the built-in platforms seeded before it stay: switched off, only "
     "shown, and the rows the next listing stores anyway",
     true},
    {"fetch_sync_status", "SELECT empresa_id, user_id, logged_in_at FROM auth_session",
     "the readiness attempt is recorded before the request, as its back-off needs, and stays when the session "
     "cannot be read after it to check that the answer is still its own",
     true},
    // The company's name in a local sign-in's answer is only shown.
    {"auth_login_pin", "SELECT legal_name FROM companies",
     "the session opens without the company's name when it cannot be read: it is only shown, and the next "
     "reading of the session finds it",
     true},
    {"pin_recovery_complete", "SELECT legal_name FROM companies",
     "the session opens without the company's name when it cannot be read: it is only shown, and the next "
     "reading of the session finds it",
     true},
    // A terminal's try, counted when admitted, is taken back after a right
    // PIN in a transaction of its own.
    // The screen's try too.
    {"auth_login_pin", "BEGIN IMMEDIATE",
     "a take-back of a counted try that cannot be stored leaves the try counted as wrong, the safe side: the "
     "session is open and the count only waits a wrong guesser sooner"},
    {"auth_login_pin", "COMMIT",
     "a take-back of a counted try that cannot be stored leaves the try counted as wrong, the safe side: the "
     "session is open and the count only waits a wrong guesser sooner"},
    {"lan auth_login_pin", "BEGIN IMMEDIATE",
     "a take-back of a counted try that cannot be stored leaves the try counted as wrong, the safe side: the "
     "session is open and the count only waits a wrong guesser sooner"},
    {"lan auth_login_pin", "COMMIT",
     "a take-back of a counted try that cannot be stored leaves the try counted as wrong, the safe side: the "
     "session is open and the count only waits a wrong guesser sooner"},
    {"support_unlock", "support_unlock_tries.json",
     "the try is counted in the data folder before the password is checked, so that a program ended during the "
     "check finds it counted; when the count cannot be set back after a right password the unlock is refused "
     "and the try stays counted, the safe side",
     true},
    // The data folder's flush after the count's file is renamed in place.
    {"support_unlock", "sync .../com.merquelia.desktop.offline",
     "the folder's flush after the count is set back fails: the earlier count is put back, the unlock is refused "
     "and the try stays counted, the safe side",
     true},
    // A fault that stays from a step after the try is counted fails its
    // take-back too: the sign-in is refused and the try stays counted as
    // wrong, the safe side. Each such step of either road.
    {"auth_login_pin", "SELECT remote_id, pin_hash, CASE WHEN typeof(pin_lookup)", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT pin_hash FROM desktop_users WHERE remote_id", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT remote_id AS user_id, name, email, empresa_id", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT type_company_json FROM companies", kTryStaysCounted, true, true},
    {"auth_login_pin", "SAVEPOINT", kTryStaysCounted, true, true},
    {"auth_login_pin", "INSERT OR REPLACE INTO permissions", kTryStaysCounted, true, true},
    {"auth_login_pin", "INSERT OR IGNORE INTO permissions", kTryStaysCounted, true, true},
    {"auth_login_pin", "DELETE FROM permissions", kTryStaysCounted, true, true},
    {"auth_login_pin", "RELEASE SAVEPOINT", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT name FROM permissions WHERE enabled = 1", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT token, permissions_json FROM lan_sessions", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT COUNT(*) FROM auth_session WHERE id = 1", kTryStaysCounted, true, true},
    {"auth_login_pin", "UPDATE auth_session SET user_id", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT access_token FROM auth_session", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT value FROM app_meta WHERE key = 'cloud_access_token'", kTryStaysCounted, true, true},
    {"auth_login_pin", "SELECT EXISTS(SELECT 1 FROM sqlite_master", kTryStaysCounted, true, true},
    {"auth_login_pin", "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync", kTryStaysCounted, true, true},
    {"auth_login_pin", "/merquelia.db", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT remote_id, pin_hash, CASE WHEN typeof(pin_lookup)", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT pin_hash FROM desktop_users WHERE remote_id", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT remote_id, name, email, empresa_id", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT legal_name FROM companies", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT type_company_json FROM companies", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "SELECT value FROM app_meta WHERE key = 'standalone_pin_hash'", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "INSERT OR REPLACE INTO lan_sessions", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "/merquelia.db", kTryStaysCounted, true, true},
    {"lan auth_login_pin", "UPDATE desktop_users SET pin_lookup",
     "storing the lookup of a user kept without one runs after the sign-in, on purpose, on the LAN road as on the "
     "page's"},
    {"auth_login_pin", "UPDATE desktop_users SET pin_lookup",
     "storing the lookup of a user kept without one runs after the sign-in, on purpose: it only shortens the next "
     "sign-in, which writes it again, and refusing a correct PIN over a shortcut would be worse"},
};

// A database swap with more writes than this fails a chosen few of them:
// this many at either end, and a few between.
inline constexpr int kSwapWritesAllFailed = 60;
inline constexpr int kSwapWritesAtEachEnd = 4;

// Commands that write nothing with their fixture: the sweep checks that.
inline const std::set<std::string> kWritesNothing = {
    "fetch_expense_categories", "get_brands", "get_categories", "get_expenses", "get_purchases", "get_suppliers",
    "resume_held_order",
    // held_orders, inventory, restaurant
    "fetch_active_orders", "fetch_kitchen_orders", "fetch_logical_printers", "fetch_restaurant_tables",
    "get_held_orders", "get_order_table_move_capability", "get_product_dates", "has_lot_inventory",
    "load_restaurant_order", "prevalidate_restaurant_split",
    // company, printer
    "check_signature_owner", "get_company_info", "get_local_signature", "read_signature_file",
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
    // a4
    "open_html_a4", "print_html_a4", "print_pdf_base64_a4", "print_temp_pdf_a4", "print_test_a4", "render_a4_pdf",
    "save_base64_as", "save_temp_file_as", "save_text_file_as", "write_temp_pdf",
    // account
    "account_email_change_resend", "account_email_change_start", "pin_recovery_resend", "pin_recovery_start",
    "pin_recovery_verify",
    // announcements
    "get_desktop_announcements",
    // auth
    "auth_session", "current_user_needs_pin", "get_device_id", "get_preferred_pos", "has_cloud_token",
    "has_desktop_users",
    // backup
    "frontend_log", "get_app_config", "get_backup_dir_info", "get_last_backup_info", "get_logs_path", "list_backups",
    "delete_backup", "open_backups_folder", "open_logs_folder", "read_recent_logs",
    // bootstrap
    "check_disk_space_gb", "get_default_sale_tax", "get_pos_local_settings", "get_show_all_products",
    // cash_cycle
    "cash_cycle_close", "cash_cycle_movement_accounts", "cash_cycle_open", "cash_cycle_state",
    // cash_register
    "build_box_report_a4_html", "cash_movement_totals", "cash_register_status", "cash_register_summary",
    "get_box_product_sales", "get_box_report", "get_cash_movements", "list_boxes", "save_and_open_box_report",
    // client_lookup, cloud_backup
    "consult_identification", "cloud_backup_list", "cloud_backup_status",
    // clients
    "fetch_clients", "get_client_detail", "get_clients", "search_clients",
    // credit_note
    "get_credit_note_docs",
    // dev
    "dev_reset_database",
    // error_log
    "error_log_summary", "export_database_diagnostics", "export_support_bundle", "export_sync_report",
    "list_error_events", "report_version_error",
    // expenses
    "get_expense_detail", "get_local_payment_methods", "list_purchases_expenses",
    "reassign_rejected_expense_category",
    // payment_corrections
    "get_payment_correction_notices",
    // receivables
    "get_receivables", "get_receivables_by_client", "get_sale_payments",
    // returns
    "get_sale_for_return", "get_sale_return_payments", "search_sales_for_return",
    // sales
    "check_line_stock", "get_sale_detail", "get_sales",
    // quotation_return_screens
    "build_quotation_a4_html", "build_quotation_ticket_html", "build_sale_return_a4_html",
    "build_sale_return_ticket_html", "get_quotation_detail", "get_quotations", "get_sale_return_detail",
    "get_sale_returns", "open_pdf_base64", "print_quotation_ticket", "print_sale_return_ticket",
    // ruc_adicional
    "list_issuers",
    // sale_catalogue
    "fetch_products", "find_product_by_exact_code", "find_unsellable_products", "get_product_by_id",
    "get_product_info", "resolve_product_code_match",
    // sale_documents
    "build_sale_a4_html", "check_can_annul", "download_sale_sri", "get_sale_xml_sri",
    "render_sale_a4_pdf_base64", "save_and_open_quotation_a4", "save_and_open_sale_a4", "send_quotation_whatsapp",
    "send_sale_email", "send_sale_whatsapp",
    // sales
    "get_sale_cloud_context", "get_sale_retention_context", "open_cloud_web",
    // scale
    "disconnect_scale", "get_scale_settings", "list_scale_ports", "test_scale_connection",
    // shell
    "dev_tools_enabled", "get_change_versions", "get_edition", "get_sync_mode",
    // support
    "last_support_diagnostic", "support_delete_profile", "support_export_db", "support_is_unlocked",
    "support_list_profiles", "support_lock", "support_rename_profile",
    // sync_admin
    "failed_sync_count", "failed_unsent_sales_count", "get_failed_sync_events", "get_recoverable_expenses",
    "get_sync_summary", "pending_sync_count",
    // sync_coordinator
    "sync_run_start", "sync_run_status",
    // updater
    "check_update", "download_and_install_update", "get_update_state",
    // purchases
    "get_payables", "get_payables_by_supplier", "get_purchase_detail", "get_purchase_payments", "search_suppliers",
    // raffles
    "build_raffle_ticket_html", "get_active_raffle", "get_raffle", "list_raffle_tickets", "list_raffles",
    "render_raffle_tickets_escpos",
    // reports
    "count_expiring_products", "count_low_stock_products", "get_dashboard_report", "product_kardex", "run_report",
    // retentions
    "create_sale_retention", "get_sale_retention",
    // printer
    "build_cash_movement_a4_html", "build_cash_movement_ticket_html", "build_cash_register_report_html",
    "build_expense_a4_html", "build_expense_ticket_html", "build_purchase_a4_html", "build_purchase_ticket_html",
    "build_work_order_ticket_html", "describe_print_geometry", "get_printer_hardware_config",
    "is_comanda_direct_print", "list_comanda_printer_choices", "list_pedidosya_comanda_printers",
    "list_pending_comanda_deliveries", "list_system_printers", "open_cash_drawer", "preview_ticket_lines",
    "print_cash_movement_ticket", "print_cash_register_report", "print_charset_dump", "print_charset_scan",
    "print_comanda", "print_comanda_for_logical", "print_comanda_to_choice", "print_escpos_bytes",
    "print_expense_ticket", "print_payment_receipt", "print_pedidosya_unrouted", "print_purchase_ticket",
    "print_test_ticket", "print_ticket_direct", "print_work_order_ticket", "resolve_receipt_printer",
    "resolve_role_printer", "role_direct_print", "save_and_open_payment_receipt_a4",
    // raffles, receivables, remote_prebill, rollback
    "print_raffle_tickets", "send_receivable_reminder_whatsapp", "print_remote_prebill", "print_remote_receipt",
    "get_version_health_status",
    // fe_sequences, fiscal_routing
    "get_fe_sequences", "get_fe_sequences_all", "get_fiscal_emission_configuration",
    // lan
    "get_tax_codes", "get_taxes", "get_units", "lan_get_config", "lan_get_role", "lan_list_terminals", "lan_rpc",
    "lan_server_status", "lan_stop_server", "lan_terminal_status", "list_payment_methods",
    // lan, checked inside a network of the test's own
    "lan_discover_servers", "lan_start_server",
    // order_comandas
    "print_comanda_lines",
    // payphone
    "payphone_check_company", "payphone_create_link_charge", "payphone_create_sale_charge", "payphone_disable",
    "payphone_get_catalogs", "payphone_get_charge_status", "payphone_get_config", "payphone_get_onboarding",
    "payphone_preregister", "payphone_verify_activation",
    // print_station
    "ack_print_job", "authorize_realtime_channel", "confirm_reverb_ready", "get_realtime_context",
    "station_set_offline",
    // invoice, invoice_queue, orders_pull, print_station
    "send_invoice_email", "invoice_queue_count", "list_station_profiles", "preview_restaurant_order_alert",
    "pull_restaurant_orders",
    // print_log
    "list_print_events", "log_frontend",
    // products
    "get_sub_units",
};

// Of those, the commands their fixture sees refused: refused in this edition
// or build, whatever they are given; the check is that refusing writes nothing.
inline const std::set<std::string> kRefusalsWriteNothing = {
    "cash_cycle_close", "cash_cycle_open", "dev_reset_database", "reassign_rejected_expense_category",
    "sync_run_start",
};

// The rows of one unit.
using SweepRowsOfUnit = std::vector<SweepRow> (FaultSweep::*)();
// Every unit's rows by the unit's name.
std::map<std::string, SweepRowsOfUnit>& sweep_registry();

class FaultSweep : public ExpenseFixture {
 protected:
  void SetUp() override {
    ExpenseFixture::SetUp();
    if (HasFatalFailure()) return;
    // The acting user holds the rights the swept commands ask.
    grant({"Customers_add", "Customers_edit", "Customers_delete", "setting_system", "products_add", "products_edit",
           "products_delete", "eliminarCaja", "reaperturaCaja", "raffles_manage", "Sale_Returns_add",
           "Sale_Returns_delete"});
    // A rollback's exit comes after its answer, on a thread of its own: it
    // lands here, after the test too.
    updater::for_test_set_end_program([](int) {});
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', "
         "'0f0e0d0c-0b0a-4000-8000-000000000001', 'x')");
    // Whatever a command opens with the desktop's viewer stays unopened.
    platform::for_test_replace_opener([](std::string_view) -> Result<void> { return success(); });
    // A4 documents from a scripted engine to a printer that takes them.
    auto* engine = app().states.find<a4::A4Engine>();
    ASSERT_NE(engine, nullptr);
    engine->use_windows(a4_windows);
    engine->for_test_use_browsers({});
    app().states.find<platform::PrinterPort>()->for_test_use(std::make_unique<A4AcceptingPrinters>());
    auto guard = database().lock();
    ASSERT_EQ(sqlite3_open(":memory:", &m_snapshot), SQLITE_OK);
    copy(guard.conn().raw(), m_snapshot);
  }
  void TearDown() override {
    db::arm_write_faults(nullptr, nullptr);
    set_rollback_hooks({});
    cash_register::set_box_close_mail_hook({});
    platform::for_test_replace_opener({});
    (void)call("disconnect_scale");
    cloud::set_default_cloud_base_url(std::nullopt);
    dev::for_test_act_as(dev::BuildForTest::Own);
    updater::set_restart_after_swap({});
    platform::for_test_set_running_program_file(std::nullopt);
    sqlite3_close(m_snapshot);
    ExpenseFixture::TearDown();
  }

  static void copy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK) << sqlite3_errmsg(to);
  }

  // The database and the clock as the fixture left them, then the row's own
  // rows.
  void restore(const SweepRow& row) {
    set_clock(kClock);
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
    auto answer = call_row(row, row.args);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  }

  command::Answer run_armed(const SweepRow& row, const Json& args, db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    auto answer = call_row(row, args);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  }

  // The row's command with `args`, from the page or as the LAN server runs it.
  command::Answer call_row(const SweepRow& row, const Json& args) {
    if (!row.lan_session) return call(row.command, args);
    const std::string text = run_lan_row(app(), row.command, args, *row.lan_session);
    if (text.starts_with("error: ")) return {false, json::write_value(Json(text.substr(7)))};
    return {text != "no LAN row", text};
  }

  // Per table its row count ("table#") and per column a hash of its values
  // in row order: two databases compared where some columns hold ids or
  // times made up anew on each run. Without `stamps` the columns stamped with
  // the time of the write are left out: the engine's own datetime('now'),
  // which no test clock sets, may fall in another second on another run.
  std::map<std::string, std::uint64_t> column_hashes(bool stamps = true) {
    auto guard = database().lock();
    sqlite3* raw = guard.conn().raw();
    std::map<std::string, std::uint64_t> hashes;
    for (const auto& table : compared_tables(raw)) {
      sqlite3_stmt* st = nullptr;
      // The settings each on its own, by key.
      if (table == "app_meta") {
        sqlite3_prepare_v2(raw, "SELECT key, value, updated_at FROM app_meta", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
          std::uint64_t hash = 1469598103934665603ull;
          for (int col = 1; col < (stamps ? 3 : 2); ++col) {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st, col));
            for (int i = 0; bytes != nullptr && i < sqlite3_column_bytes(st, col); ++i) {
              hash = (hash ^ bytes[i]) * 1099511628211ull;
            }
            hash = (hash ^ 0xffu) * 1099511628211ull;
          }
          hashes["app_meta:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))] = hash;
        }
        sqlite3_finalize(st);
        continue;
      }
      sqlite3_prepare_v2(raw, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st, nullptr);
      std::uint64_t& count = hashes[table + "#"];
      // Each column's hash, found at the first row: null for a column left out.
      std::vector<std::uint64_t*> column_hash;
      while (sqlite3_step(st) == SQLITE_ROW) {
        ++count;
        if (column_hash.empty()) {
          for (int col = 0; col < sqlite3_column_count(st); ++col) {
            const std::string_view name = sqlite3_column_name(st, col);
            column_hash.push_back(!stamps && (name == "updated_at" || name == "created_at")
                                      ? nullptr
                                      : &hashes.try_emplace(table + "." + std::string(name), 1469598103934665603ull)
                                             .first->second);
          }
        }
        for (int col = 0; col < sqlite3_column_count(st); ++col) {
          if (column_hash[static_cast<std::size_t>(col)] == nullptr) continue;
          std::uint64_t& hash = *column_hash[static_cast<std::size_t>(col)];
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
    SCOPED_TRACE(row.name());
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
      if (!write_in_this_run(row.command, n, counted.writes)) continue;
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
        if (!made_up.count(column) && !rule.used_up_ids.count(column) &&
            (after.count(column) == 0 || after.at(column) != hash)) {
          differing.push_back(column);
        }
      }
      EXPECT_THAT(differing, ::testing::IsEmpty())
          << "la fila " << failed[0] + 1 << " dejó restos o faltan las demás: " << answer.json << "\n  "
          << faults.failed_sql;
    }
    return counted.writes;
  }

  // Whether the failed step is the one named: a statement's words, or a file
  // step as "<step> .../<path's end>" (that step on that file or folder alone).
  static bool names_step(const std::string& failed, std::string_view named) {
    constexpr std::string_view kAnyFolder = ".../";
    const auto any = named.find(kAnyFolder);
    if (any == std::string_view::npos) return failed.find(named) != std::string::npos;
    const std::string_view step = named.substr(0, any);
    const std::string end = "/" + std::string(named.substr(any + kAnyFolder.size()));
    return std::string_view(failed).starts_with(step) && std::string_view(failed).ends_with(end);
  }

  static const ExpectedFault* expected_fault(const std::string& command, const std::string& sql,
                                            bool staying = false) {
    for (const auto& f : kExpectedFaults) {
      if (f.only_staying && !staying) continue;
      if (command == f.command && names_step(sql, f.statement)) return &f;
    }
    return nullptr;
  }

  // The columns of `a` and `b` that differ, leaving out `skip` and what the
  // row's kept steps may change.
  static std::vector<std::string> differing(const std::map<std::string, std::uint64_t>& a,
                                            const std::map<std::string, std::uint64_t>& b,
                                            const std::set<std::string>& skip, const KeptWrites* kept = nullptr) {
    std::set<std::string> columns;
    for (const auto& [column, hash] : a) columns.insert(column);
    for (const auto& [column, hash] : b) columns.insert(column);
    std::vector<std::string> out;
    for (const auto& column : columns) {
      if (skip.count(column)) continue;
      if (kept != nullptr && std::any_of(kept->columns.begin(), kept->columns.end(), [&](const std::string& entry) {
            return entry == column || entry == column.substr(0, column.find_first_of(".#:")) ||
                   (entry.back() == ':' && column.starts_with(entry));
          })) {
        continue;
      }
      const auto x = a.find(column);
      const auto y = b.find(column);
      if (x == a.end() || y == b.end() || x->second != y->second) out.push_back(column);
    }
    return out;
  }

  // The command with each write failing in turn, by its rule of kept writes.
  int sweep_kept(const SweepRow& row) {
    SCOPED_TRACE(row.name());
    const KeptWrites& rule = *row.kept;
    const auto sent_since = [&rule](std::size_t from) {
      std::set<std::string> numbers;
      if (!rule.sent) return numbers;
      const auto all = rule.sent();
      for (std::size_t i = from; i < all.size(); ++i) numbers.insert(all[i]);
      return numbers;
    };
    const auto sends = [&rule] { return rule.sent ? rule.sent().size() : std::size_t{0}; };
    const auto done = [&rule](const command::Answer& answer) {
      if (!answer.ok) return false;
      if (!rule.not_done) return true;
      const auto parsed = json::parse(answer.json);
      return parsed.ok() && !rule.not_done(*parsed);
    };
    restore(row);
    if (rule.before_next) rule.before_next();
    std::size_t sent = sends();
    db::WriteFaults counted;
    const auto first = run_armed(row, row.args, counted);
    EXPECT_TRUE(done(first)) << "su fixture no lo hace funcionar: " << first.json;
    EXPECT_GT(counted.writes, 0) << "no escribe: va en la lista de los que no escriben";
    const std::set<std::string> sent_once = sent_since(sent);
    const auto once = column_hashes();
    // The columns two clean runs fill differently.
    restore(row);
    if (rule.before_next) rule.before_next();
    db::WriteFaults again;
    EXPECT_TRUE(done(run_armed(row, row.args, again)));
    const auto twice = column_hashes();
    const std::vector<std::string> made_up_list = differing(once, twice, {});
    const std::set<std::string> made_up(made_up_list.begin(), made_up_list.end());
    for (int n = 1; n <= counted.writes; ++n) {
      SCOPED_TRACE("escritura " + std::to_string(n) + " de " + std::to_string(counted.writes));
      restore(row);
      const auto before = column_hashes();
      sent = sends();
      db::WriteFaults faults{.fail_at = n};
      const auto answer = run_armed(row, row.args, faults);
      if (row.best_effort.covers(faults.failed_sql)) continue;
      const auto left = differing(before, column_hashes(), {}, &rule);
      if (rule.before_next) rule.before_next();
      db::WriteFaults clean;
      const auto next = run_armed(row, row.args, clean);
      const std::set<std::string> sent_now = sent_since(sent);
      // Tables of kept records may hold one more of them than a clean run,
      // and the records of tries the failed one too.
      KeptWrites records;
      for (const auto& entry : rule.columns) {
        if (entry.find_first_of(".:") == std::string::npos) records.columns.insert(entry);
      }
      records.columns.insert(rule.tries.begin(), rule.tries.end());
      const auto after_next = differing(once, column_hashes(), made_up, &records);
      const bool sound = !done(answer) && left.empty() && done(next) && sent_now == sent_once && after_next.empty();
      if (!sound) {
        if (const ExpectedFault* known = expected_fault(row.name(), faults.failed_sql)) {
          m_expected_seen.insert(known);
          continue;
        }
      }
      EXPECT_FALSE(done(answer)) << "fallida y la orden respondió " << answer.json << "\n  " << faults.failed_sql;
      EXPECT_THAT(left, ::testing::IsEmpty())
          << "cambios fuera de lo que se guarda a propósito: " << answer.json << "\n  " << faults.failed_sql;
      EXPECT_TRUE(done(next)) << "la vez siguiente no lo retoma: " << next.json << "\n  " << faults.failed_sql;
      EXPECT_EQ(sent_now, sent_once) << "números enviados esta vez y la siguiente\n  " << faults.failed_sql;
      EXPECT_THAT(after_next, ::testing::IsEmpty())
          << "la vez siguiente no deja lo que deja una sola: " << next.json << "\n  " << faults.failed_sql;
    }
    return counted.writes;
  }

  // The data folder's files but the database's own and the logs, by name.
  std::map<std::string, std::string> folder_files() {
    std::map<std::string, std::string> files;
    const fs::path data = database().data_dir();
    const std::string database_name = fs::path(database().lock().conn().file_name()).filename().string();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = fs::relative(it->path(), data).generic_string();
      if (name == "logs" || name.starts_with("logs/")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || (!database_name.empty() && name.starts_with(database_name))) continue;
      std::ifstream in(it->path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  // Puts the data folder back as `files` (the database's own and the logs
  // left alone).
  void put_back_folder(const std::map<std::string, std::string>& files) {
    const fs::path data = database().data_dir();
    for (const auto& [name, content] : folder_files()) {
      if (!files.count(name)) fs::remove(data / name);
    }
    for (const auto& [name, content] : files) {
      fs::create_directories((data / name).parent_path());
      std::ofstream(data / name, std::ios::binary | std::ios::trunc) << content;
    }
  }

  // One of the faults beside the writes: reads once or from one on, and the
  // data folder's file steps once or from one on.
  struct OtherFault {
    const char* name;
    bool reads;  // else the file steps
    bool stays;
    bool disk = false;  // the database's own writes and flushes, below the statement
  };

  // Which steps this run fails: every one with MQ_FAULT_SWEEP=full (the
  // script), else those of round MQ_FAULT_ROUND (0 unset) of kFaultRounds,
  // so that kFaultRounds runs of turning rounds fail every step of every row;
  // the sweep prints the round, to run a failing one again.
  static constexpr int kFaultRounds = mq::testing::kFaultRounds;
  static bool full_fault_sweep() { return mq::testing::full_fault_sweep(); }
  static int fault_round() { return mq::testing::fault_round(); }
  // CI sweeps a share of the rows on the units' fixtures a run, turning with
  // the day, so that any kFixtureShares days in a row sweep them all;
  // MQ_FAULT_FIXTURE_SHARE=<n> picks share n, =all (or the whole sweep) every
  // one. None: every one.
  static constexpr int kFixtureShares = 3;
  static std::optional<int> fixture_share() {
    const char* share = std::getenv("MQ_FAULT_FIXTURE_SHARE");
    if (full_fault_sweep() || (share != nullptr && std::string_view(share) == "all")) return std::nullopt;
    if (share != nullptr && *share != '\0') return std::abs(std::atoi(share)) % kFixtureShares;
    const auto days = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<int>(days.count() % kFixtureShares);
  }
  // Whether the row at `position` among the rows on the units' fixtures is
  // in this run's share.
  static bool in_fixture_share(int position) {
    static const std::optional<int> share = fixture_share();
    return !share || position % kFixtureShares == *share;
  }
  // `all`: a row whose only writes are files, whose few steps each run fails.
  static bool in_this_round(const char* command, int step, bool all = false) {
    if (all || full_fault_sweep()) return true;
    const auto salt = static_cast<int>(std::hash<std::string_view>{}(command) % kFaultRounds);
    return (step + salt) % kFaultRounds == fault_round();
  }

  // The writes this run fails: every one in the whole sweep; else the first,
  // the last and one of each kWriteShares by the round, turning with it, so
  // that any kWriteShares rounds in a row fail every write of every row.
  static constexpr int kWriteShares = 2;
  static bool write_in_this_run(const char* command, int n, int writes) {
    if (full_fault_sweep() || n == 1 || n == writes) return true;
    const auto salt = static_cast<int>(std::hash<std::string_view>{}(command) % kWriteShares);
    return (n + salt) % kWriteShares == fault_round() % kWriteShares;
  }
  // Whether every write of every row is failed this run.
  static bool every_write_this_run() { return full_fault_sweep(); }

  // Runs the row with both seams armed.
  command::Answer run_with_faults(const SweepRow& row, db::WriteFaults& faults, platform::FileFaults& files,
                                  testing::DiskFaults* disk = nullptr) {
    if (disk != nullptr) EXPECT_TRUE(testing::arm_disk_faults(database(), disk)) << "abierta antes de la capa de disco";
    platform::for_test_arm_file_faults(&files);
    auto answer = run_armed(row, row.args, faults);
    platform::for_test_arm_file_faults(nullptr);
    testing::disarm_disk_faults();
    return answer;
  }

  // The faults beside the writes, on the steps of this run's round: each
  // refuses, naming what it did (the seam's text never alone), and leaves
  // the database and the data folder as before; or answers what a clean run
  // answers and leaves what it leaves. Answers how many runs it took.
  // A run with nothing failing: its answer, what it leaves, and its steps.
  struct CleanRun {
    command::Answer answer;
    std::map<std::string, std::uint64_t> columns;
    std::map<std::string, std::string> folder;
    int steps = 0;
    int file_steps = 0;
    int disk_steps = 0;
    int writes = 0;
  };

  int sweep_other_faults(const SweepRow& row, const std::map<std::string, std::string>& folder,
                         const CleanRun& clean_run) {
    SCOPED_TRACE(row.name());
    // The write faults' runs may have left files: each run here starts from
    // the folder the clean run started from.
    put_back_folder(folder);
    const auto& clean = clean_run.answer;
    const auto& clean_columns = clean_run.columns;
    const auto& clean_folder = clean_run.folder;
    // What two clean runs make differently, asked only when a faulted run
    // answers: the columns holding ids or times made up anew, and whether the
    // answer is the same.
    std::optional<std::pair<std::set<std::string>, bool>> made_up_and_same;
    const auto made_up_once = [&]() -> const std::pair<std::set<std::string>, bool>& {
      if (!made_up_and_same) {
        restore(row);
        db::WriteFaults again{.reads = true, .every_row = full_fault_sweep()};
        platform::FileFaults files_again;
        const auto second = run_with_faults(row, again, files_again);
        std::set<std::string> columns;
        for (const auto& column : differing(clean_columns, column_hashes(), {})) columns.insert(column);
        put_back_folder(folder);
        made_up_and_same.emplace(std::move(columns), second.json == clean.json);
      }
      return *made_up_and_same;
    };
    int runs = 0;
    static constexpr OtherFault kFaults[] = {
        {"lectura", true, false}, {"lectura que sigue", true, true},
        {"archivo", false, false}, {"archivo que sigue", false, true},
        {"disco", false, false, true}, {"disco que sigue", false, true, true}};
    for (const auto& kind : kFaults) {
      // Faults below the statement run in the script's whole sweep; CI runs
      // them for the money commands in their own test.
      if (kind.disk && !full_fault_sweep()) continue;
      const int steps = kind.disk ? clean_run.disk_steps : kind.reads ? clean_run.steps : clean_run.file_steps;
      for (int n = 1; n <= steps; ++n) {
        if (!in_this_round(row.command, n, !kind.reads && clean_run.writes == 0)) continue;
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " de " + std::to_string(steps));
        ++runs;
        restore(row);
        const auto before = column_hashes();
        db::WriteFaults faults{
            .fail_at = kind.reads ? n : 0, .stays = kind.stays, .reads = true, .every_row = full_fault_sweep()};
        platform::FileFaults file_faults{.fail_at = kind.reads || kind.disk ? 0 : n, .stays = kind.stays};
        testing::DiskFaults disk{.fail_at = kind.disk ? n : 0, .stays = kind.stays};
        const auto answer = run_with_faults(row, faults, file_faults, &disk);
        const std::string failed = kind.disk ? disk.failed : kind.reads ? faults.failed_sql : file_faults.failed;
        if (row.best_effort.covers(failed) || expected_fault(row.name(), failed, kind.stays) != nullptr) {
          put_back_folder(folder);
          continue;
        }
        const auto after = column_hashes();
        const auto folder_after = folder_files();
        put_back_folder(folder);
        if (!answer.ok) {
          EXPECT_THAT(differing(before, after, {}), ::testing::IsEmpty())
              << "rechazada y dejó cambios: " << answer.json << "\n  " << failed;
          EXPECT_TRUE(folder_after == folder) << "rechazada y dejó archivos: " << answer.json << "\n  " << failed;
          EXPECT_FALSE(answer.json.starts_with(std::string("\"") + db::kWriteFaultMessage))
              << "rechazada sin decir qué hacía: " << answer.json << "\n  " << failed;
          continue;
        }
        const auto& [made_up, same_answer] = made_up_once();
        EXPECT_THAT(differing(clean_columns, after, made_up), ::testing::IsEmpty())
            << "respondió y no deja lo que deja una vez limpia: " << answer.json << "\n  " << failed;
        EXPECT_TRUE(folder_after == clean_folder)
            << "respondió y sus archivos no son los de una vez limpia: " << answer.json << "\n  " << failed;
        if (same_answer) {
          EXPECT_EQ(answer.json, clean.json) << "respondió otra cosa que una vez limpia\n  " << failed;
        }
      }
    }
    return runs;
  }

  // Counts the row's writes, then fails each in turn; then the other faults
  // of this run's round (`others`: how many runs). Answers how many writes.
  int sweep(const SweepRow& row, int& others) {
    others = 0;
    if (row.per_row) return sweep_per_row(row);
    if (row.kept) return sweep_kept(row);
    SCOPED_TRACE(row.name());
    restore(row);
    const auto folder = folder_files();
    db::WriteFaults counted{.every_row = full_fault_sweep()};
    platform::FileFaults files_counted;
    testing::DiskFaults disk_counted;
    const auto first = run_with_faults(row, counted, files_counted, &disk_counted);
    const CleanRun clean{first, column_hashes(), folder_files(), counted.steps, files_counted.steps,
                         disk_counted.steps, counted.writes};
    put_back_folder(folder);
    EXPECT_TRUE(first.ok) << "su fixture no lo hace funcionar: " << first.json;
    EXPECT_GT(counted.writes + files_counted.steps, 0) << "no escribe: va en la lista de los que no escriben";
    for (int n = 1; n <= counted.writes; ++n) {
      if (!write_in_this_run(row.command, n, counted.writes)) continue;
      // Each time anew: a fixture may make up ids of its own.
      restore(row);
      const std::uint64_t before = checksum();
      db::WriteFaults faults{.fail_at = n};
      const auto answer = run_counted(row, faults);
      if (row.best_effort.covers(faults.failed_sql)) continue;
      const bool unchanged = checksum() == before;
      if (!answer.ok && unchanged) continue;
      if (const ExpectedFault* known = expected_fault(row.name(), faults.failed_sql)) {
        m_expected_seen.insert(known);
        continue;
      }
      EXPECT_FALSE(answer.ok) << "escritura " << n << " de " << counted.writes << " fallida y la orden respondió "
                              << answer.json << "\n  " << faults.failed_sql;
      EXPECT_TRUE(unchanged) << "escritura " << n << " de " << counted.writes << " fallida dejó cambios: "
                             << answer.json << "\n  " << faults.failed_sql;
    }
    others = sweep_other_faults(row, folder, clean);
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

  // Products 70 and 71 of the company, one with a price row, for the
  // product edits (with the permission to edit them).
  void products_pair() {
    grant({"products_edit"});
    seed_product(70, "Arroz");
    seed_product(71, "Azúcar");
    exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) "
         "VALUES (10000, 1, 70, 2, 'x')");
  }

  // The LAN server of another desktop, which pairs any code and answers
  // every forwarded command; `paired`: this desktop is its terminal.
  void lan_server(bool paired) {
    m_lan_server.script("POST", "/pair",
                        testing::FakeReply::json(200, {{"token", "t-1"}, {"server_version", " 0.3.124 "}}));
    m_lan_server.script("POST", "/rpc", testing::FakeReply::json(200, {{"ok", true}, {"data", {{"a", 1}}}}));
    if (!paired) return;
    auto kept = platform::protect_secret("t-1");
    ASSERT_TRUE(kept.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_server_url', '" +
         m_lan_server.base_url() + "', 'x'), ('lan_server_token', '" + *kept + "', 'x'), "
         "('device_role', 'terminal', 'x')");
  }

  // Terminal "t-1" paired with this desktop.
  void lan_terminal() {
    exec("INSERT INTO lan_terminals (device_id, name, token, created_at) VALUES ('t-1', 'Caja', 'h', 't')");
  }

  // Restaurant order "remote-order-1" of 12.5 from warehouse 2 in the alert
  // inbox the user may see; answers the inbox's scope.
  std::string pull_orders_alert() {
    grant({"pos_restaurante"});
    std::string key;
    {
      auto guard = database().lock();
      auto scope = pull_orders::load_orders_pull_scope(guard.conn());
      EXPECT_TRUE(scope.ok()) << scope.error().message;
      if (scope.ok()) key = scope->scope_key;
    }
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, statut, "
         "created_at, updated_at) VALUES ('remote-order-1', 1, 7, 2, 1, 12.5, 'x', 'Ordenado', 'x', 'x')");
    exec("INSERT INTO restaurant_order_inbox VALUES ('" + key + "', 1, 'remote-order-1', 2, 12.5, 0, 'x')");
    return key;
  }

  // The print-station profile of warehouse 2 on this desktop.
  void print_station_profile() {
    exec("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, codigo_estacion, auth_token, "
         "is_active, last_published_at, updated_at) VALUES (1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', 'EST-1', "
         "'x', 1, NULL, 'x')");
  }

  // The session's cloud is the fake cloud, its token kept where each road
  // reads it.
  void point_at_fake_cloud() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
         m_scripted_cloud.base_url() + "', 'x')");
    auto kept = platform::protect_secret("hdr.payload.sig");
    ASSERT_TRUE(kept.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *kept +
         "', 'x')");
    exec("UPDATE auth_session SET access_token = 'hdr.payload.sig' WHERE id = 1");
  }

  // Every payphone request answered by the fake cloud.
  void payphone_cloud() {
    point_at_fake_cloud();
    const auto reply = testing::FakeReply::json(200, {{"ok", true}});
    for (const char* path : {"/payphone/config", "/payphone/catalogs", "/payphone/onboarding",
                             "/payphone/charge/status/tx-42"}) {
      m_scripted_cloud.script("GET", path, reply);
    }
    for (const char* path : {"/payphone/check-company", "/payphone/verify-activation", "/payphone/disable",
                             "/payphone/preregister", "/payphone/charge/sale", "/payphone/charge/link"}) {
      m_scripted_cloud.script("POST", path, reply);
    }
  }

  // A signed-in station of warehouse 2 whose every request the fake cloud
  // accepts; the registration answers station "EST-9".
  void print_station_cloud() {
    point_at_fake_cloud();
    print_station_profile();
    exec("INSERT OR REPLACE INTO client_printer_config_local (id, empresa_id, warehouse_id, device_id, "
         "codigo_estacion, auth_token, updated_at) VALUES (1, 1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', "
         "'EST-1', 'x', 'x')");
    exec("INSERT OR IGNORE INTO logical_printers_local (remote_id, empresa_id, name, updated_at) "
         "VALUES (11, 1, 'Cocina', 'x')");
    exec("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
         "updated_at) VALUES (11, 'Cocina', 2, 'comandas', 'x')");
    m_scripted_cloud.script("POST", "/station/register",
                        testing::FakeReply::json(201, {{"estacion", {{"codigo_estacion", "EST-9"},
                                                                     {"auth_token", "st-secret"},
                                                                     {"empresa_id", 1}}}}));
    for (const char* path : {"/station/printers", "/station/offline", "/station/realtime-ready",
                             "/station/print-ack"}) {
      m_scripted_cloud.script("POST", path, testing::FakeReply::status(204));
    }
    m_scripted_cloud.script("GET", "/status", testing::FakeReply::json(200, {{"reverb", {{"key", "k1"}, {"port", 6001}}}}));
    m_scripted_cloud.script("POST", "/broadcasting/reverb-auth",
                        testing::FakeReply::text(200, R"({"auth":"key:sig"})", "application/json"));
  }

  // E-invoicing through the fake cloud: issuer 1 of RUC 0990000000001 in
  // production, client "c-1", and sale "f-1" of 11.5 (10 at 15 %) not sent
  // yet, dated today.
  void invoice_sale() {
    point_at_fake_cloud();
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
         "is_active, updated_at) VALUES (1, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, 'x')");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_enabled', '1', 'x')");
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, dni_kind, adresse, email, created_at, "
         "updated_at) VALUES ('c-1', 40, 1, 'José Pérez', '0912345678', '05', 'Av. 1', 'jose@x.ec', 'x', 'x')");
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date, "
         "grand_total, receipt_type, sri_state, origin_device_id, created_at, updated_at) VALUES ('f-1', 1, 7, 2, 40, "
         "'c-1', '2025-03-01T13:00:00Z', 11.5, '01', 'CREADA', '0f0e0d0c-0b0a-4000-8000-000000000001', 'x', 'x')");
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "tax_net, tax_percent, total_price, created_at, updated_at) VALUES ('f-1-1', 'f-1', 1, 1, 1, 10, 10, 1.5, "
         "15, 11.5, 'x', 'x')");
  }

  // Sale "f-1" authorised as invoice 001-001-000000012 and its return
  // "r-1" of its one line, waiting for its credit note.
  void credit_note_return() {
    invoice_sale();
    exec("UPDATE sales SET sri_state = 'AUTORIZADO', sri_secuencial = 12, doc_name = '001-001-000000012', "
         "clave_acceso = '" + std::string(49, '1') + "' WHERE local_id = 'f-1'");
    exec("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
         "date, doc_mod_kind, sri_state, receipt_type, grand_total, sub_total, tax_net, created_at, updated_at) "
         "VALUES ('r-1', 1, 7, 2, 'f-1', 40, '2025-03-01T14:00:00Z', '01', 'PENDIENTE', '01', 11.5, 10, 1.5, 'x', "
         "'x')");
    exec("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, total, "
         "tax_net, sale_detail_local_id, unit_price, created_at, updated_at) VALUES ('r-1-1', 'r-1', 1, 1, 11.5, "
         "15, 'f-1-1', 0, 'x', 'x')");
  }

  // Client "c-9" created here and its event "ev-1" queued, the cloud
  // applying every event it receives.
  void outbox_client_event() {
    point_at_fake_cloud();
    add_client("c-9", std::nullopt, "Ana", "0912345678");
    const std::string payload = R"({"client":{"name":"Ana"}})";
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, attempts, created_at, updated_at) VALUES ('ev-1', 1, "
         "'0f0e0d0c-0b0a-4000-8000-000000000001', 'c-9', 'client.created', '2025-03-01T14:00:00+00:00', '" +
         crypto::sha256_hex(payload) + "', '" + payload + "', 'pending', 0, '2025-03-01T14:00:00+00:00', "
         "'2025-03-01T14:00:00+00:00')");
    {
      std::lock_guard lock(m_push_mutex);
      m_push_received.clear();
    }
    m_scripted_cloud.route("POST", "/push", [this](const testing::RecordedRequest& request) {
      const Json body = request.json();
      std::lock_guard lock(m_push_mutex);
      for (const auto& event : body["events"]) m_push_received.push_back(event["event_id"].get<std::string>());
      return testing::FakeReply::json(200, m_push_model.answer(body));
    });
  }

  // Sale "f-1" received by the SRI as invoice 001-001-000000012, which
  // the status check finds authorised.
  void invoice_received() {
    invoice_sale();
    exec("UPDATE sales SET sri_state = 'RECIBIDA', sri_secuencial = 12, doc_name = '001-001-000000012', "
         "clave_acceso = '" + std::string(49, '2') + "' WHERE local_id = 'f-1'");
    m_scripted_cloud.route("POST", "/invoice/status", [](const testing::RecordedRequest&) {
      return testing::FakeReply::json(
          200, {{"success", true},
                {"data", {{"estado_recepcion", "RECIBIDA"}, {"estado_autorizacion", "AUTORIZADO"},
                          {"numero_autorizacion", "AUT-1"}, {"fecha_autorizacion", "2025-03-01T14:59:00+00:00"}}}});
    });
  }

  // The SRI behind the fake cloud, holding nothing yet.
  void fresh_sri() { m_sri = std::make_unique<testing::FakeSri>(m_scripted_cloud); }
  std::vector<std::string> sri_sent() const {
    std::vector<std::string> numbers;
    for (const char* path : {"/invoice/sign", "/invoice/sign-credit-note"}) {
      for (const auto& request : m_scripted_cloud.requests("POST", path)) {
        Json body = request.json();
        numbers.push_back(path + (":" + body.value("establecimiento", std::string()) + "-" +
                                  body.value("pto_emision", std::string()) + "-" + body["secuencial"].dump()));
      }
    }
    return numbers;
  }

  // Sale "f-1" authorised, its RIDE kept, and the cloud taking the mail.
  void invoice_authorised() {
    invoice_sale();
    exec("UPDATE sales SET sri_state = 'AUTORIZADO', sri_secuencial = 12, numero_autorizacion = 'AUT-1', "
         "clave_acceso = '" + std::string(49, '1') + "', doc_name = '001-001-000000012' WHERE local_id = 'f-1'");
    exec("INSERT INTO sale_documents (local_id, ride_pdf, xml_autorizado) VALUES ('f-1', 'JVBERi0xLjQ=', "
         "'<factura/>')");
    m_scripted_cloud.script("POST", "/invoice/send-email",
                        testing::FakeReply::json(200, {{"message", "Correo en camino"}}));
  }

  // Order "ord-1" of warehouse 2 with soup (line "d1", kitchen area 4 on
  // printer "Cocina1") and bread (line "d2", no area); the printers keep
  // their jobs.
  void order_comandas_order() {
    m_order_comandas_jobs->installed = {"Caja", "Cocina1"};
    m_order_comandas_jobs->refuse_from = SIZE_MAX;
    app().states.find<printer::PrinterPort>()->for_test_use(
        std::make_unique<printer_tests::RecordingPrinters>(m_order_comandas_jobs));
    exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Cocina', 't');"
         "INSERT INTO products_local (remote_id, empresa_id, name, local_id, impresora_logica_id, updated_at) VALUES "
         "(101, 1, 'Sopa', 'p-101', 4, 't'), (103, 1, 'Pan', 'p-103', NULL, 't');"
         "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
         "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 2, 'comandas', 1, 1, 't');"
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, table_id, order_time, statut, "
         "date, created_at, updated_at) VALUES ('ord-1', 1, 7, 2, 0, NULL, '2025-03-01T13:30:00Z', 'Ordenado', 't', "
         "'t', 't');"
         "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) VALUES ('d1', 'ord-1', 1, 101, 2, 1, 2, 2, 't', 't'), "
         "('d2', 'ord-1', 1, 103, 1, 1, 1, 1, 't', 't')");
  }

  // The company's default issuer 2 and additional RUC 7, with e-invoicing on.
  void fe_sequences_issuers() {
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, is_default, "
         "is_active, updated_at) VALUES (2, 'sridata', '0990000000001', 'Comercial Uno', 2, 1, 1, 'x'), "
         "(7, 'rucadicional', '0990000000002', 'Sucursal', 2, 0, 1, 'x')");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('fe_enabled', '1', 'x')");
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
  // Additional RUC 12 of the company beside its own issuer 1.
  void ruc_adicional_issuers() {
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_default, is_active, sync_state, "
         "updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 1, 'synced', 'x'), "
         "(12, 'rucadicional', '0990000000001', 'Filial', 0, 1, 'synced', 'x')");
  }
  static Json ruc_adicional_form() {
    return {{"ruc", "0990000000001"},   {"legalName", "Filial SA"},  {"claveFirma", "frase"},
            {"claveSri", "portal"},      {"codigoEstablecimiento", "2"}, {"codigoPtoEmision", "3"},
            {"dirMatriz", "Quito"},      {"p12Data", "UDEyLWJ5dGVz"}, {"logoData", "aGVsbG8="},
            {"logoName", "marca.jpg"}};
  }
  // The fake cloud as the company's cloud, with its token; documents below
  // "/", the sync services below "/desktop-sync/v1".
  testing::FakeCloud& fake_cloud() {
    if (!m_fake_cloud) m_fake_cloud = std::make_unique<testing::FakeCloud>("/api");
    auto token = platform::protect_secret("a.b.c");
    EXPECT_TRUE(token.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
         m_fake_cloud->base_url() + "/desktop-sync/v1', 'x'), ('cloud_access_token', '" +
         (token.ok() ? *token : std::string()) + "', 'x')");
    return *m_fake_cloud;
  }
  // The A4 engine writes its PDF at once, in a private folder.
  void sale_documents_engine() {
    auto* engine = app().states.find<a4::A4Engine>();
    engine->use_windows(std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesPdf));
    engine->for_test_use_browsers({});
  }
  // The company's own issuer with its portal password.
  void sale_documents_issuer() {
    auto password = platform::protect_secret("clave SRI");
    ASSERT_TRUE(password.ok());
    exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, sri_password, updated_at) VALUES "
         "(1, 'sridata', '1790012345001', 'Andes', '" + *password + "', 'x')");
  }
  void updater_no_offer() {
    cloud::set_default_cloud_base_url(fake_cloud().base_url() + "/desktop-sync/v1");
    fake_cloud().script("GET", "/desktop-sync/v1/update/manifest", testing::FakeReply::status(204));
  }
  // Receipts go to printer "Caja", kept instead of printed.
  void sale_documents_printer() {
    app().states.find<printer::PrinterPort>()->for_test_use(
        std::make_unique<printer_tests::RecordingPrinters>(std::make_shared<printer_tests::RecordedJobs>()));
    exec("INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
         "VALUES (1, 'Caja', 80, 72, 't')");
  }
  // Invoice "inv-1" of the company, authorised, to buyer client "cli-1".
  void sale_documents_invoice() {
    add_client("cli-1", 501, "Ferretería Andes", "1790012345001");
    store_sale({.local_id = "inv-1", .sri_state = "AUTORIZADO", .receipt_type = "01", .client_local_id = "cli-1",
                .remote_id = 8801, .doc_name = "001-002-000000123",
                .clave_acceso = "0103202501179001234500120010020000001231234567811"});
    exec("UPDATE sales SET client_id = 501, numero_autorizacion = clave_acceso, "
         "fecha_autorizacion = '2025-03-01T09:15:00-05:00' WHERE local_id = 'inv-1'");
  }
  // Serial ports that open and read nothing, and a port test that ends at once.
  void scale_ports() {
    auto& station = *app().states.find<scale::ScaleStation>();
    auto ports = std::make_unique<testing::FakeSerialPorts>();
    ports->script_list(std::vector<std::string>{"/dev/ttyUSB0"});
    station.for_test_use(std::move(ports));
    station.for_test_set_timing(std::chrono::milliseconds(5), std::chrono::milliseconds(5));
  }
  // Support mode opened, with a second profile "copia" beside the running one.
  void support_opened() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('support_password_hash', "
         "'$2b$04$KaG9U28MVyQmBn4wyuFYgeBqhpkQM.BdhA2hkxxk2LMKPeyvMUT.C', 'x')");
    ok("support_unlock", {{"password", "Soporte-2026!x"}});
    std::ofstream(database().data_dir() / "db_profiles.json")
        << R"({"active":"principal","profiles":[{"slug":"principal","name":"Principal","file":"merquelia.db"},)"
        << R"({"slug":"copia","name":"Copia","file":"databases/copia.db"}]})";
  }
  // Water (product 9, code "AG-1") with stock in warehouse 2.
  void sale_catalogue_water() {
    add_product({.id = 9, .name = "Agua", .stock = 100.0});
    exec("UPDATE products_local SET code = 'AG-1' WHERE remote_id = 9");
  }
  // Event "e-1", a client's creation the cloud refused.
  void push_admin_failed_event() {
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
         "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) VALUES "
         "('e-1', 1, 'd', 'c1', 'client.created', 'x', 'h', '{}', 'failed', 3, 'rechazado', 'x', 'x')");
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

  // Purchases "p-1" of 100 and "p-2" of 40 from supplier "sup-1", unpaid.
  void purchases_owing() {
    store_supplier({.local_id = "sup-1", .name = "Uno"});
    store_purchase({.local_id = "p-1", .supplier_local_id = "sup-1", .invoice_number = "F-1"});
    store_purchase({.local_id = "p-2", .supplier_local_id = "sup-1", .grand_total = 40});
  }
  static Json purchases_payment(const char* purchase, double amount) {
    return {{"purchase_local_id", purchase}, {"amount", amount}, {"date", "2025-03-05"}, {"payment_method_id", kCash}};
  }

  // Raffle "r" (active, a ticket per 10) and sale "s1" of 35; `issued`: its
  // three tickets, the first "t-1".
  void raffles_on_sale(bool issued) {
    exec("INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, is_active, "
         "created_at, updated_at) VALUES ('r', 1, 'Navidad', 'per_amount', 10, 1, '2025-01-01T00:00:00+00:00', 'x')");
    store_sale({.local_id = "s1", .grand_total = 35});
    if (!issued) return;
    ok("issue_raffle_tickets", {{"saleLocalId", "s1"}});
    exec("UPDATE raffle_tickets_local SET local_id = 't-1' WHERE ticket_number = 1");
  }
  static Json raffles_input(const char* name = "Navidad") {
    return {{"name", name}, {"award_mode", "per_amount"}, {"amount_per_ticket", 10}};
  }

  // Sale "s-r" of 100 with 60 paid, and the retention permission;
  // `retained`: its retention of 10.
  void retentions_sale(bool retained) {
    grant({"sales_retention_manage"});
    store_sale({.local_id = "s-r", .grand_total = 100, .paid_amount = 60, .payment_statut = "partial"});
    if (retained) ok("save_sale_retention_local", retentions_args());
  }
  static Json retentions_args() {
    return {{"saleLocalId", "s-r"},
            {"documentNumber", "001-001-000000123"},
            {"dateRetention", "2025-03-01"},
            {"lines", Json::array({{{"kind", "renta"}, {"tax_code", "725"}, {"base", 100}, {"percentage", 10},
                                    {"value", 10}}})}};
  }
  // The fake cloud as the cloud address, with a stored token.
  void reach_cloud() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
         m_cloud.base_url() + "/desktop-sync/v1/', 'x')");
    auto stored = platform::protect_secret("a.b.c");
    ASSERT_TRUE(stored.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
         "', 'x')");
  }

  // The figures the reports read.
  void reports_shop() {
    grant({"reports_view", "view_cost", "dashboard_view"});
    add_product({.id = 5, .name = "Arroz", .cost = 1, .stock = 10});
    store_sale({.local_id = "s1", .date = "2025-03-10T12:00:00+00:00", .grand_total = 10});
    store_line("s1", "d1", 5, 2);
  }

  // A printer "Caja" of 80 mm as the receipt printer, and "Cocina1" for
  // area 4 (Cocina) of warehouse 2, printing directly; both keep their jobs.
  // A delivery platform's order "py-1" waits in warehouse 2.
  void printer_caja() {
    auto record = std::make_shared<printer_tests::RecordedJobs>();
    record->installed = {"Caja", "Cocina1"};
    app().states.find<printer::PrinterPort>()->for_test_use(std::make_unique<printer_tests::RecordingPrinters>(record));
    exec("INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
         "VALUES (1, 'Caja', 80, 72, 't');"
         "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Cocina', 't');"
         "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
         "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 2, 'comandas', 1, 1, 't');"
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, origin, statut, date, "
         "created_at, updated_at) VALUES ('py-1', 1, 7, 2, 0, 'PedidosYa', 'pending', 't', 't', 't')");
  }
  // The printed records: expense "exp-1", purchase "p-1", cash movement
  // "m-1" of box "b1", work order "wo-1".
  void printer_records() {
    printer_caja();
    store_expense({.local_id = "exp-1"});
    store_purchase({.local_id = "p-1"});
    open_box();
    exec("INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
         "description, created_at, sync_status) VALUES ('m-1', 'b1', 1, 7, 'ingreso', 5, 'Cambio', "
         "'2025-03-01T09:00:00+00:00', 'pending')");
    garage(true);
  }
  // A comanda left for the page to deliver, "dl-1".
  void printer_pending_delivery() {
    printer_caja();
    exec("INSERT INTO pending_comanda_deliveries (id, empresa_id, result_json, created_at) VALUES ('dl-1', 1, "
         "'{\"unrouted\":[],\"printed\":0,\"skipped_no_printer\":0,\"missing_printer\":0,"
         "\"manual_comandas\":[]}', '2025-03-01T09:00:00+00:00')");
  }
  static Json printer_comanda() {
    return {{"tipo_orden", "mesa"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
            {"productos", Json::array({{{"cantidad", 1}, {"nombre", "Sopa"}}})}};
  }
  static Json printer_settings_form() {
    return {{"printer_name", "Caja"},     {"paper_width_mm", 58},           {"content_width_mm", 48},
            {"margin_top_mm", 0},         {"margin_right_mm", 0},           {"margin_bottom_mm", 0},
            {"margin_left_mm", 0},        {"scale_percent", 100},           {"auto_print_sales", false},
            {"auto_print_cash_movements", false}, {"auto_print_expenses", false}};
  }
  static Json printer_payment_receipt() {
    return {{"printer_name", "Caja"},       {"paper_width_mm", 80},
            {"ticket_title", "RECIBO DE COBRO"}, {"party_name", "Luis Pérez"},
            {"doc_label", "Factura"},       {"doc_ref", "001-001-45"},
            {"date", "2026-03-05T15:30:00Z"}, {"method_name", "Efectivo"},
            {"bank_name", nullptr},         {"amount_label", "Monto Cobrado"},
            {"amount", 60},                 {"change", 0},
            {"paid_total", 60},             {"total_label", "Total venta"},
            {"grand_total", 100},           {"retention_amount", 0},
            {"is_paid", false}};
  }
  static Json printer_cash_close() {
    return {{"printer_name", "Caja"}, {"paper_width_mm", 80}, {"company_name", "Tienda"}, {"user_name", "Ana"},
            {"opened_at", "2026-03-05T13:00:00Z"}, {"closed_at", "2026-03-05T23:30:00Z"}, {"opening_amount", 50},
            {"total_sales", 100}, {"sales_count", 2}, {"cash_sales", 100}, {"transfer_sales", 0},
            {"card_sales", 0}, {"total_ingresos", 0}, {"total_retiros", 0}, {"expected_close", 150},
            {"credit_sales", 0}, {"prior_sales_cash_collections", 0}, {"closing_amount", 150},
            {"difference", nullptr}};
  }
  static Json printer_direct_ticket() {
    return {{"printer_name", "Caja"}, {"paper_width_mm", 58}, {"company_name", "Tienda"}, {"ruc", "1712345678"},
            {"address", "Av. 1"}, {"phone", "0999"}, {"email", "a@b.ec"}, {"doc_type", "Factura"},
            {"doc_ref", "001-001-9"}, {"date", "2026-03-05T15:30:00Z"}, {"client_name", "Ana"},
            {"client_dni", "0912345678"}, {"customer_fill_in", false}, {"warehouse_name", "Matriz"},
            {"items", Json::array({{{"quantity", 2}, {"name", "Arroz"}, {"code", "A1"}, {"total", 4}}})},
            {"sub_total", 4}, {"tax_net", 0}, {"total_discount", 0}, {"shipping", 0}, {"grand_total", 4},
            {"payments", Json::array({{{"method_name", "Efectivo"}, {"amount", 4}}})}, {"seller_name", "Luis"},
            {"notes", "Sin sal"}, {"note_customer", "Gracias"}, {"footer_text", nullptr}, {"show_company_name", true},
            {"show_ruc", true}, {"show_customer", true}, {"show_discount", true}, {"show_address", true},
            {"show_phone", true}, {"show_email", true}, {"show_seller", true}, {"show_note", true},
            {"show_message", true}, {"logo_base64", ""}, {"mostrar_logo", false}, {"currency_symbol", "$"}};
  }

  // This desktop as the active print station of warehouse 2, its cash-desk
  // mapping on "Caja".
  void remote_prebill_station() {
    printer_caja();
    exec("INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, is_active) VALUES "
         "(1, 2, '0f0e0d0c-0b0a-4000-8000-000000000001', 1);"
         "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (11, 1, 'Caja', 'x');"
         "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, paper_width_mm, "
         "content_width_mm, tipo_impresora, warehouse_id, updated_at) VALUES (11, 'Caja', 80, 0, "
         "'tickets_venta', NULL, 'x')");
  }
  static Json remote_prebill_job(const char* document) {
    const Json item{{"name", "Café"}, {"quantity", 1}, {"price", 2.5}, {"total", 2.5}};
    Json ticket{{"sale_id", 42}, {"ref", "Pedido #42"}, {"table", "Mesa 4"}, {"customer", "Luis"},
                {"items", Json::array({item})}, {"subtotal", 2.5}, {"tax", 0}, {"discount", 0}, {"shipping", 0},
                {"total", 2.5}, {"paid_amount", 0}, {"due", 2.5}};
    if (std::string(document) == "recibo") {
      ticket["paid_amount"] = 2.5;
      ticket["due"] = 0;
      ticket["payments"] = Json::array({{{"method", "Efectivo"}, {"amount", 2.5}}});
      ticket["change"] = 0;
    }
    return {{"request",
             {{"empresa_id", 1}, {"warehouse_id", 2}, {"sale_id", 42}, {"event_id", "ev-1"},
              {"device_id", "0F0E0D0C-0B0A-4000-8000-000000000001"}, {"printer_id", "Caja"},
              {"tipo", "tickets_venta"}, {"documentType", document}, {"ticket_data", ticket}}}};
  }

  // The fake cloud's reply to one method and path, in place of any earlier
  // row's (the cloud outlives the rows).
  void cloud_answer(const std::string& method, const std::string& path, testing::FakeReply reply) {
    m_plain_cloud.route(method, path, [reply](const testing::RecordedRequest&) { return reply; });
  }

  // The fake cloud behind this installation's cloud address.
  void use_fake_cloud() {
    cloud::set_default_cloud_base_url(m_plain_cloud.base_url());  // the sign-in's own address
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
         m_plain_cloud.base_url() + "', 'x')");
    auto token = platform::protect_secret("eyJ.cuerpo.firma");
    ASSERT_TRUE(token.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *token +
         "', 'x')");
  }

  // The company's row, its settings mail and its own issuer; the stored
  // signature "sridata.p12" (not a readable one) with `signed`.
  void company_seed(bool with_signature = false) {
    exec("INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, email, address, "
         "updated_at) VALUES (1, '1790012345001', 'Andes S.A.', 'Andes', 'caja@andes.ec', 'Av. 1', 'x')");
    exec("INSERT OR REPLACE INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_active, "
         "invoice_environment, locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 1, 0, "
         "'x')");
    if (!with_signature) return;
    const auto file = home().path() / "sridata.p12";
    std::ofstream(file, std::ios::binary) << "no es un p12";
    exec("INSERT OR REPLACE INTO signature_files_local (issuer_type, file_name, file_path, file_size, uploaded_at) "
         "VALUES ('sridata', 'firma.p12', '" + file.string() + "', 12, '2025-02-01T10:00:00+00:00')");
  }

  // A PDF staged in the private folder as "barrido.pdf".
  void a4_staged_pdf() {
    const Json staged = ok("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}});
    ASSERT_TRUE(staged.is_string());
    std::filesystem::rename(staged.get<std::string>(), a4_folder() / "barrido.pdf");
  }

  // A signature of Ana María Pérez (C.I. 1712345678), pass phrase
  // "clave-firma", as a data URL; made once, it is slow to make.
  static const std::string& company_owner_p12() {
    static const std::string url = [] {
      testing::TempDir dir;
      return testing::p12_data_url(testing::make_p12(dir.path(), testing::P12Request{}));
    }();
    return url;
  }

  // The private folder of the A4 documents.
  std::filesystem::path a4_folder() const { return a4_runtime.path() / "merquelia"; }

  // A current notice of revision "aa…a" for the company, readable by the user.
  void announcements_notice() {
    grant({"announcements_view"});
    const Json notice{{"desktop_announcement",
                       {{"id", 1}, {"revision", std::string(64, 'a')}, {"title", "Aviso"}, {"body", "Texto"},
                        {"action_label", "Ver"}, {"action_url", nullptr}, {"image_url", nullptr},
                        {"expires_on", "2027-01-01"}, {"expires_at", "2027-01-01T00:00:00Z"}}}};
    auto guard = database().lock();
    ASSERT_TRUE(announcement_cache::store_delivered_announcement(guard.conn(), kCompany, notice).ok());
  }

  // A PIN recovery for administrator 10 of the company, started with token
  // "tok-1" after `steps` 0, and its code verified after 1.
  void account_recovery(int steps) {
    use_fake_cloud();
    company_seed();
    add_pin_user(10, "admin", "111111");
    auto& recovery = *app().states.find<PinRecoveryState>();
    recovery.for_test_freeze();
    {
      std::lock_guard lock(recovery.mutex);
      recovery.pending.reset();
    }
    cloud_answer("POST", "/auth/recovery/start",
                   testing::FakeReply::json(200, {{"token", "tok-1"}, {"email_masked", "a***@andes.ec"},
                                                  {"cooldown_seconds", 30}}));
    cloud_answer("POST", "/auth/recovery/verify", testing::FakeReply::json(200, {{"ok", true}}));
    if (steps >= 1) ok("pin_recovery_start");
  }

  // The reply of the cloud's sign-in for user 41 of company 1.
  static Json auth_cloud_answer() {
    return Json::parse(R"({
      "access_token": "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",
      "user": {"id": 41, "name": "Ana Pérez", "email": "ana@example.com", "user_type": "owner",
               "timezone": "America/Guayaquil"},
      "company": {"id": 1, "ruc": "0991234567001", "legal_name": "Comercial Ana S.A.", "comercial_name": "Tienda Ana",
                  "type_company": ["general"], "global_permissions": {}},
      "permissions": ["Pos_view", "Sales_add"]
    })");
  }

  // An import of `rows` items under "items" that reports an unwritten row
  // as "Fila n: ..." and counts the written ones in "created". `gap`, when
  // given, stands in the place of each row left out, so the rows kept keep
  // their positions.
  static PerRowImport fila_import(int rows, std::function<Json(int)> item, std::optional<Json> gap = {}) {
    PerRowImport rule;
    rule.rows = rows;
    rule.args = [rows, item = std::move(item), gap = std::move(gap)](const std::vector<int>& kept) {
      Json items = Json::array();
      for (int i = 0; i < rows; ++i) {
        const bool in = std::find(kept.begin(), kept.end(), i) != kept.end();
        if (in) {
          items.push_back(item(i));
        } else if (gap) {
          items.push_back(*gap);
        }
      }
      return Json{{"items", items}};
    };
    rule.failed = [](const Json& answer) {
      std::vector<int> failed;
      for (const auto& line : answer["errors"]) {
        int n = 0;
        if (std::sscanf(line.get<std::string>().c_str(), "Fila %d", &n) == 1) failed.push_back(n - 1);
      }
      return failed;
    };
    rule.imported = [](const Json& answer) { return answer["created"].get<int>(); };
    return rule;
  }

  // Three debts of parties "Cuenta 1" to "Cuenta 3", owing 11 to 13 with 1
  // paid.
  static PerRowImport debt_import(const char* name_key) {
    return fila_import(3, [name_key](int i) {
      return Json{{name_key, "Cuenta " + std::to_string(i + 1)}, {"amount", 11 + i}, {"paid", 1}};
    });
  }

  // Three products, each bringing along other writes: a price list with a
  // sale unit of its own, a category, an opening stock. The import takes
  // one product id per row up front, and a row that fails uses its id up
  // (an id left unused is never given later): a row left out is stood in
  // for by a row without a name, which keeps the counter where the import
  // of all three leaves it, and the product ids of the rows after a failed
  // one (with what is keyed or indexed by them) are not compared.
  static PerRowImport product_import() {
    PerRowImport rule = fila_import(
        3,
        [](int i) {
          Json row{{"name", "Producto " + std::to_string(i + 1)}, {"code", "IMP" + std::to_string(i + 1)},
                   {"price", 2 + i}};
          if (i == 0) row["stock"] = 5;
          if (i == 1) {
            row["prices"] = Json::array({{{"price", 3}}, {{"price", 20}, {"unidadVenta", "Caja"}, {"contiene", 12}}});
          }
          if (i == 2) row["category"] = "Bebidas";
          return row;
        },
        Json{{"name", ""}});
    rule.used_up_ids = {"products_local.remote_id",      "product_prices_local.product_id",
                        "product_prices_local.remote_id", "product_warehouses_local.product_id",
                        "products_search_content.id",     "products_search_data.block"};
    return rule;
  }

  // Three purchases of suppliers found or made on the way: the first of a
  // supplier already kept, the others of new ones, two with a payment.
  static PerRowImport purchase_import() {
    return fila_import(3, [](int i) {
      return Json{{"supplierName", i == 0 ? "Viejo" : "Proveedor " + std::to_string(i + 1)},
                  {"dni", i == 0 ? "0102030405" : "17900123" + std::to_string(i) + "5001"},
                  {"document", "D" + std::to_string(i + 1)},
                  {"total", 10 + i},
                  {"paid", i}};
    });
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

  // Every unit's rows, as the unit registers them beside its own tests, in
  // the order of the units' names.
  std::vector<SweepUnit> swept_units() {
    std::vector<SweepUnit> units;
    // MQ_FAULT_SWEEP_UNITS=a,b: only those units (a unit's own check).
    const char* only = std::getenv("MQ_FAULT_SWEEP_UNITS");
    const std::string chosen = only != nullptr ? "," + std::string(only) + "," : "";
    for (const auto& [unit, rows] : sweep_registry()) {
      if (!chosen.empty() && chosen.find("," + unit + ",") == std::string::npos) continue;
      units.push_back({unit.c_str(), (this->*rows)()});
    }
    return units;
  }

  // The rows the units' own fixtures sweep: of each fixture, its unit's rows
  // of the commands it serves, each with the fixture's setup over its own.
  struct FixtureRows {
    const SweptFixture* fixture;
    std::vector<SweepRow> rows;
    std::vector<SweepRow> shared;  // the same rows on the shared fixture
  };
  std::vector<FixtureRows> fixture_rows() {
    std::vector<FixtureRows> out;
    const char* only = std::getenv("MQ_FAULT_SWEEP_UNITS");
    const std::string chosen = only != nullptr ? "," + std::string(only) + "," : "";
    for (const auto& fixture : swept_fixture_registry()) {
      if (!chosen.empty() && chosen.find("," + std::string(fixture.unit) + ",") == std::string::npos) continue;
      out.push_back(rows_on(fixture));
    }
    return out;
  }
  FixtureRows rows_on(const SweptFixture& fixture) {
    FixtureRows served{&fixture, {}, {}};
    const auto unit = sweep_registry().find(fixture.unit);
    if (unit == sweep_registry().end()) return served;
    for (auto& row : (this->*(unit->second))()) {
      if (std::find(fixture.commands.begin(), fixture.commands.end(), row.name()) == fixture.commands.end()) continue;
      served.shared.push_back(row);
      if (fixture.terminal) row.lan_session = fixture.terminal;
      row.setup = [this, own = std::move(row.setup), setup = fixture.setup] {
        if (own) own();
        (this->*setup)();
      };
      served.rows.push_back(std::move(row));
    }
    return served;
  }

  // What a clean run of the row writes: each column the run changes, with
  // its hash after it; and the answer.
  std::pair<std::map<std::string, std::uint64_t>, std::string> written_by(const SweepRow& row) {
    restore(row);
    const auto before = column_hashes();
    const auto answer = call_row(row, row.args);
    EXPECT_TRUE(answer.ok) << row.name() << ": " << answer.json;
    const auto after = column_hashes();
    std::map<std::string, std::uint64_t> written;
    for (const auto& column : differing(before, after, {})) {
      const auto found = after.find(column);
      written[column] = found == after.end() ? 0 : found->second;
    }
    return {std::move(written), answer.json};
  }

  // The rows of one unit, each defined beside its unit's tests through
  // MQ_FAULT_SWEEP_ROWS, and its fixtures, through MQ_SWEPT_FIXTURE.
 public:
  template <class Unit>
  std::vector<SweepRow> unit_rows();
  template <class Fixture>
  void unit_fixture();

 protected:

  // The commands that write nothing, each with arguments it accepts.
  // The commands that put another database in place of the running one, with
  // support mode open: the switch to profile "copia", the reset, and the
  // import of backup "respaldo.db" made active. The other files are copies
  // of the running one with a mark of their own.
  std::vector<SweepRow> swap_rows() {
    return {
        {"support_switch_profile", {{"slug", "copia"}},
         [this] {
           support_opened();
           other_database("databases/copia.db");
         }},
        {"support_reset_db", Json::object(), [this] { support_opened(); }},
        {"support_import_from_backup", {{"backupFilename", "respaldo.db"}, {"name", "Sucursal"}, {"makeActive", true}},
         [this] {
           support_opened();
           other_database("backups/respaldo.db");
         }},
    };
  }

  // A copy of the running database at `file` under the data folder, marked
  // as the other one; made once, then copied.
  void other_database(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path made = m_other_databases.path() / "otra.db";
    if (!fs::exists(made)) {
      ASSERT_TRUE(database_files::copy_live_database(database(), made).ok());
      auto conn = db::open_outside_connection(made);
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE((*conn)->exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('marca', 'otra', "
                                "'x')").ok());
      ASSERT_TRUE((*conn)->close().ok());
    }
    const fs::path target = database().data_dir() / file;
    fs::create_directories(target.parent_path());
    fs::copy_file(made, target, fs::copy_options::overwrite_existing);
  }

  std::filesystem::path live_file() {
    auto guard = database().lock();
    return guard.conn().file_name();
  }

  // Every file under the data folder (folders apart) but the running
  // database's companions and the automatic copy a swap makes of it first,
  // on purpose.
  std::set<std::string> data_files() {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    const fs::path data = database().data_dir();
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      const std::string rel = fs::relative(entry.path(), data).string();
      if (entry.is_directory() || rel == "merquelia.db-wal" || rel == "merquelia.db-shm" ||
          rel.starts_with("backups/auto_")) {
        continue;
      }
      files.insert(rel);
    }
    return files;
  }

  // Which writes of a swap are failed, 1-based: all of them, but of a new
  // file's migration, hundreds of statements inside two transactions that
  // all fail on the same road, the first and last few writes (the staged
  // file's check, the release, the new connection, the migration's start,
  // its end and what follows it) and a few spread between them.
  static std::vector<int> swap_writes_to_fail(int total) {
    std::vector<int> chosen;
    for (int n = 1; n <= total; ++n) {
      const bool spread = (n - kSwapWritesAtEachEnd) % std::max(1, total / 3) == 0;
      if (total <= kSwapWritesAllFailed || n <= kSwapWritesAtEachEnd || n > total - kSwapWritesAtEachEnd || spread) {
        chosen.push_back(n);
      }
    }
    return chosen;
  }

  // The program back on its own file, as the fixture left it: the swap's
  // files gone, and what a start removes after a replacement removed.
  void back_on_original() {
    namespace fs = std::filesystem;
    const fs::path data = database().data_dir();
    const fs::path original = data / "merquelia.db";
    if (live_file() != original) {
      auto hold = app().gate.close_for_swap(database_files::kSwapWait);
      ASSERT_TRUE(hold.ok());
      database_files::DatabaseSwap swap;
      swap.file = original;
      swap.from = live_file();
      auto back = database_files::swap_database_file(database(), *hold, swap);
      ASSERT_TRUE(back.ok()) << back.error().message;
    }
    database_files::forget_replaced_database(original);
    fs::remove_all(data / "databases");
    fs::remove_all(data / "backups");
    fs::remove(data / "db_profiles.json");
  }

  // The self-heal with work in every kind of step: the permissions and a LAN
  // session's grants gone, three data migrations without their marker, and
  // sale events the cloud dismissed; the recovery as the programs set it.
  SweepRow self_heal_row() {
    return {"schema_refresh_self_heal", Json::object(), [this] {
              set_rollback_hooks({.stop_lan_server = {}, .recover_dismissed_sale_events = [](db::Guard& guard) -> Result<void> {
                                    TRY(sale_recovery::recover_dismissed_sale_events(guard));
                                    return success();
                                  }});
              exec(testing::stranded_sales_seed());
              exec("DELETE FROM permissions;"
                   "DELETE FROM app_meta WHERE key IN ('mig_2026_07_promotions_perm', "
                   "'mig_2026_09_ensure_logo_visible', 'mig_2026_11_print_auto_policy');"
                   "INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, created_at) "
                   "VALUES ('t1', 'd1', 1, 1, '[\"sales_create\"]', '2026-01-01')");
            }};
  }

  // The self-heal's steps run apart in the command's order, under one lock
  // as the command holds it: the permissions, the data migrations named,
  // then the sale recovery when `recovery`. Answers each step's writes.
  std::vector<int> heal_apart(const std::vector<std::string>& steps, bool recovery) {
    std::vector<int> writes;
    auto guard = database().lock();
    const auto counted = [&](auto&& step) {
      db::WriteFaults faults;
      db::arm_write_faults(&guard.conn(), &faults);
      const Result<void> done = step();
      db::arm_write_faults(nullptr, nullptr);
      EXPECT_TRUE(done.ok()) << done.error().message;
      writes.push_back(faults.writes);
    };
    for (const auto& step : steps) {
      counted([&]() -> Result<void> {
        if (step == "local_only_permissions") return auth::ensure_default_permissions(guard);
        return db::run_named_data_migration(guard.conn(), step);
      });
    }
    if (recovery) {
      counted([&]() -> Result<void> {
        auto sp = TRY(guard.savepoint("recover_dismissed_sale_events"));
        TRY(sale_recovery::recover_dismissed_sale_events(guard));
        return sp.commit("Error guardando la prueba");
      });
    }
    return writes;
  }

  static std::vector<std::string> applied_steps(const command::Answer& answer) {
    std::vector<std::string> steps;
    const auto parsed = json::parse(answer.json);
    if (!parsed.ok() || !parsed->is_object() || !parsed->contains("applied")) return steps;
    for (const auto& step : (*parsed)["applied"]) steps.push_back(step.get<std::string>());
    return steps;
  }

  // The readers that reach the machine's network: a broadcast and a listening
  // server, run only inside a network of the test's own.
  std::vector<SweepRow> lan_readers() {
    return {
        {"lan_discover_servers", {{"timeoutMs", 0}}},
        {"lan_start_server", Json::object(),
         [this] { exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 'x')"); }},
    };
  }

  std::vector<SweepRow> readers() {
    return {
        // a4: files and printers, never the database
        {"open_html_a4", {{"html", "<p>Hola</p>"}}}, {"render_a4_pdf", {{"html", "<p>Hola</p>"}}},
        {"print_html_a4", {{"printerName", "A4"}, {"html", "<p>Hola</p>"}}},
        {"print_pdf_base64_a4", {{"printerName", "A4"}, {"pdfBase64", "JVBERi0xLjQK"}}},
        {"print_test_a4", {{"printerName", "A4"}}},
        {"print_temp_pdf_a4", {{"printerName", "A4"}, {"path", (a4_folder() / "barrido.pdf").string()}},
         [this] { a4_staged_pdf(); }},
        {"save_base64_as", {{"destination", (home().path() / "copia.bin").string()}, {"dataBase64", "AQID"}}},
        {"save_temp_file_as",
         {{"source", (a4_folder() / "barrido.pdf").string()}, {"destination", (home().path() / "copia.pdf").string()}},
         [this] { a4_staged_pdf(); }},
        {"save_text_file_as", {{"destination", (home().path() / "notas.txt").string()}, {"content", "hola"}}},
        {"write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}, {"filePrefix", "barrido"}}},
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
        {"get_company_info", Json::object(),
         [this] {
           use_fake_cloud();
           cloud_answer("GET", "/company/info", testing::FakeReply::json(200, {{"ruc", "1790012345001"}}));
         }},
        {"check_signature_owner", {{"firma", company_owner_p12()}, {"password", "clave-firma"}},
         [this] {
           time::for_test_set_now(std::nullopt);  // the signature is valid from the moment it was made
           company_seed();
           exec("UPDATE companies SET ruc = '1712345678001' WHERE remote_id = 1");
         }},
        {"get_local_signature", Json::object(), [this] { company_seed(true); }},
        {"read_signature_file", Json::object(), [this] { company_seed(true); }},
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
        // account: the cloud keeps the e-mail change and sends the codes
        {"account_email_change_start", {{"newEmail", " Nuevo@Andes.EC "}},
         [this] {
           use_fake_cloud();
           cloud_answer("POST", "/account/email/change-start",
                          testing::FakeReply::json(200, {{"token", "chg-1"}, {"ttl", 600}}));
         }},
        {"account_email_change_resend", {{"token", "chg-1"}},
         [this] {
           use_fake_cloud();
           cloud_answer("POST", "/account/email/change-resend", testing::FakeReply::json(200, {{"sent", true}}));
         }},
        // The PIN recovery lives in memory until its new PIN is written.
        {"pin_recovery_start", Json::object(), [this] { account_recovery(0); }},
        {"pin_recovery_verify", {{"token", "tok-1"}, {"code", "482913"}}, [this] { account_recovery(1); }},
        {"pin_recovery_resend", {{"token", "tok-1"}},
         [this] {
           account_recovery(1);
           app().states.find<PinRecoveryState>()->for_test_advance(std::chrono::seconds(31));
           cloud_answer("POST", "/auth/recovery/resend-code", testing::FakeReply::json(200, {{"ok", true}}));
         }},
        // announcements
        {"get_desktop_announcements", Json::object(), [this] { announcements_notice(); }},
        // auth
        {"auth_session", Json::object()}, {"current_user_needs_pin", Json::object()},
        {"get_device_id", Json::object()}, {"get_preferred_pos", Json::object()},
        {"has_cloud_token", Json::object()}, {"has_desktop_users", Json::object()},
        // backup
        {"frontend_log", {{"level", "warn"}, {"message", "sin papel"}}}, {"get_app_config", Json::object()},
        {"get_backup_dir_info", Json::object()},
        {"get_last_backup_info", Json::object(),
         [this] {
           exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_backup_at', "
                "'2025-03-01T10:00:00+00:00', 'x')");
         }},
        {"get_logs_path", Json::object()}, {"list_backups", Json::object()},
        {"open_backups_folder", Json::object()}, {"open_logs_folder", Json::object()},
        {"read_recent_logs", {{"lines", 5}}},
        {"delete_backup", {{"backupPath", (app().data_dir / "backups" / "respaldo_20250301_100000.db").string()}},
         [this] {
           std::filesystem::create_directories(app().data_dir / "backups");
           std::ofstream(app().data_dir / "backups" / "respaldo_20250301_100000.db") << "copia";
         }},
        // bootstrap
        {"check_disk_space_gb", Json::object()}, {"get_default_sale_tax", Json::object()},
        {"get_pos_local_settings", Json::object()}, {"get_show_all_products", Json::object()},
        // cash_cycle
        {"cash_cycle_movement_accounts", Json::object()},
        {"cash_cycle_state", {{"online", false}}},
        {"cash_cycle_close",
         {{"countedAmount", 0}, {"cashCounts", Json::array()}, {"reason", ""}, {"confirmDifference", false}},
         [this] { open_box(); }},
        {"cash_cycle_open", {{"warehouseId", kWarehouse}, {"cashManagementId", 2}}},
        // cash_register
        {"build_box_report_a4_html", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"save_and_open_box_report", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"cash_movement_totals", Json::object(), [this] { open_box(); }},
        {"cash_register_status", Json::object(), [this] { open_box(); }},
        {"cash_register_summary", Json::object(), [this] { open_box(); }},
        {"get_box_product_sales", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"get_box_report", {{"boxLocalId", "b1"}}, [this] { open_box(); }},
        {"get_cash_movements", Json::object(), [this] { open_box(); }},
        {"list_boxes", Json::object(), [this] { open_box(); }},
        // client_lookup: the cloud's register of identifications
        {"consult_identification", {{"dni", "1790011674001"}},
         [this] {
           use_fake_cloud();
           cloud_answer("POST", "/client-lookup", testing::FakeReply::json(200, {{"nombre", "Nube"}}));
         }},
        // cloud_backup
        {"cloud_backup_list", Json::object(),
         [this] {
           use_fake_cloud();
           cloud_answer("GET", "/backup/list", testing::FakeReply::json(200, {{"backups", Json::array()}}));
         }},
        {"cloud_backup_status", Json::object()},
        // clients
        {"fetch_clients", {{"search", "an"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"get_client_detail", {{"localId", "c1"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"get_clients", {{"search", ""}, {"page", 1}, {"perPage", 50}},
         [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        {"search_clients", {{"query", "0912"}}, [this] { add_client("c1", 51, "Ana", "0912345678"); }},
        // credit_note
        {"get_credit_note_docs", {{"returnLocalId", "r1"}}, [this] { returned_sales(); }},
        // dev: a release build refuses the reset
        {"dev_reset_database", {{"mode", "total"}}, [] { dev::for_test_act_as(dev::BuildForTest::Release); }},
        // error_log
        {"error_log_summary", Json::object()}, {"list_error_events", {{"limit", 10}}},
        {"export_database_diagnostics", Json::object()}, {"export_support_bundle", Json::object()},
        {"export_sync_report", Json::object()},
        // Answered all the same whatever the cloud says.
        {"report_version_error", {{"userComment", "no abre"}}, [this] { use_fake_cloud(); }},
        // expenses
        {"get_expense_detail", {{"localId", "exp-1"}}, [this] { store_expense({.local_id = "exp-1"}); }},
        {"get_local_payment_methods", Json::object()},
        {"list_purchases_expenses", {{"kind", "expense"}}, [this] { store_expense({.local_id = "exp-1"}); }},
        {"reassign_rejected_expense_category", {{"eventId", "e-1"}, {"expenseCategoryId", -1}}},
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
        // quotation_return_screens
        {"get_quotations", {{"page", 1}, {"perPage", 10}, {"search", "q"}, {"dateFrom", nullptr}, {"dateTo", nullptr}},
         [this] { ok("create_quotation", quotation()); }},
        {"get_quotation_detail", {{"localId", "q-1"}}, [this] { ok("create_quotation", quotation()); }},
        {"build_quotation_ticket_html", {{"localId", "q-1"}}, [this] { ok("create_quotation", quotation()); }},
        {"build_quotation_a4_html", {{"localId", "q-1"}}, [this] { ok("create_quotation", quotation()); }},
        {"get_sale_returns", {{"page", 1}, {"perPage", 10}, {"search", ""}, {"dateFrom", nullptr}, {"dateTo", nullptr}},
         [this] { returned_sales(); }},
        {"get_sale_return_detail", {{"localId", "r1"}}, [this] { returned_sales(); }},
        {"build_sale_return_ticket_html", {{"localId", "r1"}}, [this] { returned_sales(); }},
        {"build_sale_return_a4_html", {{"localId", "r1"}}, [this] { returned_sales(); }},
        {"open_pdf_base64", {{"base64", "JVBERi0x"}, {"fileName", "cotizacion"}}},
        {"print_quotation_ticket", {{"localId", "q-1"}},
         [this] {
           ok("create_quotation", quotation());
           sale_documents_printer();
         }},
        {"print_sale_return_ticket", {{"localId", "r1"}},
         [this] {
           returned_sales();
           sale_documents_printer();
         }},
        // ruc_adicional
        {"list_issuers", Json::object(), [this] { ruc_adicional_issuers(); }},
        // sale_catalogue
        {"fetch_products", {{"warehouseId", kWarehouse}, {"page", 1}, {"perPage", 20}, {"search", "agu"}},
         [this] { sale_catalogue_water(); }},
        {"find_product_by_exact_code", {{"warehouseId", kWarehouse}, {"code", "AG-1"}},
         [this] { sale_catalogue_water(); }},
        {"find_unsellable_products", {{"productIds", {9, 404}}}, [this] { sale_catalogue_water(); }},
        {"get_product_by_id", {{"warehouseId", kWarehouse}, {"productId", 9}}, [this] { sale_catalogue_water(); }},
        {"get_product_info", {{"productId", 9}, {"warehouseId", kWarehouse}}, [this] { sale_catalogue_water(); }},
        {"resolve_product_code_match", {{"warehouseId", kWarehouse}, {"code", "AG"}},
         [this] { sale_catalogue_water(); }},
        // sale_documents
        {"build_sale_a4_html", {{"saleLocalId", "v2"}}, [this] { returned_sales(); }},
        {"check_can_annul", {{"saleLocalId", "inv-1"}}, [this] { sale_documents_invoice(); }},
        {"render_sale_a4_pdf_base64", {{"saleLocalId", "v2"}},
         [this] {
           returned_sales();
           sale_documents_engine();
         }},
        {"save_and_open_sale_a4", {{"saleLocalId", "v2"}},
         [this] {
           returned_sales();
           sale_documents_engine();
         }},
        {"save_and_open_quotation_a4", {{"localId", "q-1"}},
         [this] {
           ok("create_quotation", quotation());
           sale_documents_engine();
         }},
        {"send_sale_email", {{"saleLocalId", "inv-1"}, {"emails", {"a@b.ec"}}},
         [this] {
           sale_documents_invoice();
           fake_cloud().script("POST", "/sales/send/email",
                               testing::FakeReply::json(200, {{"success", true}, {"message", "Enviado"}}));
         }},
        {"send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "0991234567"}},
         [this] {
           sale_documents_invoice();
           sale_documents_engine();
           fake_cloud().script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::text(200, "ok"));
         }},
        {"send_quotation_whatsapp", {{"localId", "q-1"}, {"number", "0991234567"}},
         [this] {
           ok("create_quotation", quotation());
           sale_documents_engine();
           fake_cloud().script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::text(200, "ok"));
         }},
        {"get_sale_xml_sri", {{"saleLocalId", "inv-1"}},
         [this] {
           sale_documents_invoice();
           fake_cloud().script("GET", "/Download_Invoice_XML_SRI/8801",
                               testing::FakeReply::text(200, "<factura/>", "application/xml"));
         }},
        {"download_sale_sri", {{"saleLocalId", "inv-1"}, {"kind", "xml"}},
         [this] {
           sale_documents_invoice();
           fake_cloud().script("GET", "/Download_Invoice_XML_SRI/8801",
                               testing::FakeReply::text(200, "<factura/>", "application/xml"));
         }},
        // sales
        {"open_cloud_web", {{"path", "/ventas/77"}}},
        {"get_sale_cloud_context", {{"saleLocalId", "v2"}}, [this] { returned_sales(); }},
        {"get_sale_retention_context", {{"saleLocalId", "v2"}}, [this] { returned_sales(); }},
        // scale
        {"get_scale_settings", Json::object()},
        {"list_scale_ports", Json::object(), [this] { scale_ports(); }},
        {"test_scale_connection",
         {{"port", "/dev/ttyUSB0"}, {"baudRate", 9600}, {"dataBits", 8}, {"stopBits", 1}, {"parity", "none"}},
         [this] { scale_ports(); }},
        {"disconnect_scale", Json::object()},
        // shell
        {"dev_tools_enabled", Json::object()}, {"get_change_versions", Json::object()},
        {"get_edition", Json::object()},       {"get_sync_mode", Json::object()},
        // support: the profiles and copies are files beside the database
        {"support_lock", Json::object()},
        {"support_is_unlocked", Json::object()},
        {"last_support_diagnostic", Json::object()},
        {"support_list_profiles", Json::object(), [this] { support_opened(); }},
        {"support_rename_profile", {{"slug", "copia"}, {"name", "Copia vieja"}}, [this] { support_opened(); }},
        {"support_delete_profile", {{"slug", "copia"}}, [this] { support_opened(); }},
        {"support_export_db", Json::object(), [this] { support_opened(); }},
        // sync_admin
        {"pending_sync_count", Json::object(), [this] { push_admin_failed_event(); }},
        {"get_sync_summary", Json::object(), [this] { push_admin_failed_event(); }},
        {"failed_sync_count", Json::object(), [this] { push_admin_failed_event(); }},
        {"get_failed_sync_events", Json::object(), [this] { push_admin_failed_event(); }},
        {"failed_unsent_sales_count", Json::object(), [this] { push_admin_failed_event(); }},
        {"get_recoverable_expenses", Json::object(), [this] { push_admin_failed_event(); }},
        // sync_coordinator
        {"sync_run_start", {{"manual", true}}}, {"sync_run_status", Json::object()},
        // updater
        {"get_update_state", Json::object()},
        // No newer version offered.
        {"check_update", Json::object(), [this] { updater_no_offer(); }},
        {"download_and_install_update", Json::object(), [this] { updater_no_offer(); }},
        // purchases
        {"get_payables", {{"search", "Uno"}, {"page", 1}, {"perPage", 10}}, [this] { purchases_owing(); }},
        {"get_payables_by_supplier", {{"supplierLocalId", "sup-1"}}, [this] { purchases_owing(); }},
        {"get_purchase_detail", {{"localId", "p-1"}}, [this] { purchases_owing(); }},
        {"get_purchase_payments", {{"localId", "p-1"}},
         [this] {
           purchases_owing();
           ok("register_payable_payment", {{"request", purchases_payment("p-1", 10)}});
         }},
        {"search_suppliers", {{"query", "un"}}, [this] { purchases_owing(); }},
        // raffles
        {"list_raffles", Json::object(), [this] { raffles_on_sale(true); }},
        {"get_raffle", {{"localId", "r"}}, [this] { raffles_on_sale(true); }},
        {"get_active_raffle", Json::object(), [this] { raffles_on_sale(true); }},
        {"list_raffle_tickets", {{"raffleLocalId", "r"}, {"search", "0000"}, {"limit", 10}},
         [this] { raffles_on_sale(true); }},
        {"build_raffle_ticket_html", {{"ticketLocalId", "t-1"}}, [this] { raffles_on_sale(true); }},
        {"render_raffle_tickets_escpos", {{"ticketLocalIds", Json::array({"t-1"})}, {"paperWidthMm", 80}},
         [this] { raffles_on_sale(true); }},
        // reports
        {"count_expiring_products", Json::object(), [this] { reports_shop(); }},
        {"count_low_stock_products", {{"warehouseId", kWarehouse}}, [this] { reports_shop(); }},
        {"get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}}, [this] { reports_shop(); }},
        {"product_kardex", {{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}},
         [this] { reports_shop(); }},
        {"run_report", {{"reportType", "business_summary"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}},
         [this] { reports_shop(); }},
        // printer
        {"build_expense_ticket_html", {{"request", {{"local_id", "exp-1"}}}}, [this] { printer_records(); }},
        {"build_expense_a4_html", {{"request", {{"local_id", "exp-1"}}}}, [this] { printer_records(); }},
        {"print_expense_ticket", {{"request", {{"local_id", "exp-1"}}}}, [this] { printer_records(); }},
        {"build_cash_movement_ticket_html", {{"request", {{"local_id", "m-1"}}}}, [this] { printer_records(); }},
        {"build_cash_movement_a4_html", {{"request", {{"local_id", "m-1"}}}}, [this] { printer_records(); }},
        {"print_cash_movement_ticket", {{"request", {{"local_id", "m-1"}}}}, [this] { printer_records(); }},
        {"build_purchase_ticket_html", {{"request", {{"localId", "p-1"}}}}, [this] { printer_records(); }},
        {"build_purchase_a4_html", {{"request", {{"localId", "p-1"}}}}, [this] { printer_records(); }},
        {"print_purchase_ticket", {{"request", {{"localId", "p-1"}}}}, [this] { printer_records(); }},
        {"build_work_order_ticket_html", {{"localId", "wo-1"}}, [this] { printer_records(); }},
        {"print_work_order_ticket", {{"localId", "wo-1"}}, [this] { printer_records(); }},
        {"build_cash_register_report_html", {{"request", printer_cash_close()}}, [this] { printer_caja(); }},
        {"print_cash_register_report", {{"request", printer_cash_close()}}, [this] { printer_caja(); }},
        {"print_payment_receipt", {{"request", printer_payment_receipt()}}, [this] { printer_caja(); }},
        {"print_ticket_direct", {{"request", printer_direct_ticket()}}, [this] { printer_caja(); }},
        {"describe_print_geometry", {{"settings", printer_settings_form()}}},
        {"preview_ticket_lines", {{"settings", printer_settings_form()}}},
        {"print_test_ticket", {{"printerName", "Caja"}, {"settings", printer_settings_form()}},
         [this] { printer_caja(); }},
        {"list_system_printers", Json::object(), [this] { printer_caja(); }},
        {"get_printer_hardware_config", {{"printerName", "Caja"}}, [this] { printer_caja(); }},
        {"open_cash_drawer", {{"printerName", "Caja"}, {"pin", 2}}, [this] { printer_caja(); }},
        {"print_escpos_bytes", {{"printerName", "Caja"}, {"bytesBase64", "G0A="}, {"openDrawer", false}},
         [this] { printer_caja(); }},
        {"print_charset_dump", {{"printerName", "Caja"}, {"paperWidthMm", 80}}, [this] { printer_caja(); }},
        {"print_charset_scan", {{"printerName", "Caja"}, {"paperWidthMm", 58}}, [this] { printer_caja(); }},
        {"resolve_receipt_printer", Json::object(), [this] { printer_caja(); }},
        {"resolve_role_printer", {{"role", "ticket"}}, [this] { printer_caja(); }},
        {"role_direct_print", {{"role", "precuenta"}}, [this] { printer_caja(); }},
        {"is_comanda_direct_print", {{"logicalPrinterId", 4}, {"warehouseId", 2}}, [this] { printer_caja(); }},
        {"list_comanda_printer_choices", {{"warehouseId", 2}}, [this] { printer_caja(); }},
        {"list_pedidosya_comanda_printers", {{"saleLocalId", "py-1"}}, [this] { printer_caja(); }},
        {"print_comanda", {{"comanda", printer_comanda()}}, [this] { printer_caja(); }},
        {"print_comanda_for_logical", {{"comanda", printer_comanda()}, {"logicalPrinterId", 4}, {"warehouseId", 2}},
         [this] { printer_caja(); }},
        {"print_comanda_to_choice",
         {{"comanda", printer_comanda()}, {"warehouseId", 2}, {"choice", {{"logical_printer_id", 4}}},
          {"remember", false}},
         [this] { printer_caja(); }},
        {"print_pedidosya_unrouted", {{"saleLocalId", "py-1"}, {"logicalPrinterId", 4}, {"comanda", printer_comanda()}},
         [this] { printer_caja(); }},
        {"list_pending_comanda_deliveries", Json::object(), [this] { printer_pending_delivery(); }},
        {"save_and_open_payment_receipt_a4", {{"request", printer_payment_receipt()}}},
        // raffles
        {"print_raffle_tickets", {{"ticketLocalIds", Json::array({"t-1"})}},
         [this] {
           raffles_on_sale(true);
           printer_caja();
         }},
        // remote_prebill
        {"print_remote_prebill", remote_prebill_job("precuenta"), [this] { remote_prebill_station(); }},
        {"print_remote_receipt", remote_prebill_job("recibo"), [this] { remote_prebill_station(); }},
        // rollback
        {"get_version_health_status", Json::object()},
        // receivables
        {"send_receivable_reminder_whatsapp", {{"saleLocalId", "v-r"}, {"number", "0991234567"}, {"message", "Pague"}},
         [this] {
           store_sale({.local_id = "v-r", .payment_statut = "unpaid", .remote_id = 901});
           reach_cloud();
           m_cloud.script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::status(204));
         }},
        // retentions
        {"get_sale_retention", {{"saleLocalId", "s-r"}}, [this] { retentions_sale(true); }},
        // The voucher is the cloud's: nothing is stored here.
        {"create_sale_retention",
         {{"saleLocalId", "s-r"},
          {"income", Json::array({{{"tax_code_id", 3}, {"base", 86.96}, {"percentage", 1.75}, {"value", 1.52}}})},
          {"iva", Json::array()}},
         [this] {
           retentions_sale(false);
           exec("UPDATE sales SET remote_id = 55 WHERE local_id = 's-r'");
           reach_cloud();
           m_cloud.script("POST", "/Retention/store", testing::FakeReply::json(200, {{"success", true}}));
         }},
        // fe_sequences, fiscal_routing
        {"get_fe_sequences", Json::object(), [this] { fe_sequences_issuers(); }},
        {"get_fe_sequences_all", Json::object(), [this] { fe_sequences_issuers(); }},
        {"get_fiscal_emission_configuration", Json::object(), [this] { fe_sequences_issuers(); }},
        // lan
        {"get_tax_codes", Json::object()}, {"get_taxes", Json::object()}, {"get_units", Json::object()},
        {"list_payment_methods", Json::object()}, {"lan_get_config", Json::object()}, {"lan_get_role", Json::object()},
        {"lan_list_terminals", Json::object(), [this] { lan_terminal(); }},
        {"lan_server_status", Json::object()}, {"lan_terminal_status", Json::object()},
        {"lan_stop_server", Json::object()},
        {"lan_rpc", {{"cmd", "get_sales"}, {"args", {{"page", 2}}}, {"sessionToken", "s-1"}},
         [this] { lan_server(true); }},
        // orders_pull
        {"preview_restaurant_order_alert", {{"remoteId", 1}}, [this] { pull_orders_alert(); }},
        {"pull_restaurant_orders", Json::object()},
        // print_station
        {"list_station_profiles", Json::object(), [this] { print_station_profile(); }},
        // order_comandas
        {"print_comanda_lines",
         {{"saleLocalId", "ord-1"},
          {"titulo", "Nuevo"},
          {"lines", Json::array({{{"logical_printer_id", 4}, {"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}}})}},
         [this] { order_comandas_order(); }},
        // payphone
        {"payphone_get_config", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_get_catalogs", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_get_onboarding", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_check_company", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_verify_activation", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_disable", Json::object(), [this] { payphone_cloud(); }},
        {"payphone_preregister", {{"payload", {{"ruc", "1790012345001"}}}}, [this] { payphone_cloud(); }},
        {"payphone_create_sale_charge", {{"amount", 10}, {"phoneNumber", "0991234567"}}, [this] { payphone_cloud(); }},
        {"payphone_create_link_charge", {{"amount", 10}}, [this] { payphone_cloud(); }},
        {"payphone_get_charge_status", {{"clientTransactionId", "tx-42"}}, [this] { payphone_cloud(); }},
        // print_station
        {"station_set_offline", Json::object(), [this] { print_station_cloud(); }},
        {"get_realtime_context", Json::object(), [this] { print_station_cloud(); }},
        {"authorize_realtime_channel", {{"socketId", "1.2"}, {"channelName", "private-x"}, {"kitchen", false}},
         [this] { print_station_cloud(); }},
        {"confirm_reverb_ready", Json::object(), [this] { print_station_cloud(); }},
        {"ack_print_job", {{"eventId", "ev-1"}, {"status", "printed"}}, [this] { print_station_cloud(); }},
        // invoice, invoice_queue
        {"send_invoice_email", {{"saleLocalId", "f-1"}, {"emails", {"jose@x.ec"}}}, [this] { invoice_authorised(); }},
        {"invoice_queue_count", Json::object()},
        // print_log
        {"list_print_events", {{"limit", 5}},
         [this] { ok("record_print_event", {{"event", {{"status", "printed"}}}}); }},
        {"log_frontend", {{"level", "info"}, {"scope", "pos"}, {"message", "abierto"}}},
        // products
        {"get_sub_units", {{"unitId", 5}}, [this] { add_unit(5, "*", 1); }},
    };
  }

  testing::FakeCloud m_plain_cloud;
  testing::TempDir m_other_databases;  // the other database of the swaps, made once
  testing::TempDir a4_runtime;
  testing::ScopedEnv a4_runtime_env{"XDG_RUNTIME_DIR", a4_runtime.path().string()};
  std::shared_ptr<testing::ScriptedPdfWindows> a4_windows =
      std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesPdf);
  sqlite3* m_snapshot = nullptr;
  std::unique_ptr<testing::FakeCloud> m_fake_cloud;
  testing::FakeCloud m_cloud{"/api"};
  testing::OpenerRecorder m_opener;  // no viewer starts
  testing::FakeCloud m_scripted_cloud;
  testing::FakeCloud m_lan_server{""};  // another desktop's LAN server
  std::unique_ptr<testing::FakeSri> m_sri;  // on m_scripted_cloud
  testing::PushModel m_push_model;  // on m_scripted_cloud's "/push"
  std::mutex m_push_mutex;
  std::vector<std::string> m_push_received;  // the event ids "/push" received, in order
  std::shared_ptr<printer_tests::RecordedJobs> m_order_comandas_jobs = std::make_shared<printer_tests::RecordedJobs>();
  std::set<const ExpectedFault*> m_expected_seen;  // the entries the sweep met
};

// Adds a unit's rows to the sweep when the program starts.
struct SweepRegistrar {
  SweepRegistrar(const char* unit, SweepRowsOfUnit rows);
};

}  // namespace mq::testing

// Defines the rows of `unit` (a name used once in the whole test program) as a
// member of the sweep, so its setups reach the sweep's fixtures:
//   MQ_FAULT_SWEEP_ROWS(sales) { return {{"create_sale", args, [this] { ... }}}; }
#define MQ_FAULT_SWEEP_ROWS(unit)                                                                          \
  namespace mq::testing {                                                                                \
  struct SweepRowsOf_##unit;                                                                             \
  template <>                                                                                            \
  std::vector<SweepRow> FaultSweep::unit_rows<SweepRowsOf_##unit>();                                     \
  static const SweepRegistrar sweep_registrar_of_##unit{#unit, &FaultSweep::unit_rows<SweepRowsOf_##unit>}; \
  }                                                                                                      \
  template <>                                                                                            \
  std::vector<mq::testing::SweepRow> mq::testing::FaultSweep::unit_rows<mq::testing::SweepRowsOf_##unit>()

// Hands a fixture of `unit`'s tests to the sweep: the unit's rows of the
// commands named run over it too. The body is the fixture's setup, run over
// each row's own, on the sweep's fixture; it calls the setup the unit's tests
// call, so both build the same state:
//   MQ_SWEPT_FIXTURE(sales, cash_control, "create_sale") { open_box(); }
#define MQ_SWEPT_FIXTURE(unit, fixture, ...) MQ_SWEPT_FIXTURE_ON(unit, fixture, std::nullopt, __VA_ARGS__)
// The same with the rows run as the LAN server runs them for a terminal of
// `session` (a LanSessionContext, in parentheses).
#define MQ_SWEPT_TERMINAL_FIXTURE(unit, fixture, session, ...) \
  MQ_SWEPT_FIXTURE_ON(unit, fixture, std::optional<LanSessionContext>(session), __VA_ARGS__)
#define MQ_SWEPT_FIXTURE_ON(unit, fixture, terminal, ...)                                                  \
  namespace mq::testing {                                                                                \
  struct SweptFixtureOf_##unit##_##fixture;                                                              \
  template <>                                                                                            \
  void FaultSweep::unit_fixture<SweptFixtureOf_##unit##_##fixture>();                                    \
  static const SweptFixtureRegistrar swept_fixture_registrar_of_##unit##_##fixture{SweptFixture{          \
      #unit, #fixture, {__VA_ARGS__}, &FaultSweep::unit_fixture<SweptFixtureOf_##unit##_##fixture>, terminal}}; \
  }                                                                                                      \
  template <>                                                                                            \
  void mq::testing::FaultSweep::unit_fixture<mq::testing::SweptFixtureOf_##unit##_##fixture>()
