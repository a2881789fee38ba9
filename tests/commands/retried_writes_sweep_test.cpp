// A retried write answers as the first: every command that creates a record
// under ids its request carries ("local_id", "localId" at any depth) is sent
// twice, the second as a page or terminal resends a request whose answer was
// lost, and answers the same both times. The commands and requests are the
// write-fault sweep's rows, on the page's road and the LAN's, so a command
// added later is swept by the row it needs there anyway.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

// Whether the request names an id the caller made for a record it creates.
bool carries_request_ids(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if ((key == "local_id" || key == "localId") && member.is_string()) return true;
      if (carries_request_ids(member)) return true;
    }
  }
  if (value.is_array()) {
    for (const auto& member : value) {
      if (carries_request_ids(member)) return true;
    }
  }
  return false;
}

class RetriedWritesSweep : public FaultSweep {};

TEST_F(RetriedWritesSweep, EveryWriteWithRequestIdsAnswersItsRetryAsTheFirst) {
  std::set<std::string> swept;
  for (auto& unit : swept_units()) {
    for (const auto& row : unit.rows) {
      const std::string_view command = row.command;
      if (!command.starts_with("create_") || kWritesNothing.count(row.command) || !carries_request_ids(row.args) ||
          row.per_row) {
        continue;
      }
      SCOPED_TRACE(row.name());
      restore(row);
      const auto first = call_row(row, row.args);
      if (!first.ok) continue;  // the row's refusal is the write sweep's matter
      swept.insert(row.name());
      const auto again = call_row(row, row.args);
      EXPECT_TRUE(again.ok) << again.json.substr(0, 300);
      EXPECT_EQ(again.json, first.json);
    }
  }
  // The ones the rule was written for are among them.
  EXPECT_TRUE(swept.count("create_sale"));
  EXPECT_TRUE(swept.count("create_quotation"));
  EXPECT_TRUE(swept.count("create_sale_return"));
}

}  // namespace
}  // namespace mq::testing
