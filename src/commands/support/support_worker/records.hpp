// The support worker's records: the request the cloud's support service may
// have pending for this desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::support_worker {

// The member "request" of the answer of "/support/check".
struct SupportRequest {
  std::string id;    // must be a UUID
  std::string kind;  // "full" or "logs"
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> device_id;
  std::string expires_at;  // RFC 3339; valid only before it
};
constexpr auto json_record(const SupportRequest*) { return json::record_of<SupportRequest>("SupportRequest"); }

}  // namespace mq::support_worker
