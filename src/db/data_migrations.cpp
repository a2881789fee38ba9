// The index script and the named data migrations, the last phase of the
// schema creation.
#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>

#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "db/migrate.hpp"
#include "db/queue_condition.hpp"
#include "db/schema_scripts.hpp"

namespace mq::db {

namespace {

constexpr std::string_view kMigrationsFile = "/data_migrations.sql";
constexpr std::string_view kIndexScript = "/schema/indexes.sql";

enum class Marking {
  Runner,  // the runner checks and writes the migration's own marker
  Script,  // the script keeps markers of its own and runs at every start
};

struct DataMigration {
  std::string_view name;  // also its marker key; written to disk: never rename
  Marking marking = Marking::Runner;
  // Another migration whose marker must exist before this one does anything.
  std::string_view after_marker = {};
};

// The order is part of the contract: a database upgraded in one run must end
// as one upgraded step by step (the lot-tracking pair relies on it).
constexpr DataMigration kDataMigrations[] = {
    {"mig_2026_12_combo_variant_groups"},
    {"mig_2026_12_combo_groups_repull", Marking::Runner, "mig_2026_12_combo_variant_groups"},
    {"mig_line_contract_2", Marking::Script},
    {"mig_2026_06_full_repull"},
    {"mig_2026_07_receipt_type"},
    {"mig_2026_07_tax_percent"},
    {"mig_2026_07_products_repull"},
    {"mig_2026_07_orphan_payment_mappings"},
    {"mig_2026_07_tools_view_backfill"},
    {"mig_2026_07_tools_scale_backfill"},
    {"mig_2026_07_station_profiles"},
    {"mig_2026_07_printer_configs"},
    {"mig_2026_11_mapping_copies_backfill"},
    {"mig_2026_07_split_lot_expiry"},
    {"mig_2026_07_offline_no_lot"},
    {"mig_2026_07_promotions_perm"},
    {"mig_2026_07_raffles_perm"},
    {"mig_2026_08_sri_states"},
    {"mig_2026_08_printer_geometry"},
    {"mig_2026_08_sale_retention_perm"},
    {"mig_2026_08_sale_return_payments"},
    {"mig_2026_08_fix_overpaid_sales"},
    {"mig_2026_09_expenses_sync_ref_fix"},
    {"mig_2026_09_sale_details_product_names"},
    {"mig_2026_09_fix_sync_events_device_id"},
    {"mig_2026_09_backfill_sale_remote_refs"},
    {"mig_2026_09_ensure_logo_visible"},
    {"mig_2026_09_sanitize_pulled_payments_created_at"},
    {"mig_2026_09_fix_sale_details_presentation_unit_cost"},
    {"mig_2026_09_backfill_quotation_refs"},
    {"mig_2026_11_print_auto_policy"},
    {"mig_2026_12_stored_documents_apart"},
    {"mig_2026_12_search_index_spaced"},
    {"mig_2026_12_lan_token_digests"},
    {"mig_2026_12_pending_account_origin"},
    {"mig_2027_01_sent_at_least_once"},
    {"mig_2026_12_standalone_box_rights"},
    {"mig_2026_12_stock_movements"},
    {"mig_2026_07_skip_obsolete_sync_events"},
};

// Outbox event types the push still sends; pending or failed events of any
// other type are set aside once by the last migration.
constexpr std::string_view kSupportedEventTypes[] = {
    "sale.created",      "sale.cancelled",      "sale.sri_updated",        "client.created",
    "client.updated",    "quotation.created",   "box.opened",              "box.closed",
    "movement.created",  "payment.created",     "payment.updated",         "payment.deleted",
    "expense.created",   "expense.updated",     "expense.deleted",         "category.created",
    "brand.created",     "sale_return.created", "sale_return.sri_updated", "adjustment.created",
    "order.updated",     "order.table_moved",
};

std::string supported_event_type_list() {
  std::string out;
  for (auto type : kSupportedEventTypes) {
    if (!out.empty()) out += ", ";
    out += sql_quote(type);
  }
  return out;
}

Result<bool> marker_exists(Conn& c, std::string_view key) {
  auto stmt = TRY(c.prepare("SELECT EXISTS(SELECT 1 FROM app_meta WHERE key = ?1)"));
  stmt.bind(1, key);
  TRY(stmt.step());
  return stmt.int64(0) != 0;
}

Result<void> write_marker(Conn& c, std::string_view key) {
  auto stmt =
      TRY(c.prepare("INSERT OR IGNORE INTO app_meta (key, value, updated_at) VALUES (?1, '1', datetime('now'))"));
  stmt.bind(1, key);
  return stmt.run();
}

Result<void> apply(Conn& c, const DataMigration& m) {
  if (auto always = schema_section(kMigrationsFile, fmt::format("{}:always", m.name))) {
    TRY(c.exec(*always));
  }
  if (m.marking == Marking::Script) return success();
  if (TRY(marker_exists(c, m.name))) return success();
  if (!m.after_marker.empty() && !TRY(marker_exists(c, m.after_marker))) return success();
  const auto once = TRY(required_schema_section(kMigrationsFile, m.name));
  TRY(c.exec(fill_placeholder(once, "supported_event_types", supported_event_type_list())));
  return write_marker(c, m.name);
}

void undo_savepoint(Conn& c, std::string_view name) {
  // A failure that ended the whole transaction has already undone it.
  if (!c.in_transaction()) return;
  auto r = c.exec(fmt::format("ROLLBACK TO SAVEPOINT {0}; RELEASE SAVEPOINT {0};", name));
  if (!r.ok()) log::error(kDbLogTarget, "migrate: no se pudo deshacer {}: {}", name, logged_failure(r.error()));
}

// All or nothing: a migration that fails part-way leaves none of its
// statements applied, so the retry at the next start finds the data as the
// migration expects it.
Result<void> run_data_migration(Conn& c, const DataMigration& m) {
  // Outside a transaction the write lock is taken first: a deferred savepoint
  // that reads and then writes fails at once when another connection (the
  // error-log writer) has committed in between.
  if (!c.in_transaction()) {
    TRY(c.exec("BEGIN IMMEDIATE"));
    auto r = apply(c, m);
    if (r.ok()) r = c.exec("COMMIT");
    if (!r.ok() && c.in_transaction()) {
      if (auto undone = c.exec("ROLLBACK"); !undone.ok()) {
        log::error(kDbLogTarget, "migrate: no se pudo deshacer {}: {}", m.name, logged_failure(undone.error()));
      }
    }
    return r;
  }
  TRY(c.exec("SAVEPOINT data_migration"));
  auto r = apply(c, m);
  if (r.ok()) r = c.exec("RELEASE SAVEPOINT data_migration");
  if (!r.ok()) undo_savepoint(c, "data_migration");
  return r;
}

// The migrations whose marker is already written, read in one query: at a
// start on a current database nearly all are, and each needs no savepoint.
Result<std::set<std::string, std::less<>>> written_markers(Conn& c) {
  std::string names;
  for (const auto& m : kDataMigrations) {
    if (!names.empty()) names += ", ";
    names += sql_quote(m.name);
  }
  auto stmt = TRY(c.prepare(fmt::format("SELECT key FROM app_meta WHERE key IN ({})", names)));
  std::set<std::string, std::less<>> keys;
  while (TRY(stmt.step())) keys.insert(stmt.text(0));
  return keys;
}

// A marker is never taken back while the program runs, so one read before the
// loop holds for it; a migration with nothing to run at every start and its
// marker written has nothing left to do.
bool finished(const DataMigration& m, const std::set<std::string, std::less<>>& marked) {
  return m.marking == Marking::Runner && marked.contains(m.name) &&
         !schema_section(kMigrationsFile, fmt::format("{}:always", m.name));
}

}  // namespace

bool create_indexes_and_data_migrations(Conn& c) {
  auto indexes = schema_script(kIndexScript);
  auto r = indexes.ok() ? c.exec(fill_placeholder(*indexes, "queue_condition", kQueueConditionSql))
                        : Result<void>(indexes.error());
  if (!r.ok()) log::error(kDbLogTarget, "migrate: creación de índices falló (no fatal): {}", logged_failure(r.error()));
  const bool migrated = run_data_migrations(c);
  return r.ok() && migrated;
}

bool run_data_migrations(Conn& c) {
  // Without the read every migration checks its own marker, as before.
  auto marked = written_markers(c);
  if (!marked.ok()) log::error(kDbLogTarget, "migrate: no se pudieron leer las marcas de migración: {}", logged_failure(marked.error()));
  bool complete = true;
  for (const auto& m : kDataMigrations) {
    if (marked.ok() && finished(m, *marked)) continue;
    auto done = run_data_migration(c, m);
    if (!done.ok()) {
      log::error(kDbLogTarget, "migrate: migración de datos {} falló (no fatal, se reintenta): {}", m.name,
                 logged_failure(done.error()));
      complete = false;
    }
  }
  return complete;
}

std::string data_migrations_text() {
  std::string text;
  for (const auto& m : kDataMigrations) {
    text += fmt::format("{} {} {}\n", m.name, m.marking == Marking::Script ? "script" : "runner", m.after_marker);
  }
  return text;
}

Result<void> run_named_data_migration(Conn& c, std::string_view name) {
  for (const auto& m : kDataMigrations) {
    if (m.name == name) return run_data_migration(c, m);
  }
  return Error{fmt::format("Migración de datos desconocida: {}", name)};
}

}  // namespace mq::db
