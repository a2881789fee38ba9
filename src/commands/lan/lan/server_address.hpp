// The address a terminal reaches its LAN server at: read from what the user
// typed, stored as a base address, read back from it. The HTTP library's own
// reading of "scheme://host:port" is a regular expression that recurses once
// per character, so a long address overflowed the stack: the client is built
// from a host and a port read here instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::lan {

struct ServerAddress {
  std::string host;  // a name, an IPv4 or an IPv6 address (without brackets)
  std::uint16_t port = 0;
};

// The longest host name DNS allows.
inline constexpr std::size_t kLongestServerHost = 253;

// The host a user typed, white space at its ends removed: a host name or an
// IPv4 address (labels of letters, digits and '-', at most 63 bytes each,
// separated by single dots, at most 253 bytes in all), or an IPv6 address
// (hexadecimal digits, ':' and '.', with or without brackets). Nullopt for
// anything else, a scheme, a path or a port in the text included.
std::optional<ServerAddress> read_server_address(std::string_view typed, std::uint16_t port);

// The stored base address, "http://" + host + ":" + port, read back; nullopt
// when it is not one that read_server_address would accept.
std::optional<ServerAddress> read_server_url(std::string_view url);

}  // namespace mq::lan
