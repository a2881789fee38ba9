/*
 * Builds the outbox row for catalogue edits on the connection the caller already holds, so the
 * event is kept or undone together with the edit it describes.
 */
#include "commands/catalog/products/catalog_events.hpp"

#include <fmt/format.h>

#include "core/db/conn.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::products::detail {

Result<void> enqueue_catalog_event(db::Conn& c, std::int64_t empresa_id, std::string_view type,
                                   const json::Json& payload) {
  const std::string now = time::now_rfc3339();
  const std::string entity = sync_outbox::new_local_id();
  // Nothing is committed here. On an error the caller has to return before its own commit, or the
  // edit would be saved without its event.
  auto written = sync_outbox::write_outbox_event(
      c, sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = type, .local_entity_id = entity,
                                  .occurred_at = now, .event_id = {}, .device_id = {}},
      payload);
  if (!written.ok()) return db::db_error(fmt::format("Error al encolar evento {}", type), written.error());
  return success();
}

}  // namespace mq::products::detail
