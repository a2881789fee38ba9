// A queue pass with nothing due as the queue's timer waits for it: the
// whole pass (its settings and device filter, the polls of both tables, the
// pending listing of both tables and each listed document judged, the
// e-mails) on 200,000 invoices (40,000 authorised and already e-mailed,
// 40,000 still processed with a far next poll, 40,000 pending and never
// sent, the rest refused) and 20,000 credit notes in the same states,
// against the same statements, with the values the pass bound, stepped to
// their end on plain SQLite. Its statements hold the database lock the
// window's commands wait for.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "bench_database.hpp"
#include "command_statements.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"

namespace {

const int kPassBenchInvoices = mq::bench::sized(200'000, 2'000);

mq::bench::BenchDatabase& idle_queue_file() {
  static mq::bench::BenchDatabase file(
      "invoice-queue-pass",
      fmt::format(
          "BEGIN;"
          "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
          "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
          "INSERT INTO app_meta (key, value, updated_at) VALUES ('fe_enabled', '1', 'x');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
          "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
          "receipt_type, sri_state, sri_secuencial, sri_next_attempt_at, email_auto_sent, fecha_autorizacion) "
          "SELECT 'sale-' || i, 1, 7, 1, 1, printf('2025-01-%02d', 1 + i % 28), 'x', 'x', '01', "
          "CASE i % 5 WHEN 0 THEN 'AUTORIZADO' WHEN 1 THEN 'EN PROCESO' WHEN 2 THEN 'PENDIENTE' "
          "WHEN 3 THEN 'NO AUTORIZADO' ELSE 'DEVUELTA' END, "
          "CASE WHEN i % 5 = 2 THEN NULL ELSE i END, "
          "CASE WHEN i % 5 = 1 THEN '2999-01-01T00:00:00+00:00' END, "
          "CASE WHEN i % 5 = 0 THEN 1 ELSE 0 END, "
          "CASE WHEN i % 5 = 0 THEN strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now') END FROM n;"
          "INSERT INTO sale_documents (local_id, ride_pdf) "
          "SELECT local_id, 'JVBERi0=' FROM sales WHERE sri_state = 'AUTORIZADO';"
          "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 10 FROM n WHERE i < {0}) "
          "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
          "date, created_at, updated_at, doc_mod_kind, sri_state, sri_secuencial, sri_next_attempt_at) "
          "SELECT 'note-' || i, 1, 7, 1, 'sale-' || i, 1, printf('2025-01-%02d', 1 + i % 28), 'x', 'x', '01', "
          "CASE i % 50 WHEN 0 THEN 'AUTORIZADO' WHEN 10 THEN 'EN PROCESO' WHEN 20 THEN 'PENDIENTE' "
          "WHEN 30 THEN 'NO AUTORIZADO' ELSE 'DEVUELTA' END, "
          "CASE WHEN i % 50 = 20 THEN NULL ELSE i END, "
          "CASE WHEN i % 50 = 10 THEN '2999-01-01T00:00:00+00:00' END FROM n;"
          "COMMIT;",
          kPassBenchInvoices));
  return file;
}

// Nothing is e-mailed, so no RIDE is rendered.
mq::Result<void> no_ride_renderer(const std::string&, const std::filesystem::path&, const mq::ride::RidePageSetup&) {
  return mq::Error{"sin motor"};
}

void run_idle_queue_pass(mq::db::Database& database) {
  const auto answer = mq::invoice_queue::run_invoice_queue(mq::RequestCtx::local(), database, no_ride_renderer);
  mq::bench::must(answer.ok() && answer->at("processed") == 0, "pass",
                  answer.ok() ? answer->dump() : answer.error().message);
}

void BM_InvoiceQueuePassNothingDue200k(benchmark::State& state) {
  auto& file = idle_queue_file();
  for (auto _ : state) run_idle_queue_pass(*file.database);
}
BENCHMARK(BM_InvoiceQueuePassNothingDue200k)->Unit(benchmark::kMillisecond);

void BM_InvoiceQueuePassNothingDue200kBaseline(benchmark::State& state) {
  auto& file = idle_queue_file();
  const auto statements = mq::bench::statements_of(*file.database, [&] { run_idle_queue_pass(*file.database); });
  mq::bench::RawStatements raw(file.file(), statements);
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(BM_InvoiceQueuePassNothingDue200kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
