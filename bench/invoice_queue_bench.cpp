// invoice_queue_count over 20,000 pending invoices, one in five with an
// attempt marker, against a bare SQL count of the same rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "commands/invoice_queue/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kQueueBenchPending = 20'000;

void queue_bench_must(const mq::Result<void>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "invoice queue bench: %s: %s\n", what, r.error().message.c_str());
    std::abort();
  }
}

class PendingInvoicesFile {
 public:
  PendingInvoicesFile() : m_dir(fs::temp_directory_path() / fmt::format("mq-invoice-queue-bench-{}", ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    auto opened = mq::db::open_database(m_dir / "company.db", m_dir);
    if (!opened.ok()) std::abort();
    db = std::move(opened).value();
    queue_bench_must(mq::db::migrate(*db), "migrate");
    auto g = db->lock();
    queue_bench_must(
        g.conn().exec(fmt::format(
            "BEGIN;"
            "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
            "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
            "updated_at, sri_secuencial, receipt_type, sri_state, sri_transmit_uncertain) "
            "SELECT 'sale-' || i, 1, 7, 1, 1, printf('2025-01-%02d', 1 + i % 28), 'x', 'x', i, '01', 'PENDIENTE', "
            "i % 2 FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 5 FROM n WHERE i < {0}) "
            "INSERT INTO app_meta (key, value, updated_at) "
            "SELECT 'fiscal_invoice_attempt:1:sale-' || i, 'x', 'x' FROM n;"
            "COMMIT; ANALYZE;",
            kQueueBenchPending)),
        "fill");
  }
  ~PendingInvoicesFile() {
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path file() const { return m_dir / "company.db"; }
  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

PendingInvoicesFile& pending_invoices_file() {
  static PendingInvoicesFile file;
  return file;
}

void BM_InvoiceQueueCount20k(benchmark::State& state) {
  auto& file = pending_invoices_file();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto counted = mq::invoice_queue::invoice_queue_count(ctx, *file.db);
    if (!counted.ok()) queue_bench_must(std::move(counted).error(), "count");
    benchmark::DoNotOptimize(counted);
  }
}
BENCHMARK(BM_InvoiceQueueCount20k)->Unit(benchmark::kMillisecond);

void BM_InvoiceQueueCount20kBaseline(benchmark::State& state) {
  auto& file = pending_invoices_file();
  sqlite3* raw = nullptr;
  if (sqlite3_open(file.file().c_str(), &raw) != SQLITE_OK) std::abort();
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT COUNT(*) FROM sales WHERE empresa_id = 1 AND deleted_at IS NULL "
                     "AND receipt_type = '01' AND sri_state = 'PENDIENTE'",
                     -1, &count, nullptr);
  for (auto _ : state) {
    if (sqlite3_step(count) != SQLITE_ROW) std::abort();
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  sqlite3_close(raw);
}
BENCHMARK(BM_InvoiceQueueCount20kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
