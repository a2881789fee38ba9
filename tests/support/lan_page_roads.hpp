// A command sent by a terminal and the same command of the page, compared on
// copies of one database file: the loops that check a table of cases on both
// roads, and the refusals of the LAN record readers.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {

// As the terminal's session of `user` in `empresa_id`, with `rights`.
inline std::string lan_row_as(App& app, const char* cmd, const json::Json& args, std::int64_t user,
                              std::int64_t empresa_id, std::set<std::string> rights) {
  return run_lan_row_compared(
      app, cmd, args,
      {.device_id = "term-a", .permissions = std::move(rights), .user_id = user, .empresa_id = empresa_id});
}

// Each case by the terminal (`by_lan(cmd, args)`) and by the page, each on a
// fresh copy of the file: the same rows and answer, and rows other than the
// untouched file's exactly when the case writes. `as_lan` turns the page's
// text into the terminal's where the two roads differ on purpose.
template <class ByLan, class ByPage, class AsLan = std::identity>
void expect_lan_matches_page(NumberedDatabaseCopies& on_copy, std::span<const LanCompareCase> cases, ByLan&& by_lan,
                             ByPage&& by_page, AsLan as_lan = {}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    on_copy.expect_same_roads([&] { return by_lan(c.cmd, c.args); }, [&] { return by_page(c.cmd, c.args); },
                              c.writes, as_lan);
  }
}

struct LanRefusalCase {
  const char* cmd;
  json::Json args;
  std::string starts;  // the sentence's beginning
};

// Each case answered by the terminal's road with a sentence that begins as
// the case says.
template <class ByLan>
void expect_lan_refusals(std::span<const LanRefusalCase> cases, ByLan&& by_lan) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    EXPECT_TRUE(refused_starting(by_lan(c.cmd, c.args), c.starts));
  }
}

}  // namespace mq::testing
