// The request records of payments on sales with a balance through both
// decoding roads, with one expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/accounts/receivables/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Left without braces and without the sale's id, so that a case can add the id under the spelling
// it tests.
constexpr const char* kReceivable =
    R"("payment_method_id":1,"amount":3,"change":0,"date":"2025-03-01","device_id":"dev")";

// A whole amount of 3 is written back as 3.0, while a method id of 3.5 is refused and not cut to
// 3. The id is read only under its snake_case name: saleLocalId counts as a missing field. An
// empty batch is a valid record; refusing it is not the decoder's work.
TEST(ReceivableRecords, BothFormsOnBothRoads) {
  // The last text of a case is either the error or a piece of the record written back. In the
  // array form the fields go by position: "v1" is the sale, 1 the method, 3 the amount and 0 the
  // change.
  const RecordRoadCase cases[] = {
      {"receivable method 3.5", roads_of<receivables::ReceivablePaymentRequest>(),
       with_braces(R"("sale_local_id":"v1","payment_method_id":3.5,"amount":3,"change":0,"date":"d","device_id":"x")"),
       "error: invalid type: floating point `3.5`, expected i64"},
      {"receivable whole amount", roads_of<receivables::ReceivablePaymentRequest>(),
       with_braces(std::string(kReceivable) + R"(,"sale_local_id":"v1")"), "\"amount\":3.0,"},
      {"receivable camelCase id", roads_of<receivables::ReceivablePaymentRequest>(),
       with_braces(std::string(kReceivable) + R"(,"saleLocalId":"v1")"), "error: missing field `sale_local_id`"},
      {"receivable without date", roads_of<receivables::ReceivablePaymentRequest>(),
       with_braces(R"("sale_local_id":"v1","payment_method_id":1,"amount":3,"change":0,"device_id":"x")"),
       "error: missing field `date`"},
      {"batch payments as an object", roads_of<receivables::BatchPaymentRequest>(),
       R"({"payments":{},"device_id":"x"})", "error: invalid type: map, expected a sequence"},
      {"empty batch", roads_of<receivables::BatchPaymentRequest>(), R"({"payments":[],"device_id":"x"})",
       "{\"payments\":[],\"device_id\":\"x\"}"},
      {"batch of array payments", roads_of<receivables::BatchPaymentRequest>(),
       R"([[["v1",1,null,3,0,null,null,null,null,"d","x"]],"x"])", R"({"payments":[{"sale_local_id":"v1",)"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
