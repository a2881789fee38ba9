// One page of the sales list over 100,000 sales against the same statement
// on plain SQLite over the same file: the first page of 50, newest first,
// with the count of every sale.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_database.hpp"
#include "commands/sales/sales.hpp"

namespace {

constexpr int kSales = 100'000;
constexpr int kSalesPageSize = 50;

mq::bench::BenchDatabase& sales_database() {
  static mq::bench::BenchDatabase shared(
      "sales-list",
      fmt::format("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
                  "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
                  "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM k;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                  "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, "
                  "paid_amount, date, created_at, updated_at, remote_ref, sri_state, sync_status) "
                  "SELECT 's' || i, 1, 7, 2, i % 1000, i, i, "
                  "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), "
                  "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), 'x', "
                  "printf('%05d', i), 'PENDIENTE', 'synced' FROM n;",
                  kSales));
  return shared;
}

void BM_GetSalesPage100k(benchmark::State& state) {
  auto& sales = sales_database();
  mq::sales::SalesPageRequest request;
  request.page = 1;
  request.per_page = kSalesPageSize;
  request.sort_by = "date";
  request.sort_order = "desc";
  for (auto _ : state) {
    auto g = sales.database->lock();
    auto page = mq::sales::query_sales_page(g.conn(), 1, 7, true, request);
    mq::bench::must(page.ok() && page->sales.size() == kSalesPageSize && page->total == kSales, "get_sales page",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetSalesPage100k)->Unit(benchmark::kMillisecond);

// A cashier without the right to see every sale: the list of their own sales,
// against the list of everyone's above. A seventh of the sales are theirs.
void BM_GetSalesPage100kCashier(benchmark::State& state) {
  auto& sales = sales_database();
  {
    auto g = sales.database->lock();
    auto marked = g.conn().exec("UPDATE sales SET user_id = 8 WHERE rowid % 7 = 0");
    mq::bench::must(marked.ok(), "cashier's sales");
  }
  mq::sales::SalesPageRequest request;
  request.page = 1;
  request.per_page = kSalesPageSize;
  request.sort_by = "date";
  request.sort_order = "desc";
  for (auto _ : state) {
    auto g = sales.database->lock();
    auto page = mq::sales::query_sales_page(g.conn(), 1, 8, false, request);
    mq::bench::must(page.ok() && page->sales.size() == kSalesPageSize, "cashier's page",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
  auto g = sales.database->lock();
  mq::bench::must(g.conn().exec("UPDATE sales SET user_id = 7").ok(), "cashier's sales back");
}
BENCHMARK(BM_GetSalesPage100kCashier)->Unit(benchmark::kMillisecond);

// The statements query_sales_page runs for that page, text for text, the
// select list taken from the list itself.
void BM_GetSalesPage100kBaseline(benchmark::State& state) {
  auto& sales = sales_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(sales.file().c_str(), &raw) == SQLITE_OK, "open baseline");
  const char* count_sql = "SELECT COUNT(*) FROM sales s WHERE s.empresa_id = ? AND s.deleted_at IS NULL";
  const std::string page_sql = mq::sales::sale_list_select_sql() +
                               "WHERE s.empresa_id = ? AND s.deleted_at IS NULL "
                               "ORDER BY s.date DESC, s.created_at DESC LIMIT ? OFFSET ?";
  for (auto _ : state) {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(raw, count_sql, -1, &count, nullptr);
    sqlite3_bind_int64(count, 1, 1);
    sqlite3_step(count);
    const sqlite3_int64 total = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, page_sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, 1);
    sqlite3_bind_int64(st, 3, kSalesPageSize);
    sqlite3_bind_int64(st, 4, 0);
    int rows = 0;
    std::string texts;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int col : {0, 2, 4, 10, 12, 13}) {
        if (const auto* text = sqlite3_column_text(st, col)) texts += reinterpret_cast<const char*>(text);
      }
    }
    sqlite3_finalize(st);
    mq::bench::must(rows == kSalesPageSize && total == kSales, "baseline page");
    benchmark::DoNotOptimize(texts);
  }
  sqlite3_close(raw);
}
BENCHMARK(BM_GetSalesPage100kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
