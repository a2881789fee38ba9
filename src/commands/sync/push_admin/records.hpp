// The outbox as the page's sync screen shows it: the summary and the failed
// events with whether each may be dismissed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::push_admin {

struct SyncSummary {
  std::int64_t pending_count = 0;
  std::int64_t stuck_count = 0;
  std::int64_t synced_today = 0;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_pull_at;
  std::int64_t last_pull_products = 0;
  std::optional<std::string> last_pull_warning;
  std::vector<json::Json> removed_duplicate_payments;  // always empty; the page still reads it
};
constexpr auto json_record(const SyncSummary*) { return json::record_of<SyncSummary>("SyncSummary"); }

struct FailedSyncEvent {
  std::string event_id;
  std::string event_type;
  bool can_dismiss = false;
  std::int64_t attempts = 0;
  std::string status;
  std::string error_message;
  std::string created_at;
  std::string updated_at;
};
constexpr auto json_record(const FailedSyncEvent*) { return json::record_of<FailedSyncEvent>("FailedSyncEvent"); }

}  // namespace mq::push_admin
