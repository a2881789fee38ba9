// One searched page of get_quotations on a database of 100,000 quotations
// with two lines each, against plain SQLite running the same count and page
// statements. A ratio that grows with the quotations means a per-row cost the
// plain statements do not pay.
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
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

// The search's 20 matches need every number up to 100,000; the small run's
// 10,000 quotations hold 11 of them.
const int kBenchQuotations = mq::bench::sized(100'000, 10'000);
// Ten refs, COT-00070 to COT-00079, hold COT-0007 itself; 0007 alone is also in COT-00007 and,
// past 10,000, in COT-10007 to COT-90007, which makes 11 refs or 20. The figure is compared with
// the rows of one page of 20, so it cannot go above 20 without a longer page.
const std::size_t kBenchQuotationMatches = static_cast<std::size_t>(mq::bench::sized(20, 11));

// A wrong result ends the process, so no time is reported for a failed search. abort runs no
// destructors, so the temporary directory then stays on disk.
void quotation_list_bench_must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "quotation list bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// Quotations of 20 users over a year, one client in ten known by its local
// id; every tenth number ends in 7.
class QuotationListDatabase {
 public:
  explicit QuotationListDatabase(const char* name)
      : m_dir(fs::temp_directory_path() / fmt::format("mq-quotation-list-bench-{}-{}", name, ::getpid())) {
    // An aborted run leaves its directory behind, and a later process can get the same id; the
    // seed must not meet those old rows.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_migrated_database(m_dir);
    auto g = db->lock();
    // One transaction spares a commit per statement. Row i = 10 becomes q10 with ref COT-00011,
    // user 110, client 10 also known as c10, statut pending, dated 50 minutes into 2024; row 11
    // gets a null client_local_id, as that CASE has no ELSE. The details read the quotations
    // table, so they come after it: l1q10 and l2q10, 5 each, make up the grand total of 10.
    auto done = g.conn().exec(fmt::format(
        "BEGIN;"
        "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
        "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('record_view', 1);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
        "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
        "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
        "INSERT INTO quotations (local_id, ref, empresa_id, user_id, warehouse_id, client_id, client_local_id, "
        "grand_total, statut, date, created_at, updated_at) SELECT 'q' || i, printf('COT-%05d', i + 1), 1, "
        "100 + i % 20, 2, i % 1000, CASE WHEN i % 10 = 0 THEN 'c' || (i % 1000) END, 10, "
        "CASE WHEN i % 3 = 0 THEN 'facturado' ELSE 'pending' END, t, t, t FROM "
        "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || (i * 5) || ' minutes') AS t FROM n);"
        "INSERT INTO quotation_details (local_id, quotation_local_id, empresa_id, product_id, quantity, "
        "unit_price, total, created_at, updated_at) SELECT 'l' || k || local_id, local_id, 1, 5, 1, 5, 5, "
        "created_at, created_at FROM quotations, (SELECT 1 AS k UNION ALL SELECT 2);"
        "COMMIT;",
        kBenchQuotations));
    quotation_list_bench_must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  }
  ~QuotationListDatabase() {
    // Members outlive the destructor's body, so without this reset the files would be removed
    // while the database is still open.
    db.reset();
    std::error_code ec;
    // The error_code form does not throw; an exception leaving a destructor would end the process.
    fs::remove_all(m_dir, ec);
  }
  // sqlite3_open creates a missing file, so a wrong name here would show up as missing tables when
  // the baseline prepares its statements, not when it opens.
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

void BM_QuotationsSearch100k(benchmark::State& state) {
  // Seeding stays outside the loop and is not timed.
  QuotationListDatabase quotations("list");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto page = mq::quotation_return_screens::get_quotations(ctx, *quotations.db, 1, 20, "COT-0007", std::nullopt,
                                                 std::nullopt);
    quotation_list_bench_must(page.ok() && page->quotations.size() == kBenchQuotationMatches, "list",
                              page.ok() ? std::to_string(page->quotations.size()) : page.error().message);
    benchmark::DoNotOptimize(page->total);
  }
}
BENCHMARK(BM_QuotationsSearch100k);

// The same search conditions, count and page, without the command around them.
void BM_QuotationsSearch100kBaseline(benchmark::State& state) {
  QuotationListDatabase quotations("list-base");
  sqlite3* raw = nullptr;
  quotation_list_bench_must(sqlite3_open(quotations.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  // The local id wins over the remote id: q5 has no client_local_id, the first subquery gives
  // null, and COALESCE goes on to remote id 5, Cliente 5.
  const std::string client =
      "COALESCE((SELECT cl.name FROM clients_local cl WHERE cl.local_id = q.client_local_id LIMIT 1), "
      "(SELECT cr.name FROM clients_local cr WHERE cr.remote_id = q.client_id LIMIT 1))";
  // Patterns that start with a wildcard cannot use an index, so the conditions are tested row by
  // row. The seed sets no remote_id; its LIKE gives null, which matches nothing.
  const std::string where = fmt::format(
      "WHERE q.empresa_id = 1 AND q.deleted_at IS NULL AND ({} LIKE ?1 OR q.local_id LIKE ?1 OR q.local_id LIKE ?2 "
      "OR q.ref LIKE ?1 OR q.ref LIKE ?2 OR q.statut LIKE ?1 OR (CASE lower(q.statut) WHEN 'pending' THEN "
      "'pendiente' WHEN 'facturado' THEN 'facturado' ELSE q.statut END) LIKE ?1 OR CAST(q.remote_id AS TEXT) "
      "LIKE ?1 OR CAST(q.remote_id AS TEXT) LIKE ?2)",
      client);
  const std::string count_sql = "SELECT COUNT(*) FROM quotations q " + where;
  const std::string page_sql = fmt::format(
      "SELECT q.local_id, q.remote_id, q.date, q.client_id, COALESCE({}, 'CONSUMIDOR FINAL'), q.grand_total, "
      "q.statut, q.sync_status, (SELECT COUNT(*) FROM quotation_details d WHERE d.quotation_local_id = q.local_id), "
      "(SELECT du.name FROM desktop_users du WHERE du.remote_id = q.user_id), q.ref, q.sale_local_id "
      "FROM quotations q {} ORDER BY q.date DESC, q.created_at DESC LIMIT 20 OFFSET 0",
      client, where);
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* rows = nullptr;
  quotation_list_bench_must(sqlite3_prepare_v2(raw, count_sql.c_str(), -1, &count, nullptr) == SQLITE_OK &&
                                sqlite3_prepare_v2(raw, page_sql.c_str(), -1, &rows, nullptr) == SQLITE_OK,
                            "baseline prepare", sqlite3_errmsg(raw));
  for (sqlite3_stmt* st : {count, rows}) {
    // Bindings survive sqlite3_reset, so binding once serves all iterations, and SQLITE_STATIC is
    // enough for literals. The second pattern is tried on local_id too: q10007 matches although
    // its ref is COT-10008.
    sqlite3_bind_text(st, 1, "%COT-0007%", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "%0007%", -1, SQLITE_STATIC);
  }
  for (auto _ : state) {
    std::int64_t seen = 0;
    if (sqlite3_step(count) == SQLITE_ROW) seen = sqlite3_column_int64(count, 0);
    // The count is stepped once and never reaches SQLITE_DONE, so this reset also ends its read.
    sqlite3_reset(count);
    while (sqlite3_step(rows) == SQLITE_ROW) seen += sqlite3_column_bytes(rows, 0);
    sqlite3_reset(rows);
    benchmark::DoNotOptimize(seen);
  }
  // sqlite3_close refuses with SQLITE_BUSY while a statement is not finalized, so both go first.
  sqlite3_finalize(count);
  sqlite3_finalize(rows);
  sqlite3_close(raw);
}
BENCHMARK(BM_QuotationsSearch100kBaseline);

}  // namespace
