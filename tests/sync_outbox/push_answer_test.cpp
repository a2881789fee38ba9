// The values the application of the push's answers reads from JSON: a
// creation event's provisional id and the accounting flags of a pushed sale.
#include <gtest/gtest.h>

#include <string>

#include "sync_outbox/push_answer.hpp"

namespace mq::sync_outbox {
namespace {

TEST(PushAnswer, PayloadIdsAreSignedIntegersOnly) {
  struct IdCase {
    const char* json;
    std::optional<std::int64_t> category;
  };
  const IdCase ids[] = {
      {R"({"local_category_id":12})", 12},
      {R"({"local_category_id":-3})", -3},
      {R"({"local_category_id":"12"})", std::nullopt},
      {R"({"local_category_id":12.0})", std::nullopt},
      {R"({"local_category_id":9223372036854775808})", std::nullopt},
      {R"({"local_category_id":9223372036854775807})", 9223372036854775807},
      {R"([12])", std::nullopt},
      {R"({"local_brand_id":12})", std::nullopt},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(payload_local_category_id(json::Json::parse(c.json)), c.category);
  }
  EXPECT_EQ(payload_local_brand_id(json::Json::parse(R"({"local_brand_id":7})")), 7);
}

TEST(AccountingStateFlag, ReadsOnlyBooleans) {
  const json::Json diagnostics = json::Json::parse(
      R"({"state_before": {"principal": "true", "inventory": false}, "state_after": {"principal": true},
          "other": 3})");
  struct Case {
    const char* section;
    const char* flag;
    const char* expected;
  };
  const Case cases[] = {
      {"state_before", "principal", "unknown"}, {"state_before", "inventory", "false"},
      {"state_after", "principal", "true"},     {"state_after", "inventory", "unknown"},
      {"other", "principal", "unknown"},        {"missing", "principal", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.flag);
    EXPECT_EQ(read_accounting_state_flag(diagnostics, c.section, c.flag), c.expected);
  }
  EXPECT_EQ(read_accounting_state_flag(json::Json::array(), "state_after", "principal"), "unknown");
}

}  // namespace
}  // namespace mq::sync_outbox
