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
constexpr auto json_record(const ErrorBanner*) {
  using json::field;
  return json::record_fields<ErrorBanner>(
      "ErrorBanner", field("active", &ErrorBanner::active), field("message", &ErrorBanner::message),
      field("timestamp", &ErrorBanner::timestamp), field("error_count", &ErrorBanner::error_count));
}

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
  using json::field;
  using json::Presence;
  return json::record_fields<VersionHealth>(
      "VersionHealth", field("current_version", &VersionHealth::current_version),
      field("previous_version", &VersionHealth::previous_version, Presence::Optional),
      field("has_previous_installer", &VersionHealth::has_previous_installer),
      field("previous_installer_path", &VersionHealth::previous_installer_path, Presence::Optional),
      field("is_in_probation", &VersionHealth::is_in_probation),
      field("probation_expires_at", &VersionHealth::probation_expires_at, Presence::Optional),
      field("blacklisted_version", &VersionHealth::blacklisted_version, Presence::Optional),
      field("banner", &VersionHealth::banner, Presence::Optional),
      field("support_phone", &VersionHealth::support_phone));
}

// The repair steps that went through, in the order they ran.
struct SelfHealReport {
  std::vector<std::string> applied;
};
constexpr auto json_record(const SelfHealReport*) {
  using json::field;
  return json::record_fields<SelfHealReport>("SelfHealReport",
                                             field("applied", &SelfHealReport::applied));
}

}  // namespace mq
