// The A4 document of a 300-line sale (build_sale_a4_html through its
// operation), against reading the same rows with bare SQLite statements on
// the same file. Compare the pair as a ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_database.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/request_ctx.hpp"

namespace {

constexpr const char* kSaleA4BenchSeed =
    "BEGIN;"
    "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
    "VALUES (1, 3, 1, 't', 't', 'Ana', 'a@x');"
    "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, phone, email, address, updated_at) "
    "VALUES (1, '1790000000001', 'Tienda & Hijos SA', 'Tienda', '022', 't@x', 'Quito', 'x');"
    "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) "
    "VALUES ('c1', 50, 1, 'Cliente <Uno>', '1790000000001', 'x');"
    "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, sub_total, tax_net, "
    "discount, grand_total, paid_amount, doc_name, notes, date, created_at, updated_at) VALUES ('bench-a4', 1, 3, 1, "
    "50, '01', 1000, 150, 0, 1150, 1150, '001-001-000000001', 'Notas', '2026-03-05T15:30:00Z', 'x', 'x');"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
    "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, discount_net, "
    "tax_net, total, total_price, product_code, product_name, created_at, updated_at) SELECT 'l' || i, 'bench-a4', 1, "
    "0, 1 + i % 3, 3.35, 0.1, 0.5, 3.35, 3.35 * (1 + i % 3), 'P' || i, 'Producto & número ' || i, "
    "printf('2026-03-05T15:%02d:%02dZ', i / 60, i % 60), 'x' FROM n;"
    "COMMIT;";

void BM_SaleA4Html300Lines(benchmark::State& state) {
  // Built before the loop, so seeding is not timed. The library may call this function several
  // times while it settles the number of passes, and each call seeds again.
  mq::bench::BenchDatabase data("sale-a4", kSaleA4BenchSeed);
  for (auto _ : state) {
    auto guard = data.database->lock();
    auto html = mq::sales::render_sale_a4_html(mq::RequestCtx::local(), guard.conn(), "bench-a4");
    mq::bench::must(html.ok(), "a4", html.ok() ? "" : html.error().message);
    benchmark::DoNotOptimize(html);
  }
}
BENCHMARK(BM_SaleA4Html300Lines);

void BM_SaleA4Html300LinesBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase data("sale-a4-baseline", kSaleA4BenchSeed);
  sqlite3* raw = nullptr;
  // A second, plain connection to the seeded file. It sees the rows because the seed has already
  // committed.
  mq::bench::must(sqlite3_open(data.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  sqlite3_stmt* header = nullptr;
  sqlite3_stmt* lines = nullptr;
  // Both statements are prepared once, outside the loop, so the baseline's time holds only
  // binding, stepping and resetting, with no SQL parsing.
  sqlite3_prepare_v2(raw,
                     "SELECT s.date, s.receipt_type, s.doc_name, c.name, s.sub_total, s.tax_net, s.discount, "
                     "s.grand_total, s.paid_amount, s.notes FROM sales s LEFT JOIN clients_local c ON "
                     "(c.remote_id = s.client_id OR c.local_id = s.client_local_id) WHERE s.local_id = ?1",
                     -1, &header, nullptr);
  sqlite3_prepare_v2(raw,
                     "SELECT COALESCE(custom_code, product_code, ''), COALESCE(custom_name, product_name, "
                     "'Producto'), quantity, unit_price, discount_net, tax_net, total_price FROM sale_details "
                     "WHERE sale_local_id = ?1 ORDER BY created_at ASC",
                     -1, &lines, nullptr);
  for (auto _ : state) {
    double total = 0;
    // Column 6 is the discount in the header and total_price in the lines, so one loop serves
    // both. The sum, 0 + 3.35 × 600 = 2010, only gives the reads a result to keep.
    for (sqlite3_stmt* st : {header, lines}) {
      // SQLITE_STATIC lets SQLite use the text without copying it, which is right for a literal
      // that lives as long as the program.
      sqlite3_bind_text(st, 1, "bench-a4", -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_double(st, 6);
      // Without the reset, the next pass could not bind: SQLite refuses a bind on a statement that
      // has been stepped and not reset.
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(total);
  }
  // Statements go before their connection, since sqlite3_close refuses to close while one is still
  // open.
  sqlite3_finalize(header);
  sqlite3_finalize(lines);
  sqlite3_close(raw);
}
BENCHMARK(BM_SaleA4Html300LinesBaseline);

}  // namespace
