// The schema creation: its phases in their fixed order, each with its
// failure class.
#include "db/migrate.hpp"


#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/log/log.hpp"
#include "db/cloud_defaults.hpp"
#include "db/column_additions.hpp"
#include "db/queries/schema_queries.hpp"
#include "db/schema_scripts.hpp"
#include "db/warehouse_catalog_tables.hpp"

namespace mq::db {

namespace {

using schema::kSchemaStepsFile;

// The creation scripts, in order; the main script is cut by domain.
constexpr std::string_view kCreationScripts[] = {
    "/schema/fiscal_response_receipts.sql",
    "/schema/product_reconcile_runs.sql",
    "/schema/sales_pull_deferred.sql",
    "/schema/product_reconcile_retries.sql",
    "/schema/main_settings.sql",
    "/schema/main_catalogue.sql",
    "/schema/main_combos_promotions.sql",
    "/schema/main_sales.sql",
    "/schema/main_quotations_returns.sql",
    "/schema/main_cash.sql",
    "/schema/main_issuers.sql",
    "/schema/main_purchases.sql",
    "/schema/main_printers.sql",
    "/schema/main_sync.sql",
    "/schema/restaurant_spaces.sql",
    "/schema/cash_cycle.sql",
};

// Seeds and clean-ups whose failure leaves no trace: each is repeated at the
// next start, and the program works without its result.
constexpr std::string_view kIgnoredSeeds[] = {
    "vat_rates",
    "default_payment_methods",
    "store_credit_method",
    "payment_methods_company",
    "/schema/advance_transactions.sql",
    "settings_rows",
    "client_duplicates",
    // Without it (duplicates that survived the clean-up) clients simply run
    // unindexed.
    "client_unique_index",
};

Result<void> run_section(Conn& c, std::string_view name) {
  const auto sql = TRY(required_schema_section(kSchemaStepsFile, name));
  return c.exec(sql);
}

Result<void> run_seed(Conn& c, std::string_view name) {
  if (name.starts_with('/')) {
    const auto sql = TRY(schema_script(name));
    return c.exec(sql);
  }
  return run_section(c, name);
}

// A logged or ignored failure normally leaves the enclosing transaction in
// place; when the engine gave it up instead, nothing done so far survives
// and the run cannot go on.
Result<void> unless_transaction_lost(Conn& c, const Result<void>& r) {
  if (r.ok() || c.in_transaction()) return success();
  return r.error();
}

Result<void> dedup_printer_mappings(Conn& c) {
  auto r = run_section(c, "printer_mappings_dedup");
  if (!r.ok()) {
    log::error(kDbLogTarget, "migrate: dedup printer_mappings_local falló (no fatal): {}", r.error().message);
    return unless_transaction_lost(c, r);
  }
  const int removed = c.changes();
  if (removed > 0) log::warn(kDbLogTarget, "migrate: eliminados {} mapeos de impresora duplicados", removed);
  return success();
}

Result<void> seed_settings(Conn& c) {
  const auto sql = TRY(required_schema_section(kSchemaStepsFile, "settings_seed"));
  return c.exec(fill_placeholder(sql, "cloud_base_url", sql_quote(default_cloud_base_url())));
}

Result<void> run_phases(Conn& c) {
  for (auto path : kCreationScripts) {
    const auto sql = TRY(schema_script(path));
    TRY(c.exec(sql));
  }

  {
    const auto sql = TRY(schema_script("/schema/error_log.sql"));
    auto r = c.exec(sql);
    if (!r.ok()) log::error(kDbLogTarget, "migrate: error_log_local falló (no fatal): {}", r.error().message);
    TRY(unless_transaction_lost(c, r));
  }

  TRY(schema::run_steps(c, schema::first_column_block()));
  TRY(dedup_printer_mappings(c));
  TRY(seed_settings(c));

  {
    auto r = run_section(c, "products_backfill");
    if (!r.ok()) log::error(kDbLogTarget, "migrate: backfill products_local falló (no fatal): {}", r.error().message);
    TRY(unless_transaction_lost(c, r));
  }

  for (auto seed : kIgnoredSeeds) {
    TRY(unless_transaction_lost(c, run_seed(c, seed)));
  }

  TRY(schema::run_steps(c, schema::second_column_block()));
  TRY(ensure_warehouse_catalog_tables(c));
  TRY(schema::run_steps(c, schema::last_column_block()));

  create_indexes_and_data_migrations(c);
  return success();
}

Result<std::int64_t> schema_version(Conn& c) {
  auto stmt = TRY(c.prepare("PRAGMA schema_version"));
  TRY(stmt.step());
  return stmt.int64(0);
}

// The query planner's statistics, gathered on a sample of each index so a
// large file takes milliseconds: when the file has none, or the pass changed
// its schema (new indexes have none). The end of the program keeps them
// current (optimize_statistics). Without them every query still works.
void refresh_statistics(Conn& c, std::int64_t schema_before) {
  auto r = [&]() -> Result<void> {
    const bool gathered = TRY(table_exists(c, "sqlite_stat1"));
    if (gathered && TRY(schema_version(c)) == schema_before) return success();
    return c.exec("PRAGMA analysis_limit=1000; ANALYZE;");
  }();
  if (!r.ok()) log::error(kDbLogTarget, "migrate: estadísticas del planificador fallaron (no fatal): {}", r.error().message);
}

}  // namespace

Result<void> create_schema(Conn& c) {
  // One savepoint over the whole run: a fatal failure part-way leaves the
  // database as it was, not half-upgraded.
  TRY(c.exec("SAVEPOINT create_schema"));
  auto r = run_phases(c);
  if (r.ok()) r = c.exec("RELEASE SAVEPOINT create_schema");
  if (!r.ok() && c.in_transaction()) {
    auto undone = c.exec("ROLLBACK TO SAVEPOINT create_schema; RELEASE SAVEPOINT create_schema;");
    if (!undone.ok()) {
      log::error(kDbLogTarget, "migrate: no se pudo deshacer la creación del esquema: {}", undone.error().message);
    }
  }
  return r;
}

Result<void> migrate(Database& db) {
  std::int64_t schema_before = 0;
  {
    auto guard = db.lock();
    auto tx = TRY(guard.begin_immediate());
    schema_before = TRY(schema_version(guard.conn()));
    TRY(create_schema(guard.conn()));
    TRY(tx.commit());
  }
  // The pulled restaurant-order tables: a second lock hold, so commands
  // waiting for the lock may run between the two.
  auto guard = db.lock();
  auto tx = TRY(guard.begin_immediate());
  const auto sql = TRY(schema_script("/schema/restaurant_orders.sql"));
  TRY(guard.conn().exec(sql));
  TRY(tx.commit());
  refresh_statistics(guard.conn(), schema_before);
  return success();
}

}  // namespace mq::db
