// The one writer of outbox rows (`sync_events`). Every change the cloud must
// learn of is stored through it, inside the transaction of the change itself,
// so a change and its event are kept or lost together.
//
// The stored row: the event id, the company, this desktop's device id, the
// local entity id, the type, the payload as compact JSON text with the keys
// of every object in ascending byte order, the SHA-256 of that text, status
// "pending", 0 attempts, and one time as `occurred_at`, `created_at` and
// `updated_at`. The other columns stay NULL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::sync_outbox {

struct OutboxEvent {
  std::int64_t empresa_id = 0;
  // Stored in every row and matched by the push: add types, never rename one.
  std::string_view type;
  std::string_view local_entity_id;
  // RFC 3339 UTC text of the change.
  std::string_view occurred_at;
  // Empty: a new random UUID.
  std::string_view event_id;
  // Empty: this desktop's id, read when the row is written. A payload that
  // names the device passes the id it used, so both agree.
  std::string_view device_id;
};

struct StoredEvent {
  std::string event_id;
  std::string device_id;
  std::string payload_json;
  std::string payload_hash;
};

// The payload text and its hash, as the writer stores them.
std::string payload_text(const json::Json& payload);

// Inserts one row on the caller's connection, inside whatever transaction the
// caller holds. The device id is the stored one (created when missing); when
// it cannot be had nothing is written and cloud::current_device_id's error is
// answered. A failed insert answers the engine's error; callers put their own
// words before it.
Result<StoredEvent> write_outbox_event(db::Conn& c, const OutboxEvent& event, const json::Json& payload);
// The same for a payload already written as payload_text would write it.
Result<StoredEvent> write_outbox_event_text(db::Conn& c, const OutboxEvent& event, std::string payload_json);

}  // namespace mq::sync_outbox
