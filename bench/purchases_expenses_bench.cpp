// A searched page of the purchases-and-expenses screen over 50,000 purchases
// (one payment each) and 50,000 expenses, against the same rows read on
// plain SQLite over the same file: the count and the page of the two kinds
// together, with only the search as a condition.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_database.hpp"
#include "commands/accounts/expenses/operations.hpp"
#include "core/command/request_ctx.hpp"

namespace {

const int kCombinedPurchases = mq::bench::sized(50'000, 5'000);
const int kCombinedExpenses = mq::bench::sized(50'000, 5'000);

mq::bench::BenchDatabase& combined_database() {
  // Order matters in this seed: payments are made by selecting from purchases_local, so the
  // purchases must already be there. Purchase p17 gets payment pp17 for its full total, with
  // method 31 or 32 by the parity of its rowid. Expense i is created 30 seconds after purchase i
  // and carries the same date, so the two kinds interleave when sorted by time. Categories run
  // from 1 to 50 through i % 50 + 1, and warehouse 2 is the one both kinds refer to.
  static mq::bench::BenchDatabase shared(
      "purchases-expenses",
      fmt::format(
          "INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES (2, 1, 'Bodega central', 'x');"
          "INSERT INTO payment_methods_local (remote_id, empresa_id, name, updated_at) VALUES "
          "(31, 1, 'Efectivo', 'x'), (32, 1, 'Tarjeta', 'x');"
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500) "
          "INSERT INTO suppliers_local (local_id, empresa_id, name, dni, updated_at) "
          "SELECT 'sup' || i, 1, 'Proveedor ' || i, printf('%013d', i), 'x' FROM k;"
          "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 50) "
          "INSERT INTO expense_categories_local (remote_id, empresa_id, name, updated_at) "
          "SELECT i, 1, 'Categoria ' || i, 'x' FROM k;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, "
          "ref, invoice_number, notes, grand_total, paid_amount, payment_statut, date, created_at, updated_at) "
          "SELECT 'p' || i, 1, 7, 2, 'sup' || (i % 500 + 1), printf('001-001-%09d', i), "
          "printf('001-001-%09d', i), 'Compra ' || i, 100, 100, 'paid', "
          "strftime('%Y-%m-%d', '2020-01-01', '+' || (i / 50) || ' days'), "
          "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2020-01-01', '+' || (i * 60) || ' seconds'), 'x' FROM n;"
          "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, payment_method_id, "
          "montant, created_at) SELECT 'pp' || substr(local_id, 2), local_id, 1, date, "
          "31 + (rowid % 2), grand_total, created_at FROM purchases_local;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
          "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, expense_category_id, date, ref, "
          "details, amount, metodo_pago, created_at, updated_at) "
          "SELECT 'e' || i, 1, 7, 2, i % 50 + 1, strftime('%Y-%m-%d', '2020-01-01', '+' || (i / 50) || ' days'), "
          "printf('EXP-LOCAL-%04d', i), 'Gasto ' || i, 12.5, 'Efectivo', "
          "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2020-01-01', '+' || (i * 60 + 30) || ' seconds'), 'x' FROM n;",
          kCombinedPurchases, kCombinedExpenses));
  return shared;
}

// One constant feeds both the command and the baseline, so they cannot drift apart. Being
// constexpr, it is ready before the SQL text below is formatted during start-up. It is pasted into
// that SQL as it stands, so a new value must hold no quote, percent sign or underscore, which
// would end the literal or act as a wildcard. It must also still match at least 50 rows, or both
// checks fail.
constexpr const char* kCombinedSearch = "Proveedor 12";

void BM_ListPurchasesExpensesSearch50k(benchmark::State& state) {
  auto& combined = combined_database();
  mq::LanSessionContext session;
  session.user_id = 7;
  session.empresa_id = 1;
  // Both halves, every user's expenses.
  session.permissions = {"Purchases_view", "expense_view", "record_view"};
  const auto ctx = mq::RequestCtx::lan(session);
  for (auto _ : state) {
    // The search is the only condition; the seven empty arguments leave the other filters off, as
    // in the baseline.
    auto page = mq::expenses::list_purchases_expenses(ctx, *combined.database, std::string(kCombinedSearch), 1, 50,
                                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt);
    // Of the 500 suppliers, 11 match (12 and 120 to 129), with 100 purchases each: 1,100 rows, or
    // 110 with 5,000 purchases. No expense contains the searched text in its reference, details,
    // category, warehouse or method, so the page is filled by purchases alone, though the expenses
    // are still among the rows searched.
    mq::bench::must(page.ok() && page->items.size() == 50, "list_purchases_expenses",
                    page.ok() ? std::to_string(page->items.size()) : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListPurchasesExpensesSearch50k)->Unit(benchmark::kMillisecond);

// Each kind's rows with their names and the purchase's payment methods, as a
// plain reader writes them for this one search.
const std::string kCombinedRowsSql = fmt::format(
    "SELECT * FROM (SELECT p.local_id, 'purchase' AS kind, p.date, s.name AS party_name, "
    "p.invoice_number AS reference, p.notes AS details, NULL AS category_name, NULL AS category_id, "
    "(SELECT GROUP_CONCAT(DISTINCT m.name) FROM payment_purchases_local pp JOIN payment_methods_local m "
    "ON m.remote_id = pp.payment_method_id WHERE pp.purchase_local_id = p.local_id) AS payment_method, "
    "p.warehouse_id, w.name AS warehouse_name, p.grand_total AS total, p.paid_amount, p.payment_statut, "
    "p.is_xml, p.created_at FROM purchases_local p "
    "LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "LEFT JOIN warehouses w ON w.remote_id = p.warehouse_id AND w.empresa_id = p.empresa_id "
    "WHERE p.empresa_id = 1 AND p.deleted_at IS NULL "
    "UNION ALL SELECT e.local_id, 'expense', e.date, ec.name, e.ref, e.details, ec.name, e.expense_category_id, "
    "e.metodo_pago, e.warehouse_id, w.name, e.amount, e.amount, 'paid', 0, e.created_at FROM expenses_local e "
    "LEFT JOIN expense_categories_local ec ON ec.remote_id = e.expense_category_id "
    "LEFT JOIN warehouses w ON w.remote_id = e.warehouse_id AND w.empresa_id = e.empresa_id "
    "WHERE e.empresa_id = 1 AND e.deleted_at IS NULL) t "
    "WHERE t.party_name LIKE '%{0}%' OR t.reference LIKE '%{0}%' OR t.details LIKE '%{0}%' "
    "OR t.category_name LIKE '%{0}%' OR t.warehouse_name LIKE '%{0}%' OR t.payment_method LIKE '%{0}%'",
    kCombinedSearch);

// The inner query gives both kinds the same columns, in the same order, because UNION ALL pairs
// them by position and takes the names from the purchase half. The search is applied outside, over
// the joined names, so it can also match a payment method, which for a purchase is gathered from
// its payments by a subquery. A purchase has a NULL category name; that comparison yields NULL and
// does not stop another column from matching.
void BM_ListPurchasesExpensesSearch50kBaseline(benchmark::State& state) {
  auto& combined = combined_database();
  // The count wraps the whole row query, so it covers the matches before the limit. The page sorts
  // by date, then creation time, then local_id, which settles rows that tie on the first two.
  mq::bench::RawStatements raw(
      combined.file(),
      {"SELECT COUNT(*) FROM (" + kCombinedRowsSql + ")",
       kCombinedRowsSql + " ORDER BY t.date DESC, t.created_at DESC, t.local_id DESC LIMIT 50 OFFSET 0"});
  for (auto _ : state) {
    const std::size_t rows = raw.run();
    // One row from the count plus the 50 of the page. A shorter page would mean that the seed and
    // the search no longer fit together.
    mq::bench::must(rows == 51, "purchases and expenses baseline", std::to_string(rows));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ListPurchasesExpensesSearch50kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
