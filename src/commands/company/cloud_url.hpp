// The address of one cloud request of the company and account commands.
#pragma once

#include <string>
#include <string_view>

namespace mq::company {

// The base address without its trailing "/" characters, then `path`
// ("/company/logo").
inline std::string cloud_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += path;
  return url;
}

}  // namespace mq::company
