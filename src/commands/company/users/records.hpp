// The desktop user as the page receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq {

struct DesktopUser {
  std::int64_t id = 0;  // the row's remote_id
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string role;
  bool is_active = false;  // only a stored 1 is active
  std::optional<std::int64_t> cloud_user_id;
  std::optional<std::string> sync_state;
};

constexpr auto json_record(const DesktopUser*) { return json::record_of<DesktopUser>("DesktopUser"); }

}  // namespace mq
