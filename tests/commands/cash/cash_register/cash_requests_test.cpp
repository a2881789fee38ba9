// The six cash request records as their decoder reads them: object and array
// forms, presence and number rules, and the decoder's exact texts.
#include <gtest/gtest.h>

#include <string>

#include "commands/cash/cash_register/records.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq {
namespace {

using json::Json;

// The decoded record in its record form, or the decoder's text.
template <class T>
std::string decoded(const Json& value) {
  // Encoding the result again makes the whole record visible in one text, including the fields
  // filled in as null. The "error: " prefix keeps a failure from being mistaken for a record.
  auto r = json::decode<T>(value);
  return r.ok() ? json::encode_text(*r) : "error: " + r.error().message;
}

TEST(CashRequests, OpenBoxRequest) {
  using cash_register::OpenBoxRequest;
  struct Case {
    const char* label;
    Json value;
    const char* answer;
  };
  // Absent and null both leave cash_management_id null, and unknown keys are ignored. An integer
  // is accepted where a real is expected, so 50 returns as 50.0, but 3.0 is not accepted as an
  // integer. The array form goes by position: amount, warehouse, management. Its last place may be
  // left out, so two elements pass, while one or four do not.
  const Case cases[] = {
      {"two keys", {{"opening_amount", 50}, {"warehouse_id", 3}},
       "{\"opening_amount\":50.0,\"warehouse_id\":3,\"cash_management_id\":null}"},
      {"null management, unknown key", {{"cash_management_id", nullptr}, {"warehouse_id", 3}, {"opening_amount", 50},
                                        {"extra", true}},
       "{\"opening_amount\":50.0,\"warehouse_id\":3,\"cash_management_id\":null}"},
      {"with management", {{"opening_amount", 0.5}, {"warehouse_id", 3}, {"cash_management_id", 9}},
       "{\"opening_amount\":0.5,\"warehouse_id\":3,\"cash_management_id\":9}"},
      {"warehouse written with a fraction", {{"opening_amount", 50}, {"warehouse_id", 3.0}},
       "error: invalid type: floating point `3.0`, expected i64"},
      {"warehouse as text", {{"opening_amount", 50}, {"warehouse_id", "3"}},
       "error: invalid type: string \"3\", expected i64"},
      {"amount as text", {{"opening_amount", "50"}, {"warehouse_id", 3}},
       "error: invalid type: string \"50\", expected f64"},
      {"no warehouse", {{"opening_amount", 50}}, "error: missing field `warehouse_id`"},
      {"array of two", Json::array({50, 3}), "{\"opening_amount\":50.0,\"warehouse_id\":3,\"cash_management_id\":null}"},
      {"array of three", Json::array({50, 3, 4}),
       "{\"opening_amount\":50.0,\"warehouse_id\":3,\"cash_management_id\":4}"},
      {"array of one", Json::array({50}),
       "error: invalid length 1, expected struct OpenBoxRequest with 3 elements"},
      {"array of four", Json::array({50, 3, 4, 5}), "error: invalid length 4, expected fewer elements in array"},
      {"null", nullptr, "error: invalid type: null, expected struct OpenBoxRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The text is compared whole, so the order of the fields in the encoded record is checked as
    // well.
    EXPECT_EQ(decoded<OpenBoxRequest>(c.value), c.answer);
  }
}

TEST(CashRequests, TheOtherRecords) {
  using namespace cash_register;
  using cash_cycle::CashCount;
  // The records have different types, so each answer is decoded to text while the table is built,
  // and one loop can compare them.
  struct Case {
    const char* label;
    std::string answer;
    const char* expected;
  };
  // 2147483648 is one more than the largest 32-bit signed integer, 2147483647. A quantity of -1
  // does decode: the sign is a matter for the close command, not for the decoder. In a movement,
  // description may be missing from the object form but not from the array form, where three
  // elements are refused; OpenBoxRequest above is more lenient with its last place. An empty list
  // of boxes to delete is also a valid record at this level.
  const Case cases[] = {
      {"count with an unknown key", decoded<CashCount>(Json{{"denomination", 20}, {"quantity", -1}, {"subtotal", 9}}),
       "{\"denomination\":20.0,\"quantity\":-1}"},
      {"count beyond 32 bits", decoded<CashCount>(Json{{"denomination", 20}, {"quantity", 2147483648LL}}),
       "error: invalid value: integer `2147483648`, expected i32"},
      {"count array one short", decoded<CashCount>(Json::array({20})),
       "error: invalid length 1, expected struct CashCount with 2 elements"},
      {"movement without optional keys", decoded<CreateCashMovementRequest>(Json{{"movement_type", "retiro"},
                                                                                 {"amount", 5}}),
       "{\"counterpart_account_id\":null,\"movement_type\":\"retiro\",\"amount\":5.0,\"description\":null}"},
      {"movement without type", decoded<CreateCashMovementRequest>(Json{{"amount", 5}}),
       "error: missing field `movement_type`"},
      {"movement without amount", decoded<CreateCashMovementRequest>(Json{{"movement_type", "retiro"}}),
       "error: missing field `amount`"},
      {"movement array one short", decoded<CreateCashMovementRequest>(Json::array({nullptr, "ingreso", 5})),
       "error: invalid length 3, expected struct CreateCashMovementRequest with 4 elements"},
      {"movement array", decoded<CreateCashMovementRequest>(Json::array({7, "ingreso", 5, "x"})),
       "{\"counterpart_account_id\":7,\"movement_type\":\"ingreso\",\"amount\":5.0,\"description\":\"x\"}"},
      {"reopen", decoded<ReopenBoxRequest>(Json{{"box_local_id", "b"}, {"additional_amount", 2}}),
       "{\"box_local_id\":\"b\",\"additional_amount\":2.0}"},
      {"reopen array one short", decoded<ReopenBoxRequest>(Json::array({"b"})),
       "error: invalid length 1, expected struct ReopenBoxRequest with 2 elements"},
      {"delete", decoded<DeleteBoxRequest>(Json{{"box_local_id", "b"}}), "{\"box_local_id\":\"b\"}"},
      {"delete array empty", decoded<DeleteBoxRequest>(Json::array()),
       "error: invalid length 0, expected struct DeleteBoxRequest with 1 element"},
      {"delete several, none", decoded<DeleteBoxesRequest>(Json{{"box_local_ids", Json::array()}}),
       "{\"box_local_ids\":[]}"},
      {"delete several as text", decoded<DeleteBoxesRequest>(Json{{"box_local_ids", "b"}}),
       "error: invalid type: string \"b\", expected a sequence"},
      {"delete several holding a number", decoded<DeleteBoxesRequest>(Json{{"box_local_ids", Json::array({"a", 1})}}),
       "error: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both sides are finished texts by now, so a failure prints the decoded record or error next
    // to the expected one, under the label of its case.
    EXPECT_EQ(c.answer, c.expected);
  }
}

}  // namespace
}  // namespace mq
