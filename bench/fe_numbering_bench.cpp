// Reserving an invoice number in a series that 100,000 numbered sales
// already use, against the least the same file needs to hand out a number:
// the highest number in use through an index, the document's update and the
// counter's upsert, in one transaction.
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
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

const int kNumberedSales = mq::bench::sized(100'000, 1'000);
// The parts after the first colon line up with the DocumentSeries passed below (sridata, 1, 2,
// 001, 001). The fill creates this row and the baseline updates the same one, so keep all three in
// step.
constexpr const char* kCounterKey = "fe_next_secuencial:sridata:1:2:001:001";

// Aborts rather than returning, since timings on a partly filled file would mean nothing.
void must_succeed(const mq::Result<void>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "fe_numbering bench: %s: %s\n", what, r.error().message.c_str());
    std::abort();
  }
}

// One migrated company file with its issuer and 100,000 numbered invoices of
// one series, shared by both benchmarks; removed at exit.
class NumberedSalesFile {
 public:
  // The process id in the name keeps runs going on at the same time out of each other's directory.
  NumberedSalesFile() : m_dir(fs::temp_directory_path() / fmt::format("mq-fe-numbering-bench-{}", ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_migrated_database(m_dir);
    auto g = db->lock();
    // One transaction spares a commit per row. The recursive query counts from 1 to {0}, giving
    // sale-1 the document name 001-001-000000001; with 100,000 sales the counter starts at 100001,
    // the first free number.
    must_succeed(g.conn().exec(fmt::format(
                     "BEGIN;"
                     "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
                     "user_email) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
                     "INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
                     "is_default, updated_at) VALUES (1, 'sridata', '0990000000001', 'Uno', 2, 1, 'x');"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                     "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
                     "updated_at, sri_secuencial, sri_secuencial_reserved, establecimiento_code, pto_emision_code, "
                     "doc_name) SELECT 'sale-' || i, 1, 7, 1, 1, 'x', 'x', 'x', i, 1, '001', '001', "
                     "printf('001-001-%09d', i) FROM n;"
                     "INSERT INTO app_meta (key, value, updated_at) VALUES ('{1}', '{2}', 'x');"
                     "COMMIT;",
                     kNumberedSales, kCounterKey, kNumberedSales + 1)),
                 "fill");
  }
  ~NumberedSalesFile() {
    // The database is let go before its directory is deleted. The error_code overload then keeps a
    // failed removal from throwing out of a destructor.
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path file() const { return m_dir / "company.db"; }

  // A new sale waiting for its number.
  std::string new_sale() {
    // The count lives in the shared object, so ids stay distinct across both benchmarks, and the
    // "new-" prefix keeps them apart from the filled "sale-" rows.
    const std::string local_id = fmt::format("new-{}", ++m_new_sales);
    // The guard ends with this function, leaving the caller free to take the lock itself.
    auto g = db->lock();
    must_succeed(g.conn().exec(fmt::format(
                     "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
                     "updated_at, establecimiento_code, pto_emision_code) "
                     "VALUES ('{}', 1, 7, 1, 1, 'x', 'x', 'x', '001', '001')",
                     local_id)),
                 "new sale");
    return local_id;
  }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
  int m_new_sales = 0;
};

NumberedSalesFile& numbered_sales_file() {
  // Filled on the first call only. Both benchmarks call this ahead of their loops, which keeps the
  // fill out of the timings.
  static NumberedSalesFile file;
  return file;
}

void BM_ReserveFiscalSequential100k(benchmark::State& state) {
  auto& file = numbered_sales_file();
  const auto ctx = mq::RequestCtx::local();
  const mq::fe_numbering::DocumentSeries series{std::nullopt, "001", "001", "sridata", 1, 2};
  for (auto _ : state) {
    state.PauseTiming();
    const std::string local_id = file.new_sale();
    state.ResumeTiming();
    // Taking the lock is timed. The guard is released at the end of each pass, before the next
    // new_sale() locks the same database.
    auto g = file.db->lock();
    auto number = mq::fe_numbering::reserve_fiscal_sequential(ctx, g, mq::fe_numbering::FiscalDocument::Invoice,
                                                              series, local_id, "2025-03-01T00:00:00+00:00");
    if (!number.ok()) {
      std::fprintf(stderr, "fe_numbering bench: %s\n", number.error().message.c_str());
      std::abort();
    }
  }
}
BENCHMARK(BM_ReserveFiscalSequential100k);

// The same number by hand on the same file: the highest number in use (an
// index serves the MAX), the sale's update and the counter, in one
// transaction.
void BM_ReserveFiscalSequential100kBaseline(benchmark::State& state) {
  auto& file = numbered_sales_file();
  sqlite3* raw = nullptr;
  if (sqlite3_open(file.file().c_str(), &raw) != SQLITE_OK) std::abort();
  // new_sale() writes through the other connection to this file, so a lock held there is waited
  // for, up to five seconds, instead of failing at once.
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_stmt* highest = nullptr;
  sqlite3_stmt* assign = nullptr;
  sqlite3_stmt* counter = nullptr;
  // No filter on the series is needed, as every sale in the file belongs to the same one.
  sqlite3_prepare_v2(raw, "SELECT MAX(sri_secuencial) FROM sales WHERE sri_secuencial IS NOT NULL", -1, &highest,
                     nullptr);
  sqlite3_prepare_v2(raw, "UPDATE sales SET sri_secuencial = ?1, sri_secuencial_reserved = 1 WHERE local_id = ?2",
                     -1, &assign, nullptr);
  sqlite3_prepare_v2(raw,
                     "INSERT INTO app_meta (key, value, updated_at) VALUES (?1, ?2, 'y') "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     -1, &counter, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string local_id = file.new_sale();
    state.ResumeTiming();
    // IMMEDIATE takes the write lock before the MAX is read, so no other writer can use the same
    // number between the read and the update.
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_step(highest);
    // Read before the reset, which discards the row. If 100000 is the highest, next is 100001;
    // with no numbered sale MAX is NULL, which reads as 0 and gives 1.
    const sqlite3_int64 next = sqlite3_column_int64(highest, 0) + 1;
    sqlite3_reset(highest);
    sqlite3_bind_int64(assign, 1, next);
    sqlite3_bind_text(assign, 2, local_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(assign);
    // A stepped statement must be reset before the next pass can bind new values to it.
    sqlite3_reset(assign);
    // The counter holds the number after the one just given: 100002 once 100001 is assigned, the
    // same rule the fill follows.
    const std::string value = std::to_string(next + 1);
    sqlite3_bind_text(counter, 1, kCounterKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(counter, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(counter);
    sqlite3_reset(counter);
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has any.
  sqlite3_finalize(highest);
  sqlite3_finalize(assign);
  sqlite3_finalize(counter);
  sqlite3_close(raw);
}
BENCHMARK(BM_ReserveFiscalSequential100kBaseline);

}  // namespace
