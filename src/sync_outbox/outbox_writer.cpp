/*
 * Stores an event as a pending row of sync_events and answers the values it stored. The JSON
 * overload only serializes its payload and passes the text on, so both entries share one path for
 * the id, the hash, the device and the insert.
 */
#include "sync_outbox/outbox_writer.hpp"

#include <utility>

#include "cloud/device_id.hpp"
#include "core/db/conn.hpp"
#include "core/json/writer.hpp"
#include "sync_outbox/local_id.hpp"
#include "core/crypto/sha256.hpp"

namespace mq::sync_outbox {

std::string payload_text(const json::Json& payload) { return json::write_value(payload); }

Result<StoredEvent> write_outbox_event(db::Conn& c, const OutboxEvent& event, const json::Json& payload) {
  return write_outbox_event_text(c, event, payload_text(payload));
}

Result<StoredEvent> write_outbox_event_text(db::Conn& c, const OutboxEvent& event, std::string payload_json) {
  StoredEvent stored;
  stored.event_id = event.event_id.empty() ? new_local_id() : std::string(event.event_id);
  stored.payload_json = std::move(payload_json);
  // Hashes the member, since the parameter has been moved from; hash and stored text thus cover
  // the same bytes.
  stored.payload_hash = crypto::sha256_hex(stored.payload_json);
  stored.device_id = std::string(event.device_id);
  if (stored.device_id.empty()) stored.device_id = TRY(cloud::current_device_id(c));
  // ?6 fills three columns from one binding, so the selection's oldest-first order by created_at
  // follows the time of the change.
  auto insert = TRY(c.prepare(
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
      "payload_hash, payload_json, status, attempts, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', 0, ?6, ?6)"));
  insert.bind(1, stored.event_id)
      .bind(2, event.empresa_id)
      .bind(3, stored.device_id)
      .bind(4, event.local_entity_id)
      .bind(5, event.type)
      .bind(6, event.occurred_at)
      .bind(7, stored.payload_hash)
      .bind(8, stored.payload_json);
  TRY(insert.run());
  return stored;
}

}  // namespace mq::sync_outbox
