// The A4 box report of a box with 5,000 payments and 500 cash movements,
// against plain SQLite reading the same payment and movement rows. A ratio
// that grows with the payments means a per-row query or a quadratic build of
// the document.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"

namespace {

// One seeded box with many payments and movements is read in two ways. The measured benchmark
// takes the database lock, renders the whole report as an HTML string and looks for one escaped
// client name in it; the baseline steps two prepared statements over the same box on a plain
// connection and checks how many rows came. Seeding, opening and preparing stay outside the loops,
// so the times hold only reading and, in the first, building the document.
const int kReportPayments = mq::bench::sized(5'000, 200);
// Movements lie one minute apart, so 500 of them span 499 minutes and stay inside the box's day.
// Their ids begin with random hex, so id order is not time order; the counter at the end keeps
// them unique.
const int kReportMovements = mq::bench::sized(500, 20);

// One box of user 7 with its payments over four methods and two banks, on
// sales of 200 clients, and its movements; other boxes' rows beside it.
std::string box_report_seed() {
  // {0} is the number of payments and {1} of movements in box-bench. Twice {0} sales are made with
  // alternating users: an even i goes to user 7 and box-bench, an odd one to user 8 and box-other,
  // which leaves exactly {0} payments in each. Sale s200 has rowid 201, so its payment takes
  // method 9001 + 1 = 9002, bank 1 + 1 = 2 and no note. At full size the last sale comes 9,999 * 8
  // = 79,992 seconds after the opening, inside the box's 24 hours. Client names hold & and <,
  // which the report has to escape.
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, updated_at) "
      "VALUES (1, '0912345678001', 'Tienda & Hijos', 'Tienda', 'x');"
      "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
      "billing_method_code, is_active, updated_at) VALUES (9001, 1, 'Efectivo', 'efectivo', '01', '01', 1, 'x'), "
      "(9002, 1, 'Transferencia', 'transferencia', '01', '01', 1, 'x'), (9003, 1, 'Tarjeta', 'tarjeta', '01', "
      "'01', 1, 'x'), (9004, 1, 'Cheque', 'cheque', '01', '01', 1, 'x') ON CONFLICT (remote_id) DO NOTHING;"
      "INSERT INTO banks_local (remote_id, empresa_id, nombre, nombre_banco, updated_at) "
      "VALUES (1, 1, 'Pichincha', NULL, 'x'), (2, 1, '', 'Guayaquil', 'x');"
      "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, closed_at, "
      "status, sync_status, created_at, closing_amount) VALUES ('box-bench', 1, 7, 2, 100, "
      "'2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00', 1, 'synced', '2024-01-01T00:00:00+00:00', 5000), "
      "('box-other', 1, 8, 2, 10, '2024-01-01T00:00:00+00:00', NULL, 0, 'synced', '2024-01-01T00:00:00+00:00', "
      "NULL);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) "
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
      "SELECT 'c' || i, 1000 + i, 1, 'Cliente ' || i || ' & <Hijos>', 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0} - 1) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, grand_total, "
      "doc_name, date, created_at, updated_at) SELECT 's' || i, 1, 7 + i % 2, 2, 1000 + i % 200, 'c' || (i % 200), "
      "12.5, CASE WHEN i % 3 = 0 THEN '001-001-' || printf('%09d', i) END, t, t, t FROM "
      "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 8) || ' seconds') AS t FROM n);"
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
      "bank_account_id, montant, notes, created_at, updated_at, box_id) SELECT 'p' || substr(local_id, 2), "
      "local_id, 1, user_id, date, 9001 + rowid % 4, CASE WHEN rowid % 4 = 1 THEN 1 + rowid % 2 END, 12.5, "
      "CASE WHEN rowid % 5 = 0 THEN 'nota ' || rowid END, date, date, "
      "CASE WHEN user_id = 7 THEN 'box-bench' ELSE 'box-other' END FROM sales;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {1} - 1) "
      "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
      "description, created_at) SELECT lower(hex(randomblob(4))) || '-' || i, 'box-bench', 1, 7, "
      "CASE WHEN i % 2 = 0 THEN 'ingreso' ELSE 'retiro' END, 3.25, 'Movimiento ' || i, "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 60) || ' seconds') FROM n;"
      "COMMIT;",
      kReportPayments, kReportMovements);
}

void BM_BoxReportA4Html5kPayments(benchmark::State& state) {
  mq::bench::BenchDatabase shop("box-report", box_report_seed());
  for (auto _ : state) {
    // The lock is taken anew in each iteration and held while the report is rendered and checked,
    // because the connection passed on belongs to it; its cost is part of the time.
    auto g = shop.database->lock();
    auto html = mq::cash_register::render_box_report_a4_html(mq::RequestCtx::local(), g.conn(), "box-bench");
    // Client 198 belongs to sale s198, an even one and so in this box, and exists in the small run
    // too, whose 200 payments come from 400 sales. Finding the name in its escaped form shows both
    // that the payment's client was joined in and that & and < were encoded.
    mq::bench::must(html.ok() && html->find("Cliente 198 &amp; &lt;Hijos&gt;") != std::string::npos, "report",
                    html.ok() ? "" : html.error().message);
    benchmark::DoNotOptimize(html);
  }
}
BENCHMARK(BM_BoxReportA4Html5kPayments);

// The same 5,000 payment rows with their client, method and bank, and the
// 500 movements, read with plain SQLite and not formatted.
void BM_BoxReportA4Html5kPaymentsBaseline(benchmark::State& state) {
  // A folder name of its own keeps this database apart from the measured one's.
  mq::bench::BenchDatabase shop("box-report-base", box_report_seed());
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(shop.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  sqlite3_stmt* payments = nullptr;
  sqlite3_stmt* movements = nullptr;
  // The left joins keep payments that have no bank: only those whose rowid leaves 1 when divided
  // by 4 get one. Each join meets at most one row by remote_id, so no payment appears twice.
  mq::bench::must(sqlite3_prepare_v2(raw,
                                     "SELECT ps.date, c.name, s.doc_name, pm.name, b.nombre, ps.montant, ps.notes "
                                     "FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id "
                                     "LEFT JOIN clients_local c ON c.remote_id = s.client_id "
                                     "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
                                     "LEFT JOIN banks_local b ON b.remote_id = ps.bank_account_id "
                                     "WHERE ps.box_id = 'box-bench' ORDER BY ps.created_at",
                                     -1, &payments, nullptr) == SQLITE_OK,
                  "baseline prepare payments");
  mq::bench::must(sqlite3_prepare_v2(raw,
                                     "SELECT local_id, created_at, description, amount FROM box_cash_movements "
                                     "WHERE box_local_id = 'box-bench' ORDER BY created_at",
                                     -1, &movements, nullptr) == SQLITE_OK,
                  "baseline prepare movements");
  for (auto _ : state) {
    double total = 0;
    int rows = 0;
    // Both statements belong to the same connection and run one after the other, payments first.
    for (sqlite3_stmt* st : {payments, movements}) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        total += sqlite3_column_double(st, 3);
        ++rows;
      }
      // Needed before the next iteration can read the same rows again.
      sqlite3_reset(st);
    }
    // 5,000 + 500 = 5,500 rows at full size and 200 + 20 = 220 in the small run; a join that
    // dropped or doubled a payment would stop the program here.
    mq::bench::must(rows == kReportPayments + kReportMovements, "baseline rows", std::to_string(rows));
    benchmark::DoNotOptimize(total);
  }
  // Both statements are finalized before the close, which SQLite would otherwise refuse; the
  // seeded folder is deleted only afterwards, when shop goes out of scope.
  sqlite3_finalize(payments);
  sqlite3_finalize(movements);
  sqlite3_close(raw);
}
BENCHMARK(BM_BoxReportA4Html5kPaymentsBaseline);

}  // namespace
