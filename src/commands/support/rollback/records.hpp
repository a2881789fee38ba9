// What the version-health and self-repair commands answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq {

struct ErrorBanner {
  bool active = true;
  std::string message;
  std::string timestamp;  // empty when none was stored
  std::int64_t error_count = 0;
};
constexpr auto json_record(const ErrorBanner*) { return json::record_of<ErrorBanner>("ErrorBanner"); }

struct VersionHealth {
  std::string current_version;
  std::optional<std::string> previous_version;
  bool has_previous_installer = false;
  std::optional<std::string> previous_installer_path;
  bool is_in_probation = false;
  std::optional<std::string> probation_expires_at;
  std::optional<std::string> blacklisted_version;
  std::optional<ErrorBanner> banner;
  std::string support_phone;
};
constexpr auto json_record(const VersionHealth*) {
  return json::record_of<VersionHealth>("VersionHealth",
                                        json::member<&VersionHealth::previous_version>(json::Presence::Optional),
                                        json::member<&VersionHealth::previous_installer_path>(json::Presence::Optional),
                                        json::member<&VersionHealth::probation_expires_at>(json::Presence::Optional),
                                        json::member<&VersionHealth::blacklisted_version>(json::Presence::Optional),
                                        json::member<&VersionHealth::banner>(json::Presence::Optional));
}

// The repair steps that went through, in the order they ran.
struct SelfHealReport {
  std::vector<std::string> applied;
};
constexpr auto json_record(const SelfHealReport*) { return json::record_of<SelfHealReport>("SelfHealReport"); }

}  // namespace mq
