// A page of the payables and a searched page of the purchase list over
// 100,000 purchases of 1,000 suppliers, against the same statements on plain
// SQLite over the same file (the count, the balance sum and the page).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_database.hpp"
#include "commands/accounts/purchases/operations.hpp"
#include "core/command/request_ctx.hpp"

namespace {

// Keep this count even and a multiple of the suppliers: the payables check expects exactly half of
// it, and the purchase search counts on each supplier having the same share.
const int kPurchases = mq::bench::sized(100'000, 5'000);
const int kPurchaseSuppliers = mq::bench::sized(1'000, 1'000);

// Built on first use, after the namespace constants that size the seed have their values. A run
// that selects none of these benchmarks never creates the file.
mq::bench::BenchDatabase& purchases_database() {
  // Purchase i belongs to supplier i % 1000 + 1, which stays within 1 to 1,000: purchase 999 goes
  // to sup1000 and purchase 1,000 to sup1. Even purchases are fully paid; odd ones have paid 40 of
  // 100 and owe 60. The date advances one day every 50 purchases, while created_at advances one
  // minute per purchase, so it can order the purchases of one day.
  static mq::bench::BenchDatabase shared(
      "purchases",
      fmt::format("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {0}) "
                  "INSERT INTO suppliers_local (local_id, empresa_id, name, dni, updated_at) "
                  "SELECT 'sup' || i, 1, 'Proveedor ' || i, printf('%013d', i), 'x' FROM k;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
                  "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, "
                  "ref, invoice_number, grand_total, paid_amount, payment_statut, date, created_at, updated_at) "
                  "SELECT 'p' || i, 1, 7, 2, 'sup' || (i % {0} + 1), printf('001-001-%09d', i), "
                  "printf('001-001-%09d', i), 100, CASE WHEN i % 2 = 0 THEN 100 ELSE 40 END, "
                  "CASE WHEN i % 2 = 0 THEN 'paid' ELSE 'partial' END, "
                  "strftime('%Y-%m-%d', '2020-01-01', '+' || (i / 50) || ' days'), "
                  "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2020-01-01', '+' || (i * 60) || ' seconds'), 'x' FROM n;",
                  kPurchaseSuppliers, kPurchases));
  return shared;
}

// This seed writes no session row, so the identity is given here. User 7 and company 1 are the
// ones written on every seeded purchase; another company would find nothing and fail the checks.
mq::RequestCtx purchases_bench_ctx() {
  mq::LanSessionContext session;
  session.user_id = 7;
  session.empresa_id = 1;
  session.permissions = {"Purchases_view", "payment_purchases_view"};
  return mq::RequestCtx::lan(session);
}

// The count, the sum and the page share this text, so they always speak of the same rows. The
// margin of 0.005 keeps a tiny rounding remainder from counting as debt: a paid purchase leaves 0
// and is dropped, a partial one leaves 60 and stays.
const std::string kPayablesFilterSql =
    "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "WHERE p.empresa_id = 1 AND p.deleted_at IS NULL AND p.grand_total - p.paid_amount > 0.005 "
    "AND ('' = '' OR p.invoice_number LIKE '%%' OR s.name LIKE '%%')";

void BM_GetPayablesPage100k(benchmark::State& state) {
  auto& purchases = purchases_database();
  const auto ctx = purchases_bench_ctx();
  for (auto _ : state) {
    auto page = mq::purchases::get_payables(ctx, *purchases.database, std::nullopt, 1, 50);
    // Only odd purchases owe money, so the total must be half of those seeded: 50,000 of 100,000,
    // or 2,500 of 5,000. This ties the check to the seed's rule of even and odd.
    mq::bench::must(page.ok() && page->payables.size() == 50 && page->total == kPurchases / 2, "get_payables",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetPayablesPage100k)->Unit(benchmark::kMillisecond);

void BM_GetPayablesPage100kBaseline(benchmark::State& state) {
  auto& purchases = purchases_database();
  mq::bench::RawStatements raw(
      purchases.file(),
      {"SELECT COUNT(*) " + kPayablesFilterSql,
       "SELECT COALESCE(SUM(p.grand_total - p.paid_amount), 0) " + kPayablesFilterSql,
       "SELECT p.local_id, p.date, s.name, p.invoice_number, p.grand_total, p.paid_amount, "
       "p.grand_total - p.paid_amount, p.payment_statut, p.due_date, p.supplier_local_id " +
           kPayablesFilterSql + " ORDER BY p.date ASC LIMIT 50 OFFSET 0"});
  for (auto _ : state) {
    const std::size_t rows = raw.run();
    // run() gives the rows of all the statements together: one for the count, one for the sum and
    // 50 for the page.
    mq::bench::must(rows == 52, "payables baseline", std::to_string(rows));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GetPayablesPage100kBaseline)->Unit(benchmark::kMillisecond);

// "Proveedor 12" matches 11 suppliers, number 12 and numbers 120 to 129. At 100 purchases each
// that makes 1,100 matches; with 5,000 purchases it is 5 each, 55 in all, still more than a page
// of 30. The date and status conditions stand for filters not given: NULL IS NULL is true, so the
// comparison with NULL beside it never decides a row.
const std::string kPurchaseSearchFilterSql =
    "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "WHERE p.empresa_id = 1 AND p.deleted_at IS NULL "
    "AND ('Proveedor 12' = '' OR p.invoice_number LIKE '%Proveedor 12%' OR s.name LIKE '%Proveedor 12%') "
    "AND (NULL IS NULL OR date(p.date) >= NULL) AND (NULL IS NULL OR date(p.date) <= NULL) "
    "AND (NULL IS NULL OR p.payment_statut = NULL)";

void BM_GetPurchasesSearch100k(benchmark::State& state) {
  auto& purchases = purchases_database();
  const auto ctx = purchases_bench_ctx();
  for (auto _ : state) {
    // Page 1 of 30 with three empty filters corresponds to the baseline's LIMIT 30 OFFSET 0 and
    // its three NULL conditions.
    auto page = mq::purchases::get_purchases(ctx, *purchases.database, std::string("Proveedor 12"), 1, 30,
                                             std::nullopt, std::nullopt, std::nullopt);
    mq::bench::must(page.ok() && page->purchases.size() == 30, "get_purchases",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetPurchasesSearch100k)->Unit(benchmark::kMillisecond);

void BM_GetPurchasesSearch100kBaseline(benchmark::State& state) {
  auto& purchases = purchases_database();
  mq::bench::RawStatements raw(
      purchases.file(),
      {"SELECT COUNT(*) " + kPurchaseSearchFilterSql,
       "SELECT p.local_id, p.remote_id, p.date, s.name, p.invoice_number, p.grand_total, p.paid_amount, "
       "p.payment_statut, p.is_xml " +
           kPurchaseSearchFilterSql + " ORDER BY p.date DESC, p.created_at DESC LIMIT 30 OFFSET 0"});
  for (auto _ : state) {
    const std::size_t rows = raw.run();
    // One row for the count and 30 for the page; this query has no sum.
    mq::bench::must(rows == 31, "purchases baseline", std::to_string(rows));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GetPurchasesSearch100kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
