// One searched page of get_receivables, sorted by balance, on a database of
// 100,000 sales of which a third still owe, against plain SQLite running the
// same count and page statements. A ratio that grows with the sales means a
// per-row cost the plain statements do not pay.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench_database.hpp"
#include "commands/accounts/receivables/operations.hpp"

namespace {

// Counts all seeded sales, the fully paid ones included.
const int kBenchOwingSales = mq::bench::sized(100'000, 5'000);

// Sales cycle through paid amounts of 0, 40 and 100 on a total of 100, so the balances are 100, 60
// and 0 and two sales in three owe. Where a sale has both client ids they name the same client:
// s10 has client_id 11 and c10, and c10 has remote id 11. If they disagreed, the baseline's OR
// join would return that sale twice.
std::string receivables_bench_seed() {
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) "
      "SELECT 'c' || i, i + 1, 1, 'Cliente ' || i, printf('09%08d', i), 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO sales (local_id, remote_ref, empresa_id, user_id, warehouse_id, client_id, client_local_id, "
      "grand_total, paid_amount, payment_statut, date, created_at, updated_at) SELECT 's' || i, "
      "printf('001-001-%09d', i), 1, 7, 2, i % 2000 + 1, CASE WHEN i % 10 = 0 THEN 'c' || (i % 2000) END, "
      "100, CASE i % 3 WHEN 0 THEN 0 WHEN 1 THEN 40 ELSE 100 END, "
      "CASE i % 3 WHEN 0 THEN 'unpaid' WHEN 1 THEN 'partial' ELSE 'paid' END, t, t, t FROM "
      "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 5) || ' minutes') AS t FROM n);"
      "COMMIT;",
      kBenchOwingSales);
}

void BM_ReceivablesPage100k(benchmark::State& state) {
  mq::bench::BenchDatabase sales("receivables", receivables_bench_seed());
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto page = mq::receivables::get_receivables(ctx, *sales.database, "cliente 7", 1, 20, "balance", "desc");
    // A full page is required, so the seed must keep at least 20 owing sales that match the
    // search, in the small run too.
    mq::bench::must(page.ok() && page->receivables.size() == 20, "page",
                    page.ok() ? std::to_string(page->receivables.size()) : page.error().message);
    benchmark::DoNotOptimize(page->total);
  }
}
BENCHMARK(BM_ReceivablesPage100k);

// The same count and page, without the command around them.
void BM_ReceivablesPage100kBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase sales("receivables-base", receivables_bench_seed());
  // Count and page share this text, so both see the same rows. Each word has to match, but the two
  // may match in different columns: s7000 belongs to Cliente 1000 and gets its 7 from its own
  // reference. SQLite's LIKE ignores ASCII case, so cliente finds Cliente.
  const std::string from =
      "FROM sales s LEFT JOIN clients_local c ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) "
      "WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND s.payment_statut IN ('unpaid', 'partial') "
      "AND s.grand_total - s.paid_amount - COALESCE(s.retention_amount, 0) > 0.005 AND "
      "(c.name LIKE '%cliente%' OR c.dni LIKE '%cliente%' OR s.remote_ref LIKE '%cliente%' OR s.local_id LIKE "
      "'%cliente%') AND (c.name LIKE '%7%' OR c.dni LIKE '%7%' OR s.remote_ref LIKE '%7%' OR s.local_id LIKE '%7%') ";
  // Declared after the database, so it is destroyed before it.
  mq::bench::RawStatements statements(
      sales.file(),
      {"SELECT COUNT(*) " + from,
       "SELECT s.local_id, s.remote_id, s.date, s.client_id, COALESCE(c.name, 'CONSUMIDOR FINAL'), s.receipt_type, "
       "s.grand_total, s.paid_amount, COALESCE(s.retention_amount, 0), "
       "MAX(0, s.grand_total - s.paid_amount - COALESCE(s.retention_amount, 0)), s.payment_statut, s.remote_ref, "
       "s.doc_name, COALESCE(s.sri_state, ''), s.sync_status, s.due_date, c.local_id, c.phone " +
           from + "ORDER BY MAX(0, s.grand_total - s.paid_amount - COALESCE(s.retention_amount, 0)) DESC, "
                  "s.created_at DESC LIMIT 20 OFFSET 0"});
  for (auto _ : state) {
    const std::size_t rows = statements.run();
    // One row from the count plus 20 from the page; any other number means the statements or the
    // seed have changed.
    mq::bench::must(rows == 21, "baseline rows", std::to_string(rows));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ReceivablesPage100kBaseline);

}  // namespace
