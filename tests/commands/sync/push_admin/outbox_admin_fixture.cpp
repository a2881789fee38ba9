/*
 * Writes outbox rows straight into sync_events and reads them back, so tests can start from states
 * such as a given number of attempts without running a push. event_state reads the table itself,
 * while failed_ids goes through the command and sees only what that lists.
 */
#include "commands/sync/push_admin/outbox_admin_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void OutboxAdminFixture::add_event(const OutboxRow& row) {
  const std::string error = row.error ? fmt::format("'{}'", row.error) : "NULL";
  // Values are pasted in unescaped, so none may contain a single quote. The retry time is always
  // 12:00, which lets tests see when a command clears it.
  exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                   "payload_hash, payload_json, status, attempts, error_message, next_retry_at, created_at, "
                   "updated_at) VALUES ('{}', {}, '{}', '{}', '{}', 'o', 'h', '{}', '{}', {}, {}, "
                   "'2025-03-01T12:00:00+00:00', '2025-03-01T09:00:00+00:00', '{}')",
                   row.id, row.empresa_id, kDeviceId, row.entity, row.type, row.payload, row.status, row.attempts,
                   error, row.updated_at));
}

std::string OutboxAdminFixture::event_state(const char* id) {
  // COALESCE keeps one NULL column from turning the whole joined text into NULL.
  return text_of(fmt::format("SELECT status || '|' || attempts || '|' || COALESCE(next_retry_at, 'NULL') || '|' || "
                             "updated_at || '|' || COALESCE(error_message, 'NULL') FROM sync_events WHERE "
                             "event_id = '{}'",
                             id));
}

std::vector<std::string> OutboxAdminFixture::failed_ids() {
  std::vector<std::string> ids;
  for (const auto& e : ok("get_failed_sync_events")) ids.push_back(e.at("event_id").get<std::string>());
  return ids;
}

}  // namespace mq::testing
