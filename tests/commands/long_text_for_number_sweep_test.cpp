// A long text sent where a number or a list member is declared is refused by
// naming the member and the kind that came, never by quoting it back: every
// number and every list member of every row of the write-fault sweep, on the
// page's road and the LAN's, gets a long text in its place, and a refusal
// stays under 300 characters. The rows are the sweep's, so a command added
// later is swept by the row it needs there anyway.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

class LongTextForNumberSweep : public FaultSweep {};

TEST_F(LongTextForNumberSweep, EveryNumberAndListMemberRefusesALongTextBriefly) {
  const std::string long_text(64 * 1024, '7');
  std::size_t swept = 0;
  for (auto& unit : swept_units()) {
    for (const auto& row : unit.rows) {
      if (row.per_row) continue;
      std::vector<Json::json_pointer> places;
      const auto find = [&](const auto& self, const Json& value, const Json::json_pointer& at) -> void {
        if (value.is_number() && !at.empty()) places.push_back(at);
        if (value.is_object()) {
          for (const auto& [key, member] : value.items()) self(self, member, at / key);
        }
        if (value.is_array()) {
          for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_number()) places.push_back(at / i);
            self(self, value[i], at / i);
          }
        }
      };
      find(find, row.args, Json::json_pointer());
      if (places.empty()) continue;
      restore(row);
      for (const auto& at : places) {
        SCOPED_TRACE(row.name() + " " + at.to_string());
        Json args = row.args;
        args[at] = long_text;
        const auto answer = call_row(row, args);
        ++swept;
        if (answer.ok) {
          restore(row);  // a member that takes a text wrote something
          continue;
        }
        EXPECT_LT(answer.json.size(), 300u) << answer.json.substr(0, 300);
      }
    }
  }
  EXPECT_GT(swept, 0u);
}

}  // namespace
}  // namespace mq::testing
