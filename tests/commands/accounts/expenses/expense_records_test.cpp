// The expense requests on the page road: exact keys, strict types, optional
// keys absent or null alike, and the array form of exactly the record's
// length. Nothing is written when a request is refused.
#include <gtest/gtest.h>

#include <string>

#include "commands/accounts/expenses/expense_fixture.hpp"

namespace mq::testing {
namespace {

class ExpenseRecordsTest : public ExpenseFixture {};

TEST_F(ExpenseRecordsTest, RequestsAreReadStrictlyBeforeAnythingRuns) {
  struct Case {
    const char* label;
    json::Json request;
    const char* named;  // what the refusal names; empty when read
  };
  const json::Json array8 = json::Json::array({"2025-03-01", 2, -3, "Luz", 20, nullptr, nullptr, nullptr});
  json::Json short_array = array8;
  short_array.erase(short_array.size() - 1);
  json::Json long_array = array8;
  long_array.push_back(nullptr);
  const Case cases[] = {
      {"the five required keys", expense_request()["request"], ""},
      {"a null method id reads as none", expense_request({{"metodo_pago_id", nullptr}})["request"], ""},
      {"unknown keys are skipped", expense_request({{"Amount", "x"}, {"extra", 1}})["request"], ""},
      {"the array form", array8, ""},
      {"a short array", short_array, "llegó una de 7"},
      {"a long array", long_array, "request"},
      {"warehouse 3.0", expense_request({{"warehouse_id", 3.0}})["request"], "«request.warehouse_id»"},
      {"warehouse as text", expense_request({{"warehouse_id", "3"}})["request"], "«request.warehouse_id»"},
      {"a null amount", expense_request({{"amount", nullptr}})["request"], "«request.amount» del comando create_expense: se esperaba un número"},
      {"keys match exactly", json::Json{{"Date", "2025-03-01"}}, "date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = expense_dump();
    const auto answer = call("create_expense", json::Json{{"request", c.request}});
    if (std::string(c.named).empty()) {
      EXPECT_TRUE(answer.ok) << answer.json;
      continue;
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find(c.named), std::string::npos) << answer.json;
    EXPECT_EQ(expense_dump(), before);
  }
  EXPECT_EQ(real_of("SELECT amount FROM expenses_local WHERE details = 'Luz'"), 20.0);
  // A deletion sent with a whole expense reads as its local id alone.
  json::Json whole = expense_request()["request"];
  whole["local_id"] = "nada";
  EXPECT_EQ(refused("delete_expense", json::Json{{"request", whole}}), "Gasto no encontrado");
  EXPECT_NE(call("update_expense", json::Json{{"request", json::Json::array({"x"})}}).json.find("request"),
            std::string::npos);
}

}  // namespace
}  // namespace mq::testing
