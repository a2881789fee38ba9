/*
 * Checks the order in which pick_device_name chooses a name: a host name that is not blank, then
 * the computer name, then "Terminal".
 */
#include "commands/company/auth/device_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace mq::auth::detail {
namespace {

TEST(DeviceName, HostNameThenComputerNameThenTerminal) {
  struct Case {
    const char* label;
    std::optional<std::string_view> host;
    const char* computer_name;
    std::string expected;
  };
  // The two sources follow different rules. A blank host name, even a lone no-break space, is
  // skipped, but an empty computer name is used. Invalid bytes in a host name become U+FFFD, while
  // an invalid computer name is dropped for "Terminal".
  const Case cases[] = {
      {"host name wins", "caja-1", "PC-OFICINA", "caja-1"},
      {"host name sent untrimmed", " caja-1 ", nullptr, " caja-1 "},
      {"host name made valid text", "caja\xff", nullptr, "caja\xEF\xBF\xBD"},
      {"blank host name", " \t", "PC-OFICINA", "PC-OFICINA"},
      {"no host name", std::nullopt, "PC-OFICINA", "PC-OFICINA"},
      {"computer name sent unchanged", std::nullopt, " PC ", " PC "},
      {"empty computer name still sent", std::nullopt, "", ""},
      {"computer name not valid text", std::nullopt, "PC\xff", "Terminal"},
      {"neither", std::nullopt, nullptr, "Terminal"},
      {"blank host name and no computer name", "\xc2\xa0", nullptr, "Terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pick_device_name(c.host, c.computer_name), c.expected);
  }
}

}  // namespace
}  // namespace mq::auth::detail
