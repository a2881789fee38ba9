// One page of the sales list over 100,000 sales against the same statement
// on plain SQLite over the same file: the first page of 50, newest first,
// with the count of every sale. And a search over 100,000 authorised
// invoices that keep their authorised XML and RIDE, against the same
// invoices without them: the documents must not slow the list down.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "bench_database.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/db/conn.hpp"
#include "db/money_functions.hpp"

namespace {

const int kSales = mq::bench::sized(100'000, 5'000);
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
  mq::db::Conn plain(raw);  // closes it
  // The list's balance column calls the money rule's function.
  mq::bench::must(mq::db::register_money_functions(plain).ok(), "baseline money function");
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
}
BENCHMARK(BM_GetSalesPage100kBaseline)->Unit(benchmark::kMillisecond);

struct InvoiceSearch {
  std::string_view text;
  int matches;
};
// Authorised invoices searched by a client's name: 11 of the 1,000 clients
// match ("Cliente 12", "Cliente 120" to "Cliente 129"), 1,100 invoices.
const InvoiceSearch kClientSearch{"Cliente 12", kSales / 1000 * 11};
// By the series every number has: every invoice matches.
const InvoiceSearch kSeriesSearch{"001-001-", kSales};

std::string authorised_invoices_seed() {
  return fmt::format(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
      "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM k;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, receipt_type, "
      "grand_total, paid_amount, date, created_at, updated_at, remote_ref, sri_state, sync_status, doc_name, "
      "sri_secuencial, clave_acceso, numero_autorizacion, fecha_autorizacion, payment_statut) "
      "SELECT 'f' || i, 1, 7, 2, i % 1000 + 1, 'c' || (i % 1000 + 1), '01', i, i, "
      "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), "
      "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), 'x', "
      "printf('%05d', i), 'AUTORIZADO', 'synced', printf('001-001-%09d', i), i, printf('%049d', i), "
      "printf('%049d', i), '2024-01-01T00:00:00+00:00', 'paid' FROM n;",
      kSales);
}

mq::bench::BenchDatabase& invoices_database() {
  static mq::bench::BenchDatabase shared("sales-invoices", authorised_invoices_seed());
  return shared;
}

// The same invoices, each with an authorised XML of 4 KiB and a RIDE of
// 12 KiB (real ones are larger: a RIDE is often over 100 KiB); of 64 bytes
// each in the small run.
mq::bench::BenchDatabase& invoices_with_documents_database() {
  static mq::bench::BenchDatabase shared(
      "sales-invoices-documents",
      authorised_invoices_seed() +
          fmt::format("INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf) "
                      "SELECT local_id, '<autorizacion>' || hex(zeroblob({})) || '</autorizacion>', "
                      "hex(zeroblob({})) FROM sales;",
                      mq::bench::sized(2048, 32), mq::bench::sized(6144, 32)));
  return shared;
}

void run_invoice_search(benchmark::State& state, const InvoiceSearch& search, mq::bench::BenchDatabase& invoices,
                        bool with_documents) {
  mq::sales::SalesPageRequest request;
  request.page = 1;
  request.per_page = kSalesPageSize;
  request.search = std::string(search.text);
  request.sort_by = "date";
  request.sort_order = "desc";
  for (auto _ : state) {
    auto g = invoices.database->lock();
    auto page = mq::sales::query_sales_page(g.conn(), 1, 7, true, request);
    mq::bench::must(page.ok() && page->sales.size() == kSalesPageSize && page->total == search.matches &&
                        page->sales.front().has_ride == with_documents &&
                        page->sales.back().has_xml == with_documents,
                    "invoice search", page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}

void BM_GetSalesSearch100kInvoices(benchmark::State& state) {
  run_invoice_search(state, kClientSearch, invoices_database(), false);
}
BENCHMARK(BM_GetSalesSearch100kInvoices)->Unit(benchmark::kMillisecond);

void BM_GetSalesSearch100kInvoicesWithDocuments(benchmark::State& state) {
  run_invoice_search(state, kClientSearch, invoices_with_documents_database(), true);
}
BENCHMARK(BM_GetSalesSearch100kInvoicesWithDocuments)->Unit(benchmark::kMillisecond);

void BM_GetSalesSeriesSearch100kInvoices(benchmark::State& state) {
  run_invoice_search(state, kSeriesSearch, invoices_database(), false);
}
BENCHMARK(BM_GetSalesSeriesSearch100kInvoices)->Unit(benchmark::kMillisecond);

void BM_GetSalesSeriesSearch100kInvoicesWithDocuments(benchmark::State& state) {
  run_invoice_search(state, kSeriesSearch, invoices_with_documents_database(), true);
}
BENCHMARK(BM_GetSalesSeriesSearch100kInvoicesWithDocuments)->Unit(benchmark::kMillisecond);

}  // namespace
