#include "commands/company/auth/device_name.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::auth::detail {

std::string pick_device_name(std::optional<std::string_view> host, const char* computer_name) {
  if (host) {
    std::string name = text::repair_utf8(*host);
    if (!text::trim_unicode_space(name).empty()) return name;
  }
  if (computer_name != nullptr) {
    const std::string_view value(computer_name);
    if (text::repair_utf8(value) == value) return std::string(value);
  }
  return "Terminal";
}

std::string device_name() {
  char host[256] = {};
  const bool read = ::gethostname(host, sizeof host - 1) == 0;
  return pick_device_name(read ? std::optional<std::string_view>(host) : std::nullopt, std::getenv("COMPUTERNAME"));
}

}  // namespace mq::auth::detail
