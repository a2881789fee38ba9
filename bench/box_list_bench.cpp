// One page of 20 boxes of list_boxes, each with its figures, on a database of
// 2,000 boxes and 200,000 sales with their payments, against plain SQLite
// reading the same 20 rows with one sum each. A ratio that grows with the
// sales means a per-box scan of the whole sales table.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

// A seeded database of boxes, sales and payments serves two benchmarks, each building its own copy
// before its loop. The measured one asks the command for a page with no optional argument set and
// checks its size, the count of all boxes and the first box's sales; the baseline takes the newest
// 20 boxes and adds up their payments in one statement. The small run still has 20 boxes, just
// enough to fill the page that the check expects.
const int kListBoxes = mq::bench::sized(2'000, 20);
// Both sizes give 100 sales a box (200,000 / 2,000 and 2,000 / 20). At 10 each that makes the
// 1,000 the benchmark checks, so the two sizes must change together.
const int kListSales = mq::bench::sized(200'000, 2'000);

// abort() runs no destructors, so a failed check leaves the temporary folder on disk.
void box_list_bench_must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "box list bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// 2,000 closed boxes of 50 users, one opening every three hours, each user's
// sales inside their box's twelve hours: half the payments stamped with the
// box, half unstamped (as older versions wrote them).
class BoxListDatabase {
 public:
  // {0} is the number of boxes and {1} of sales. Sale i goes to the user of box i % {0}, at that
  // box's opening plus i / {0} minutes: sale 4,001 falls in box 1, two minutes after it opened.
  // The last sale of a box comes 99 minutes in, well before the close at twelve hours. A user's
  // next box opens 50 * 3 = 150 hours after the last, so their boxes never overlap and an
  // unstamped payment fits one box by user and time. Payments with an even rowid are stamped:
  // rowid 2 is sale s1 and gets 'box-1'.
  explicit BoxListDatabase(const char* name)
      : m_dir(fs::temp_directory_path() / fmt::format("mq-box-list-bench-{}-{}", name, ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_migrated_database(m_dir);
    // The lock is held to the end of the constructor, as the seed runs on the connection it gives.
    auto g = db->lock();
    auto done = g.conn().exec(fmt::format(
        "BEGIN;"
        "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
        "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('record_view', 1);"
        "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
        "billing_method_code, is_active, updated_at) VALUES (9001, 1, 'Efectivo', 'efectivo', '01', '01', 1, 'x') "
        "ON CONFLICT (remote_id) DO NOTHING;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
        "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, closed_at, "
        "status, sync_status, created_at) SELECT 'box-' || i, 1, 100 + i % 50, 2, 10, o, c, 1, 'synced', o FROM "
        "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 3) || ' hours') AS o, "
        "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 3 + 12) || ' hours') AS c FROM n);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {1} - 1) "
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, created_at, "
        "updated_at) SELECT 's' || i, 1, 100 + (i % {0}) % 50, 2, 0, 10, t, t, t FROM "
        "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || ((i % {0}) * 3) || ' hours', "
        "'+' || (i / {0}) || ' minutes') AS t FROM n);"
        "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
        "created_at, updated_at, box_id) SELECT 'p' || substr(local_id, 2), local_id, 1, user_id, date, 9001, 10, "
        "date, date, CASE WHEN rowid % 2 = 0 THEN 'box-' || ((rowid - 1) % {0}) END FROM sales;"
        "COMMIT;",
        kListBoxes, kListSales));
    box_list_bench_must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  }
  ~BoxListDatabase() {
    // The database is closed before its files are deleted; left to the member's own destruction,
    // it would close only after this body. The error_code form keeps a failed removal from
    // throwing out of a destructor.
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

void BM_ListBoxes2kBoxes200kSales(benchmark::State& state) {
  BoxListDatabase boxes("list");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    // With all seven options empty the command must return 20 boxes, while total still counts
    // every box.
    auto page = mq::cash_register::list_boxes(ctx, *boxes.db, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    box_list_bench_must(page.ok() && page->boxes.size() == 20 && page->total == kListBoxes &&
                            page->boxes[0].total_sales == 1000,
                        "list", page.ok() ? std::to_string(page->boxes.size()) : page.error().message);
  }
}
BENCHMARK(BM_ListBoxes2kBoxes200kSales);

// The same 20 rows, each with the sum of its stamped payments.
void BM_ListBoxes2kBoxes200kSalesBaseline(benchmark::State& state) {
  BoxListDatabase boxes("list-base");
  sqlite3* raw = nullptr;
  box_list_bench_must(sqlite3_open(boxes.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  sqlite3_stmt* st = nullptr;
  // LIMIT sits in the inner query, so the payment sum runs for 20 boxes and not for all of them.
  // The outer ORDER BY is needed because an inner order is not promised to survive. COALESCE turns
  // the missing sum of a box without stamped payments into 0.
  box_list_bench_must(
      sqlite3_prepare_v2(raw,
                         "SELECT b.local_id, b.opening_amount, (SELECT COALESCE(SUM(ps.montant), 0) FROM payment_sales "
                         "ps WHERE ps.box_id = b.local_id) FROM (SELECT * FROM boxes_local WHERE deleted_at IS NULL "
                         "ORDER BY opened_at DESC LIMIT 20) b ORDER BY b.opened_at DESC",
                         -1, &st, nullptr) == SQLITE_OK,
      "baseline prepare");
  for (auto _ : state) {
    double total = 0;
    while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_double(st, 2);
    // Puts the statement back to its first row for the next iteration.
    sqlite3_reset(st);
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
}
BENCHMARK(BM_ListBoxes2kBoxes200kSalesBaseline);

}  // namespace
