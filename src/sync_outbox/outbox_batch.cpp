#include "sync_outbox/outbox_batch.hpp"

#include <algorithm>

namespace mq::sync_outbox {

namespace {

Result<OutboxRow> outbox_row_from_columns(const db::Stmt& s) {
  OutboxRow r;
  r.event_id = TRY(db::read_text(s, 0));
  r.empresa_id = TRY(db::read_int(s, 1));
  r.device_id = TRY(db::read_text(s, 2));
  r.local_entity_id = TRY(db::read_text(s, 3));
  r.type = TRY(db::read_text(s, 4));
  r.payload_hash = TRY(db::read_text(s, 5));
  r.payload_json = TRY(db::read_text(s, 6));
  return r;
}

}  // namespace

Result<std::vector<OutboxRow>> read_outbox_batch(db::Conn& c, std::string_view sql,
                                                 const std::vector<db::SqlValue>& values) {
  auto stmt = TRY(db::prepare_bound(c, sql, values));
  std::vector<OutboxRow> rows;
  while (TRY(stmt.step())) rows.push_back(TRY(outbox_row_from_columns(stmt)));
  return rows;
}

std::size_t count_sale_created_events(const std::vector<OutboxRow>& rows) {
  return static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const OutboxRow& r) { return r.type == "sale.created"; }));
}

Result<std::optional<SaleOriginEvent>> read_sale_origin_event(db::Conn& c, std::int64_t empresa_id,
                                                              std::string_view event_id) {
  return db::read_one(c,
                      "SELECT local_entity_id,device_id,payload_hash,remote_id FROM sync_events "
                      "WHERE empresa_id=?1 AND event_id=?2 AND type='sale.created'",
                      {empresa_id, std::string(event_id)}, [](const db::Stmt& s) -> Result<SaleOriginEvent> {
                        SaleOriginEvent e;
                        e.local_entity_id = TRY(db::read_text(s, 0));
                        e.device_id = TRY(db::read_text(s, 1));
                        e.payload_hash = TRY(db::read_text(s, 2));
                        e.remote_id = TRY(db::read_opt_int(s, 3));
                        return e;
                      });
}

}  // namespace mq::sync_outbox
