// A terminal's LAN row and the page's command of one name side by side: both
// answers in one comparable text form, each case run by both roads on fresh
// copies of one file, and the refusals of the LAN record readers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command/invocation.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {

// `run_lan_row` with a value answer parsed and written again, so it reads as
// `page_answer_text` of the same value does.
inline std::string lan_row_text(App& app, const char* cmd, const json::Json& args, LanSessionContext session) {
  const std::string answer = run_lan_row(app, cmd, args, std::move(session));
  if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
  return nlohmann::json::parse(answer).dump();
}

// The page's answer as the value written again, or "error: " and its sentence.
inline std::string page_answer_text(const command::Answer& answer) {
  const auto value = nlohmann::json::parse(answer.json);
  return answer.ok ? value.dump() : "error: " + value.get<std::string>();
}

struct LanPageCase {
  const char* label;
  const char* cmd;
  json::Json args;
  bool writes;  // whether the command changes the dumped tables
};

// Each case by the terminal's road and by the page's, each on a fresh copy of
// the same file: the same answer and the same rows afterwards, and rows
// changed exactly when the case writes. `as_lan` turns the page's text into
// the terminal's where the two roads differ on purpose.
inline void expect_lan_as_page(NumberedDatabaseCopies& on_copy, std::span<const LanPageCase> cases,
                               const std::function<std::string(const LanPageCase&)>& by_lan_road,
                               const std::function<std::string(const LanPageCase&)>& by_page_road,
                               const std::function<std::string(std::string)>& as_lan = {}) {
  const std::string untouched = on_copy([] { return std::string(); });
  const std::string untouched_rows = untouched.substr(0, untouched.rfind("=> "));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_lan = on_copy([&] { return by_lan_road(c); });
    std::string by_page = on_copy([&] { return by_page_road(c); });
    if (as_lan) by_page = as_lan(std::move(by_page));
    EXPECT_EQ(by_lan, by_page);
    EXPECT_EQ(by_lan.substr(0, by_lan.rfind("=> ")) != untouched_rows, c.writes) << by_lan;
  }
}

struct LanRefusalCase {
  const char* cmd;
  json::Json args;
  std::string starts;  // the sentence's beginning
};

// Each case answered by the terminal's road with a sentence that begins as
// the case says.
inline void expect_lan_refusals(std::span<const LanRefusalCase> cases,
                                const std::function<std::string(const char*, const json::Json&)>& lan) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const std::string answer = lan(c.cmd, c.args);
    const std::string expected = "error: " + c.starts;
    EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
  }
}

}  // namespace mq::testing
