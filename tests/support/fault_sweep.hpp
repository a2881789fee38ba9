// The fault sweep's engine: every command that writes runs once to count
// its writing statements, then once with each of them failing in turn; every
// such run must be refused and leave the database as it was (an import that
// keeps a savepoint per row follows its per-row rule instead, a command that
// commits a step before a later one on purpose its rule of kept writes; the
// self-heal and the database swaps have rules and tests of their own). Each
// unit registers its rows and readers beside its own tests
// (MQ_FAULT_SWEEP_ROWS, MQ_FAULT_SWEEP_READERS), with the set-ups of its
// <unit>_sweep_fixture.hpp (SweepSetups) and the fixtures its tests build
// (MQ_SWEPT_FIXTURE); the engine includes none of a unit's test headers. The
// sweep itself is in tests/commands/write_fault_sweep_test.cpp. Every
// registered command is either swept or known to write nothing (checked with
// its fixture).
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
#include <future>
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
#include <typeindex>
#include <vector>

#include "cloud/base_url.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/company/dev/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/lan/lan/lan.hpp"
#include "core/command/table.hpp"
#include "core/db/write_faults.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "datetime/zone_cache.hpp"
#include "database_files/database_file.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "error_log/error_log.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "platform/process.hpp"
#include "platform/secrets.hpp"
#include "support/business_fixture.hpp"
#include "support/cloud_company.hpp"
#include "support/disk_faults.hpp"
#include "support/fault_round.hpp"
#include "support/fixture_pins.hpp"
#include "support/lan_row_call.hpp"
#include "support/opener_recorder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "updater/program_exit.hpp"

namespace mq::testing {

using json::Json;
namespace fs = std::filesystem;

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
  // The tables the statements write: what a best effort that failed after
  // an earlier failed step (a disk failing from then on) may leave changed.
  std::set<std::string> tables() const {
    std::set<std::string> written;
    for (const auto& text : texts) {
      for (std::string_view verb : {"UPDATE ", "DELETE FROM ", "INSERT INTO ", "INSERT OR REPLACE INTO "}) {
        if (!std::string_view(text).starts_with(verb)) continue;
        const std::string rest = text.substr(verb.size());
        written.insert(rest.substr(0, rest.find_first_of(" (")));
      }
    }
    return written;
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
  // A step the program serves outside the command table (a LAN server's
  // route, `path`), run by `post` with the row's arguments as its body.
  static SweepRow route(const char* path, Json body, std::function<command::Answer(const Json&)> post,
                        std::function<void()> setup = {}, BestEffort best_effort = {}) {
    SweepRow row(path, std::move(body), std::move(setup), std::move(best_effort));
    row.post = std::move(post);
    return row;
  }
  // The name the sweep's messages and kExpectedFaults know the row by.
  std::string name() const {
    if (post) return std::string("ruta ") + command;
    return lan_session ? std::string("lan ") + command : std::string(command);
  }
  const char* command;
  Json args;
  std::function<void()> setup;
  std::optional<LanSessionContext> lan_session;
  std::function<command::Answer(const Json&)> post;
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

// Of those, the ones that read on the writer, for a write on a road their
// fixture does not take. Every other one answers while the writer is held.
inline const std::set<std::string> kReadsOnTheWriter = {
    "download_and_install_update",  // records the archived program before installing
    "download_sale_sri",            // keeps a RIDE it renders on the sale
    "get_sale_xml_sri",             // its status check stores the SRI's answer
    "lan_rpc",                      // stores protected a terminal token kept in clear
    "lan_terminal_status",          // stores protected a terminal token kept in clear
    "render_sale_a4_pdf_base64",    // keeps a RIDE it renders on the sale
    "send_invoice_email",           // keeps a RIDE it renders on the sale
};

// Of those, the synchronous ones the page runs on its command thread all the
// same: they change files, profiles or a device, hold a scale port while
// they test it, or write in another edition.
inline const std::set<std::string> kWritesNothingOnTheCommandThread = {
    "delete_backup", "disconnect_scale", "reassign_rejected_expense_category", "save_base64_as",
    "save_temp_file_as", "save_text_file_as", "support_delete_profile", "support_lock", "support_rename_profile",
    "sync_run_start", "test_scale_connection", "write_temp_pdf",
};

// The rows of one unit.
using SweepRowsOfUnit = std::vector<SweepRow> (FaultSweep::*)();
// Every unit's rows by the unit's name.
std::map<std::string, SweepRowsOfUnit>& sweep_registry();
// Every unit's readers (commands that write nothing) by the unit's name.
std::map<std::string, SweepRowsOfUnit>& sweep_reader_registry();
// Every unit's routes (the steps it serves outside the command table) by the
// unit's name.
std::map<std::string, SweepRowsOfUnit>& sweep_route_registry();
// The set-ups a unit hands over for every row (the A4 engine's script), run
// before the sweep keeps its snapshot of the database.
using SweepWideSetup = void (*)(FaultSweep&);
std::vector<SweepWideSetup>& sweep_wide_setups();

// A unit's own set-ups for its rows, beside its tests: static functions over
// the sweep's fixture, which they reach as the unit's rows do
// (`template <> struct SweepSetups<RestaurantUnit> { ... };`).
template <class Unit>
struct SweepSetups;

class FaultSweep : public BusinessFixture {
  template <class>
  friend struct SweepSetups;

 protected:
  void SetUp() override {
    BusinessFixture::SetUp();
    if (HasFatalFailure()) return;
    set_up_business_state();
    if (HasFatalFailure()) return;
    // The acting user holds the rights the swept commands ask.
    grant({"Customers_add", "Customers_edit", "Customers_delete", "setting_system", "products_add", "products_edit",
           "products_delete", "eliminarCaja", "reaperturaCaja", "raffles_manage", "Sale_Returns_add",
           "Sale_Returns_delete", "Sale_Returns_view", "promotions_manage", "quotations_delete", "Purchases_view", "work_orders_view"});
    // A rollback's exit comes after its answer, on a thread of its own: it
    // lands here, after the test too.
    updater::for_test_set_end_program([](int) {});
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', "
         "'0f0e0d0c-0b0a-4000-8000-000000000001', 'x')");
    // A zone that is not the default, an hour from it: a failed read of the
    // zone answered as the default zone shows in every time and day.
    exec("UPDATE auth_session SET timezone = 'America/Galapagos' WHERE id = 1");
    // Whatever a command opens with the desktop's viewer stays unopened.
    platform::for_test_replace_opener([](std::string_view) -> Result<void> { return success(); });
    for (const SweepWideSetup setup : sweep_wide_setups()) {
      setup(*this);
      if (HasFatalFailure()) return;
    }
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
    datetime::store_cached_zone(nullptr);
    BusinessFixture::TearDown();
  }

  static void copy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK) << sqlite3_errmsg(to);
  }

  // The database and the clock as the fixture left them, then the row's own
  // rows. The copy is left out when nothing was committed since the last one
  // (a refused run rolls back): it is most of a faulted run's cost.
  void restore(const SweepRow& row) {
    set_clock(kClock);
    {
      auto guard = database().lock();
      guard.conn().clear_statement_cache();
      sqlite3* raw = guard.conn().raw();
      if (!m_restored || seen_now(raw) != m_restored) {
        copy(m_snapshot, raw);
        static std::int64_t marks = 0;
        const std::string mark = "PRAGMA temp.user_version = " + std::to_string(++marks);
        ASSERT_EQ(sqlite3_exec(raw, mark.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        m_restored = seen_now(raw);
      }
    }
    if (row.setup) row.setup();
  }

  // What shows the live database unchanged since it was last seen: the same
  // connection (the sweep's mark in its temp schema, which a new connection
  // lacks) and no commit into its file since, by any connection. None inside
  // an open transaction: its changes no commit counts yet.
  struct Seen {
    sqlite3* conn = nullptr;
    std::int64_t mark = 0;
    unsigned version = 0;
    bool operator==(const Seen&) const = default;
  };
  static std::optional<Seen> seen_now(sqlite3* raw) {
    if (sqlite3_get_autocommit(raw) == 0) return std::nullopt;
    const auto number = [raw](const char* pragma) -> std::optional<std::int64_t> {
      sqlite3_stmt* st = nullptr;
      std::optional<std::int64_t> value;
      if (sqlite3_prepare_v2(raw, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int64(st, 0);
      }
      sqlite3_finalize(st);
      return value;
    };
    Seen seen{raw};
    const auto mark = number("PRAGMA temp.user_version");
    // A read of the file: it takes up the commits of other connections.
    if (!mark || *mark == 0 || !number("PRAGMA data_version") ||
        sqlite3_file_control(raw, "main", SQLITE_FCNTL_DATA_VERSION, &seen.version) != SQLITE_OK) {
      return std::nullopt;
    }
    seen.mark = *mark;
    return seen;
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
    const auto seen = seen_now(raw);
    if (seen && m_checksum && m_checksum->first == *seen) return m_checksum->second;
    const std::uint64_t hash = checksum_of(raw);
    if (seen) m_checksum.emplace(*seen, hash);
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

  // As run_counted, with the writer held by the test meanwhile: a command
  // that waits for it fails the test, and answers once it is let go.
  command::Answer run_beside_held_writer(const SweepRow& row, db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    std::optional<db::Guard> writer = database().lock();
    auto answered = std::async(std::launch::async, [&] { return call_row(row, row.args); });
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "esperó a la conexión que escribe";
    writer.reset();
    auto answer = answered.get();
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
    if (row.post) return row.post(args);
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
    const auto seen = seen_now(raw);
    auto& kept = m_column_hashes[stamps ? 1 : 0];
    if (seen && kept && kept->first == *seen) return kept->second;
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
    if (seen) kept.emplace(*seen, hashes);
    return hashes;
  }

  // checksum()'s, of the connection `raw`, without the tables `spared`.
  static std::uint64_t checksum_of(sqlite3* raw, const std::set<std::string>& spared = {}) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, std::size_t size) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (const auto& table : compared_tables(raw)) {
      if (spared.count(table)) continue;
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

  // One table's rows, as checksum_of hashes them; a table the file lacks
  // hashes as empty.
  static std::uint64_t table_checksum(sqlite3* raw, const std::string& table) {
    std::set<std::string> others;
    for (const auto& name : compared_tables(raw)) {
      if (name != table) others.insert(name);
    }
    return checksum_of(raw, others);
  }

  // The rows as the next start finds them: the active file's own files as
  // the disk holds them now (its log, the previous file a swap kept and its
  // mark; the shared index a start builds again), copied out and opened as a
  // start opens them. `notice`: what that start tells of a swap it did not
  // see end.
  std::optional<std::uint64_t> checksum_at_next_start(const fs::path& active, std::optional<std::string>* notice,
                                                      const std::set<std::string>& spared) {
    const fs::path next = database().data_dir().parent_path() / "siguiente";
    fs::remove_all(next);
    fs::create_directories(next);
    for (const auto& entry : fs::directory_iterator(active.parent_path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.starts_with(active.filename().string()) && !name.ends_with("-shm")) {
        fs::copy_file(entry.path(), next / entry.path().filename());
      }
    }
    std::optional<std::uint64_t> found;
    {
      const fs::path there = next / active.filename();
      auto opened = database_files::open_active_database(there, next);
      EXPECT_TRUE(opened.ok()) << opened.error().message;
      if (opened.ok()) {
        const auto told = database_files::forget_replaced_database(there);
        if (notice != nullptr) *notice = told;
        auto guard = (*opened)->lock();
        found = checksum_of(guard.conn().raw(), spared);
      }
    }
    fs::remove_all(next);
    return found;
  }

  // The live folder as a start leaves it after a swap: the previous file and
  // those set aside unconfirmed gone.
  static void settle_swapped_folder(const fs::path& active) {
    (void)database_files::forget_replaced_database(active);
    for (const auto& copy : database_files::unconfirmed_previous_copies(active)) fs::remove(copy);
  }

  // What a row's clean run in the running program shows of its road.
  struct RunningRoad {
    bool ok = false;
    int steps = 0;         // the disk's steps it took
    bool changes = false;  // it changed the rows
    // It replaces or adds a file of the data folder: a disk step on a file
    // beside the active database's own (a staged copy, a copy), or a file
    // the program writes by hand there.
    bool beside_the_database = false;
    // It writes the signed-in session: the session's first write.
    bool opens_a_session = false;
    // A step the LAN server serves outside the command table (the server's
    // side of a pairing).
    bool served_outside_the_table = false;
    // Run every round in CI, the round's steps in each third of its steps
    // (the staged copy, the swap, what follows it).
    bool every_round() const { return beside_the_database || opens_a_session || served_outside_the_table; }
  };

  RunningRoad running_road(const SweepRow& row) {
    SCOPED_TRACE(row.name());
    restore(row);
    const fs::path active = database().lock().conn().file_name();
    const std::set<std::string> spared = row.best_effort.tables();
    const auto sums = [&] {
      auto guard = database().lock();
      return std::pair(checksum_of(guard.conn().raw(), spared), table_checksum(guard.conn().raw(), "auth_session"));
    };
    const auto folder = folder_files();
    const auto before = sums();
    testing::DiskFaults counted{.background_too = true, .files_too = true};
    const auto clean = run_with_faults_on_disk(row, counted);
    const auto after = sums();
    put_back_folder(folder);
    settle_swapped_folder(active);
    EXPECT_TRUE(clean.ok) << "su fixture no lo hace funcionar: " << clean.json;
    RunningRoad road{.ok = clean.ok, .steps = counted.steps, .changes = after.first != before.first,
                     .opens_a_session = after.second != before.second,
                     .served_outside_the_table = static_cast<bool>(row.post)};
    std::set<std::string> own{active.string()};
    for (const auto& companion : database_files::database_companions(active)) own.insert(companion.string());
    for (const auto& file : counted.files) {
      if (!own.count(file)) road.beside_the_database = true;
    }
    return road;
  }

  // The row in the running program: an idle read connection and the error
  // log's writer on the file, the disk (the error log's steps and the files
  // written by hand too) failing at one of the session's steps once and from
  // there on: every step in the whole sweep; in CI the first and the
  // round's one (one in each third on a road run every round). The answer is the
  // program's Spanish and what the next start finds (it runs on the file
  // the program named, restored or not, paired or not): a refusal nothing,
  // an answer the change, a change told unknown either, and only a step of
  // the active file's own leaves one unknown (a staged copy or another file
  // of the program's is read back). A swap left undecided is named by the
  // next start. A read with the disk failing still, its reads too, answers
  // at once and in Spanish; with the disk whole again the page reads what
  // the next start reads, and the program writes again. Answers the runs.
  int sweep_running_program(const SweepRow& row) { return sweep_running_program(row, running_road(row)); }
  int sweep_running_program(const SweepRow& row, const RunningRoad& road) {
    SCOPED_TRACE(row.name());
    if (!road.ok || road.steps == 0) return 0;
    restore(row);
    const fs::path active = database().lock().conn().file_name();
    // What the row's best efforts write is left out: failing after an
    // earlier failed step, they may leave it either way.
    const std::set<std::string> spared = row.best_effort.tables();
    const auto live_sum = [&] {
      auto guard = database().lock();
      return checksum_of(guard.conn().raw(), spared);
    };
    const auto folder = folder_files();
    const bool changes = road.changes;
    // The program's Spanish, and no file called damaged: every fault here
    // passes, and a shop told to restore a backup would lose its sales since.
    const auto spanish = [](const std::string& answer) {
      for (const int code : {SQLITE_FULL, SQLITE_IOERR, SQLITE_PROTOCOL, SQLITE_BUSY}) {
        if (answer.find(sqlite3_errstr(code)) != std::string::npos) return false;
      }
      return answer.find("no such table") == std::string::npos && answer.find("dañad") == std::string::npos;
    };
    const auto page_read = [&]() -> std::optional<std::uint64_t> {
      const auto started = std::chrono::steady_clock::now();
      auto read = database().read();
      std::optional<std::uint64_t> found;
      if (read.ok()) {
        found = checksum_of(read->conn().raw(), spared);
      } else {
        EXPECT_TRUE(spanish(read.error().message)) << read.error().message;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "la lectura esperó";
      return found;
    };
    // A step on the active file's own files: its database, log, journal or
    // shared index, or the previous file a swap keeps beside it.
    const auto on_active_file = [&](const std::string& failed) {
      const auto at = failed.find(' ');
      return at != std::string::npos && std::string_view(failed).substr(at + 1).starts_with(active.string());
    };
    // In CI the first step and the round's; of a road run every round, the
    // round's in each third of its steps (the staged copy, the swap, what
    // follows it), so its steps turn through the rounds.
    const auto in_this_run = [&](int n) {
      if (full_fault_sweep() || n == 1) return true;
      const int thirds = road.every_round() ? 3 : 1;
      for (int k = 0; k < thirds; ++k) {
        if (n == 1 + (fault_round() + k * road.steps / thirds) % road.steps) return true;
      }
      return false;
    };
    int runs = 0;
    for (const bool stays : {false, true}) {
      for (int n = 1; n <= road.steps; ++n) {
        if (!in_this_run(n)) continue;
        SCOPED_TRACE(std::string(stays ? "disco desde el paso " : "disco en el paso ") + std::to_string(n) + " de " +
                     std::to_string(road.steps));
        ++runs;
        restore(row);
        // A row's set-up may make up values anew (a protected token).
        const std::uint64_t before_run = live_sum();
        { EXPECT_TRUE(database().read().ok()); }
        log::warn("fault_sweep", "el registro de errores abre su conexión");
        error_log::process_error_log().for_test_wait_until_written();
        testing::DiskFaults faults{.fail_at = n, .stays = stays, .background_too = true, .files_too = true};
        const auto answer = run_with_faults_on_disk(row, faults, /*keep_armed=*/true);
        error_log::process_error_log().for_test_wait_until_written();
        faults.reads_too = true;
        (void)page_read();
        testing::disarm_disk_faults();
        std::optional<std::string> notice;
        const auto found = checksum_at_next_start(active, &notice, spared);
        put_back_folder(folder);
        const bool excused =
            row.best_effort.covers(faults.failed) || expected_fault(row.name(), faults.failed, stays) != nullptr;
        if (!excused) {
          EXPECT_TRUE(answer.ok || spanish(answer.json)) << answer.json << "\n  " << faults.failed;
          const bool untold = answer.json.find("No se pudo confirmar si") != std::string::npos;
          EXPECT_FALSE(untold && !on_active_file(faults.failed))
              << "un archivo propio que se puede releer: " << answer.json << "\n  " << faults.failed;
          if (found && !untold) {
            if (!answer.ok) {
              EXPECT_EQ(*found, before_run) << "rechazada y la próxima salida lo encuentra: " << answer.json
                                            << "\n  " << faults.failed;
            } else if (changes) {
              EXPECT_NE(*found, before_run) << "respondió y la próxima salida no lo encuentra\n  " << faults.failed;
            }
          }
          // A swap left undecided: the next start says which file it works on.
          if (notice) EXPECT_THAT(*notice, ::testing::HasSubstr("El programa trabaja con la ")) << *notice;
          const auto live = page_read();
          if (live && found) EXPECT_EQ(*live, *found) << answer.json << "\n  " << faults.failed;
          // A row that signs in or out may leave no session to write under.
          grant({"products_add"});  // a restored file has its own grants
          const auto again = call("create_brand", {{"name", "Marca tras la falla"}});
          if (!again.ok) {
            EXPECT_THAT(again.json, ::testing::HasSubstr("sesión")) << "no escribe de nuevo\n  " << faults.failed;
          }
        }
        settle_swapped_folder(active);
      }
    }
    return runs;
  }

  // The row with the disk layer alone armed; left armed with `keep_armed`.
  command::Answer run_with_faults_on_disk(const SweepRow& row, testing::DiskFaults& disk, bool keep_armed = false) {
    EXPECT_TRUE(testing::arm_disk_faults(database(), &disk)) << "abierta antes de la capa de disco";
    auto answer = call_row(row, row.args);
    if (!keep_armed) testing::disarm_disk_faults();
    return answer;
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

  // The fake cloud as the cloud address, with a stored token.
  void reach_cloud() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
         m_cloud.base_url() + "/desktop-sync/v1/', 'x')");
    auto stored = platform::protect_secret("a.b.c");
    ASSERT_TRUE(stored.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
         "', 'x')");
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

  // Every unit's routes, in the order of the units' names.
  std::vector<SweepRow> swept_routes() {
    std::vector<SweepRow> rows;
    for (const auto& [unit, routes] : sweep_route_registry()) {
      for (auto& row : (this->*routes)()) rows.push_back(std::move(row));
    }
    return rows;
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

  // What a unit's set-ups keep for the length of a test (a fake, the jobs a
  // printer took), one of each type, made on first use.
  template <class T>
  T& kept() {
    auto& slot = m_kept[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }

  // The rows of one unit, each defined beside its unit's tests through
  // MQ_FAULT_SWEEP_ROWS, its readers through MQ_FAULT_SWEEP_READERS, and its
  // fixtures, through MQ_SWEPT_FIXTURE.
 public:
  template <class Unit>
  std::vector<SweepRow> unit_rows();
  template <class Fixture>
  void unit_fixture();
  template <class Unit>
  std::vector<SweepRow> unit_readers();
  template <class Unit>
  std::vector<SweepRow> unit_routes();

 protected:
  // The commands that write nothing, each with arguments it accepts: those
  // needing no set-up of their unit, then each unit's readers, defined beside
  // its tests through MQ_FAULT_SWEEP_READERS.
  std::vector<SweepRow> readers() {
    std::vector<SweepRow> rows = {
        {"fetch_expense_categories", Json::object()},
        {"get_brands", Json::object()},
        {"get_categories", Json::object()},
        {"get_expenses", {{"perPage", 100}}},
        {"get_purchases", {{"search", "abc"}, {"perPage", 1}}},
        {"get_suppliers", {{"search", "a"}}},
        {"get_product_dates", {{"productId", 70}},
         [this] {
           seed_product(70, "Arroz");
           exec("INSERT INTO product_dates_local VALUES ('lot-1', NULL, 70, 'A', '2026-05-01', 4, 'x')");
         }},
        {"has_lot_inventory", Json::object()},
        {"fetch_logical_printers", Json::object()},
        {"get_order_table_move_capability", Json::object()},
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
        {"fetch_product_categories", {{"productIds", {70}}}, [this] { seed_product(70, "Arroz"); }},
        {"get_company_info", Json::object(),
         [this] {
           use_fake_cloud();
           cloud_answer("GET", "/company/info", testing::FakeReply::json(200, {{"ruc", "1790012345001"}}));
         }},
        {"get_sri_clave_configured", Json::object()},
        {"get_signature_passphrase_configured", Json::object()},
        {"is_setup_pending", Json::object()},
        {"get_auto_print_exclusions", Json::object()},
        {"get_cash_drawer_settings", Json::object()},
        // A stored choice that is no default.
        {"get_print_charset", Json::object(),
         [this] {
           exec("INSERT INTO printer_settings (id, charset, charset_page, updated_at) VALUES (1, 'cp437', 2, 'x') "
                "ON CONFLICT(id) DO UPDATE SET charset = 'cp437', charset_page = 2");
         }},
        {"get_print_policy", Json::object()},
        {"get_printer_mappings", Json::object()},
        {"get_printer_roles", Json::object()},
        {"get_unassigned_comanda_printer", Json::object()},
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
        // auth
        {"auth_session", Json::object()},
        {"current_user_needs_pin", Json::object()},
        {"get_device_id", Json::object()},
        {"get_preferred_pos", Json::object()},
        {"has_cloud_token", Json::object()},
        {"has_desktop_users", Json::object()},
        // backup
        {"frontend_log", {{"level", "warn"}, {"message", "sin papel"}}},
        {"get_app_config", Json::object()},
        {"get_backup_dir_info", Json::object()},
        {"get_last_backup_info", Json::object(),
         [this] {
           exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_backup_at', "
                "'2025-03-01T10:00:00+00:00', 'x')");
         }},
        {"get_logs_path", Json::object()},
        {"list_backups", Json::object()},
        {"open_backups_folder", Json::object()},
        {"open_logs_folder", Json::object()},
        {"read_recent_logs", {{"lines", 5}}},
        {"delete_backup", {{"backupPath", (app().data_dir / "backups" / "respaldo_20250301_100000.db").string()}},
         [this] {
           std::filesystem::create_directories(app().data_dir / "backups");
           std::ofstream(app().data_dir / "backups" / "respaldo_20250301_100000.db") << "copia";
         }},
        // bootstrap
        {"check_disk_space_gb", Json::object()},
        {"get_default_sale_tax", Json::object()},
        {"get_pos_local_settings", Json::object()},
        {"get_show_all_products", Json::object()},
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
        // dev: a release build refuses the reset
        {"dev_reset_database", {{"mode", "total"}}, [] { dev::for_test_act_as(dev::BuildForTest::Release); }},
        // error_log
        {"error_log_summary", Json::object()},
        {"list_error_events", {{"limit", 10}}},
        {"export_database_diagnostics", Json::object()},
        {"export_support_bundle", Json::object()},
        {"export_sync_report", Json::object()},
        // Answered all the same whatever the cloud says.
        {"report_version_error", {{"userComment", "no abre"}}, [this] { use_fake_cloud(); }},
        // expenses
        {"get_expense_detail", {{"localId", "exp-1"}}, [this] { store_expense({.local_id = "exp-1"}); }},
        {"get_local_payment_methods", Json::object()},
        {"list_purchases_expenses", {{"kind", "expense"}}, [this] { store_expense({.local_id = "exp-1"}); }},
        {"reassign_rejected_expense_category", {{"eventId", "e-1"}, {"expenseCategoryId", -1}}},
        {"open_pdf_base64", {{"base64", "JVBERi0x"}, {"fileName", "cotizacion"}}},
        // sales
        {"open_cloud_web", {{"path", "/ventas/77"}}},
        // scale
        {"get_scale_settings", Json::object()},
        {"disconnect_scale", Json::object()},
        // shell
        {"dev_tools_enabled", Json::object()},
        {"get_change_versions", Json::object()},
        {"get_edition", Json::object()},
        {"get_sync_mode", Json::object()},
        // support: the profiles and copies are files beside the database
        {"support_lock", Json::object()},
        {"support_is_unlocked", Json::object()},
        {"last_support_diagnostic", Json::object()},
        // sync_coordinator
        {"sync_run_start", {{"manual", true}}},
        {"sync_run_status", Json::object()},
        // updater
        {"get_update_state", Json::object()},
        // rollback
        {"get_version_health_status", Json::object()},
        // receivables
        {"send_receivable_reminder_whatsapp", {{"saleLocalId", "v-r"}, {"number", "0991234567"}, {"message", "Pague"}},
         [this] {
           store_sale({.local_id = "v-r", .payment_statut = "unpaid", .remote_id = 901});
           reach_cloud();
           m_cloud.script("POST", "/desktop-sync/v1/sales/send-whatsapp", testing::FakeReply::status(204));
         }},
        // lan
        {"get_tax_codes", Json::object()},
        {"get_taxes", Json::object()},
        {"get_units", Json::object()},
        {"list_payment_methods", Json::object()},
        // Settings none of which is a default: a failed read shown as one differs.
        {"lan_get_config", Json::object(), [this] { store_lan_settings(); }},
        {"lan_get_role", Json::object(), [this] { store_lan_settings(); }},
        {"lan_server_status", Json::object(), [this] { store_lan_settings(); }},
        {"lan_terminal_status", Json::object()},
        {"lan_stop_server", Json::object()},
        {"pull_restaurant_orders", Json::object()},
        {"invoice_queue_count", Json::object()},
        // print_log
        {"list_print_events", {{"limit", 5}},
         [this] { ok("record_print_event", {{"event", {{"status", "printed"}}}}); }},
        {"log_frontend", {{"level", "info"}, {"scope", "pos"}, {"message", "abierto"}}},
        // products
        // Asked by a sub-unit: its family is its base's, not itself alone.
        {"get_sub_units", {{"unitId", 6}},
         [this] {
           add_unit(5, "*", 1);
           add_unit(6, "*", 12);
           exec("UPDATE units_local SET base_unit = 5 WHERE remote_id = 6");
         }},
    };
    for (const auto& [unit, unit_readers] : sweep_reader_registry()) {
      for (auto& row : (this->*unit_readers)()) rows.push_back(std::move(row));
    }
    return rows;
  }

  void store_lan_settings() {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_device_name', 'Caja norte', 'x'), "
         "('lan_enabled', '1', 'x'), ('lan_port', '48123', 'x'), ('device_role', 'standalone', 'x'), "
         "('lan_server_url', 'http://192.168.1.20:48123', 'x')");
  }

  testing::FakeCloud m_plain_cloud;
  testing::TempDir a4_runtime;
  testing::ScopedEnv a4_runtime_env{"XDG_RUNTIME_DIR", a4_runtime.path().string()};
  sqlite3* m_snapshot = nullptr;
  std::optional<Seen> m_restored;  // the live database just after its last copy
  // The last hashes, with the database they were taken of: the same while
  // nothing is committed, as after a refused run.
  std::optional<std::pair<Seen, std::uint64_t>> m_checksum;
  std::optional<std::pair<Seen, std::map<std::string, std::uint64_t>>> m_column_hashes[2];
  std::unique_ptr<testing::FakeCloud> m_fake_cloud;
  testing::FakeCloud m_cloud{"/api"};
  testing::OpenerRecorder m_opener;  // no viewer starts
  testing::FakeCloud m_scripted_cloud;
  std::set<const ExpectedFault*> m_expected_seen;  // the entries the sweep met
  // Last, so that what the units keep goes before the fakes they stand on.
  std::map<std::type_index, std::shared_ptr<void>> m_kept;
};

// Adds a unit's rows to the sweep when the program starts.
struct SweepRegistrar {
  SweepRegistrar(const char* unit, SweepRowsOfUnit rows);
};
// Adds a unit's readers.
struct SweepReadersRegistrar {
  SweepReadersRegistrar(const char* unit, SweepRowsOfUnit readers);
};
// Adds a unit's routes.
struct SweepRoutesRegistrar {
  SweepRoutesRegistrar(const char* unit, SweepRowsOfUnit routes);
};
// Adds a set-up every row runs on.
struct SweepWideSetupRegistrar {
  explicit SweepWideSetupRegistrar(SweepWideSetup setup);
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

// Defines the readers of `unit` the same way: the commands that write nothing,
// each with the rows and arguments it answers on.
#define MQ_FAULT_SWEEP_READERS(unit) MQ_FAULT_SWEEP_LIST_OF(unit, unit_readers, SweepReadersOf_, SweepReadersRegistrar)

// Defines the routes of `unit` the same way: the steps it serves outside the
// command table (SweepRow::route), which the running program's road runs.
#define MQ_FAULT_SWEEP_ROUTES(unit) MQ_FAULT_SWEEP_LIST_OF(unit, unit_routes, SweepRoutesOf_, SweepRoutesRegistrar)

// A list of rows of `unit` as the member `member` of the sweep, registered by
// `Registrar` when the program starts.
#define MQ_FAULT_SWEEP_LIST_OF(unit, member, tag, Registrar)                                                \
  namespace mq::testing {                                                                                \
  struct tag##unit;                                                                                      \
  template <>                                                                                            \
  std::vector<SweepRow> FaultSweep::member<tag##unit>();                                                 \
  static const Registrar sweep_##member##_registrar_of_##unit{#unit, &FaultSweep::member<tag##unit>};    \
  }                                                                                                      \
  template <>                                                                                            \
  std::vector<mq::testing::SweepRow> mq::testing::FaultSweep::member<mq::testing::tag##unit>()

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
