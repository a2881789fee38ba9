// The request record of a new client through both decoding roads, with one
// expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/clients/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

TEST(ClientRecords, CreateClientRequestOnBothRoads) {
  using clients::CreateClientRequest;
  struct Case {
    const char* label;
    std::string input;
    std::string expect;
  };
  const Case cases[] = {
      {"name and device only", R"({"name":"Ana","device_id":""})",
       R"({"name":"Ana","dni":null,"dni_kind":null,"phone":null,"email":null,"adresse":null,"device_id":""})"},
      {"null identification", R"({"name":"Ana","dni":null,"dni_kind":null,"device_id":"x"})",
       R"({"name":"Ana","dni":null,"dni_kind":null,"phone":null,"email":null,"adresse":null,"device_id":"x"})"},
      {"no device", R"({"name":"Ana"})", "error: missing field `device_id`"},
      {"no name", R"({"device_id":""})", "error: missing field `name`"},
      {"dni as a number", R"({"name":"Ana","dni":1700034067,"device_id":""})",
       "error: invalid type: integer `1700034067`, expected a string"},
      {"as an array", R"(["Ana",null,null,null,null,null,""])",
       R"({"name":"Ana","dni":null,"dni_kind":null,"phone":null,"email":null,"adresse":null,"device_id":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decoded_by_value<CreateClientRequest>(c.input), c.expect);
    EXPECT_EQ(decoded_by_text<CreateClientRequest>(c.input), c.expect);
  }
}

}  // namespace
}  // namespace mq::testing
