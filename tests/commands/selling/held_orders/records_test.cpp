// The request record of a cart put on hold through both decoding roads, with
// one expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/held_orders/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

constexpr const char* kHold =
    R"("warehouse_id":2,"cart_json":"[]","discount":0,"total":5,"item_count":1,"is_quotation_mode":false)";

TEST(HeldOrderRecords, BothFormsOnBothRoads) {
  const RecordRoadCase cases[] = {
      {"held cart without id", roads_of<held_orders::HoldOrderRequest>(), with_braces(kHold), "{\"id\":null,"},
      {"held cart with a null id", roads_of<held_orders::HoldOrderRequest>(),
       with_braces(std::string(kHold) + R"(,"id":null)"), "{\"id\":null,"},
      {"held cart id 12.0", roads_of<held_orders::HoldOrderRequest>(),
       with_braces(std::string(kHold) + R"(,"id":12.0)"), "error: invalid type: floating point `12.0`, expected i64"},
      {"held cart as an object", roads_of<held_orders::HoldOrderRequest>(),
       with_braces(R"("warehouse_id":2,"cart_json":{},"discount":0,"total":5,"item_count":1,"is_quotation_mode":false)"),
       "error: invalid type: map, expected a string"},
      {"held cart leaves off nothing but its id", roads_of<held_orders::HoldOrderRequest>(),
       R"([null,2,null,null,null,"[]",0,5,1])",
       "error: invalid length 9, expected struct HoldOrderRequest with 10 elements"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
