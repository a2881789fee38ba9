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

#include "bench_database.hpp"
#include "commands/catalog/imports/operations.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

const int kImportRows = mq::bench::sized(10'000, 100);
const int kShopCatalogue = mq::bench::sized(100'000, 1'000);

void products_bench_must(const mq::Result<void>& r, const char* what) {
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
    db = mq::bench::open_migrated_database(m_dir);
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
         "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('products_add', 1), ('adjustment_add', 1);"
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
    products_bench_must(g.conn().exec(sql), "exec");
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
    if (!result.ok() || result->created != static_cast<std::uint32_t>(kImportRows)) std::abort();
  }
}
BENCHMARK(BM_BulkImportProducts10k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

using mq::bench::WrittenRows;

// The same rows written by hand: one import is run, its product, price and
// stock rows read back, and each round writes them again, product by
// product, in one transaction through plain prepared statements, with the
// search index filled as the import fills it: the insert trigger held, then
// the new rows indexed at once before the commit. The ratio is then the
// import's own cost (its checks, ids and a savepoint a row).
void BM_BulkImportProducts10kBaseline(benchmark::State& state) {
  ShopDatabase shop("import-base");
  {
    const auto imported =
        mq::imports::bulk_import_products(mq::RequestCtx::local(), *shop.db, import_rows(), std::nullopt);
    if (!imported.ok() || imported->created != static_cast<std::uint32_t>(kImportRows)) std::abort();
  }
  shop.db.reset();
  sqlite3* raw = nullptr;
  if (sqlite3_open(shop.file().c_str(), &raw) != SQLITE_OK) std::abort();
  // As the program's own connections: statement journals in memory.
  sqlite3_exec(raw, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  // The import gives its ids downwards from -1.
  WrittenRows products(raw, "products_local", "INSERT", "remote_id DESC");
  WrittenRows prices(raw, "product_prices_local", "INSERT OR REPLACE", "product_id DESC, remote_id");
  WrittenRows stock(raw, "product_warehouses_local", "INSERT OR REPLACE", "product_id DESC");
  const auto rows = static_cast<std::size_t>(kImportRows);
  if (products.size() != rows || prices.size() != rows || stock.size() != rows) std::abort();
  products.prepare(raw);
  prices.prepare(raw);
  stock.prepare(raw);
  const std::string index_new_rows = mq::bench::index_held_products_sql(-kImportRows, -1);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(raw, kClearImport, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(raw, mq::bench::kBeginWithSearchIndexHeld, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < rows; ++i) {
      products.write(i);
      prices.write(i);
      stock.write(i);
    }
    if (sqlite3_exec(raw, index_new_rows.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  // Closed once the rows' statements are finalized.
  sqlite3_close_v2(raw);
}
BENCHMARK(BM_BulkImportProducts10kBaseline)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

void fill_catalogue(ShopDatabase& shop) {
  shop.exec(fmt::format(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO products_local (remote_id, empresa_id, name, code, local_id, updated_at) "
      "SELECT i, 1, 'Producto ' || i, 'P' || i, 'p-' || i, 'x' FROM n;"
      "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
      "SELECT remote_id, 2, 1, 50, 'x' FROM products_local;"
      "COMMIT;",
      kShopCatalogue));
}

void BM_AdjustStock100k(benchmark::State& state) {
  ShopDatabase shop("adjust");
  fill_catalogue(shop);
  const auto ctx = mq::RequestCtx::local();
  mq::inventory::OpenOrderHolds holds{mq::sales::stock_held_of_product};
  std::int64_t product = 0;
  for (auto _ : state) {
    product = product % kShopCatalogue + 1;
    mq::inventory::AdjustStockRequest request{product, 2, "add", 1.0, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt};
    auto result = mq::inventory::adjust_product_stock(ctx, *shop.db, holds, std::move(request));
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
    product = product % kShopCatalogue + 1;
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
