/*
 * Reads outbox rows into typed records, either a whole batch with the caller's statement or one
 * sale's origin event with a fixed one, and counts the sale creations in a batch already read.
 */
#include "sync_outbox/outbox_batch.hpp"

#include <algorithm>

#include "db/queries/row_record.hpp"

namespace mq::sync_outbox {

Result<std::vector<OutboxRow>> read_outbox_batch(db::Conn& c, std::string_view sql,
                                                 const std::vector<db::SqlValue>& values) {
  return db::read_records<OutboxRow>(c, sql, values);
}

std::size_t count_sale_created_events(const std::vector<OutboxRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const OutboxRow& r) { return r.type == "sale.created"; }));
}

Result<std::optional<SaleOriginEvent>> read_sale_origin_event(db::Conn& c, std::int64_t empresa_id,
                                                              std::string_view event_id) {
  // The selected columns carry the names of the record's fields, so a change to either side needs
  // the same change in the other.
  return db::read_record<SaleOriginEvent>(c,
                                          "SELECT local_entity_id,device_id,payload_hash,remote_id FROM sync_events "
                                          "WHERE empresa_id=?1 AND event_id=?2 AND type='sale.created'",
                                          {empresa_id, std::string(event_id)});
}

}  // namespace mq::sync_outbox
