#include "commands/workshop/workshop.hpp"
#include "core/db/query.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

// Both reads are strict: a failed look-up must not create a second
// protected status, nor a failed position a status at an invented place.
Result<std::string> ensure_billed_status(db::Conn& c, std::int64_t empresa_id, std::string_view now) {
  constexpr std::string_view kBilledContext = "Error creando estado Facturado";
  const auto found = TRY(db::query_value<std::string>(
      c, kBilledContext,
      "SELECT local_id FROM work_order_statuses_local "
      "WHERE empresa_id = ?1 AND is_protected = 1 AND deleted_at IS NULL LIMIT 1",
      empresa_id));
  if (found) return *found;
  const auto position = TRY(db::query_value<std::int64_t>(
      c, kBilledContext, "SELECT COALESCE(MAX(position), 0) + 1 FROM work_order_statuses_local WHERE empresa_id = ?1",
      empresa_id));
  std::string local_id = sync_outbox::new_local_id();
  TRY(db::execute(c, kBilledContext,
                  "INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, is_default, "
                  "is_protected, created_at, updated_at) VALUES (?1, ?2, 'Facturado', '#059669', ?3, 0, 1, ?4, ?4)",
                  local_id, empresa_id, position.value_or(1), now));
  return local_id;
}

}  // namespace mq::workshop
