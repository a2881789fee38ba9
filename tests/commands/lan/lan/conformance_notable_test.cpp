// The cases the generated ones do not reach: lengths inside a record's run
// of defaults, keys of another spelling, null where a default stands, the
// lenient category, pairs. One group per record; a record not declared yet
// is reported as skipped, so its cases run once it lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/lan/lan/conformance_roads.hpp"
#include "commands/lan/lan/conformance_table.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// A text to decode and what must come of it. Where expect begins with "error: " the record has to
// be refused; otherwise it holds a piece of the record as written back, such as the payments key
// with an empty list.
struct NotableCase {
  const char* label;
  std::string input;
  std::string expect;  // as in RecordRoadCase
};

struct NotableGroup {
  // The label finds the conformance row, finds the decoding roads and names the test. It therefore
  // has to be unique among the groups and usable in a test name.
  std::string record;  // the row's label
  std::vector<NotableCase> cases;
};

// The groups are built while the suite is registered, before a test could report a missing row. An
// unknown label therefore gives an empty record to build texts from instead of a null pointer, and
// the test body reports it with its ASSERT_NE.
const ConformanceRecord& notable_row(const char* label) {
  static const ConformanceRecord none;
  const ConformanceRecord* row = conformance_row_named(label);
  return row == nullptr ? none : *row;
}

// The object form of every key of `label` but `key`, which holds `value`.
std::string notable_with(const char* label, const std::string& key, const std::string& value) {
  const std::string object = conformance_object_text(notable_row(label), {key});
  // Replaces the closing brace by the new key and a brace of its own. A text longer than the two
  // characters of an empty object already has a key, and so needs the comma. The value is raw
  // JSON: null goes in as it is, while a string has to bring its quotes.
  return object.substr(0, object.size() - 1) + (object.size() > 2 ? "," : "") + "\"" + key + "\":" + value + "}";
}

// Used to show which default comes in when a key is absent, as opposed to a key that is present
// and null.
std::string notable_without(const char* label, const std::vector<std::string>& keys) {
  return conformance_object_text(notable_row(label), keys);
}

// The length decides which fields are present, so these cases depend on the order of the record's
// fields. It may also exceed the record: 35 is asked of one with 34.
std::string notable_array(const char* label, std::size_t length) {
  return conformance_array_text(notable_row(label), length);
}

// The two product requests are held to the same list. A value that can be read as a number is cut
// towards zero and kept within 64 bits; what cannot be read becomes null, and the request is still
// accepted.
std::vector<NotableCase> notable_category_cases(const char* record) {
  // The comma at the end of the expected piece keeps 12 from being met by 123 or 12.0. It also
  // means that category_id must not be the last key written.
  const auto category = [record](const char* name, const std::string& value, const std::string& read) {
    return NotableCase{name, notable_with(record, "category_id", value), "\"category_id\":" + read + ","};
  };
  // -12.99 gives -12 and not -13, as the cut is towards zero. 1e30 and 18446744073709551615 lie
  // beyond the signed range and stop at 9223372036854775807. NaN gives 0 and minus infinity the
  // lowest value. Spaces around the digits are dropped, the no-break space too, but a lone sign
  // holds no number and gives null.
  return {
      category("digits", "\"12\"", "12"),
      category("digits in spaces", "\" 12\\u00a0\"", "12"),
      category("signed digits", "\"-3\"", "-3"),
      category("plus sign", "\"+4\"", "4"),
      category("decimal text", "\"7.9\"", "7"),
      category("exponent text", "\"1e3\"", "1000"),
      category("true", "true", "1"),
      category("false", "false", "0"),
      category("fraction", "12.99", "12"),
      category("negative fraction", "-12.99", "-12"),
      category("huge", "1e30", "9223372036854775807"),
      category("huge negative", "-1e30", "-9223372036854775808"),
      category("beyond 64 bits", "18446744073709551615", "9223372036854775807"),
      category("digits beyond 64 bits", "\"99999999999999999999\"", "9223372036854775807"),
      category("nan", "\"NaN\"", "0"),
      category("infinity", "\"-inf\"", "-9223372036854775808"),
      category("letters", "\"abc\"", "null"),
      category("empty text", "\"\"", "null"),
      category("lone sign", "\"-\"", "null"),
      category("array", "[1]", "null"),
      category("object", "{\"id\":1}", "null"),
      category("null", "null", "null"),
  };
}

// The number in an "invalid length" error is the position of the first absent field without a
// default, not the length of the input. PosLocalSettings has 34 fields: with 15 elements,
// positions 15 to 18 fall back to defaults and position 19 cannot, so the error says 19. With 24
// elements the ten fields left over have defaults and the record is accepted. An empty
// CreateCashMovementRequest says 1, because its first field may be absent.
std::vector<NotableGroup> notable_groups() {
  // credit_sales is left out so that the null case can add it without having it twice. Absent, it
  // becomes 0.0, as the 15 element case shows; present as null, it is refused.
  const std::string report_object = notable_without("PrintCashRegisterRequest", {"credit_sales"});
  // A detail item for the second place of a pair. It has to decode by itself, so that the three
  // element case is refused for the length of the pair alone.
  const std::string detail_line =
      notable_array("RestaurantDetailItem", notable_row("RestaurantDetailItem").smallest_array());
  // Wraps one member in an order that needs nothing else: sale_local_id alone is accepted, as the
  // first case of its group shows, so an error comes from the member.
  const auto order_lines = [](const std::string& member) { return "{\"sale_local_id\":\"s\"," + member + "}"; };
  // A default stands in for a missing key, not for a null: in RaffleInput a null auto_print is
  // refused, though leaving it out gives true, while amount_per_ticket accepts null. When a record
  // gains or moves a field, the element counts and the sizes in the messages have to be worked out
  // again.
  return {
      {"PosLocalSettings",
       {{"24 elements", notable_array("PosLocalSettings", 24),
         R"("price_configuration":null,"inventory_methodology":null,"lotes_enabled":0,"expiry_tracking_enabled":0,)"
         R"("lot_tracking_enabled":0,"expiry_notification_days":30,"auto_sale_price_margin_percent":null,)"
         R"("nivel_control_caja":"basico","show_active_ingredient_health_record":0,"default_invoice_payment_code":"01"})"},
        {"19 elements", notable_array("PosLocalSettings", 19),
         "error: invalid length 19, expected struct PosLocalSettings with 34 elements"},
        {"15 elements", notable_array("PosLocalSettings", 15),
         "error: invalid length 19, expected struct PosLocalSettings with 34 elements"},
        {"1 element", notable_array("PosLocalSettings", 1),
         "error: invalid length 1, expected struct PosLocalSettings with 34 elements"},
        {"35 elements", notable_array("PosLocalSettings", 35), "error: "},
        {"camelCase keys", R"({"mostrarLogo":1,"mostrarNombreComercial":1,"defaultReceiptType":"00"})",
         "error: missing field `mostrar_logo`"}}},
      {"PrintCashRegisterRequest",
       {{"15 elements", notable_array("PrintCashRegisterRequest", 15),
         R"("credit_sales":0.0,"prior_sales_cash_collections":0.0,"closing_amount":null,"difference":null})"},
        {"17 elements", notable_array("PrintCashRegisterRequest", 17),
         R"("credit_sales":2.5,"prior_sales_cash_collections":2.5,"closing_amount":null,"difference":null})"},
        {"5 elements", notable_array("PrintCashRegisterRequest", 5),
         "error: invalid length 5, expected struct PrintCashRegisterRequest with 19 elements"},
        {"null credit sales", report_object.substr(0, report_object.size() - 1) + R"(,"credit_sales":null})",
         "error: invalid type: null, expected f64"}}},
      {"CreateCashMovementRequest",
       {{"no elements", "[]", "error: invalid length 1, expected struct CreateCashMovementRequest with 4 elements"},
        {"movement type first", R"(["ingreso",50,null])", "error: invalid type: string \"ingreso\", expected i64"},
        {"without its account", notable_without("CreateCashMovementRequest", {"counterpart_account_id"}),
         R"({"counterpart_account_id":null,)"}}},
      {"SaleDetailItem",
       {{"no elements", "[]", "error: invalid length 2, expected struct SaleDetailItem with 39 elements"},
        {"up to the backend price", notable_array("SaleDetailItem", 8),
         "error: invalid length 9, expected struct SaleDetailItem with 39 elements"}}},
      {"PaymentItem",
       {{"ten elements", notable_array("PaymentItem", 10), R"("payphone_client_transaction_id":"t","user_id":null})"},
        {"nine elements", notable_array("PaymentItem", 9),
         "error: invalid length 9, expected struct PaymentItem with 11 elements"}}},
      {"ProductFormRequest", notable_category_cases("ProductFormRequest")},
      {"UpdateProductRequest", notable_category_cases("UpdateProductRequest")},
      {"RaffleInput",
       {{"name and mode only", R"({"name":"Gran rifa","award_mode":"per_amount"})",
         R"("ticket_layout":"manual","auto_print":true,"is_active":true})"},
        {"two elements", R"(["Gran rifa","min_sale"])",
         R"("ticket_layout":"manual","auto_print":true,"is_active":true})"},
        {"one element", R"(["Gran rifa"])", "error: invalid length 1, expected struct RaffleInput with 14 elements"},
        {"null layout", R"({"name":"r","award_mode":"m","ticket_layout":null})",
         "error: invalid type: null, expected a string"},
        {"null printing switch", R"({"name":"r","award_mode":"m","auto_print":null})",
         "error: invalid type: null, expected a boolean"},
        {"null active switch", R"({"name":"r","award_mode":"m","is_active":null})",
         "error: invalid type: null, expected a boolean"},
        {"null amount", R"({"name":"r","award_mode":"m","amount_per_ticket":null})", R"("amount_per_ticket":null,)"}}},
      {"UpdateSalePaymentRequest",
       {{"five elements", notable_array("UpdateSalePaymentRequest", 5),
         "error: invalid length 5, expected struct UpdateSalePaymentRequest with 7 elements"},
        {"six elements", notable_array("UpdateSalePaymentRequest", 6),
         "error: invalid length 6, expected struct UpdateSalePaymentRequest with 7 elements"},
        {"without change", notable_without("UpdateSalePaymentRequest", {"change"}), R"("change":0.0,)"},
        {"null change", notable_with("UpdateSalePaymentRequest", "change", "null"),
         "error: invalid type: null, expected f64"}}},
      {"CreatePurchaseRequest",
       {{"fourteen elements", notable_array("CreatePurchaseRequest", 14),
         "error: invalid length 14, expected struct CreatePurchaseRequest with 15 elements"},
        {"up to shipping", notable_array("CreatePurchaseRequest", 9),
         "error: invalid length 10, expected struct CreatePurchaseRequest with 15 elements"},
        {"without payments", notable_without("CreatePurchaseRequest", {"payments"}), R"("payments":[],)"},
        {"null payments", notable_with("CreatePurchaseRequest", "payments", "null"),
         "error: invalid type: null, expected a sequence"}}},
      {"OrdersContext",
       {{"empty object", "{}",
         R"({"mode":"","can_view_orders":false,"can_take_orders":false,"is_order_taker":false,)"
         R"("can_checkout_orders":false,"order_scope":""})"},
        {"one key", R"({"can_take_orders":true,"other":[1]})",
         R"({"mode":"","can_view_orders":false,"can_take_orders":true,"is_order_taker":false,)"},
        {"null flag", R"({"can_view_orders":null})", "error: invalid type: null, expected a boolean"},
        {"number as mode", R"({"mode":5})", "error: invalid type: integer `5`, expected a string"}}},
      {"UpdateOrderLinesRequest",
       {{"order alone", R"({"sale_local_id":"s"})",
         R"({"line_edits":[],"discount":null,"shipping":null,"combo_edits":[],"sale_local_id":"s",)"
         R"("removed_detail_ids":[],"keep_quantities":[],"new_details":[]})"},
        {"five elements", R"([[],null,null,[],"s"])", R"("sale_local_id":"s")"},
        {"four elements", R"([[],null,null,[]])",
         "error: invalid length 4, expected struct UpdateOrderLinesRequest with 8 elements"},
        {"line edit as an object", order_lines(R"("line_edits":[{"product_id":1}])"),
         "error: invalid type: map, expected a tuple of size 2"},
        {"line edit of one element", order_lines(R"("line_edits":[["l1"]])"),
         "error: invalid length 1, expected a tuple of size 2"},
        // The text road words a too long array as trailing characters; the
        // command road's wording is checked with the order commands.
        {"line edit of three elements", order_lines(R"("line_edits":[["l1",)" + detail_line + ",3]]"), "error: "},
        {"line edit", order_lines(R"("combo_edits":[["l1",)" + detail_line + "]]"), R"("combo_edits":[["l1",{)"},
        {"kept quantity", order_lines(R"("keep_quantities":[["l1",2]])"), R"("keep_quantities":[["l1",2.0]])"},
        {"kept quantity as text", order_lines(R"("keep_quantities":[["l1","2"]])"),
         "error: invalid type: string \"2\", expected f64"}}},
      {"ReduceOrderAfterSplitRequest",
       {{"kept quantity of one element", R"({"sale_local_id":"s","removed_detail_ids":[],"keep_quantities":[["l1"]]})",
         "error: invalid length 1, expected a tuple of size 2"},
        {"two elements", R"(["s",["l2"]])", R"("keep_quantities":[])"}}},
      {"Announcement",
       {{"without the last four", notable_without("Announcement", {"image_data", "received_at", "read", "active"}),
         R"("image_data":null,"received_at":"","read":false,"active":false})"},
        {"null received at", notable_with("Announcement", "received_at", "null"),
         "error: invalid type: null, expected a string"},
        {"nine elements", notable_array("Announcement", 9), R"("received_at":"","read":false,"active":false})"}}},
  };
}

class RequestRecordNotableCases : public ::testing::TestWithParam<NotableGroup> {};

TEST_P(RequestRecordNotableCases, DecodeAsTheRecordSays) {
  const NotableGroup& group = GetParam();
  // A missing row means the inputs were built from the empty record, so it is a failure and is
  // checked first; an undeclared record is just a skip.
  ASSERT_NE(conformance_row_named(group.record), nullptr) << group.record << " has no row";
  const auto found = declared_request_records().find(group.record);
  // The iterator and end() come from separate calls, which is valid only while
  // declared_request_records() hands out the same container both times.
  if (found == declared_request_records().end()) GTEST_SKIP() << group.record << " is not declared yet";
  for (const auto& c : group.cases) {
    SCOPED_TRACE(c.input);
    // One expectation has to hold on both roads, which is why a case whose wording differs between
    // them expects no more than the bare "error: ".
    expect_on_both_roads({c.label, found->second, c.input, c.expect});
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RequestRecordNotableCases, ::testing::ValuesIn(notable_groups()),
                         [](const ::testing::TestParamInfo<NotableGroup>& info) { return info.param.record; });

// Every declared request record has its row: a record declared without one
// would never be walked.
TEST(RequestRecordConformanceTable, EveryDeclaredRecordHasARow) {
  for (const auto& [label, roads] : declared_request_records()) {
    // Goes from declared records to rows, the reverse of the lookup in the notable cases. EXPECT
    // lets the loop go on, so one run lists all the labels without a row.
    EXPECT_NE(conformance_row_named(label), nullptr) << label;
  }
}

}  // namespace
}  // namespace mq::testing
