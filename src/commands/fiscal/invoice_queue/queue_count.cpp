// How many documents wait, and in which condition.
#include "cloud/device_id.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice_queue/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::invoice_queue {

namespace {

// Documents the SRI is still processing, whatever their next poll time, but
// those with an unapplied answer: every one counted through the polls'
// index, less the answered ones found from their few answers.
constexpr std::string_view kCountInProcess =
    "SELECT (SELECT COUNT(*) FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.receipt_type = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND (?2 IS NULL OR d.origin_device_id = ?2)) - "
    "(SELECT COUNT(DISTINCT d.local_id) FROM fiscal_response_receipts r CROSS JOIN sales d "
    "ON d.local_id = r.local_id WHERE r.empresa_id = ?1 AND r.document_table = 'sales' AND r.applied_at IS NULL "
    "AND d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') AND (?2 IS NULL OR d.origin_device_id = ?2)) + "
    "(SELECT COUNT(*) FROM sale_returns_local d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.doc_mod_kind = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE')) - "
    "(SELECT COUNT(DISTINCT d.local_id) FROM fiscal_response_receipts r CROSS JOIN sale_returns_local d "
    "ON d.local_id = r.local_id WHERE r.empresa_id = ?1 AND r.document_table = 'sale_returns_local' "
    "AND r.applied_at IS NULL AND d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE'))";

}  // namespace

Result<json::Json> invoice_queue_count(const RequestCtx& ctx, db::Database& db) {
  auto g = TRY(cloud::hold_with_device_id(db));
  db::Conn& c = g.conn();
  const auto device = TRY(fiscal_run::queue_device_filter(c));
  const fiscal_run::FiscalQueueTally queue = TRY(fiscal_run::tally_fiscal_queue(ctx, c, device));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t in_process =
      TRY(db::query_value<std::int64_t>(
          c, "Error contando los comprobantes en proceso",
          kCountInProcess, empresa_id, device)).value_or(0);
  // Documents whose last answer named another document: one range of keys.
  const std::string unmatched_prefix = fiscal_receipts::unmatched_answer_prefix(empresa_id);
  std::string unmatched_end = unmatched_prefix;
  ++unmatched_end.back();
  const std::int64_t unmatched =
      TRY(db::query_value<std::int64_t>(c, "Error contando las respuestas fiscales de otro documento",
                                        "SELECT COUNT(*) FROM app_meta WHERE key >= ?1 AND key < ?2",
                                        unmatched_prefix, unmatched_end))
          .value_or(0);
  return json::Json{{"confirming", in_process + queue.confirming},
                    {"in_process", in_process},
                    {"pending", queue.unsent + queue.confirming + queue.review},
                    {"review", queue.review},
                    {"unmatched", unmatched},
                    {"unsent", queue.unsent}};
}

}  // namespace mq::invoice_queue
