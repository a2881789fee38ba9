// The payment, split and kitchen records of open orders, on both decoding
// roads: which keys they need first, what null and the empty forms give,
// and the wrong types they refuse.
#include <gtest/gtest.h>

#include "commands/restaurant/restaurant/records.hpp"
#include "support/record_roads.hpp"

namespace mq {
namespace {

using testing::expect_on_both_roads;
using testing::roads_of;

// Runs a table of JSON texts through the decoders of four record types and checks either the
// record written back or the refusal. Each row pairs a type's roads, made once at the top, with an
// input and the text expected from it, and the loop hands the row to the shared check. A text
// starting with "error: " stands for a refusal. Some of the others hold a whole record, others
// just the fragment that matters, such as "keep_quantities":[].
TEST(OpenOrderRecords, ReadAsTheirFieldsSay) {
  const auto pay = roads_of<restaurant::PayRestaurantOrderRequest>();
  // An absent sale_local_id reads as null here, although the payment record refuses the same gap;
  // payments stays required in both.
  const auto account = roads_of<restaurant::SplitPreflightAccount>();
  // By position this record needs both elements: ["D1",true] is read and ["D1"] is refused. The
  // flag must be a real boolean, so 1 does not pass for true.
  const auto toggle = roads_of<restaurant::ToggleKitchenRequest>();
  // The last of its three positions may be left out: ["A",[]] gives empty keep_quantities, while
  // ["A"] lacks the removals and is refused.
  const auto reduce = roads_of<restaurant::ReduceOrderAfterSplitRequest>();
  // The closing brace is left off on purpose, so that a row can append "}" for the smallest
  // payment or one more key and then the brace.
  const std::string paid = R"({"sale_local_id":"A","payments":[],"device_id":"")";
  for (const testing::RecordRoadCase& c : {
           // The first rows add one required key at a time. {} stops at sale_local_id, then
           // payments is missed, then device_id, which shows the order in which gaps are reported.
           testing::RecordRoadCase{"an empty payment", pay, "{}", "error: missing field `sale_local_id`"},
           {"a payment without payments", pay, R"({"sale_local_id":"A"})", "error: missing field `payments`"},
           {"a payment without its device", pay, R"({"sale_local_id":"A","payments":[]})",
            "error: missing field `device_id`"},
           {"the smallest payment", pay, paid + "}",
            R"({"expected_grand_total":null,"sale_local_id":"A","payments":[],"device_id":"","receipt_type":null,)"
            R"("rucadicional_id":null,"client_id":null,"client_local_id":null,"credit":null})"},
           {"an expected total as text", pay, paid + R"(,"expected_grand_total":"12"})",
            "error: invalid type: string \"12\", expected f64"},
           {"credit terms left empty", pay, paid + R"(,"credit":{}})",
            R"("credit":{"credit_type":null,"due_date":null,"installments":null,"installment_period":null})"},
           {"credit terms as an empty array", pay, paid + R"(,"credit":[]})", R"("credit":{"credit_type":null,)"},
           {"credit terms as a number", pay, paid + R"(,"credit":5})",
            "error: invalid type: integer `5`, expected struct CreditPayload"},
           {"instalments with a fraction", pay, paid + R"(,"credit":{"installments":3.5}})",
            "error: invalid type: floating point `3.5`, expected i64"},
           {"a payment element of text", pay, R"({"sale_local_id":"A","payments":["x"],"device_id":""})",
            "error: invalid type: string \"x\", expected struct PaymentItem"},
           {"an account without its sale", account,
            R"({"account_name":"Ana","warehouse_id":2,"grand_total":10,"receipt_type":"00","rucadicional_id":null,)"
            R"("client_local_id":null,"payments":[]})",
            R"("sale_local_id":null)"},
           {"an account without payments", account,
            R"({"account_name":"Ana","warehouse_id":2,"grand_total":10,"receipt_type":"00"})",
            "error: missing field `payments`"},
           {"a dish done by position", toggle, R"(["D1",true])", R"({"detail_local_id":"D1","completed":true})"},
           {"a dish done as 1", toggle, R"({"detail_local_id":"D1","completed":1})",
            "error: invalid type: integer `1`, expected a boolean"},
           {"a dish without its state", toggle, R"({"detail_local_id":"D1"})", "error: missing field `completed`"},
           {"a dish by position without its state", toggle, R"(["D1"])",
            "error: invalid length 1, expected struct ToggleKitchenRequest with 2 elements"},
           {"a reduction without removals", reduce, R"({"sale_local_id":"s"})",
            "error: missing field `removed_detail_ids`"},
           {"a reduction by position", reduce, R"(["A",[]])", R"("keep_quantities":[])"},
           {"a reduction of one element", reduce, R"(["A"])",
            "error: invalid length 1, expected struct ReduceOrderAfterSplitRequest with 3 elements"},
       }) {
    expect_on_both_roads(c);
  }
}

}  // namespace
}  // namespace mq
