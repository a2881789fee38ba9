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
constexpr auto json_record(const SyncSummary*) {
  using json::field;
  using R = SyncSummary;
  return json::record_fields<R>(
      "SyncSummary", field("pending_count", &R::pending_count), field("stuck_count", &R::stuck_count),
      field("synced_today", &R::synced_today), field("last_synced_at", &R::last_synced_at),
      field("last_pull_at", &R::last_pull_at), field("last_pull_products", &R::last_pull_products),
      field("last_pull_warning", &R::last_pull_warning),
      field("removed_duplicate_payments", &R::removed_duplicate_payments));
}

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
constexpr auto json_record(const FailedSyncEvent*) {
  using json::field;
  using R = FailedSyncEvent;
  return json::record_fields<R>("FailedSyncEvent", field("event_id", &R::event_id),
                                field("event_type", &R::event_type), field("can_dismiss", &R::can_dismiss),
                                field("attempts", &R::attempts), field("status", &R::status),
                                field("error_message", &R::error_message), field("created_at", &R::created_at),
                                field("updated_at", &R::updated_at));
}

}  // namespace mq::push_admin
