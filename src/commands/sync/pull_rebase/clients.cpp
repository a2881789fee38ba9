// A client's edit made here that the cloud has not acknowledged.
#include <string>

#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "core/db/query.hpp"

namespace mq::pull_rebase {

Result<bool> client_edit_waits(db::Conn& c, std::int64_t empresa_id, std::string_view local_id,
                               std::string_view except_event_id) {
  // Any status outside these three counts as waiting, so an edit in 'failed_permanent' still holds
  // the client, whereas a payment correction in that status no longer waits.
  const auto pending = db::query_value<bool>(
      c, "No se pudo verificar la revisión pendiente del cliente",
      "SELECT EXISTS(SELECT 1 FROM sync_events WHERE empresa_id = ?1 AND local_entity_id = ?2 "
      "AND type = 'client.updated' AND event_id <> ?3 AND status NOT IN ('applied','dismissed','skipped'))",
      empresa_id, std::string(local_id), std::string(except_event_id));
  if (!pending.ok()) return pending.error();
  // EXISTS yields 0 or 1 even with no matching event, so false here is only a fallback.
  return pending.value().value_or(false);
}

}  // namespace mq::pull_rebase
