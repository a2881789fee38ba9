// The workshop's request records on both decoding roads: keyed and
// positional forms, defaults, and the decoder's exact refusals.
#include <gtest/gtest.h>

#include "commands/catalog/inventory/records.hpp"
#include "commands/selling/workshop/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Decodes small JSON samples into the workshop's request records and compares either the refusal
// or the record written back as JSON. Each table row goes down two roads, one reading a parsed
// value and one reading the text directly, and must give the same result on both. Samples where
// the roads legitimately differ are kept out of the tables and have a test of their own at the
// end. The expected text may be just a piece of the written record, which keeps a row down to the
// fields it is about.
TEST(WorkshopRecordsTest, DecodingCases) {
  // For `[]` the refusal says length 1, not 0: the first field may be left off, so the first
  // required value missing is the name, at zero-based position 1. `position` and `is_default` have
  // defaults when absent, but an explicit null for `position` is refused.
  const auto status = roads_of<workshop::SaveWorkOrderStatusRequest>();
  // A value of the wrong kind is reported before any absent key, because absence is only known
  // once the whole object has been read. Among several absent keys, the first in the record's own
  // field order is named, so `client_id` comes up before the totals.
  const auto order = roads_of<workshop::SaveWorkOrderRequest>();
  // Eight positional values give "invalid length 13": positions 8 to 12 have defaults and are
  // passed over, and the total at position 13 is the first required value missing. `tax_method`
  // becomes "1" only when its key is absent; null is refused.
  const auto line = roads_of<workshop::WorkOrderLineInput>();
  // Integers widen to decimals, so mileage 120000 is written back as 120000.0, but no decimal or
  // text narrows to an integer. 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range,
  // and is refused as a bad value rather than a bad type. Negative ids decode, so the sign is not
  // checked at this stage.
  const auto vehicle = roads_of<workshop::SaveVehicleRequest>();
  // Every filter may be absent, so `{}` and `[]` both decode, with page 1 and 25 rows per page.
  // Null is another matter: `only_open` takes it, `per_page` does not, and neither does the record
  // as a whole.
  const auto filters = roads_of<workshop::WorkOrderFilters>();
  // Holds the required order keys except `lines`, so the cases built on it differ in that one key
  // alone.
  const std::string kOrderHead =
      R"("vehicle_local_id":"v","client_id":1,"warehouse_id":2,"sub_total":1,"tax_net":0,"discount":0,)"
      R"("grand_total":1)";
  const RecordRoadCase cases[] = {
      {"empty filters", filters, "{}",
       R"({"search":null,"status_local_id":null,"from":null,"to":null,"only_open":null,"page":1,"per_page":25})"},
      {"null filters", filters, "null", "error: invalid type: null, expected struct WorkOrderFilters"},
      {"empty positional filters", filters, "[]", R"("page":1,"per_page":25)"},
      {"page as text", filters, R"({"page":"2"})", "error: invalid type: string \"2\", expected i64"},
      {"page with a fraction", filters, R"({"page":2.0})", "error: invalid type: floating point `2.0`, expected i64"},
      {"per_page null", filters, R"({"per_page":null})", "error: invalid type: null, expected i64"},
      {"only_open null", filters, R"({"only_open":null})", R"("only_open":null)"},
      {"line defaults", line, R"({"product_id":1,"type_product":"4","quantity":2,"unit_price":3,"total":6})",
       R"("quantity":2.0,"unit_price":3.0,"unit_cost":0.0,"tax_percent":0.0,"tax_method":"1","discount":0.0,)"
       R"("discount_method":"2","total":6.0})"},
      {"line tax_method null", line,
       R"({"product_id":1,"type_product":"4","quantity":2,"unit_price":3,"total":6,"tax_method":null})",
       "error: invalid type: null, expected a string"},
      {"line product_id 7.0", line, R"({"product_id":7.0,"type_product":"4","quantity":2,"unit_price":3,"total":6})",
       "error: invalid type: floating point `7.0`, expected i64"},
      {"no lines", order, "{" + kOrderHead + "}", "error: missing field `lines`"},
      {"empty lines", order, "{" + kOrderHead + R"(,"lines":[]})", R"("lines":[])"},
      {"null lines", order, "{" + kOrderHead + R"(,"lines":null})", "error: invalid type: null, expected a sequence"},
      {"a string line", order,
       "{" + kOrderHead + R"(,"lines":[[null,1,null,"4",null,null,1,1,0,0,"1",0,"2",1],"x"]})",
       "error: invalid type: string \"x\", expected struct WorkOrderLineInput"},
      {"camelCase keys", order, R"({"vehicleLocalId":"v","clientId":1,"lines":[]})",
       "error: missing field `vehicle_local_id`"},
      {"first missing in table order", order, R"({"vehicle_local_id":"v","lines":[]})",
       "error: missing field `client_id`"},
      {"a wrong kind before absent keys", order, R"({"discount":"y","vehicle_local_id":"v"})",
       "error: invalid type: string \"y\", expected f64"},
      {"extra keys of any kind", vehicle, R"({"client_id":1,"plate":"A","x":{"y":[null]},"z":null})", R"("plate":"A")"},
      {"year as text", vehicle, R"({"client_id":1,"plate":"A","year":"2015"})",
       "error: invalid type: string \"2015\", expected i64"},
      {"mileage integer", vehicle, R"({"client_id":1,"plate":"A","mileage":120000})", R"("mileage":120000.0)"},
      {"plate absent", vehicle, R"({"client_id":1})", "error: missing field `plate`"},
      {"client_id past i64", vehicle, R"({"client_id":18446744073709551615,"plate":"A"})",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {"client_id negative", vehicle, R"({"client_id":-5,"plate":"A"})", R"("client_id":-5)"},
      {"vehicle too short", vehicle, R"([null,1])", "error: invalid length 3, expected struct SaveVehicleRequest with 12 elements"},
      {"status with a name only", status, R"({"name":"N"})",
       R"({"local_id":null,"name":"N","color":null,"position":0,"is_default":false})"},
      {"is_default 1", status, R"({"name":"N","is_default":1})", "error: invalid type: integer `1`, expected a boolean"},
      {"position null", status, R"({"name":"N","position":null})", "error: invalid type: null, expected i64"},
      {"positional status", status, R"([null,"N"])", R"("name":"N","color":null,"position":0,"is_default":false)"},
      {"empty positional status", status, "[]",
       "error: invalid length 1, expected struct SaveWorkOrderStatusRequest with 5 elements"},
      {"line too short", line, R"([null,1,null,"4",null,null,1,1])",
       "error: invalid length 13, expected struct WorkOrderLineInput with 14 elements"},
      {"order too short", order, R"([null,"v",1,null,2])",
       "error: invalid length 10, expected struct SaveWorkOrderRequest with 15 elements"},
  };
  for (const RecordRoadCase& c : cases) expect_on_both_roads(c);
}

// The stock adjustment's record: the positional form needs `reason` as
// well, while the lot fields may be left off.
TEST(WorkshopRecordsTest, StockAdjustmentCases) {
  // In keyed form an absent `reason` reads as null, yet in positional form its place must be
  // filled. Four values stop at position 4 and are refused with "invalid length 4"; a fifth value
  // of null is enough, and the three fields after it default to null.
  const auto adjustment = roads_of<inventory::AdjustStockRequest>();
  const std::string four = R"("product_id":1,"warehouse_id":2,"mode":"set","value":5)";
  // Only the kind of `mode` is checked, so "otro" decodes, and telling known modes apart is left
  // to whoever uses the record. When both the warehouse and the value are absent, the warehouse is
  // named because its field comes first.
  const RecordRoadCase cases[] = {
      {"the four required keys", adjustment, "{" + four + "}",
       R"("value":5.0,"reason":null,"lote":null,"expiration_date":null,"date_local_id":null})"},
      {"lote null", adjustment, "{" + four + R"(,"lote":null})", R"("lote":null)"},
      {"value as text", adjustment, R"({"product_id":1,"warehouse_id":2,"mode":"set","value":"5"})",
       "error: invalid type: string \"5\", expected f64"},
      {"value null", adjustment, R"({"product_id":1,"warehouse_id":2,"mode":"set","value":null})",
       "error: invalid type: null, expected f64"},
      {"product_id 12.0", adjustment, R"({"product_id":12.0,"warehouse_id":2,"mode":"set","value":5})",
       "error: invalid type: floating point `12.0`, expected i64"},
      {"warehouse_id as text", adjustment, R"({"product_id":1,"warehouse_id":"1","mode":"set","value":5})",
       "error: invalid type: string \"1\", expected i64"},
      {"warehouse and value absent", adjustment, R"({"product_id":1,"mode":"set"})",
       "error: missing field `warehouse_id`"},
      {"mode null", adjustment, R"({"product_id":1,"warehouse_id":2,"mode":null,"value":5})",
       "error: invalid type: null, expected a string"},
      {"any mode text", adjustment, R"({"product_id":1,"warehouse_id":2,"mode":"otro","value":5})",
       R"("mode":"otro")"},
      {"camelCase keys", adjustment, R"({"productId":1,"warehouse_id":2,"mode":"set","value":5})",
       "error: missing field `product_id`"},
      {"four positional values", adjustment, R"([1,2,"set",5])",
       "error: invalid length 4, expected struct AdjustStockRequest with 8 elements"},
      {"five positional values", adjustment, R"([1,2,"set",5,null])",
       R"("reason":null,"lote":null,"expiration_date":null,"date_local_id":null})"},
      {"null", adjustment, "null", "error: invalid type: null, expected struct AdjustStockRequest"},
  };
  for (const RecordRoadCase& c : cases) expect_on_both_roads(c);
}

// Where the two roads part, each keeps its own reader's wording: a parsed
// object is visited in key order and text in the order written, and text
// past the last field is trailing characters.
TEST(WorkshopRecordsTest, TheRoadsPartAsTheirReadersDo) {
  const auto order = roads_of<workshop::SaveWorkOrderRequest>();
  // Both values are wrong, and `tax_net` is written before `discount` although it sorts after it,
  // so the field named in the refusal reveals the order of reading.
  const std::string two_wrong = R"({"tax_net":"x","discount":"y"})";
  // Sorted keys put `discount` first, so its "y" is the value reported.
  EXPECT_EQ(order.by_value(two_wrong), "error: invalid type: string \"y\", expected f64");
  // The text is read as written, so `tax_net` is met first and its "x" is reported.
  EXPECT_EQ(order.by_text(two_wrong), "error: invalid type: string \"x\", expected f64");
  const auto status = roads_of<workshop::SaveWorkOrderStatusRequest>();
  // One value more than the five fields of the record, each of the first five being valid, so that
  // only the surplus can be refused.
  const std::string six = R"([null,"N",null,0,false,1])";
  // The parsed list knows its full size and reports all 6 values.
  EXPECT_EQ(status.by_value(six), "error: invalid length 6, expected fewer elements in array");
  // The text reader expects the closing bracket after the fifth value and finds more input, so it
  // cannot say how many values there were.
  EXPECT_EQ(status.by_text(six), "error: trailing characters");
}

}  // namespace
}  // namespace mq::testing
