// fetch_active_orders over 200 open orders of 10 lines each, seated at 20
// tables of 4 spaces, against plain SQLite reading the same orders and lines
// with two statements. A ratio that grows with the orders means a per-order
// scan of the whole lines table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "commands/restaurant/restaurant/operations.hpp"

namespace {

// Both benchmarks build their database from the same seed before the clock starts, then read the
// open orders again and again. The measured one calls the command and checks the number of cards
// and the lines of the last; the baseline opens a second, plain connection on the seeded file and
// steps two prepared statements. Each runs with two sizes of closed history while the open orders
// stay the same, so a time that rises between the two cases comes from rows that are not in the
// answer.
const int kBenchOrders = mq::bench::sized(200, 20);
constexpr int kBenchOrderLines = 10;

// The open orders among `history` closed sales of five lines each.
std::string active_orders_seed(int history) {
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
      "INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) "
      "SELECT i + 1, 1, 'Sala ' || i, 2, 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
      "INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, updated_at) "
      "SELECT i + 1, 1, 'Mesa ' || i, i % 4 + 1, 20, 1, 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49) "
      "INSERT INTO products_local (remote_id, empresa_id, name, code, updated_at) "
      "SELECT i + 1, 1, 'Plato ' || i, 'P' || i, 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, statut, "
      "table_id, type_order, restaurant_payment_flow, kitchen_status, is_cooking, created_at, updated_at) "
      "SELECT 'o' || printf('%04d', i), 1, 7, 2, 0, 115, 'x', 'Ordenado', i % 20 + 1, 'mesa', 'postpaid', "
      "'pending', 1, printf('2025-01-01T10:%02d:%02d+00:00', i / 60, i % 60), 'x' FROM n;"
      // A closed history under the open orders, as a shop has.
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {2} - 1) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, statut, "
      "created_at, updated_at) SELECT 'h' || i, 1, 7, 2, 0, 10, 'x', 'completed', 'x', 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} * {1} - 1) "
      "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
      "total_price, tax_net, tax_percent, completed_res, created_at, updated_at) "
      "SELECT 'd' || i, 'o' || printf('%04d', i / {1}), 1, i % 50 + 1, 1, 11.5, 10, 11.5, 1.5, 15, 0, 'x', 'x' "
      "FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {2} * 5 - 1) "
      "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
      "total_price, tax_net, tax_percent, created_at, updated_at) "
      "SELECT 'hd' || i, 'h' || (i / 5), 1, i % 50 + 1, 1, 10, 10, 10, 0, 0, 'x', 'x' FROM n;"
      "COMMIT;",
      kBenchOrders, kBenchOrderLines, history);
}

void BM_FetchActiveOrders200(benchmark::State& state, int history) {
  mq::bench::BenchDatabase shop("active-orders", active_orders_seed(history));
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto cards = mq::restaurant::fetch_active_orders(ctx, *shop.database);
    // The && order matters: the cards are read only after ok(), and back() only once the size is
    // known not to be zero. A wrong count stops the whole program, so a fast but incomplete answer
    // gives no figure.
    mq::bench::must(cards.ok() && cards->size() == static_cast<std::size_t>(kBenchOrders) &&
                        cards->back().details.size() == kBenchOrderLines,
                    "fetch", cards.ok() ? std::to_string(cards->size()) : cards.error().message);
    benchmark::DoNotOptimize(cards);
  }
}
BENCHMARK_CAPTURE(BM_FetchActiveOrders200, among_20k_sales, mq::bench::sized(20'000, 200));
// Ten times the history of the case above with the same open orders; the small run has 200 and 400
// closed sales instead.
BENCHMARK_CAPTURE(BM_FetchActiveOrders200, among_200k_sales, mq::bench::sized(200'000, 400));

// The same orders with their table and space, then each order's lines with
// their product, read with bare statements (the open sales walked in their
// index, as the list walks them).
void BM_FetchActiveOrders200Baseline(benchmark::State& state, int history) {
  // The name differs from the measured benchmark's, so the two never share a folder. The shop
  // stays open while the plain connection reads its file.
  mq::bench::BenchDatabase shop("active-orders-base", active_orders_seed(history));
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(shop.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  sqlite3_stmt* orders = nullptr;
  sqlite3_stmt* lines = nullptr;
  // The unary + keeps SQLite from using an index on empresa_id for that term, which leaves the
  // choice to the other conditions. The closed history has statut 'completed' and so falls outside
  // the IN list.
  mq::bench::must(sqlite3_prepare_v2(raw,
                                     "SELECT s.local_id, t.name, sp.name, s.grand_total, s.created_at FROM sales s "
                                     "LEFT JOIN tables_local t ON t.remote_id = s.table_id LEFT JOIN spaces_local sp "
                                     "ON sp.remote_id = t.space_id WHERE +s.empresa_id = 1 AND s.deleted_at IS NULL "
                                     "AND s.statut IN ('Ordenado', 'pendiente') ORDER BY s.created_at",
                                     -1, &orders, nullptr) == SQLITE_OK,
                  "baseline prepare orders");
  mq::bench::must(sqlite3_prepare_v2(raw,
                                     "SELECT sd.local_id, COALESCE(sd.product_name, p.name), sd.quantity FROM "
                                     "sale_details sd LEFT JOIN products_local p ON p.remote_id = sd.product_id "
                                     "WHERE sd.sale_local_id = ?1",
                                     -1, &lines, nullptr) == SQLITE_OK,
                  "baseline prepare lines");
  for (auto _ : state) {
    std::vector<std::string> ids;
    while (sqlite3_step(orders) == SQLITE_ROW) {
      // The text SQLite returns lasts only until the next step or reset, so each id is copied into
      // a string.
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(orders, 0)));
    }
    // Without the reset the next iteration would not start again from the first order.
    sqlite3_reset(orders);
    double quantity = 0;
    for (const std::string& id : ids) {
      // A statement takes a new binding only after a reset, which the end of this loop body gives
      // it for the next order. SQLITE_TRANSIENT makes SQLite keep its own copy of the id.
      sqlite3_bind_text(lines, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(lines) == SQLITE_ROW) quantity += sqlite3_column_double(lines, 2);
      sqlite3_reset(lines);
    }
    mq::bench::must(ids.size() == static_cast<std::size_t>(kBenchOrders), "baseline orders");
    benchmark::DoNotOptimize(quantity);
  }
  // Statements go before their connection: sqlite3_close refuses to close while one is still open.
  sqlite3_finalize(lines);
  sqlite3_finalize(orders);
  sqlite3_close(raw);
}
BENCHMARK_CAPTURE(BM_FetchActiveOrders200Baseline, among_20k_sales, mq::bench::sized(20'000, 200));
BENCHMARK_CAPTURE(BM_FetchActiveOrders200Baseline, among_200k_sales, mq::bench::sized(200'000, 400));

}  // namespace
