// The return screen's two reads against the same statements on plain SQLite
// over the same file: the search over 100,000 sales (a client-name query),
// and a 100-line sale with earlier returns offered for return.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_database.hpp"
#include "commands/selling/returns/return_search.hpp"

namespace {

// The fixtures need at least 77 sales, since the long sale is s77, and enough sales of the
// matching clients to fill the 50 rows both searches check for. At 5,000 sales each client number
// has 5, so the 11 clients the query matches have 55; at 100,000 they have 1,100.
const int kReturnBenchSales = mq::bench::sized(100'000, 5'000);
// Added to the one line s77 gets like any other sale, so the checks below expect 101.
constexpr int kReturnBenchLines = 100;
// As a substring this matches client 77 and clients 770 to 779, but not 177, whose name reads
// "Cliente 177".
constexpr const char* kReturnBenchQuery = "Cliente 77";

// Built on the first call and shared by the four benchmarks, which call it before their timing
// loops so that the build is not measured. Sales lie 300 seconds apart, so no two share a date.
// The 150 return lines of one unit fall on products 1001 to 1100: 1002 to 1051 get two and the
// rest one, below the 5 sold on each line.
mq::bench::BenchDatabase& returns_database() {
  static mq::bench::BenchDatabase shared(
      "returns",
      fmt::format(
          "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
          "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x');"
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
          "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
          "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM k;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, "
          "paid_amount, date, created_at, updated_at, remote_ref, sri_state, sync_status) "
          "SELECT 's' || i, 1, 7, 2, i % 1000, i, i, "
          "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 300) || ' seconds'), 'x', 'x', "
          "printf('%05d', i), 'PENDIENTE', 'synced' FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
          "total_price, product_name, created_at, updated_at) "
          "SELECT 'd' || i, 's' || i, 1, i % 500, 1, i, i, i, 'P', 'x', 'x' FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
          "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
          "total_price, product_name, created_at, updated_at) "
          "SELECT 'big' || i, 's77', 1, 1000 + i, 5, 1, 5, 5, 'P' || i, 'x', 'x' FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
          "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
          "date, created_at, updated_at) SELECT 'r' || i, 1, 7, 2, 's77', 77, 'x', 'x', 'x' FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
          "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, unit_price, "
          "total, created_at, updated_at) SELECT 'rd' || i, 'r' || (i % 3 + 1), 1000 + (i % {1}) + 1, 1, 1, 1, "
          "'x', 'x' FROM n;",
          kReturnBenchSales, kReturnBenchLines));
  return shared;
}

// The connection's lock is taken anew in each pass, so its cost is part of the measured time.
void BM_SearchSalesForReturn100k(benchmark::State& state) {
  auto& data = returns_database();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto g = data.database->lock();
    auto rows = mq::returns::search_returnable_sales(ctx, g.conn(), kReturnBenchQuery);
    mq::bench::must(rows.ok() && rows->size() == 50, "search_sales_for_return",
                    rows.ok() ? std::to_string(rows->size()) : rows.error().message);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SearchSalesForReturn100k)->Unit(benchmark::kMillisecond);

// Runs the search's own SQL text through the SQLite C API on a second connection to the same file,
// compiling it anew in each pass.
void BM_SearchSalesForReturn100kBaseline(benchmark::State& state) {
  auto& data = returns_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(data.file().c_str(), &raw) == SQLITE_OK, "open baseline");
  const std::string sql(mq::returns::returnable_sales_sql());
  const std::string pattern = std::string("%") + kReturnBenchQuery + "%";
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);
    // SQLITE_STATIC makes no copy, which holds because pattern outlives the statement finalized in
    // this pass.
    sqlite3_bind_text(st, 1, pattern.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, 1);
    int rows = 0;
    std::string texts;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      for (int col : {0, 2, 3, 5, 6, 9}) {
        // Reading the text makes the baseline fetch the values and not just step over rows. A NULL
        // column gives a null pointer, which must not be appended.
        if (const auto* text = sqlite3_column_text(st, col)) texts += reinterpret_cast<const char*>(text);
      }
    }
    sqlite3_finalize(st);
    // Also catches a failed prepare: stepping a null statement yields no row, so the count stays
    // 0.
    mq::bench::must(rows == 50, "baseline search");
    benchmark::DoNotOptimize(texts);
  }
  // sqlite3_close refuses with SQLITE_BUSY while a statement is open, so each pass finalizes its
  // own.
  sqlite3_close(raw);
}
BENCHMARK(BM_SearchSalesForReturn100kBaseline)->Unit(benchmark::kMillisecond);

void BM_GetSaleForReturn100Lines(benchmark::State& state) {
  auto& data = returns_database();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto g = data.database->lock();
    auto sale = mq::returns::load_sale_for_return(ctx, g.conn(), "s77");
    // The 101 lines are d77, written with the ordinary sales, and big1 to big100.
    mq::bench::must(sale.ok() && sale->details.size() == kReturnBenchLines + 1, "get_sale_for_return",
                    sale.ok() ? "" : sale.error().message);
    benchmark::DoNotOptimize(sale);
  }
}
BENCHMARK(BM_GetSaleForReturn100Lines)->Unit(benchmark::kMicrosecond);

// The lines statement, then the returned quantities of each line: those
// naming it, and those naming no line of its product and unit.
void BM_GetSaleForReturn100LinesBaseline(benchmark::State& state) {
  auto& data = returns_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(data.file().c_str(), &raw) == SQLITE_OK, "open baseline");
  const std::string lines_sql(mq::returns::returnable_lines_sql());
  // The seeded returns name no sale line, so they are found by product and unit. IS lets a NULL
  // unit match a NULL unit, which = would not.
  const char* sum_sql =
      "SELECT srd.quantity FROM sale_return_details_local srd "
      "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
      "WHERE sr.sale_local_id = ?1 AND (srd.sale_detail_local_id = ?2 OR (srd.sale_detail_local_id IS NULL "
      "AND srd.product_id = ?3 AND srd.sale_unit_id IS ?4))";
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, lines_sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "s77", -1, SQLITE_STATIC);
    // Prepared once per pass and run again for each of the 101 lines.
    sqlite3_stmt* sum = nullptr;
    sqlite3_prepare_v2(raw, sum_sql, -1, &sum, nullptr);
    double returned = 0;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      // A statement that has been stepped must be reset before it takes new bindings; on the first
      // line the reset does nothing.
      sqlite3_reset(sum);
      sqlite3_bind_text(sum, 1, "s77", -1, SQLITE_STATIC);
      // SQLITE_TRANSIENT copies the line's id, because the column's text is valid only until st is
      // stepped again or finalized.
      sqlite3_bind_text(sum, 2, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(sum, 3, sqlite3_column_int64(st, 1));
      // Binding the value as it is keeps a NULL unit NULL, where reading it as an integer would
      // give 0 and miss the returns.
      sqlite3_bind_value(sum, 4, sqlite3_column_value(st, 4));
      while (sqlite3_step(sum) == SQLITE_ROW) returned += sqlite3_column_double(sum, 0);
    }
    sqlite3_finalize(sum);
    sqlite3_finalize(st);
    // The exact comparison of doubles holds because 150 quantities of 1 add up without rounding.
    // Line d77, of product 77, adds nothing.
    mq::bench::must(rows == kReturnBenchLines + 1 && returned == 150, "baseline lines");
    benchmark::DoNotOptimize(returned);
  }
  sqlite3_close(raw);
}
BENCHMARK(BM_GetSaleForReturn100LinesBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
