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
  return json::record_of<CloudBackupStatus>("CloudBackupStatus",
                                            json::member<&CloudBackupStatus::last_backup_at>(json::Presence::Optional),
                                            json::member<&CloudBackupStatus::last_error>(json::Presence::Optional));
}

}  // namespace mq::cloud_backup
