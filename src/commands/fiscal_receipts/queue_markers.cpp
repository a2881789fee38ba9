// Clearing a document's invoice-queue state once an answer settles it.
#include <fmt/format.h>

#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal_receipts/fiscal_table.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"

namespace mq::fiscal_receipts {

Result<void> reset_fiscal_queue_markers(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                        std::string_view local_id) {
  const auto table = fiscal_table_named(document_table);
  if (!table) return Error{"Tabla fiscal inválida"};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Written by the invoice queue: the same key forms, or its markers outlive the document's fate.
  const std::string phase = fmt::format("fiscal_queue_phase:{}:{}:{}", empresa_id, document_table, local_id);
  const std::string seed = fmt::format("fiscal_queue_seed:{}:{}:{}", empresa_id, document_table, local_id);
  const std::string auto_stop = fmt::format("fiscal_auto_stop:{}:{}:{}", empresa_id, document_table, local_id);

  // Without a phase marker the attempt counters are the status polls' and
  // only a final state clears the next attempt.
  const bool queued = TRY(db::query_exists(c, "", "SELECT 1 FROM app_meta WHERE key = ?1", phase));
  const std::string reset =
      fmt::format("UPDATE {} SET {}sri_next_attempt_at = NULL WHERE local_id = ?1 AND empresa_id = ?2 "
                  "AND (?3 OR sri_state IN ('AUTORIZADO','NO AUTORIZADO','DEVUELTA'))",
                  fiscal_table_sql(*table), queued ? "sri_attempts = 0, sri_first_attempt_at = NULL, " : "");
  TRY(db::execute(c, "", reset, local_id, empresa_id, queued));
  TRY(db::execute(c, "", "DELETE FROM app_meta WHERE key IN (?1, ?2, ?3)", phase, seed, auto_stop));
  return success();
}

}  // namespace mq::fiscal_receipts
