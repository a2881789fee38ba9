// A queue pass with nothing due on 200,000 invoices (40,000 authorised and
// already e-mailed, 40,000 still processed with a far next poll, 40,000
// pending and never sent, the rest refused) and 20,000 credit notes in the
// same states, against the bare SQL of the pass's selections on plain
// SQLite. Its selections hold the database lock the window's commands wait
// for.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "bench_database.hpp"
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
          "COMMIT; PRAGMA analysis_limit = 1000; ANALYZE;",
          kPassBenchInvoices));
  return file;
}

void BM_InvoiceQueuePassNothingDue200k(benchmark::State& state) {
  auto& file = idle_queue_file();
  const auto ctx = mq::RequestCtx::local();
  // Nothing is e-mailed, so no RIDE is rendered.
  const mq::ride::RidePdfRenderer no_renderer = [](const std::string&, const std::filesystem::path&,
                                                   const mq::ride::RidePageSetup&) -> mq::Result<void> {
    return mq::Error{"sin motor"};
  };
  for (auto _ : state) {
    auto answer = mq::invoice_queue::run_invoice_queue(ctx, *file.database, no_renderer);
    mq::bench::must(answer.ok() && answer->at("processed") == 0, "pass",
                    answer.ok() ? answer->dump() : answer.error().message);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_InvoiceQueuePassNothingDue200k)->Unit(benchmark::kMillisecond);

// The statements the pass selects with: polls of both tables, the pending
// listing of both tables, the e-mails; each stepped to its end.
void BM_InvoiceQueuePassNothingDue200kBaseline(benchmark::State& state) {
  const char* unapplied =
      "NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = 1 AND r.document_table = '{}' "
      "AND r.local_id = d.local_id AND r.applied_at IS NULL)";
  const std::string sales_free = fmt::format(fmt::runtime(unapplied), "sales");
  const std::string notes_free = fmt::format(fmt::runtime(unapplied), "sale_returns_local");
  const std::string in_flight = "d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE')";
  const std::vector<std::string> selections = {
      fmt::format("SELECT d.local_id, d.sri_state, d.sri_first_attempt_at FROM sales d WHERE d.empresa_id = 1 "
                  "AND d.deleted_at IS NULL AND d.receipt_type = '01' AND {} AND (d.sri_next_attempt_at IS NULL "
                  "OR d.sri_next_attempt_at <= '2026-01-01T00:00:00+00:00') AND {} ORDER BY d.date LIMIT 10",
                  in_flight, sales_free),
      fmt::format("SELECT d.local_id, d.sri_state, d.sri_first_attempt_at FROM sale_returns_local d "
                  "WHERE d.empresa_id = 1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' AND {} "
                  "AND (d.sri_next_attempt_at IS NULL OR d.sri_next_attempt_at <= '2026-01-01T00:00:00+00:00') "
                  "AND {} ORDER BY d.date LIMIT 10",
                  in_flight, notes_free),
      fmt::format("SELECT d.local_id, d.sri_state, d.sri_secuencial, d.sri_transmit_uncertain, d.sri_attempts, "
                  "d.sri_next_attempt_at, EXISTS(SELECT 1 FROM app_meta WHERE key = 'fiscal_invoice_attempt:1:' || "
                  "d.local_id) FROM sales d WHERE d.empresa_id = 1 AND d.deleted_at IS NULL AND d.receipt_type = "
                  "'01' AND d.sri_state = 'PENDIENTE' AND {} ORDER BY d.date, d.local_id",
                  sales_free),
      fmt::format("SELECT d.local_id, d.sri_state FROM sale_returns_local d WHERE d.empresa_id = 1 "
                  "AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' AND d.sri_state = 'PENDIENTE' AND {} "
                  "ORDER BY d.date, d.local_id",
                  notes_free),
      fmt::format("SELECT d.local_id FROM sales d WHERE d.empresa_id = 1 AND d.deleted_at IS NULL "
                  "AND d.sri_state = 'AUTORIZADO' AND d.email_auto_sent = 0 "
                  "AND d.fecha_autorizacion >= '2026-01-01T00:00:00+00:00' AND EXISTS (SELECT 1 FROM "
                  "sale_documents stored_doc WHERE stored_doc.local_id = d.local_id AND stored_doc.has_ride) AND {} "
                  "ORDER BY d.fecha_autorizacion LIMIT 10",
                  sales_free),
  };
  mq::bench::RawStatements raw(idle_queue_file().file(), selections);
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(BM_InvoiceQueuePassNothingDue200kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
