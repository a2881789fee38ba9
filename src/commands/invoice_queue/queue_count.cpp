// How many documents wait, and in which condition.
#include "commands/fiscal_run/fiscal_run.hpp"
#include "commands/invoice_queue/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::invoice_queue {

namespace {

// Documents the SRI is still processing, whatever their next poll time.
constexpr std::string_view kCountInProcess =
    "SELECT (SELECT COUNT(*) FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.receipt_type = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND (?2 IS NULL OR d.origin_device_id = ?2) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL)) + "
    "(SELECT COUNT(*) FROM sale_returns_local d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL "
    "AND d.doc_mod_kind = '01' AND d.sri_state IN ('RECIBIDA','EN PROCESO','PROCESANDOSE') "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL))";

}  // namespace

Result<json::Json> invoice_queue_count(const RequestCtx& ctx, db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const auto device = TRY(fiscal_run::queue_device_filter(c));
  std::int64_t unsent = 0, review = 0, confirming = 0;
  for (const auto& e : TRY(fiscal_run::list_fiscal_queue(ctx, c, device, {}))) {
    if (!e.attempted && e.sri_state == "PENDIENTE") {
      ++unsent;
    } else if (e.auto_stopped || (e.possibly_transmitted && !e.numbered)) {
      ++review;
    } else if (e.possibly_transmitted) {
      ++confirming;
    } else {
      ++unsent;
    }
  }
  const std::int64_t in_process =
      TRY(db::query_value<std::int64_t>(c, "", kCountInProcess, current_empresa_id(ctx, c), device)).value_or(0);
  return json::Json{{"confirming", in_process + confirming},
                    {"in_process", in_process},
                    {"pending", unsent + confirming + review},
                    {"review", review},
                    {"unsent", unsent}};
}

}  // namespace mq::invoice_queue
