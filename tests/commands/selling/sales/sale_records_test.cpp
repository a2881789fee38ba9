// The sale request records through both decoding roads: the
// parsed value of the command road and the text of the LAN road.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "commands/selling/sales/records.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "support/record_roads.hpp"

namespace mq {
namespace {

using json::Json;

// The record tests decode one JSON text into a record along two roads and compare the outcome as
// text: the record written back as JSON, or a message that begins with `error: `. This wrapper
// takes the parsed value road. It gives every record type the same plain signature, so a table can
// hold it as a function pointer.
template <class T>
std::string by_value(const std::string& text) {
  return testing::decoded_by_value<T>(text);
}
// The same for the road that reads the text directly. Its signature must match `by_value`, because
// one loop calls both.
template <class T>
std::string by_text(const std::string& text) {
  return testing::decoded_by_text<T>(text);
}

// The fields come without braces, so a case can add keys at the end or cut some from the front.
// `local_id` must stay first, since the camelCase case removes it by its length. Amounts such as
// 10 are whole on purpose, to show that they are read as reals.
constexpr const char* kHeader =
    R"("local_id":"v1","date":"2025-03-01","warehouse_id":3,"client_id":0,"receipt_type":"00","sub_total":10,)"
    R"("tax_net":1.5,"grand_total":11.5,"tax_rate":15,"discount":0,"shipping":0,"auto_invoice":false,)"
    R"("calculation_snapshot_json":"{}")";
// `sale_unit_id` is left out, so the cases can compare a missing key with a null one and with a
// number.
constexpr const char* kLine =
    R"("local_id":"d1","product_id":9,"quantity":1,"unit_price":10,"unit_price_for_backend":10,"subtotal":10,)"
    R"("taxe":1.5,"total_price":11.5,"discount_net":0,"discount":0,"discount_method":"0",)"
    R"("discount_distributed":0,"individual_discount_on_subtotal":0,"tax_percent":15,"tax_method":"1")";
// The optional keys are absent, among them the bank account and the user, which must then decode
// as null.
constexpr const char* kPayment = R"("local_id":"p1","date":"2025-03-01","payment_method_id":1,"amount":11.5,"change":0)";

std::string obj(const std::string& body) { return "{" + body + "}"; }

// The header with one key's value replaced (each key once, as both roads need).
std::string header_with(const char* key, const char* value_text) {
  Json header = Json::parse(obj(kHeader));
  // Assigning by key replaces a value or adds the key when the header lacks it, as with `notes`.
  // Appending text instead would write a key such as `sub_total` twice.
  header[key] = Json::parse(value_text);
  return header.dump();
}

// Both roads must give the same answer for input that is missing, null, of the wrong type or out
// of range, down to the wording of the error.
TEST(SaleRecords, BothRoadsAgreeOnTheEdgeCases) {
  using sales::CreateSaleRequest;
  using sales::PaymentItem;
  using sales::SaleDetailItem;
  using sales::SaleItem;
  // One expectation serves both roads, so a case cannot record a difference between them.
  struct Case {
    const char* label;
    std::string (*road_value)(const std::string&);
    std::string (*road_text)(const std::string&);
    std::string input;
    std::string expect;  // a fragment of the record form, or the whole error
  };
  // The text ends with the closing brace of the request. The acting user cases drop that last
  // character, add their key and close the object again.
  const std::string request = obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[)" + obj(kLine) +
                                  R"(],"payments":[],"device_id":"")");
  // A missing key is reported in field order: `{}` names `local_id`, and a header with just that
  // key names `date`. Integers do not accept 3.0, while reals do accept 10 and write it back as
  // 10.0. A negative id such as -1 passes, as decoding checks the type and not the meaning. The
  // number 18446744073709551615 is above the signed 64-bit limit of 9223372036854775807, so it is
  // an invalid value rather than an invalid type.
  const Case cases[] = {
      {"empty header", by_value<SaleItem>, by_text<SaleItem>, "{}", "error: missing field `local_id`"},
      {"header without date and client", by_value<SaleItem>, by_text<SaleItem>, R"({"local_id":"v1"})",
       "error: missing field `date`"},
      {"header without auto_invoice", by_value<SaleItem>, by_text<SaleItem>,
       obj(R"("local_id":"v1","date":"d","warehouse_id":3,"client_id":0,"receipt_type":"00","sub_total":1,)"
           R"("tax_net":0,"grand_total":1,"tax_rate":0,"discount":0,"shipping":0,"calculation_snapshot_json":"")"),
       "error: missing field `auto_invoice`"},
      {"sub_total as a string", by_value<SaleItem>, by_text<SaleItem>,
       header_with("sub_total", R"("12.50")"), "error: invalid type: string \"12.50\", expected f64"},
      {"whole sub_total read as real", by_value<SaleItem>, by_text<SaleItem>, obj(kHeader), "\"sub_total\":10.0"},
      {"warehouse 3.0", by_value<SaleItem>, by_text<SaleItem>, header_with("warehouse_id", R"(3.0)"),
       "error: invalid type: floating point `3.0`, expected i64"},
      {"warehouse -1", by_value<SaleItem>, by_text<SaleItem>, header_with("warehouse_id", R"(-1)"),
       "\"warehouse_id\":-1"},
      {"auto_invoice 1", by_value<SaleItem>, by_text<SaleItem>, header_with("auto_invoice", R"(1)"),
       "error: invalid type: integer `1`, expected a boolean"},
      {"null notes", by_value<SaleItem>, by_text<SaleItem>, header_with("notes", R"(null)"),
       "\"notes\":null"},
      {"null local_id", by_value<SaleItem>, by_text<SaleItem>, header_with("local_id", R"(null)"),
       "error: invalid type: null, expected a string"},
      {"camelCase key ignored", by_value<SaleItem>, by_text<SaleItem>,
       obj(std::string(kHeader).substr(std::string(R"("local_id":"v1",)").size()) + R"(,"localId":"v1")"),
       "error: missing field `local_id`"},
      {"extra nested keys ignored", by_value<SaleItem>, by_text<SaleItem>,
       obj(std::string(kHeader) + R"(,"extra":{"a":[1,{"b":null}]})"), "\"local_id\":\"v1\""},
      {"header as a string", by_value<SaleItem>, by_text<SaleItem>, R"("venta")",
       "error: invalid type: string \"venta\", expected struct SaleItem"},
      {"header as null", by_value<SaleItem>, by_text<SaleItem>, "null",
       "error: invalid type: null, expected struct SaleItem"},
      {"line without sale_unit_id", by_value<SaleDetailItem>, by_text<SaleDetailItem>, obj(kLine),
       "\"sale_unit_id\":null"},
      {"line with a null sale_unit_id", by_value<SaleDetailItem>, by_text<SaleDetailItem>,
       obj(std::string(kLine) + R"(,"sale_unit_id":null)"), "\"sale_unit_id\":null"},
      {"line with a unit", by_value<SaleDetailItem>, by_text<SaleDetailItem>,
       obj(std::string(kLine) + R"(,"sale_unit_id":4)"), "\"sale_unit_id\":4"},
      {"payment", by_value<PaymentItem>, by_text<PaymentItem>, obj(kPayment), "\"user_id\":null}"},
      {"request", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>, request,
       "\"payments\":[],\"device_id\":\"\",\"acting_user_id\":null,\"terminal_device_id\":null}"},
      {"null details", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":null,"payments":[],"device_id":"")"),
       "error: invalid type: null, expected a sequence"},
      {"request without payments", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"device_id":"")"),
       "error: missing field `payments`"},
      {"payment without change", by_value<PaymentItem>, by_text<PaymentItem>,
       R"({"local_id":"p1","date":"d","payment_method_id":1,"amount":11.5})", "error: missing field `change`"},
      {"payment amount as text", by_value<PaymentItem>, by_text<PaymentItem>,
       R"({"local_id":"p1","date":"d","payment_method_id":1,"amount":"10","change":0})",
       R"(error: invalid type: string "10", expected f64)"},
      {"payment with a null bank account", by_value<PaymentItem>, by_text<PaymentItem>,
       obj(std::string(kPayment) + R"(,"bank_account_id":null)"), "\"bank_account_id\":null,"},
      {"payments as a string", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"payments":"x","device_id":"")"),
       R"(error: invalid type: string "x", expected a sequence)"},
      {"acting user beyond 64 bits", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       request.substr(0, request.size() - 1) + R"(,"acting_user_id":18446744073709551615})",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {"acting user null", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       request.substr(0, request.size() - 1) + R"(,"acting_user_id":null})", "\"acting_user_id\":null,"},
      {"acting user as text", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       request.substr(0, request.size() - 1) + R"(,"acting_user_id":"5"})",
       R"(error: invalid type: string "5", expected i64)"},
      {"acting user 5.0", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       request.substr(0, request.size() - 1) + R"(,"acting_user_id":5.0})",
       "error: invalid type: floating point `5.0`, expected i64"},
      {"device id null", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"payments":[],"device_id":null)"),
       "error: invalid type: null, expected a string"},
      {"device id left out", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"payments":[])"),
       "error: missing field `device_id`"},
      {"DEVICE_ID names no field", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"payments":[],"DEVICE_ID":"")"),
       "error: missing field `device_id`"},
      {"a payment that is a number", by_value<CreateSaleRequest>, by_text<CreateSaleRequest>,
       obj(std::string(R"("sale":)") + obj(kHeader) + R"(,"details":[],"payments":[5],"device_id":"")"),
       "error: invalid type: integer `5`, expected struct PaymentItem"},
      {"payment method beyond 64 bits", by_value<PaymentItem>, by_text<PaymentItem>,
       R"({"local_id":"p1","date":"d","payment_method_id":18446744073709551615,"amount":1,"change":0})",
       "error: invalid value: integer `18446744073709551615`, expected i64"},
      {"payment method -3", by_value<PaymentItem>, by_text<PaymentItem>,
       R"({"local_id":"p1","date":"d","payment_method_id":-3,"amount":20,"change":0})",
       "\"payment_method_id\":-3,\"bank_account_id\":null,\"amount\":20.0,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both roads get the same input in turn. A failure here shows the case's label but not the
    // road, so compare the text that was printed.
    for (auto road : {c.road_value, c.road_text}) {
      const std::string got = road(c.input);
      // An error is compared whole because its wording is part of the contract. A decoded record
      // needs to hold just the fragment, so a case can look at one field without listing the
      // others.
      if (c.expect.starts_with("error: ")) {
        EXPECT_EQ(got, c.expect);
      } else {
        EXPECT_NE(got.find(c.expect), std::string::npos) << got;
      }
    }
  }
}

// A record may also arrive as an array of values in field order. Trailing optional fields may be
// left off, but a gap in the middle has to be filled, as `notes` is with null.
TEST(SaleRecords, ArrayFormsMayLeaveOffOnlyTheTrailingOptionalFields) {
  // These 14 values reach as far as the snapshot, the last field the header requires. The other 15
  // of its 29 fields are optional and become null. The closing bracket is left for each case to
  // add.
  const std::string header_values =
      R"(["v1","2025-03-01",3,0,"00",10,1.5,11.5,15,0,0,null,false,"{}")";
  // Ten values, with the user left off the end. Adding `,1,2` makes the twelve that the last case
  // refuses.
  const std::string payment_values = R"(["p1","d",1,null,5,0,null,null,null,null)";
  // `value` and `text` hold results and not input: both decodings run while the table is being
  // built, before the loop starts.
  struct Case {
    const char* label;
    std::string value;
    std::string text;
    std::string expect;
  };
  // Thirteen values leave out the required snapshot, so the header fails and the error counts what
  // it was given: 13 against 29 elements.
  const Case cases[] = {
      {"header up to the snapshot", by_value<sales::SaleItem>(header_values + "]"),
       by_text<sales::SaleItem>(header_values + "]"), "\"quotation_local_id\":null}"},
      {"header one short", by_value<sales::SaleItem>(R"(["v1","d",3,0,"00",10,1.5,11.5,15,0,0,null,false])"),
       by_text<sales::SaleItem>(R"(["v1","d",3,0,"00",10,1.5,11.5,15,0,0,null,false])"),
       "error: invalid length 13, expected struct SaleItem with 29 elements"},
      {"payment without user", by_value<sales::PaymentItem>(payment_values + "]"),
       by_text<sales::PaymentItem>(payment_values + "]"), "\"user_id\":null}"},
      {"payment with too many", by_value<sales::PaymentItem>(payment_values + ",1,2]"),
       by_text<sales::PaymentItem>(payment_values + ",1,2]"), "error: invalid length 12, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // On errors the roads are held to less here than in the object cases: the exact message is
    // asked of the value road, and the text road just has to fail. When decoding succeeds, the two
    // results must be identical.
    if (c.expect.starts_with("error: ")) {
      EXPECT_EQ(c.value, c.expect);
      EXPECT_TRUE(c.text.starts_with("error: ")) << c.text;
    } else {
      EXPECT_NE(c.value.find(c.expect), std::string::npos) << c.value;
      EXPECT_EQ(c.text, c.value);
    }
  }
}

// The answer of a new sale: every key, the absent ones null, and each amount
// written as its cents, in the page's form and the terminal's.
TEST(SaleRecords, TheSaleAnswerWritesEveryKeyAndItsAmountsAsTheirCents) {
  sales::SaleItem sale;
  // Designated initializers cannot name the members of a base class, so the head is filled as a
  // `SaleHeadItem` and assigned into that part of the sale. Fields not named keep their defaults,
  // which is how `client_id` comes out as 0 and `notes` as null.
  static_cast<sales::SaleHeadItem&>(sale) = {.local_id = "v1",
                                             .date = "2025-03-01",
                                             .warehouse_id = 3,
                                             .receipt_type = "00",
                                             .sub_total = money::money_of_cents(1013),
                                             .tax_net = money::money_of_cents(-5),
                                             .grand_total = money::money_of_cents(268),
                                             .tax_rate = 15};
  sale.calculation_snapshot_json = "{}";
  // The whole text is compared, so the order of the keys counts too. 1013 cents become 10.13, 268
  // become 2.68, and -5 become -0.05, which keeps its sign although the whole part is zero. The
  // rate is no amount in cents: 15 is written as 15.0.
  EXPECT_EQ(json::encode_text(sale),
            R"({"local_id":"v1","date":"2025-03-01","warehouse_id":3,"client_id":0,"receipt_type":"00",)"
            R"("sub_total":10.13,"tax_net":-0.05,"grand_total":2.68,"tax_rate":15.0,"discount":0.0,"shipping":0.0,)"
            R"("notes":null,"auto_invoice":false,"calculation_snapshot_json":"{}","credit_type":null,)"
            R"("due_date":null,"installments":null,"installment_period":null,"client_local_id":null,)"
            R"("rucadicional_id":null,"work_order_local_id":null,"invoice_emission_mode":null,)"
            R"("establecimiento_id":null,"ptoemision_id":null,"establecimiento_code":null,)"
            R"("pto_emision_code":null,"dir_establecimiento":null,"remote_ref":null,"quotation_local_id":null})");
  // The second form goes through a JSON value before it is written. It is parsed again and read by
  // key, so its key order is not checked, just the number of keys and the amounts.
  const Json by_terminal = Json::parse(json::write_value(json::encode(sale)));
  EXPECT_EQ(by_terminal.size(), 29u);
  EXPECT_EQ(by_terminal["sub_total"], 10.13);
  EXPECT_EQ(by_terminal["tax_net"], -0.05);
  EXPECT_EQ(by_terminal["grand_total"], 2.68);
}

}  // namespace
}  // namespace mq
