// invoice_queue_count as the page waits for it: the command's whole count
// (the queue's device filter, each pending document's condition, the
// attempt and stop markers read and each marked document judged, the
// documents still in process less those with an answer waiting) over
// 20,000 pending invoices, one in five with an attempt marker, and over a
// shop's year of 200,000 invoices and 20,000 credit notes in every fiscal
// state; each against the same statements, with the values the command
// bound, stepped to their end on plain SQLite. A bare count of the pending
// rows is no pair: it leaves out the markers, the judgement and the
// documents in process, most of the wait, and reads the program's own index
// of pending documents, so its ratio moved with that index, not with the
// count.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_database.hpp"
#include "command_statements.hpp"
#include "side_by_side.hpp"
#include "commands/fiscal/invoice_queue/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

const int kQueueBenchPending = mq::bench::sized(20'000, 200);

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
    db = mq::bench::open_migrated_database(m_dir);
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
            "COMMIT;",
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

// The statements one count steps, as it bound them, on plain SQLite.
void run_queue_count_statements(benchmark::State& state, mq::db::Database& database,
                                const std::filesystem::path& file) {
  const auto ctx = mq::RequestCtx::local();
  const auto statements = mq::bench::statements_of(database, [&] {
    auto counted = mq::invoice_queue::invoice_queue_count(ctx, database);
    mq::bench::must(counted.ok(), "count", counted.ok() ? "" : counted.error().message);
  });
  mq::bench::RawStatements raw(file, statements);
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}

void BM_InvoiceQueueCount20kBaseline(benchmark::State& state) {
  auto& file = pending_invoices_file();
  run_queue_count_statements(state, *file.db, file.file());
}
BENCHMARK(BM_InvoiceQueueCount20kBaseline)->Unit(benchmark::kMillisecond);

// The same pair side by side in one run: count after count, the program's
// and the plain statements' in turn (which goes first alternates), so that
// both meet the machine of that moment (side_by_side.hpp); the pair above,
// timed one after the other, moves with the machine's load between them.
std::vector<mq::bench::SideBySideTimes>& side_by_side_counts() {
  static std::vector<mq::bench::SideBySideTimes> runs;
  return runs;
}

mq::bench::SideBySideTimes run_side_by_side_counts(std::int64_t rounds) {
  auto& file = pending_invoices_file();
  const auto ctx = mq::RequestCtx::local();
  const auto statements = mq::bench::statements_of(*file.db, [&] {
    auto counted = mq::invoice_queue::invoice_queue_count(ctx, *file.db);
    mq::bench::must(counted.ok(), "count", counted.ok() ? "" : counted.error().message);
  });
  mq::bench::RawStatements raw(file.file(), statements);
  const auto program = [&] {
    auto counted = mq::invoice_queue::invoice_queue_count(ctx, *file.db);
    if (!counted.ok()) queue_bench_must(std::move(counted).error(), "count");
    benchmark::DoNotOptimize(counted);
  };
  return mq::bench::in_turn(rounds, program, [&] { benchmark::DoNotOptimize(raw.run()); });
}

const int kSideBySideCounts = mq::bench::iterations(200);

void BM_InvoiceQueueCount20kSideBySide(benchmark::State& state) {
  mq::bench::report_program_side(state, side_by_side_counts(), run_side_by_side_counts);
}
BENCHMARK(BM_InvoiceQueueCount20kSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kSideBySideCounts);

void BM_InvoiceQueueCount20kSideBySideBaseline(benchmark::State& state) {
  mq::bench::report_plain_side(state, side_by_side_counts(), run_side_by_side_counts);
}
BENCHMARK(BM_InvoiceQueueCount20kSideBySideBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kSideBySideCounts);

const int kYearOfInvoices = mq::bench::sized(200'000, 2'000);

// One document in ten pending (a quarter never numbered, a quarter in doubt,
// a quarter sent and settled, a quarter numbered and never sent; one in a
// hundred of those in doubt stopped), one in ten in process with a far next
// poll, the rest authorised with their applied answers or refused; a credit
// note for one sale in ten in the same states. Beside them: a few attempt
// and stop markers and unapplied answers, deleted pending invoices and
// another company's.
mq::bench::BenchDatabase& year_of_invoices_file() {
  static mq::bench::BenchDatabase file(
      "invoice-queue-count",
      fmt::format(
          "BEGIN;"
          "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
          "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
          "updated_at, receipt_type, sri_state, sri_secuencial, sri_transmit_uncertain, sri_last_attempt_at, "
          "sri_attempts, sri_next_attempt_at, fecha_autorizacion, email_auto_sent) "
          "SELECT 'sale-' || i, 1, 7, 1, 1, printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28), 'x', 'x', '01', "
          "CASE i % 10 WHEN 7 THEN 'PENDIENTE' WHEN 8 THEN 'EN PROCESO' WHEN 9 THEN 'NO AUTORIZADO' "
          "ELSE 'AUTORIZADO' END, "
          "CASE WHEN i % 40 = 7 THEN NULL ELSE i END, "
          "CASE i % 40 WHEN 17 THEN 1 WHEN 27 THEN 0 END, "
          "CASE WHEN i % 40 = 27 THEN '2025-01-01T00:00:00+00:00' END, "
          "CASE WHEN i % 4000 = 17 THEN 10 ELSE 0 END, "
          "CASE WHEN i % 10 = 8 THEN '2999-01-01T00:00:00+00:00' END, "
          "CASE WHEN i % 10 < 7 THEN '2025-01-01T00:00:00+00:00' END, "
          "CASE WHEN i % 10 < 7 THEN 1 ELSE 0 END FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 10 FROM n WHERE i < {0}) "
          "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
          "date, created_at, updated_at, doc_mod_kind, sri_state, sri_secuencial, sri_transmit_uncertain, "
          "sri_next_attempt_at) "
          "SELECT 'note-' || i, 1, 7, 1, 'sale-' || i, 1, printf('2025-%02d-%02d', 1 + i % 12, 1 + i % 28), 'x', "
          "'x', '01', CASE i % 100 WHEN 70 THEN 'PENDIENTE' WHEN 80 THEN 'EN PROCESO' ELSE 'AUTORIZADO' END, "
          "i, CASE WHEN i % 200 = 70 THEN 1 END, CASE WHEN i % 100 = 80 THEN '2999-01-01T00:00:00+00:00' END "
          "FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
          "response_hash, emission, received_at, sync_required, applied_at) "
          "SELECT 'r-' || i, 1, 'sales', 'sale-' || i, 'dev', 'h', 1, 'x', 0, 'x' FROM n WHERE i % 10 < 7;"
          "WITH RECURSIVE n(i) AS (SELECT 17 UNION ALL SELECT i + 20000 FROM n WHERE i < {0}) "
          "INSERT INTO app_meta (key, value, updated_at) "
          "SELECT 'fiscal_invoice_attempt:1:sale-' || i, 'x', 'x' FROM n UNION ALL "
          "SELECT 'fiscal_auto_stop:1:sales:sale-' || (i + 10), '1', 'x' FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 20000 FROM n WHERE i < {0}) "
          "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
          "response_hash, emission, received_at, sync_required) "
          "SELECT 'u-' || i, 1, 'sales', 'sale-' || i, 'dev', 'h', 1, 'x', 0 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
          "updated_at, receipt_type, sri_state, deleted_at) "
          "SELECT 'gone-' || i, 1 + i % 2, 7, 1, 1, '2025-01-01', 'x', 'x', '01', 'PENDIENTE', "
          "CASE WHEN i % 2 = 0 THEN 'x' END FROM n;"
          "COMMIT;",
          kYearOfInvoices));
  return file;
}

void BM_InvoiceQueueCount200k(benchmark::State& state) {
  auto& file = year_of_invoices_file();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto counted = mq::invoice_queue::invoice_queue_count(ctx, *file.database);
    mq::bench::must(counted.ok(), "count", counted.ok() ? "" : counted.error().message);
    benchmark::DoNotOptimize(counted);
  }
}
BENCHMARK(BM_InvoiceQueueCount200k)->Unit(benchmark::kMillisecond);

void BM_InvoiceQueueCount200kBaseline(benchmark::State& state) {
  auto& file = year_of_invoices_file();
  run_queue_count_statements(state, *file.database, file.file());
}
BENCHMARK(BM_InvoiceQueueCount200kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
