// The request records through the real command road: for every command of
// the table that takes one record under `request` and is built, a wrong shape
// is refused with the decoder's text and writes nothing, and the full array
// form gets past decoding to the command itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/lan_records/conformance_table.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {
namespace {

class RequestRoadTest : public AppFixture {
 protected:
  std::vector<std::string> whole_database() {
    auto guard = database().lock();
    return dump(guard.conn());
  }
};

TEST_F(RequestRoadTest, WrongShapesAreRefusedAndArraysReachTheCommand) {
  int checked = 0;
  for (const auto& row : conformance_table()) {
    if (row.command.empty() || row.keys.size() != 1 || std::string(row.keys[0].key) != "request") continue;
    const std::string kind = row.keys[0].kind;
    const ConformanceRecord* record = conformance_row_named(kind.substr(7));
    if (record == nullptr || conformance_bound_row(row.command) == nullptr) continue;
    SCOPED_TRACE(row.command);
    ++checked;
    const std::string prefix = "invalid args `request` for command `" + row.command + "`: ";
    struct Case {
      std::string request;
      std::string error;
    };
    std::vector<Case> wrong = {
        {"\"t\"", "invalid type: string \"t\", expected struct " + record->name},
        {conformance_array_text(*record, record->largest_array() + 1),
         "invalid length " + std::to_string(record->largest_array() + 1) + ", expected fewer elements in array"},
    };
    if (record->smallest_array() > 0) {
      wrong.push_back({conformance_array_text(*record, record->smallest_array() - 1),
                       "invalid length " + std::to_string(record->smallest_array() - 1) + ", expected " +
                           conformance_count_text(*record)});
    }
    const auto before = whole_database();
    for (const auto& c : wrong) {
      SCOPED_TRACE(c.request);
      const auto answer = call(row.command, {{"request", json::Json::parse(c.request)}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, json::Json(prefix + c.error).dump());
    }
    EXPECT_EQ(whole_database(), before);
    const std::string full_array = conformance_array_text(*record, record->largest_array());
    const auto full = call(row.command, {{"request", json::Json::parse(full_array)}});
    EXPECT_EQ(full.json.find("invalid args"), std::string::npos) << full.json;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace mq::testing
