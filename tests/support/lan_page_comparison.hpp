// A terminal's LAN row and the page's command compared on copies of one
// database file: the same answer, parsed, and the same rows afterwards.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/command/invocation.hpp"
#include "core/json/json.hpp"
#include "support/database_copies.hpp"

namespace mq::testing {

// An answer of `run_lan_row` with its keys sorted, so it reads as the page's
// does in `page_answer_sorted`; an error or "no LAN row" as it stands.
inline std::string lan_answer_sorted(const std::string& answer) {
  if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
  return nlohmann::json::parse(answer).dump();
}

// The page's answer with its keys sorted, or "error: " and its sentence.
inline std::string page_answer_sorted(const command::Answer& answer) {
  const auto value = nlohmann::json::parse(answer.json);
  return answer.ok ? value.dump() : "error: " + value.get<std::string>();
}

struct LanPageCase {
  const char* label;
  const char* cmd;
  json::Json args;
  bool writes;  // whether the dumped rows change
};

// Each case by `lan` and by `page` (both `(cmd, args) -> text`), each on a
// fresh copy: equal rows and answers, and rows changed exactly when the case
// says it writes.
template <class Lan, class Page>
void expect_lan_as_page_on_copies(NumberedDatabaseCopies& on_copy, std::span<const LanPageCase> cases, Lan&& lan,
                                  Page&& page) {
  const auto rows_of = [](const std::string& dump) { return dump.substr(0, dump.rfind("=> ")); };
  const std::string untouched = rows_of(on_copy([] { return std::string(); }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_lan = on_copy([&] { return lan(c.cmd, c.args); });
    const std::string by_page = on_copy([&] { return page(c.cmd, c.args); });
    EXPECT_EQ(by_lan, by_page);
    EXPECT_EQ(rows_of(by_lan) != untouched, c.writes) << by_lan;
  }
}

}  // namespace mq::testing
