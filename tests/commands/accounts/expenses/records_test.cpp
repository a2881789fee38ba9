// The request records of the expense commands through both decoding roads,
// with one expectation each.
#include <gtest/gtest.h>

#include "commands/accounts/expenses/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Runs each request record through both decoding roads and expects one text from the two. An
// update sent without its optional keys writes them back as null and the amount 12 as 12.0, while
// an array of 5 is refused although the last three of the 8 fields are optional.
TEST(ExpenseRecords, BothFormsOnBothRoads) {
  const RecordRoadCase cases[] = {
      {"expense update", roads_of<expenses::UpdateExpenseRequest>(),
       R"({"local_id":"g1","date":"d","warehouse_id":2,"expense_category_id":3,"details":"luz","amount":12})",
       "\"amount\":12.0,\"metodo_pago\":null,\"metodo_pago_id\":null,\"bank_account_id\":null}"},
      {"expense delete without id", roads_of<expenses::DeleteExpenseRequest>(), "{}",
       "error: missing field `local_id`"},
      {"expense with a short array", roads_of<expenses::CreateExpenseRequest>(), R"(["d",2,3,"luz",12])",
       "error: invalid length 5, expected struct CreateExpenseRequest with 8 elements"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
