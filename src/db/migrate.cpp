// The schema creation: its phases in their fixed order, each with its
// failure class.
#include "db/migrate.hpp"


#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/version.hpp"
#include "db/cloud_defaults.hpp"
#include "db/column_additions.hpp"
#include "db/every_start_watch.hpp"
#include "db/planner_statistics.hpp"
#include "db/product_last_sales.hpp"
#include "db/queue_condition.hpp"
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
// next start, and the program works without its result. The data seeds look
// at rows the program writes while it runs, so they run at a start after
// such a write (see kEveryStartCheckKey); the schema seeds with the full
// pass, after them.
constexpr std::string_view kIgnoredDataSeeds[] = {
    "vat_rates",
    "default_payment_methods",
    "store_credit_method",
    "payment_methods_company",
    "settings_rows",
    "client_duplicates",
};
constexpr std::string_view kIgnoredSchemaSeeds[] = {
    "/schema/advance_transactions.sql",
    // Without it (duplicates that survived the clean-up) clients simply run
    // unindexed.
    "client_unique_index",
};

// Data steps among the column additions, which also run with the data seeds.
constexpr std::string_view kFirstBlockDataStep = "printer_mappings_impresion_directa";
constexpr std::string_view kSecondBlockDataStep = "clients_created_at";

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

Result<void> dedup_printer_mappings(Conn& c, schema::PassOutcome& outcome) {
  auto r = run_section(c, "printer_mappings_dedup");
  if (!r.ok()) {
    outcome.complete = false;
    log::error(kDbLogTarget, "migrate: dedup printer_mappings_local falló (no fatal): {}", logged_failure(r.error()));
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

Result<void> run_ignored(Conn& c, std::string_view seed, schema::PassOutcome& outcome) {
  auto r = run_seed(c, seed);
  if (!r.ok()) outcome.complete = false;
  return unless_transaction_lost(c, r);
}

// The settings, the seeds and the clean-ups of rows the program writes.
Result<void> run_data_seeds(Conn& c, schema::PassOutcome& outcome) {
  TRY(seed_settings(c));
  {
    auto r = run_section(c, "products_backfill");
    if (!r.ok()) {
      outcome.complete = false;
      log::error(kDbLogTarget, "migrate: backfill products_local falló (no fatal): {}", logged_failure(r.error()));
    }
    TRY(unless_transaction_lost(c, r));
  }
  bool defaults_failed = false;
  for (auto seed : kIgnoredDataSeeds) {
    // The store-credit method alone would make the catalogue look like the
    // company's own, which the defaults never join: it waits for the start
    // whose defaults went in.
    if (seed == "store_credit_method" && defaults_failed) {
      outcome.complete = false;
      continue;
    }
    auto r = run_seed(c, seed);
    if (!r.ok()) {
      outcome.complete = false;
      defaults_failed = defaults_failed || seed == "default_payment_methods";
    }
    TRY(unless_transaction_lost(c, r));
  }
  return success();
}

Result<void> run_phases(Conn& c, schema::PassOutcome& outcome) {
  for (auto path : kCreationScripts) {
    const auto sql = TRY(schema_script(path));
    TRY(c.exec(sql));
  }

  {
    const auto sql = TRY(schema_script("/schema/error_log.sql"));
    auto r = c.exec(sql);
    if (!r.ok()) {
      outcome.complete = false;
      log::error(kDbLogTarget, "migrate: error_log_local falló (no fatal): {}", logged_failure(r.error()));
    }
    TRY(unless_transaction_lost(c, r));
  }

  TRY(schema::run_steps(c, schema::first_column_block(), outcome));
  TRY(dedup_printer_mappings(c, outcome));
  TRY(run_data_seeds(c, outcome));
  for (auto seed : kIgnoredSchemaSeeds) TRY(run_ignored(c, seed, outcome));

  TRY(schema::run_steps(c, schema::second_column_block(), outcome));
  TRY(ensure_warehouse_catalog_tables(c));
  TRY(schema::run_steps(c, schema::last_column_block(), outcome));

  if (!create_indexes_and_data_migrations(c)) outcome.complete = false;
  // After the data migrations, which may rewrite sales: it is filled from
  // the rows as they end.
  TRY(keep_product_last_sales(c));
  // Likewise the open orders' lines, which every sale's stock check reads.
  const auto open_order_lines = TRY(schema_script("/schema/open_order_lines.sql"));
  TRY(c.exec(open_order_lines));
  // Without them the data steps simply run at every start.
  auto watched = c.exec(every_start_watch_sql());
  if (!watched.ok()) {
    outcome.complete = false;
    log::error(kDbLogTarget, "migrate: vigilancia de los pasos de datos falló (no fatal): {}", logged_failure(watched.error()));
  }
  return unless_transaction_lost(c, watched);
}

// What a start on an up-to-date schema runs when a write may have given it
// work: the pass's data steps, in its order and with its failure classes,
// and the named data migrations. Each writes nothing when it finds nothing
// to do.
Result<void> run_every_start_phases(Conn& c, schema::PassOutcome& outcome) {
  TRY(run_ignored(c, kFirstBlockDataStep, outcome));
  TRY(run_data_seeds(c, outcome));
  TRY(run_ignored(c, kSecondBlockDataStep, outcome));
  if (!run_data_migrations(c)) outcome.complete = false;
  return success();
}

Result<std::int64_t> schema_version(Conn& c) {
  auto stmt = TRY(c.prepare("PRAGMA schema_version"));
  TRY(stmt.step());
  return stmt.int64(0);
}

// The planner's statistics are the shop's, whatever the file holds: a new
// index, an older version's gathered figures or another program's ANALYZE
// are put right. Without them every query still works.
bool keep_shop_statistics(Conn& c) {
  auto installed = install_shop_statistics(c);
  if (!installed.ok()) {
    log::error(kDbLogTarget, "migrate: estadísticas del planificador fallaron (no fatal): {}",
               logged_failure(installed.error()));
  }
  return installed.ok();
}

// One stored check stands for a complete pass: the fingerprint of the steps
// it ran and the schema version (SQLite's schema cookie, which every change
// of the schema raises) right after it, as "<fingerprint> <version>".
constexpr std::string_view kSchemaCheckKey = "schema_steps_check";

// A 64-bit hash, as hex: only ever compared with the value the last
// complete pass stored, to tell whether the steps changed; any one byte
// changed changes it. The library's string hash (the same in every run of a
// build) reads the text several bytes at a time: it is taken of the whole
// schema at every start. Not SHA-256: OpenSSL's first digest of the process
// sets up its tables of algorithms, most of a millisecond at every start.
std::string fingerprint_of(std::string_view text) {
  return fmt::format("{:016x}", static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
}

// Everything a full pass applies: every embedded schema file (by the digest
// the build took of them: taken at every start, they are not read), the
// steps' lists and order, and the running version, which stands for the
// code between the steps (the warehouse catalogue tables, the event types a
// migration keeps).
const std::string& steps_fingerprint() {
  static const std::string fingerprint = [] {
    std::string text(kRunningVersion);
    // Taken at every start: the text is sized once, not grown copy by copy.
    text.reserve(1 << 16);
    const auto add = [&text](std::string_view part) {
      text += part;
      text += '\0';
    };
    add(schema_files_digest());
    for (auto path : kCreationScripts) add(path);
    for (auto seed : kIgnoredDataSeeds) add(seed);
    for (auto seed : kIgnoredSchemaSeeds) add(seed);
    for (auto block : {schema::first_column_block(), schema::second_column_block(), schema::last_column_block()}) {
      for (const auto& step : block) {
        text += std::to_string(static_cast<int>(step.kind));
        text += ' ';
        text += step.table;
        text += ' ';
        text += step.text;
        text += ' ';
        add(std::to_string(static_cast<int>(step.on_failure)));
      }
      add("--");
    }
    add(data_migrations_text());
    add(every_start_watch_sql());
    add(kQueueConditionSql);
    // The kept last sales' script is a schema file; the moment it is
    // written out with is code.
    add(sale_moment_sql("x"));
    return fingerprint_of(text);
  }();
  return fingerprint;
}

std::string schema_check_value(std::int64_t version) { return fmt::format("{} {}", steps_fingerprint(), version); }

// The data steps' check (every_start_watch.hpp) holds the fingerprint of the
// steps of the start that last ran them complete. A restored or copied file
// brings its own check with the rows it stood for; a file another version
// migrated has another schema check, and gets the full pass.
enum class StartWork { FullPass, DataSteps, Nothing };

// A file without app_meta (a new one) is not current; a read failure is
// answered as the pass would meet it.
Result<StartWork> work_at_start(Conn& c) {
  if (!TRY(table_exists(c, "app_meta"))) return StartWork::FullPass;
  auto stmt = TRY(c.prepare("SELECT (SELECT value FROM app_meta WHERE key = ?1), "
                            "(SELECT value FROM app_meta WHERE key = ?2)"));
  stmt.bind(1, kSchemaCheckKey);
  stmt.bind(2, kEveryStartCheckKey);
  TRY(stmt.step());
  const auto schema_check = stmt.opt_text(0);
  if (!schema_check || *schema_check != schema_check_value(TRY(schema_version(c)))) return StartWork::FullPass;
  const auto every_start_check = stmt.opt_text(1);
  return every_start_check && *every_start_check == steps_fingerprint() ? StartWork::Nothing : StartWork::DataSteps;
}

Result<void> record_every_start_check(Conn& c) {
  auto stmt = TRY(c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, datetime('now'))"));
  stmt.bind(1, kEveryStartCheckKey);
  stmt.bind(2, steps_fingerprint());
  return stmt.run();
}

void record_schema_check(Conn& c) {
  auto r = [&]() -> Result<void> {
    auto stmt = TRY(c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, datetime('now'))"));
    stmt.bind(1, kSchemaCheckKey);
    stmt.bind(2, schema_check_value(TRY(schema_version(c))));
    return stmt.run();
  }();
  // Without it the next start runs the whole pass again.
  if (!r.ok()) log::error(kDbLogTarget, "migrate: no se pudo guardar la comprobación del esquema (no fatal): {}", logged_failure(r.error()));
}

// One savepoint over the whole run: a fatal failure part-way leaves the
// database as it was, not half-upgraded.
Result<void> in_schema_savepoint(Conn& c, const std::function<Result<void>()>& phases) {
  TRY(c.exec("SAVEPOINT create_schema"));
  auto r = phases();
  if (r.ok()) r = c.exec("RELEASE SAVEPOINT create_schema");
  if (!r.ok() && c.in_transaction()) {
    auto undone = c.exec("ROLLBACK TO SAVEPOINT create_schema; RELEASE SAVEPOINT create_schema;");
    if (!undone.ok()) {
      log::error(kDbLogTarget, "migrate: no se pudo deshacer la creación del esquema: {}", logged_failure(undone.error()));
    }
  }
  return r;
}

Result<void> run_schema_pass(Conn& c, schema::PassOutcome& outcome) {
  return in_schema_savepoint(c, [&] { return run_phases(c, outcome); });
}

// Without the check the next start runs the data steps again.
void record_complete_data_steps(Conn& c, const schema::PassOutcome& outcome) {
  if (!outcome.complete) return;
  if (auto r = record_every_start_check(c); !r.ok()) {
    log::error(kDbLogTarget, "migrate: no se pudo guardar la comprobación de los pasos de datos (no fatal): {}",
               logged_failure(r.error()));
  }
}

}  // namespace

Result<void> create_schema(Conn& c) {
  schema::PassOutcome ignored;
  return run_schema_pass(c, ignored);
}

Result<void> migrate(Database& db) {
  {
    auto guard = db.lock();
    const StartWork work = TRY(work_at_start(guard.conn()));
    if (work != StartWork::FullPass) {
      if (work == StartWork::DataSteps) {
        auto tx = TRY(guard.begin_immediate());
        schema::PassOutcome outcome;
        TRY(in_schema_savepoint(guard.conn(), [&] { return run_every_start_phases(guard.conn(), outcome); }));
        record_complete_data_steps(guard.conn(), outcome);
        TRY(tx.commit("Error guardando la migración de la base de datos"));
      }
      (void)keep_shop_statistics(guard.conn());
      db.renew_read_connections();
      return success();
    }
  }
  schema::PassOutcome outcome;
  {
    auto guard = db.lock();
    auto tx = TRY(guard.begin_immediate());
    TRY(run_schema_pass(guard.conn(), outcome));
    // In the pass's own transaction: a command that writes between the two
    // holds below trips the check it would otherwise miss.
    record_complete_data_steps(guard.conn(), outcome);
    TRY(tx.commit("Error guardando la migración de la base de datos"));
  }
  // The pulled restaurant-order tables: a second lock hold, so commands
  // waiting for the lock may run between the two.
  auto guard = db.lock();
  auto tx = TRY(guard.begin_immediate());
  const auto sql = TRY(schema_script("/schema/restaurant_orders.sql"));
  TRY(guard.conn().exec(sql));
  TRY(tx.commit("Error guardando la migración de la base de datos"));
  if (!keep_shop_statistics(guard.conn())) outcome.complete = false;
  if (outcome.complete) record_schema_check(guard.conn());
  // The schema and its statistics as this pass left them, on every reader.
  db.renew_read_connections();
  return success();
}

}  // namespace mq::db
