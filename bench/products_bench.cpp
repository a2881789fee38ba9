// The catalogue's two heavy writers against plain SQLite doing the same
// writes in one transaction: an import of 10,000 products, and one stock
// adjustment on a catalogue of 100,000 products.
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

#include "commands/imports/operations.hpp"
#include "commands/inventory/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kImportRows = 10'000;
constexpr int kCatalogue = 100'000;

void must(const mq::Result<void>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "products bench: %s: %s\n", what, r.error().message.c_str());
    std::abort();
  }
}

// A fresh migrated company database with a session, the permissions the
// commands ask for and one default warehouse. Removed with its folder.
class ShopDatabase {
 public:
  explicit ShopDatabase(const char* name)
      : m_dir(fs::temp_directory_path() / fmt::format("mq-products-bench-{}-{}", name, ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    auto opened = mq::db::open_database(m_dir / "company.db", m_dir);
    if (!opened.ok()) std::abort();
    db = std::move(opened).value();
    must(mq::db::migrate(*db), "migrate");
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
         "INSERT INTO permissions (name, enabled) VALUES ('products_add', 1), ('adjustment_add', 1);"
         "INSERT INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) "
         "VALUES (2, 1, 'Principal', 1, 1, 'x');");
  }
  ~ShopDatabase() {
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  void exec(const std::string& sql) {
    auto g = db->lock();
    must(g.conn().exec(sql), "exec");
  }
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

std::vector<mq::imports::ProductImportRow> import_rows() {
  std::vector<mq::imports::ProductImportRow> rows(kImportRows);
  for (int i = 0; i < kImportRows; ++i) {
    rows[i].name = fmt::format("Producto {}", i);
    rows[i].code = fmt::format("P{}", i);
    rows[i].price = 1.5;
    rows[i].cost = 1.0;
    rows[i].stock = 10;
  }
  return rows;
}

const char* const kClearImport =
    "DELETE FROM products_local WHERE 1; DELETE FROM product_prices_local WHERE 1; "
    "DELETE FROM product_warehouses_local WHERE 1;";

void BM_BulkImportProducts10k(benchmark::State& state) {
  ShopDatabase shop("import");
  const auto rows = import_rows();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    state.PauseTiming();
    shop.exec(kClearImport);
    auto items = rows;
    state.ResumeTiming();
    auto result = mq::imports::bulk_import_products(ctx, *shop.db, std::move(items), std::nullopt);
    if (!result.ok() || result->created != kImportRows) std::abort();
  }
}
BENCHMARK(BM_BulkImportProducts10k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same rows written by hand: product, price row and stock row each, in
// one transaction through plain prepared statements.
void BM_BulkImportProducts10kBaseline(benchmark::State& state) {
  ShopDatabase shop("import-base");
  const auto rows = import_rows();
  sqlite3* raw = nullptr;
  if (sqlite3_open(shop.file().c_str(), &raw) != SQLITE_OK) std::abort();
  // As the program's own connections: statement journals in memory.
  sqlite3_exec(raw, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* price = nullptr;
  sqlite3_stmt* stock = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, unit_id, "
                     "sale_unit_id, tax_id, tax_percent, tax_method, cost, unit_price, net_price, total_price, "
                     "is_active, updated_at) VALUES (?1, ?2, 1, 'local', ?3, ?4, 1, 1, 4, 15, '1', 1, 1.5, 1.5, 1.5, "
                     "1, 'x')",
                     -1, &product, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, "
                     "updated_at) VALUES (?1, 1, ?2, 1, 1.5, 'x')",
                     -1, &price, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, "
                     "updated_at) VALUES (?1, 2, 1, 10, 'x')",
                     -1, &stock, nullptr);
  // Fresh ids each round, as the import's own counter gives: an id used
  // before would make the search index replace its old entry.
  sqlite3_int64 next_id = -1;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(raw, kClearImport, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kImportRows; ++i) {
      const sqlite3_int64 id = next_id--;
      const std::string local_id = fmt::format("local-{}", i);
      sqlite3_bind_int64(product, 1, id);
      sqlite3_bind_text(product, 2, local_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(product, 3, rows[i].name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(product, 4, rows[i].code->c_str(), -1, SQLITE_STATIC);
      sqlite3_step(product);
      sqlite3_reset(product);
      sqlite3_bind_int64(price, 1, id * 10000);
      sqlite3_bind_int64(price, 2, id);
      sqlite3_step(price);
      sqlite3_reset(price);
      sqlite3_bind_int64(stock, 1, id);
      sqlite3_step(stock);
      sqlite3_reset(stock);
    }
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_finalize(product);
  sqlite3_finalize(price);
  sqlite3_finalize(stock);
  sqlite3_close(raw);
}
BENCHMARK(BM_BulkImportProducts10kBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void fill_catalogue(ShopDatabase& shop) {
  shop.exec(fmt::format(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO products_local (remote_id, empresa_id, name, code, local_id, updated_at) "
      "SELECT i, 1, 'Producto ' || i, 'P' || i, 'p-' || i, 'x' FROM n;"
      "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
      "SELECT remote_id, 2, 1, 50, 'x' FROM products_local;"
      "COMMIT;",
      kCatalogue));
}

void BM_AdjustStock100k(benchmark::State& state) {
  ShopDatabase shop("adjust");
  fill_catalogue(shop);
  const auto ctx = mq::RequestCtx::local();
  std::int64_t product = 0;
  for (auto _ : state) {
    product = product % kCatalogue + 1;
    mq::inventory::AdjustStockRequest request{product, 2, "add", 1.0, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt};
    auto result = mq::inventory::adjust_product_stock(ctx, *shop.db, std::move(request));
    if (!result.ok()) std::abort();
  }
}
BENCHMARK(BM_AdjustStock100k);

// The same change by hand: the stock row and the adjustment row in one
// transaction.
void BM_AdjustStock100kBaseline(benchmark::State& state) {
  ShopDatabase shop("adjust-base");
  fill_catalogue(shop);
  sqlite3* raw = nullptr;
  if (sqlite3_open(shop.file().c_str(), &raw) != SQLITE_OK) std::abort();
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(raw,
                     "UPDATE product_warehouses_local SET qte = qte + 1, updated_at = 'y' WHERE product_id = ?1 "
                     "AND warehouse_id = 2",
                     -1, &update, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO stock_adjustments_local (local_id, empresa_id, product_id, warehouse_id, delta, "
                     "new_qty, previous_qty, date, user_id, created_at) VALUES (?1, 1, ?2, 2, 1, 51, 50, 'y', 7, 'y')",
                     -1, &insert, nullptr);
  std::int64_t product = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    product = product % kCatalogue + 1;
    const std::string local_id = fmt::format("adj-{}", ++n);
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(update, 1, product);
    sqlite3_step(update);
    sqlite3_reset(update);
    sqlite3_bind_text(insert, 1, local_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, product);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(raw);
}
BENCHMARK(BM_AdjustStock100kBaseline);

}  // namespace
