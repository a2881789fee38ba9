// The invoice queue's markers of a document, and their reset once an answer
// settles it.
#include <fmt/format.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"

namespace mq::fiscal_receipts {

namespace {

// With kind "fiscal_queue_phase", company 7, Sales and local id "abc" the key is
// "fiscal_queue_phase:7:sales:abc". The table part is the SQL literal of fiscal_table_sql, so
// changing that literal would also change the keys already stored.
std::string queue_marker_key(std::string_view kind, std::int64_t empresa_id, FiscalTable table,
                             std::string_view local_id) {
  return fmt::format("{}:{}:{}:{}", kind, empresa_id, fiscal_table_sql(table), local_id);
}

}  // namespace

std::string auto_stop_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id) {
  return queue_marker_key("fiscal_auto_stop", empresa_id, table, local_id);
}

std::string queue_phase_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id) {
  return queue_marker_key("fiscal_queue_phase", empresa_id, table, local_id);
}

std::string queue_seed_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id) {
  return queue_marker_key("fiscal_queue_seed", empresa_id, table, local_id);
}

Result<void> write_queue_marker(db::Conn& c, std::string_view key, std::string_view value,
                                std::string_view written_at) {
  TRY(db::execute(c, "Error guardando la marca de la cola de emisión",
                  "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) "
                  "ON CONFLICT(key) DO UPDATE SET value=excluded.value,updated_at=excluded.updated_at",
                  key, value, written_at));
  return success();
}

// The phase marker is looked up before anything is written, because its presence decides which
// columns the update resets and the final delete removes it.
Result<void> reset_fiscal_queue_markers(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::string phase = queue_phase_key(empresa_id, table, local_id);

  // Without a phase marker the attempt counters are the status polls' and
  // only a final state clears the next attempt.
  const bool queued = TRY(db::query_exists(
      c, "Error leyendo la marca de la cola de emisión", "SELECT 1 FROM app_meta WHERE key = ?1", phase));
  // The flag works twice: it puts the two attempt columns into the SET list, and as ?3 it lets the
  // row match in whatever state it is. Without a phase marker a document in "EN PROCESO" keeps its
  // next attempt, while one in "DEVUELTA" loses it.
  const std::string reset =
      fmt::format("UPDATE {} SET {}sri_next_attempt_at = NULL WHERE local_id = ?1 AND empresa_id = ?2 "
                  "AND (?3 OR sri_state IN ('AUTORIZADO','NO AUTORIZADO','DEVUELTA'))",
                  fiscal_table_sql(table), queued ? "sri_attempts = 0, sri_first_attempt_at = NULL, " : "");
  TRY(db::execute(c, "Error reiniciando el próximo intento de emisión", reset, local_id, empresa_id, queued));
  // Deleting a key that is not there is no error, so a document with one marker, or none, takes
  // the same path.
  TRY(db::execute(
      c, "Error borrando las marcas de la cola de emisión", "DELETE FROM app_meta WHERE key IN (?1, ?2, ?3)", phase,
      queue_seed_key(empresa_id, table, local_id), auto_stop_key(empresa_id, table, local_id)));
  return success();
}

}  // namespace mq::fiscal_receipts
