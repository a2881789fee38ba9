// The values the application of the push's answers reads from JSON: a
// creation event's provisional id and the accounting flags of a pushed sale.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sync_outbox/push_answer.hpp"

namespace mq::sync_outbox {
namespace {

TEST(PushAnswer, PayloadIdsAreSignedIntegersOnly) {
  struct IdCase {
    const char* json;
    std::optional<std::int64_t> category;
  };
  // Only a number written as an integer counts, so 12.0 and "12" give nothing. 9223372036854775807
  // is the largest signed 64-bit value and is kept; one more gives nothing instead of wrapping to
  // a negative id. A payload that is an array, or has only the brand's key, gives nothing either.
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
  // The brand reader looks under its own key, so a brand id cannot be taken for a category id.
  EXPECT_EQ(payload_local_brand_id(json::Json::parse(R"({"local_brand_id":7})")), 7);
}

TEST(AccountingStateFlag, ReadsOnlyBooleans) {
  // "principal" is the text "true" in one section and a real boolean in the other, and "other" is
  // a number where a section would be an object.
  const json::Json diagnostics = json::Json::parse(
      R"({"state_before": {"principal": "true", "inventory": false}, "state_after": {"principal": true},
          "other": 3})");
  struct Case {
    const char* section;
    const char* flag;
    const char* expected;
  };
  // An absent flag, an absent section, a section that is not an object and a value that is not a
  // boolean all read as "unknown". "false" therefore appears only where a false was really given.
  const Case cases[] = {
      {"state_before", "principal", "unknown"}, {"state_before", "inventory", "false"},
      {"state_after", "principal", "true"},     {"state_after", "inventory", "unknown"},
      {"other", "principal", "unknown"},        {"missing", "principal", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.flag);
    EXPECT_EQ(read_accounting_state_flag(diagnostics, c.section, c.flag), c.expected);
  }
  // The diagnostics themselves may be something other than an object; that also reads as "unknown"
  // and does not throw.
  EXPECT_EQ(read_accounting_state_flag(json::Json::array(), "state_after", "principal"), "unknown");
}

TEST(PushAnswer, PermanentRejectionsByCodeOrConflict) {
  struct Case { const char* code; const char* status; bool permanent; };
  // Codes are compared exactly: lower case or one trailing space is enough to miss the list. The
  // status technical_conflict is permanent whatever the code, so RATE_LIMITED changes its answer
  // with the status, and even an empty code is permanent there.
  const Case cases[] = {
      {"INVALID_PAYLOAD", "failed", true},          {"PAYMENT_DELIVERY_SALE_CANCELLED", "failed", true},
      {"BOX_CLOSE_STALE_CYCLE", "failed", true},    {"invalid_payload", "failed", false},
      {"INVALID_PAYLOAD ", "failed", false},        {"RATE_LIMITED", "failed", false},
      {"RATE_LIMITED", "technical_conflict", true}, {"", "technical_conflict", true},
      {"UNKNOWN", "applied", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_permanent_push_failure(c.code, c.status), c.permanent) << c.code << " / " << c.status;
  }
}

TEST(PushAnswer, RemoteIdOfTheEventsEntity) {
  struct Case { const char* type; const char* result; std::optional<std::int64_t> id; };
  // The field named for the entity is read first, and "id" is used only when that field holds no
  // signed 64-bit integer: the text "41" falls back to 9, and 2^63 falls back to 3. A zero is an
  // integer, so it ends the search with no id although "id" is 9. The remote's type must fit the
  // event: order.updated expects a sale, and expense.created takes 6 from "id" and ignores
  // purchase_id.
  const Case cases[] = {
      {"sale.created", R"({"remote":{"type":"sale","sale_id":41,"id":9}})", 41},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":"41","id":9}})", 9},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":0,"id":9}})", std::nullopt},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":-2}})", std::nullopt},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":9223372036854775808,"id":3}})", 3},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":4.0}})", std::nullopt},
      {"sale.created", R"({"remote":{"type":"client","sale_id":41}})", std::nullopt},
      {"sale.created", R"({"remote":{"sale_id":41}})", std::nullopt},
      {"sale.created", R"({"remote":[1]})", std::nullopt},
      {"order.updated", R"({"remote":{"type":"sale","sale_id":7}})", 7},
      {"order.updated", R"({"remote":{"type":"order","order_id":7}})", std::nullopt},
      {"expense.created", R"({"remote":{"type":"purchase","purchase_id":5,"id":6}})", 6},
      {"box.opened", R"({"remote":{"type":"box","box_id":12}})", 12},
      {"sale_return.created", R"({"remote":{"type":"sale_return","sale_return_id":8}})", 8},
      {"adjustment", R"({"remote":{"type":"adjustment","adjustment_id":2}})", 2},
      {"client.created", R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.result);
    // The event type is passed along because the same answer can mean an id for one type and
    // nothing for another.
    EXPECT_EQ(read_push_remote_id(json::parse(c.result).value(), c.type), c.id);
  }
}

TEST(PushAnswer, AcknowledgementsWithoutAnEntity) {
  struct Case { const char* type; const char* result; bool entityless; };
  // A zero stands for no entity only in certain types: order.updated and client.updated accept the
  // integer 0 but sale.created does not, and 0.0 or null are refused for an order. payment.created
  // also accepts a null payment_id, or an "id" of 0 beside payment_id 5, but not a payment with
  // neither field. Adjustments and returns need a non-empty warnings list and a remote that is not
  // an object: null or "x" will do, {} will not.
  const Case cases[] = {
      {"order.updated", R"({"remote":{"type":"sale","sale_id":0}})", true},
      {"order.updated", R"({"remote":{"type":"sale","sale_id":null}})", false},
      {"order.updated", R"({"remote":{"type":"sale","sale_id":0.0}})", false},
      {"sale.created", R"({"remote":{"type":"sale","sale_id":0}})", false},
      {"client.updated", R"({"remote":{"type":"client","client_id":0}})", true},
      {"client.updated", R"({"remote":{"type":"sale","client_id":0}})", false},
      {"payment.created", R"({"remote":{"type":"payment","id":0,"payment_id":5}})", true},
      {"payment.created", R"({"remote":{"type":"payment","payment_id":null}})", true},
      {"payment.created", R"({"remote":{"type":"payment","payment_id":0}})", true},
      {"payment.created", R"({"remote":{"type":"payment"}})", false},
      {"payment.updated", R"({"remote":{"type":"payment","payment_id":0}})", false},
      {"adjustment.created", R"({"warnings":["sin stock"]})", true},
      {"sale_return.created", R"({"remote":null,"warnings":[1]})", true},
      {"sale_return.created", R"({"remote":"x","warnings":["w"]})", true},
      {"sale_return.created", R"({"warnings":[]})", false},
      {"sale_return.created", R"({"remote":{},"warnings":["w"]})", false},
      {"adjustment.created", R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.result);
    // A false here does not promise a remote id: sale.created with sale_id 0 is no entityless
    // answer, and the test above reads no id from it.
    EXPECT_EQ(is_entityless_ack(json::parse(c.result).value(), c.type), c.entityless);
  }
}

}  // namespace
}  // namespace mq::sync_outbox
