// The cloud's answer to the desktop users' upload, as the desktop reads it
// before it marks any user as synced.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/json.hpp"

namespace mq::users_detail {

struct UserConfirmation {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> cloud_user_id;
};

// Only elements of "synced" with an integer local_id and the exact status
// "synced" count; anything else in the answer is ignored.
std::vector<UserConfirmation> read_user_confirmations(const json::Json& answer);

}  // namespace mq::users_detail
