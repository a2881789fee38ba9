// The cloud's answer to the desktop users' upload, as the desktop reads it
// before it marks any user as synced.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::users_detail {

struct UserConfirmation {
  std::int64_t local_id = 0;
  std::optional<std::int64_t> cloud_user_id;
};

// Only elements of "synced" with an integer local_id and the exact status
// "synced" count; anything else in the answer is ignored.
std::vector<UserConfirmation> read_user_confirmations(const json::Json& answer);

// The whole answer with its HTTP status: its confirmations, or the refusal
// ("Error <status and reason>: <body>", "Respuesta no JSON: ...").
Result<std::vector<UserConfirmation>> read_users_upload_answer(std::uint16_t status, std::string_view body);

}  // namespace mq::users_detail
