// The discovery datagrams as read off the network: the server's check of a
// terminal's broadcast and the terminal's reading of a server's reply.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::lan {

inline constexpr std::string_view kDiscoveryRequest = "MERQUELIA_DISCOVER_V1";

// The request text, around Unicode space, in valid UTF-8.
bool is_discovery_request(std::string_view received);

// A reply that is a JSON object in valid UTF-8, with "ip" set to the address
// it came from whatever the reply said; none otherwise.
std::optional<json::Json> read_discovery_reply(std::string_view bytes, std::string_view sender_address);

}  // namespace mq::lan
