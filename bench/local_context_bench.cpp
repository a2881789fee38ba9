// load_local_context on a company with 50 warehouses, 40 payment methods and
// 20 issuers, written as the page receives it, against plain SQLite stepping
// the same statements and reading every column.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

// Stops the whole program at the first failed step, in every build type, so a broken setup never
// yields a figure. The detail argument is built on each call, also on success, so callers test
// ok() before they read error() for it.
void local_context_bench_must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "local context bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// Owns a temporary directory and the open database in it for the length of one benchmark. The
// directory name joins the given name and the process id, so the two benchmarks here, or two
// programs running at once, do not share a file.
class LocalContextDatabase {
 public:
  explicit LocalContextDatabase(const char* name)
      : m_dir(fs::temp_directory_path() / fmt::format("mq-local-context-bench-{}-{}", name, ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_migrated_database(m_dir);
    auto g = db->lock();
    // The whole seed is one transaction, run under the lock taken above. Each recursive n counts
    // from 1 to its bound, so the warehouses are 1 to 50, and `i = 1` marks only the first as
    // default. Routing rows exist for warehouses 1 to 25 only, so the left join meets both matched
    // and unmatched warehouses. The deletes come before the inserts so that the 50 and 40 checked
    // at load are exact.
    auto done = g.conn().exec(
        "BEGIN;"
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
        "INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, type_company_json, updated_at) "
        "VALUES (1, '0990000000001', 'Comercial', '[\"general\"]', 'x');"
        "INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, updated_at) VALUES (1, 1, 'x');"
        "INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, updated_at) VALUES (1, 1, 'x');"
        "DELETE FROM warehouses WHERE 1; DELETE FROM payment_methods_local WHERE 1;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) "
        "SELECT i, 1, 'Bodega ' || i, i = 1, 1, 'x' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
        "INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
        "establecimiento_code, pto_emision_code, updated_at) SELECT i, 1, 'sridata', 1, '001', '001', 'x' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
        "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, updated_at) "
        "SELECT i, 1, 'Forma ' || i, 'efectivo', 'x' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, is_default, sri_password, updated_at) "
        "SELECT i, 'rucadicional', '09900000000' || i, 'Emisor ' || i, i = 1, 'clave', 'x' FROM n;"
        "COMMIT;");
    local_context_bench_must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  }
  ~LocalContextDatabase() {
    // The database is closed before its files are removed. The error_code form keeps a failed
    // removal from throwing out of the destructor.
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // The name must be that of the file open_migrated_database makes. sqlite3_open creates a file
  // that does not exist, so a wrong name would show only later, as a failed prepare on missing
  // tables.
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

void BM_LoadLocalContext50Warehouses(benchmark::State& state) {
  LocalContextDatabase company("load");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto data = mq::bootstrap::load_local_context(ctx, *company.db);
    // data.ok() is tested first, so the sizes are read only from a loaded value. The three numbers
    // repeat the bounds of the seed and have to change with them.
    local_context_bench_must(data.ok() && data->warehouses.size() == 50 && data->payment_methods.size() == 40 &&
                                 data->issuers.size() == 20,
                             "load", data.ok() ? "" : data.error().message);
    auto text = mq::json::encode_text(*data);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_LoadLocalContext50Warehouses);

// The same reads as prepared plain statements, every column read.
void BM_LoadLocalContext50WarehousesBaseline(benchmark::State& state) {
  LocalContextDatabase company("load-base");
  sqlite3* raw = nullptr;
  local_context_bench_must(sqlite3_open(company.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  const char* const sqls[] = {
      "SELECT * FROM companies WHERE remote_id = 1",
      "SELECT value FROM app_meta WHERE key = 'desktop_offline_mode'",
      "SELECT * FROM settings_snapshot WHERE id = 1",
      "SELECT * FROM pos_settings_snapshot WHERE id = 1",
      "SELECT w.remote_id, w.name, w.is_default, w.is_transactional, fr.* FROM warehouses w LEFT JOIN "
      "fiscal_warehouse_routing_local fr ON fr.warehouse_id = w.remote_id AND fr.empresa_id = w.empresa_id AND "
      "fr.is_active = 1 WHERE w.empresa_id = 1 AND w.is_transactional = 1 ORDER BY w.remote_id",
      "SELECT user_id, user_name, user_email, user_type FROM auth_session WHERE id = 1",
      "SELECT remote_id, name, tipo_pago, billing_method, billing_method_code, is_payphone, requires_bank_account, "
      "is_active FROM payment_methods_local",
      "SELECT remote_id, nombre, nombre_banco, tipo, is_gateway, is_active FROM banks_local",
      "SELECT name FROM permissions WHERE enabled = 1",
      "SELECT * FROM issuers_local WHERE is_active = 1",
      "SELECT remote_id, name, warehouse_id, treasury_account_id, account_id FROM cash_managements_local "
      "WHERE empresa_id = 1 AND statut = 1 ORDER BY name, remote_id",
      "SELECT remote_id, opened_at, opening_amount, cash_management_id FROM boxes_local WHERE user_id = 7 AND "
      "status = 0 ORDER BY opened_at DESC LIMIT 1",
  };
  std::vector<sqlite3_stmt*> statements;
  for (const char* sql : sqls) {
    sqlite3_stmt* st = nullptr;
    // Prepared once, outside the timed loop, so the baseline pays for stepping and reading but not
    // for parsing and planning. The SQL text is passed as the detail to tell which statement
    // failed.
    local_context_bench_must(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK, "baseline prepare", sql);
    statements.push_back(st);
  }
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (sqlite3_stmt* st : statements) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        // Asking for the byte length of a number makes SQLite convert it to text, so numeric
        // columns cost a conversion here too.
        for (int col = 0; col < sqlite3_column_count(st); ++col) bytes += sqlite3_column_bytes(st, col);
      }
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(bytes);
  }
  // sqlite3_close refuses a connection that still has statements, so they are finalized first. The
  // directory goes last, when company leaves scope.
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(raw);
}
BENCHMARK(BM_LoadLocalContext50WarehousesBaseline);

}  // namespace
