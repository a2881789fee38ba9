// The announcement (aviso) the cloud publishes to a company's desktops: one
// version of it, as the cloud sends it and as the company's cache keeps it,
// read by the record's strict rules (an array gives the fields in order, at
// least the nine up to `expires_at`), and the rule a link must meet to be
// kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::announcement_cache {

struct Announcement {
  std::int64_t id = 0;
  std::string revision;  // 64 hexadecimal characters: this version's key
  std::string title;
  std::string body;
  std::string action_label;
  std::optional<std::string> action_url;
  std::optional<std::string> image_url;
  std::string expires_on;  // carried unchanged
  std::string expires_at;  // RFC 3339; active only before it
  std::optional<std::string> image_data;  // a data URL, filled by this desktop only
  std::string received_at;                // when this desktop first stored the version
  bool read = false;
  bool active = false;
};
constexpr auto json_record(const Announcement*) {
  using R = Announcement;
  return json::record_of<R>("Announcement", json::member<&R::image_data>(json::Presence::OptionalDefaulted),
                            json::member<&R::received_at>(json::Presence::Defaulted),
                            json::member<&R::read>(json::Presence::Defaulted),
                            json::member<&R::active>(json::Presence::Defaulted));
}

// The link rule: the cloud's text reaches the page as an address to open or
// an image to fetch, so only plain web addresses pass.
namespace detail {

constexpr std::size_t kLongestAnnouncementLink = 2000;

// No byte below "!", no DEL or C1 control, no Unicode white space.
inline bool printable_link_text(std::string_view link) {
  if (!text::is_utf8(link)) return false;
  for (std::size_t i = 0; i < link.size();) {
    std::size_t consumed = 0;
    const std::size_t len = text::utf8_sequence(link, i, consumed);
    const char32_t cp = text::utf8_code_point(link, i, len);
    if (cp < 0x21 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
  }
  const auto pieces = text::split_unicode_space(link);
  return pieces.size() == 1 && pieces[0].size() == link.size();
}

// host, or host:port with a decimal port, or a bracketed IPv6 address.
inline bool plain_host(std::string_view authority) {
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty()) {
      if (port.front() != ':') return false;
      port.remove_prefix(1);
    }
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace detail

// An absolute http(s) address with a host and no user name or password, of
// at most 2000 bytes of UTF-8 without controls (C0, DEL, C1) or white space.
inline bool acceptable_announcement_link(std::string_view link) {
  if (link.size() > detail::kLongestAnnouncementLink || !detail::printable_link_text(link)) return false;
  const auto scheme_end = link.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string scheme = text::ascii_lower(link.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = link.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  return detail::plain_host(authority);
}

}  // namespace mq::announcement_cache
