// A command sent by a terminal and the same command of the page, compared on
// copies of one database file: their answers as comparable text, and the
// loops that check a table of cases on both roads.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/command/invocation.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {

// An answer of `run_lan_row` with its objects' keys sorted once more, so that
// it compares with the page's record form; errors stay as they are.
inline std::string sorted_lan_answer(const std::string& answer) {
  if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
  return nlohmann::json::parse(answer).dump();
}

// As the terminal's session of `user` in `empresa_id`, with `rights`.
inline std::string lan_row_as(App& app, const char* cmd, const json::Json& args, std::int64_t user,
                              std::int64_t empresa_id, std::set<std::string> rights) {
  return sorted_lan_answer(run_lan_row(
      app, cmd, args,
      {.device_id = "term-a", .permissions = std::move(rights), .user_id = user, .empresa_id = empresa_id}));
}

// The page's answer in the same text: keys sorted, or "error: " and the sentence.
inline std::string sorted_page_answer(const command::Answer& answer) {
  const auto value = nlohmann::json::parse(answer.json);
  return answer.ok ? value.dump() : "error: " + value.get<std::string>();
}

struct LanPageCase {
  const char* label;
  const char* cmd;
  json::Json args;
  bool writes;
};

// Each case by the terminal and by the page, each on a new copy of the file:
// the same rows and answer, and rows other than the untouched file's exactly
// when the case writes.
template <class ByLan, class ByPage>
void expect_lan_matches_page(NumberedDatabaseCopies& on_copy, std::span<const LanPageCase> cases, ByLan&& by_lan,
                             ByPage&& by_page) {
  const std::string untouched = on_copy([] { return std::string(); });
  const std::string untouched_rows = untouched.substr(0, untouched.rfind("=> "));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string lan_side = on_copy([&] { return by_lan(c.cmd, c.args); });
    const std::string page_side = on_copy([&] { return by_page(c.cmd, c.args); });
    EXPECT_EQ(lan_side, page_side);
    EXPECT_EQ(lan_side.substr(0, lan_side.rfind("=> ")) != untouched_rows, c.writes) << lan_side;
  }
}

struct LanRefusalCase {
  const char* cmd;
  json::Json args;
  std::string starts;  // the sentence's beginning
};

template <class ByLan>
void expect_lan_refusals(std::span<const LanRefusalCase> cases, ByLan&& by_lan) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const std::string answer = by_lan(c.cmd, c.args);
    const std::string expected = "error: " + c.starts;
    EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
  }
}

}  // namespace mq::testing
