// Storing and applying one fiscal answer on a file with 100,000 sales and
// 200,000 receipts already applied, against the least the same file needs to
// record an answer and set the sale's state: one insert and one update in one
// transaction.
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
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

const int kReceiptBenchSales = mq::bench::sized(100'000, 1'000);
// Twice the sales in either size, so the fill's 1 + i % sales gives each sale two applied
// receipts: with 100,000 sales, i = 1 and i = 100,001 both land on sale-2, and i = 200,000 wraps
// round to sale-1.
const int kReceiptBenchApplied = mq::bench::sized(200'000, 2'000);
constexpr const char* kReceiptBenchAnswer =
    R"({"estado_autorizacion":"AUTORIZADO","clave_acceso":"1234567890123456789012345678901234567890123456789",)"
    R"("numero_autorizacion":"1234567890123456789012345678901234567890123456789",)"
    R"("fecha_autorizacion":"2025-03-01T10:00:00-05:00","mensajes":[]})";

// Ends the process on the first error, since a time taken over a failed step would mean nothing.
// The abort skips static destructors, so the bench directory then stays on disk.
void receipt_bench_must(const mq::Result<void>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "fiscal receipts bench: %s: %s\n", what, r.error().message.c_str());
    std::abort();
  }
}

// One migrated company file shared by both benchmarks; removed at exit.
class AppliedReceiptsFile {
 public:
  AppliedReceiptsFile()
      : m_dir(fs::temp_directory_path() / fmt::format("mq-fiscal-receipts-bench-{}", ::getpid())) {
    // The process id keeps runs going on together apart; this clears what an earlier process with
    // the same id may have left.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    if (mq::bench::small_run()) {
      // The small run starts from a copy of the run's migrated file.
      db = mq::bench::open_migrated_database(m_dir);
    } else {
      auto opened = mq::db::open_database(m_dir / "company.db", m_dir);
      if (!opened.ok()) std::abort();
      db = std::move(opened).value();
      receipt_bench_must(mq::db::migrate(*db), "migrate");
    }
    // Held to the end of the constructor, so the whole fill runs under one lock. The session's
    // user 7 and company 1 match the user_id and empresa_id of the filled sales.
    auto g = db->lock();
    receipt_bench_must(
        g.conn().exec(fmt::format(
            "BEGIN;"
            "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
            "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
            "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
            "VALUES ('device_id', '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b', 'x');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
            "updated_at, sri_secuencial, doc_name) SELECT 'sale-' || i, 1, 7, 1, 1, 'x', 'x', 'x', i, "
            "printf('001-001-%09d', i) FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
            "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
            "response_json, response_hash, emission, doc_name, received_at, sync_required, applied_at) "
            "SELECT 'applied-' || i, 1, 'sales', 'sale-' || (1 + i % {0}), 'd', NULL, 'h', 1, NULL, "
            "'2025-01-01T00:00:00+00:00', 0, '2025-01-01T00:00:01+00:00' FROM n;"
            "COMMIT;",
            kReceiptBenchSales, kReceiptBenchApplied)),
        "fill");
  }
  ~AppliedReceiptsFile() {
    // Closes the database before its directory goes; left to the member's own destruction, it
    // would close only after this body had removed the files.
    db.reset();
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, and an exception leaving a
    // destructor would end the process.
    fs::remove_all(m_dir, ec);
  }
  // The baseline opens this path by itself, so both branches of the constructor must leave the
  // database under this name.
  fs::path file() const { return m_dir / "company.db"; }
  // The sales in turn, so no one document gathers the new receipts.
  std::string next_sale() { return fmt::format("sale-{}", 1 + (m_turn++ % kReceiptBenchSales)); }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
  // Shared by both benchmarks and not reset between them: 0 gives sale-1, 99,999 gives sale-100000
  // and 100,000 starts again at sale-1.
  int m_turn = 0;
};

AppliedReceiptsFile& applied_receipts_file() {
  // Built on the first call, which both benchmarks make before their timed loop, so the fill is
  // not measured.
  static AppliedReceiptsFile file;
  return file;
}

// The context belongs to one sale, so each iteration loads it anew and its reads count in the
// time; the baseline has no such read.
void BM_StoreFiscalReceipt200k(benchmark::State& state) {
  auto& file = applied_receipts_file();
  const auto ctx = mq::RequestCtx::local();
  const auto answer = mq::json::parse(kReceiptBenchAnswer).value();
  for (auto _ : state) {
    const std::string local_id = file.next_sale();
    // Taken anew in each iteration and held across the load and the store, so locking is part of
    // what is timed.
    auto g = file.db->lock();
    auto fiscal = mq::fiscal_receipts::load_fiscal_context(ctx, g.conn(), "sales", local_id);
    if (!fiscal.ok()) receipt_bench_must(std::move(fiscal).error(), "context");
    auto stored = mq::fiscal_receipts::store_fiscal_response_receipt(
        ctx, g, *fiscal, answer, mq::fiscal_receipts::FiscalAnswerKind::Status, std::nullopt);
    if (!stored.ok()) receipt_bench_must(std::move(stored).error(), "store");
  }
}
BENCHMARK(BM_StoreFiscalReceipt200k);

// The receipt's insert and the sale's state on the same file by hand.
void BM_StoreFiscalReceipt200kBaseline(benchmark::State& state) {
  auto& file = applied_receipts_file();
  sqlite3* raw = nullptr;
  if (sqlite3_open(file.file().c_str(), &raw) != SQLITE_OK) std::abort();
  // This second connection does not take the Database lock, so if the file is locked it waits up
  // to five seconds before SQLite reports busy.
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  // Prepared once outside the loop, which leaves binding, stepping and resetting to be timed.
  sqlite3_prepare_v2(raw,
                     "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, "
                     "device_id, response_json, response_hash, emission, doc_name, received_at, sync_required, "
                     "applied_at) VALUES (?1, 1, 'sales', ?2, 'd', NULL, 'h', 0, NULL, 'x', 0, 'y')",
                     -1, &insert, nullptr);
  sqlite3_prepare_v2(raw, "UPDATE sales SET sri_state = 'AUTORIZADO', updated_at = 'x' WHERE local_id = ?1", -1,
                     &update, nullptr);
  int n = 0;
  for (auto _ : state) {
    const std::string local_id = file.next_sale();
    const std::string receipt_id = fmt::format("baseline-{}", ++n);
    // IMMEDIATE asks for the write lock at the start, so a wait for another writer falls here and
    // not at the insert.
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(insert, 1, receipt_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, local_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A stepped statement must be reset before the next iteration can bind new values to it.
    sqlite3_reset(insert);
    sqlite3_bind_text(update, 1, local_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(update);
    sqlite3_reset(update);
    if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  // Both statements go before the close, because sqlite3_close refuses with SQLITE_BUSY while a
  // prepared statement remains.
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_close(raw);
}
BENCHMARK(BM_StoreFiscalReceipt200kBaseline);

}  // namespace
