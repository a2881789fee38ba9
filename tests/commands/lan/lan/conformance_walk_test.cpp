// Walks the conformance table: each request record declared in src/ is
// decoded with cases generated from its row, on both decoding roads; each
// argument record is compared with its command's binding row. A record or
// command not built yet is reported as skipped, so it is checked once it lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/lan/lan/conformance_roads.hpp"
#include "commands/lan/lan/conformance_table.hpp"
#include "core/json/json.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {

void PrintTo(const ConformanceRecord& record, std::ostream* os) {
  *os << record.label() << (record.command.empty() ? "" : " of " + record.command);
}

namespace {

class RequestRecordConformance : public ::testing::TestWithParam<ConformanceRecord> {};

TEST_P(RequestRecordConformance, DeclarationMatchesItsRow) {
  const ConformanceRecord& row = GetParam();
  if (!row.command.empty()) {
    const command::CommandRow* command = conformance_bound_row(row.command);
    if (command == nullptr) GTEST_SKIP() << row.command << " is not built yet";
    std::vector<std::string> expected, registered(command->keys.begin(), command->keys.end());
    for (const auto& k : row.keys) expected.emplace_back(k.key);
    EXPECT_EQ(registered, expected);
    return;
  }
  const auto found = declared_request_records().find(row.label());
  if (found == declared_request_records().end()) GTEST_SKIP() << row.label() << " has no declaration linked here yet";
  const RecordRoads roads = found->second;
  const std::size_t smallest = row.smallest_array(), largest = row.largest_array();

  if (row.keys.empty()) {
    for (const char* accepted : {"{}", "[]"}) {
      expect_on_both_roads({accepted, roads, accepted, "{"});
    }
    expect_on_both_roads({"null", roads, "null", "error: invalid type: null, expected struct " + row.name});
    return;
  }

  // The full array decodes, and its record form holds the keys in the row's
  // order (an optional key may be left out when it holds nothing).
  {
    SCOPED_TRACE("array of every field");
    for (auto road : {roads.by_value, roads.by_text}) {
      const std::string got = road(conformance_array_text(row, largest));
      ASSERT_FALSE(got.starts_with("error: ")) << got;
      const auto decoded = json::Json::parse(got);
      std::size_t next = 0;
      for (const auto& [key, value] : decoded.items()) {
        while (next < row.keys.size() && key != row.keys[next].key) {
          EXPECT_TRUE(row.keys[next].kind[0] == '?') << row.keys[next].key << " left out of " << got;
          ++next;
        }
        ASSERT_LT(next, row.keys.size()) << "key " << key << " out of order or unknown in " << got;
        ++next;
      }
    }
  }

  // The shortest array takes every default.
  {
    SCOPED_TRACE("shortest array");
    for (auto road : {roads.by_value, roads.by_text}) {
      const std::string got = road(conformance_array_text(row, smallest));
      ASSERT_FALSE(got.starts_with("error: ")) << got;
      const auto decoded = json::Json::parse(got);
      for (std::size_t i = smallest; i < largest; ++i) {
        const auto& k = row.keys[i];
        const auto want = json::Json::parse(k.default_json);
        if (!decoded.contains(k.key)) {
          EXPECT_TRUE(want.is_null()) << k.key << " left out, default " << k.default_json;
        } else {
          EXPECT_EQ(decoded[k.key], want) << k.key;
        }
      }
    }
  }

  std::vector<RecordRoadCase> cases;
  const std::string length_text = conformance_count_text(row);
  if (smallest > 0) {
    cases.push_back({"one element short", roads, conformance_array_text(row, smallest - 1),
                     "error: invalid length " + std::to_string(smallest - 1) + ", expected " + length_text});
  }
  {
    // The parsed value is measured whole; the text road stops at the first
    // element past the record.
    const std::string too_long = conformance_array_text(row, largest + 1);
    SCOPED_TRACE(too_long);
    EXPECT_EQ(roads.by_value(too_long),
              "error: invalid length " + std::to_string(largest + 1) + ", expected fewer elements in array");
    EXPECT_EQ(roads.by_text(too_long), "error: trailing characters");
  }
  cases.push_back({"every key", roads, conformance_object_text(row, {}), "{"});

  std::vector<std::string> required;
  for (const auto& k : row.keys) {
    if (k.presence == ConformancePresence::Required) required.emplace_back(k.key);
  }
  if (!required.empty()) {
    cases.push_back({"every required key missing", roads, conformance_object_text(row, required),
                     "error: missing field `" + required.front() + "`"});
  }
  for (const auto& k : row.keys) {
    const std::string key = k.key;
    const bool takes_null = k.kind[0] == '?' || std::string(k.kind) == "any";
    if (k.presence == ConformancePresence::Required) {
      cases.push_back({"missing", roads, conformance_object_text(row, {key}), "error: missing field `" + key + "`"});
    } else {
      cases.push_back({"absent", roads, conformance_object_text(row, {key}), "{"});
    }
    const std::string with_null = conformance_object_text(row, {key}, "\"" + key + "\":null");
    cases.push_back({"null", roads, with_null,
                     takes_null ? "{" : "error: invalid type: null, expected " + conformance_expected_text(k.kind)});
    if (k.alias != nullptr) {
      const std::string alias_member = "\"" + std::string(k.alias) + "\":" + conformance_sample(k.kind);
      cases.push_back({"alias alone", roads, conformance_object_text(row, {key}, alias_member), "{"});
      cases.push_back({"alias with its key", roads, conformance_object_text(row, {}, alias_member),
                       "error: duplicate field `" + key + "`"});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    expect_on_both_roads(c);
  }
}

std::string conformance_case_name(const ::testing::TestParamInfo<ConformanceRecord>& info) {
  return info.param.command.empty() ? info.param.label() : info.param.name + "_of_" + info.param.command;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestRecordConformance, ::testing::ValuesIn(conformance_table()),
                         conformance_case_name);

}  // namespace
}  // namespace mq::testing
