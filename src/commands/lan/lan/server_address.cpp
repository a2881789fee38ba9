/*
 * Turns typed text or a stored base address into a host and a port by scanning characters.
 * read_server_url takes the scheme and the port off and hands the rest to read_server_address, so
 * both roads accept the same hosts. Only the form is judged; no name is looked up.
 */
#include "commands/lan/lan/server_address.hpp"

#include <charconv>

#include "core/text/unicode_space.hpp"

namespace mq::lan {
namespace {

constexpr std::size_t kLongestLabel = 63;
constexpr std::size_t kLongestIpv6 = 45;  // with an IPv4 tail
constexpr std::string_view kScheme = "http://";

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > kLongestServerHost) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      // An empty label is tested first, so a dot at index 0 returns before host[i - 1] is read.
      if (label == 0 || host[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    if (!is_alnum(c) && c != '-') return false;
    if (c == '-' && label == 0) return false;
    if (++label > kLongestLabel) return false;
  }
  // A closing dot leaves label at 0, so "caja." is refused.
  return label > 0 && host.back() != '-';
}

bool is_ipv6(std::string_view host) {
  if (host.size() < 2 || host.size() > kLongestIpv6) return false;
  std::size_t colons = 0;
  for (const char c : host) {
    if (c == ':') ++colons;
    else if (!is_hex(c) && c != '.') return false;
  }
  return colons >= 2;
}

}  // namespace

std::optional<ServerAddress> read_server_address(std::string_view typed, std::uint16_t port) {
  std::string_view host = text::trim_unicode_space(typed);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!is_ipv6(host)) return std::nullopt;
  } else if (!is_ipv6(host) && !is_host_name(host)) {
    return std::nullopt;
  }
  return ServerAddress{std::string(host), port};
}

std::optional<ServerAddress> read_server_url(std::string_view url) {
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = url.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The number must fill the rest of the text and fit 16 bits: "80/" and "70000" are refused.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  const std::string_view host = url.substr(0, colon);
  // Stored as typed, trimmed: white space inside would be no stored base.
  if (text::trim_unicode_space(host).size() != host.size()) return std::nullopt;
  return read_server_address(host, port);
}

}  // namespace mq::lan
