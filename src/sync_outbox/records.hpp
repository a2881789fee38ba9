// The cloud's answers that the push reads. Keys are snake_case and matched
// exactly; decoding checks the JSON form only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::sync_outbox {

// The cloud's answer on the accounting of a pushed sale; its diagnostics are kept
// as sent, whatever their shape.
struct AccountingSyncResponse {
  std::string status;
  std::optional<std::int64_t> error_id;
  std::optional<std::string> message;
  std::optional<json::Json> diagnostics;
};
constexpr auto json_record(const AccountingSyncResponse*) {
  return json::record_of<AccountingSyncResponse>("AccountingSyncResponse");
}

}  // namespace mq::sync_outbox
