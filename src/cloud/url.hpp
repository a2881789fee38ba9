// Building and checking the addresses the client sends to.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace mq::cloud {

// The base address without its trailing "/" characters, then `path`
// ("/company/logo").
inline std::string cloud_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += path;
  return url;
}

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as %XX with upper-case hex: safe as a query key or value and as one path
// segment.
std::string percent_encode(std::string_view value);

// The url with the parameters appended ("?" or "&" as the url needs), keys
// and values percent-encoded, in the order given.
std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& params);

// Whether the client may send to this address: https to any host, plain
// http only to 127.0.0.0/8, [::1] or localhost. The error is a Spanish
// sentence naming the address (redacted), or, when libcurl cannot be
// loaded, the library and the package to install.
Result<void> check_request_url(std::string_view url);

// Whether the text is an absolute address with a scheme and a host, as the
// client reads it.
bool is_absolute_url(std::string_view url);

// Same scheme, host (any case) and port, default ports filled in. An
// address that does not parse matches nothing.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace mq::cloud
