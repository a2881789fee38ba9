// What the cloud backup commands answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::cloud_backup {

// The outcome of the last upload and the chosen frequency, as recorded in
// app_meta.
struct CloudBackupStatus {
  std::optional<std::string> last_backup_at;
  std::optional<std::string> last_error;
  std::string frequency = "daily";
  std::int64_t consecutive_failures = 0;
};
constexpr auto json_record(const CloudBackupStatus*) {
  using json::field;
  using json::Presence;
  return json::record_fields<CloudBackupStatus>(
      "CloudBackupStatus", field("last_backup_at", &CloudBackupStatus::last_backup_at, Presence::Optional),
      field("last_error", &CloudBackupStatus::last_error, Presence::Optional),
      field("frequency", &CloudBackupStatus::frequency),
      field("consecutive_failures", &CloudBackupStatus::consecutive_failures));
}

}  // namespace mq::cloud_backup
