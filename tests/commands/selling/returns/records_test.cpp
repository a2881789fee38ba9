// The return records: the requests decoded by the strict rules on the invoke
// road with the exact texts the page sees, and on both decoding roads with one
// expectation each; the return's answer in both written forms.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "commands/selling/returns/records.hpp"
#include "commands/selling/returns/return_fixture.hpp"
#include "core/json/encode.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Only the invoke road needs stored sales and returns, so it alone runs on the fixture; the other
// tests are plain TESTs that turn text or values into text and touch no store.
class ReturnRecordsTest : public ReturnFixture {};

// Each case is sent as a whole command call, and the sentence in the failed answer is compared in
// full. A request that fails to decode is told by a sentence naming the path of the bad value. One
// that decodes is told by the sentence of the lookup that follows, which is why the accepted cases
// ask for the return "zz", which is not stored here.
TEST_F(ReturnRecordsTest, RefundRequestDecodingOnTheInvokeRoad) {
  struct Case {
    const char* label;
    const char* request;  // nullptr: the key left out
    std::string sentence;
  };
  // The path in the sentence stops at «request» when the whole value is at fault and goes down to
  // the member otherwise. Whole numbers are judged by how they are written: 7.0 is refused as not
  // an integer, while 9223372036854775808, one above the largest i64, gets the sentence with the
  // range. An object may leave out its optional keys, as the "zz" object does, but an array must
  // bring all 6 positions: 5 values are refused even though only a nullable one is absent.
  const Case cases[] = {
      {"no request key", nullptr,
       "Dato inválido en «request» del comando add_sale_return_payment: es obligatorio y no llegó"},
      {"null request", "null", "Dato inválido en «request» del comando add_sale_return_payment: se esperaba un objeto y llegó un valor nulo"},
      {"amount as text", R"({"sale_return_local_id":"r1","amount":"2","payment_method_id":1})",
       "Dato inválido en «request.amount» del comando add_sale_return_payment: se esperaba un número y llegó un texto"},
      {"method 7.0", R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":7.0})",
       "Dato inválido en «request.payment_method_id» del comando add_sale_return_payment: se esperaba un número entero y llegó un número"},
      {"method beyond i64", R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":9223372036854775808})",
       "Dato inválido en «request.payment_method_id» del comando add_sale_return_payment: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número"},
      {"camelCase key", R"({"saleReturnLocalId":"r1","amount":2,"payment_method_id":1})",
       "Dato inválido en «request.sale_return_local_id» del comando add_sale_return_payment: es obligatorio y no llegó"},
      {"notes as a number", R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":1,"notes":5})",
       "Dato inválido en «request.notes» del comando add_sale_return_payment: se esperaba un texto y llegó un número"},
      {"bank as a boolean", R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":1,"bank_account_id":true})",
       "Dato inválido en «request.bank_account_id» del comando add_sale_return_payment: se esperaba un número entero y llegó un valor lógico"},
      {"a list", R"({"sale_return_local_id":["r1"],"amount":2,"payment_method_id":1})",
       "Dato inválido en «request.sale_return_local_id» del comando add_sale_return_payment: se esperaba un texto y llegó una lista"},
      {"short array", R"(["r1",2,1,null,null])",
       "Dato inválido en «request» del comando add_sale_return_payment: se esperaba una lista de 6 elementos y llegó una de 5"},
      {"long array", R"(["r1",2,1,null,null,null,1])", "Dato inválido en «request» del comando add_sale_return_payment: la lista trae 7 elementos, más de los esperados"},
      // Decoded: the body runs and looks the return up.
      {"unknown keys skipped", R"({"sale_return_local_id":"zz","amount":2,"payment_method_id":1,"foo":{"a":[]}})",
       "Devolución no encontrada"},
      {"whole array", R"(["zz",2,1,null,null,null])", "Devolución no encontrada"},
      {"a repeated key keeps its last value", R"({"sale_return_local_id":"r1","sale_return_local_id":"zz",)"
                                              R"("amount":2,"payment_method_id":1})",
       "Devolución no encontrada"},
  };
  // The sale goes in first because the return refers to it by "v1". Having "r1" really stored
  // gives the repeated-key case its meaning: if the first value were kept, the lookup would find
  // "r1" and the answer would not be the not-found sentence.
  store_sale({.local_id = "v1"});
  store_return({.local_id = "r1", .sale_local_id = "v1"});
  // Taken after both rows are stored, so later dumps are measured against the prepared state and
  // not against an empty store.
  const std::string before = refund_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A nullptr request sends {} and the text "null" sends {"request":null}, which keeps a missing
    // key apart from a null one. The std::string around the first literal is needed, since two
    // character pointers cannot be joined with +.
    const auto answer = call("add_sale_return_payment",
                             json::Json::parse(c.request ? std::string(R"({"request":)") + c.request + "}" : "{}"));
    EXPECT_FALSE(answer.ok);
    // The answer holds the sentence as a JSON string, so it is parsed first to take off the quotes
    // and any escapes.
    EXPECT_EQ(json::Json::parse(answer.json).get<std::string>(), c.sentence);
    // Checked inside the loop, so a case that writes something fails under its own label; the
    // cases share one store.
    EXPECT_EQ(refund_dump(), before);
  }
}

// Decodes a creation request and its two parts on their own. A refused input must give the whole
// error text, while an accepted one is written back and searched for a fragment, so a case pins
// just the member it is about.
TEST(ReturnRecords, CreationRequestDecodingCases) {
  // Carries the 15 mandatory members and none of the nullable ones, so a case can take one away or
  // add a null `notes` or `payment_statut` without other changes.
  const std::string header =
      R"({"local_id":"r1","date":"d","warehouse_id":2,"sale_local_id":"v1","client_id":0,"receipt_type":"00",)"
      R"("doc_mod_kind":"00","sub_total":0,"tax_net":0,"grand_total":0,"tax_rate":0,"discount":0,"shipping":0,)"
      R"("statut":"received","type_return":"parcial"})";
  // Ends right after the product_id colon so that a case can supply the number exactly as written,
  // 9 or 7.0. The rest holds no quantity: a case that needs a valid line has to add it.
  const std::string line_start = R"({"local_id":"l1","sale_detail_local_id":"d1","product_id":)";
  const std::string line_rest =
      R"(,"unit_price":1,"total":1,"tax_net":15,"tax_method":"1","discount":0,"discount_method":"2")";
  // `extra` goes in just before the closing brace and must bring its own leading comma. For
  // example, line("9", R"(,"quantity":2)") ends in "discount_method":"2","quantity":2}.
  auto line = [&](const std::string& product, const std::string& extra) {
    return line_start + product + line_rest + extra + "}";
  };
  // The request is left without `is_total`, so each case states it through `extra`, again with a
  // leading comma, or shows what happens without it.
  auto request = [&](const std::string& details, const std::string& extra) {
    return R"({"sale_return":)" + header + R"(,"details":)" + details + R"(,"device_id":"x")" + extra + "}";
  };
  struct Case {
    const char* label;
    // A plain function pointer with the same signature for each record type, so one table can mix
    // requests, lines and headers.
    std::string (*road)(const std::string&);
    std::string input;
    std::string expect;  // the whole error, or a fragment of what decoded
  };
  const auto as_request = decoded_by_value<returns::CreateSaleReturnRequest>;
  const auto as_line = decoded_by_value<returns::SaleReturnDetailItem>;
  const auto as_header = decoded_by_value<returns::SaleReturnItem>;
  // The header with one member changed (its JSON text) or, given nullptr,
  // left out.
  auto header_with = [&](const char* key, const char* value) {
    // `value` is JSON text and not a plain string: "3.0" becomes a floating number, and a text has
    // to bring its own quotes, as in R"("3")". Working on a parsed copy leaves `header` intact for
    // the other cases.
    json::Json h = json::Json::parse(header);
    h.erase(key);
    if (value) h[key] = json::Json::parse(value);
    return h.dump();
  };
  // Some rows fix which fault is told when there are several. With sale_return as 5 and details as
  // {}, the error is about details; with both local_id and date gone, it names local_id. The
  // LOCAL_ID row replaces the opening brace of the written header with a brace plus the odd key,
  // which shows that names are matched by case. A quantity of 2 is accepted and written 2.0, but a
  // product of 7.0 is refused, so whole numbers widen to f64 and never the reverse. A unit that is
  // null and one left out both come out as null.
  const Case cases[] = {
      {"header without receipt_type", as_header, header_with("receipt_type", nullptr),
       "error: missing field `receipt_type`"},
      {"header without statut", as_header, header_with("statut", nullptr), "error: missing field `statut`"},
      {"header without type_return", as_header, header_with("type_return", nullptr),
       "error: missing field `type_return`"},
      {"warehouse as text", as_header, header_with("warehouse_id", R"("3")"),
       R"(error: invalid type: string "3", expected i64)"},
      {"warehouse 3.0", as_header, header_with("warehouse_id", "3.0"),
       "error: invalid type: floating point `3.0`, expected i64"},
      {"warehouse -1", as_header, header_with("warehouse_id", "-1"), R"("warehouse_id":-1,)"},
      {"LOCAL_ID names no field", as_header,
       header_with("local_id", nullptr).replace(0, 1, R"({"LOCAL_ID":"r1",)"), "error: missing field `local_id`"},
      {"null refund state", as_header, header_with("payment_statut", "null"), R"("paid_amount":null,"payment_statut":null})"},
      {"null notes", as_header, header_with("notes", "null"), R"("notes":null,)"},
      {"is_total null", as_request, request("[]", R"(,"is_total":null)"),
       "error: invalid type: null, expected a boolean"},
      {"is_total 1", as_request, request("[]", R"(,"is_total":1)"),
       "error: invalid type: integer `1`, expected a boolean"},
      {"a line that is a number", as_request, request("[5]", R"(,"is_total":false)"),
       "error: invalid type: integer `5`, expected struct SaleReturnDetailItem"},
      {"a line that is a text", as_request, request(R"(["x"])", R"(,"is_total":false)"),
       R"(error: invalid type: string "x", expected struct SaleReturnDetailItem)"},
      {"unknown member", as_request, request("[]", R"(,"is_total":true,"foo":1)"), R"("is_total":true)"},
      {"camelCase is_total", as_request, request("[]", R"(,"isTotal":true)"), "error: missing field `is_total`"},
      {"is_total as text", as_request, request("[]", R"(,"is_total":"true")"),
       R"(error: invalid type: string "true", expected a boolean)"},
      {"quantity as text", as_line, line("9", R"(,"quantity":"2")"),
       R"(error: invalid type: string "2", expected f64)"},
      {"whole quantity", as_line, line("9", R"(,"quantity":2)"), R"("quantity":2.0,)"},
      {"product 7.0", as_line, line("7.0", R"(,"quantity":2)"),
       "error: invalid type: floating point `7.0`, expected i64"},
      {"null unit", as_line, line("9", R"(,"quantity":2,"sale_unit_id":null)"), R"("sale_unit_id":null,)"},
      {"missing unit", as_line, line("9", R"(,"quantity":2)"), R"("sale_unit_id":null,)"},
      {"null tax method", as_line,
       line_start + R"(9,"quantity":1,"unit_price":1,"total":1,"tax_net":15,"tax_method":null,"discount":0,)"
                    R"("discount_method":"2"})",
       "error: invalid type: null, expected a string"},
      {"no lines", as_request, request("[]", R"(,"is_total":false)"), R"("details":[],)"},
      {"null lines", as_request, request("null", R"(,"is_total":false)"),
       "error: invalid type: null, expected a sequence"},
      {"details reported before the header", as_request,
       R"({"sale_return":5,"details":{},"is_total":true,"device_id":"x"})",
       "error: invalid type: map, expected a sequence"},
      {"header without id and date", as_request,
       R"({"sale_return":{"warehouse_id":2},"details":[],"is_total":true,"device_id":"x"})",
       "error: missing field `local_id`"},
      {"line of 11 values", as_line, R"(["l1","d1",9,null,2,1,1,15,"1",0,"2"])", R"({"local_id":"l1",)"},
      {"line of 3 values", as_line, R"(["l1","d1",9])",
       "error: invalid length 3, expected struct SaleReturnDetailItem with 11 elements"},
      {"line of 12 values", as_line, R"(["l1","d1",9,null,2,1,1,15,"1",0,"2",0])",
       "error: invalid length 12, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string got = c.road(c.input);
    // The prefix chooses the check, so the expected text of an accepted input must not start with
    // "error: ". It must not be empty either, since an empty fragment is found in any text.
    if (c.expect.starts_with("error: ")) {
      EXPECT_EQ(got, c.expect);
    } else {
      EXPECT_NE(got.find(c.expect), std::string::npos) << got;
    }
  }
}

// The first 16 positions of a header in array form, up to the return's type, with the bracket left
// open on purpose: each use adds its own tail and closes it. The null in position 14 is `notes`.
constexpr const char* kReturnHeaderValues =
    R"(["r1","2025-03-01",2,"v1",0,"00","01",10,1.5,11.5,15,0,0,null,"ok","parcial")";
// Has 10 of the line's 11 members; the one left out is `sale_unit_id`, which has to come back as
// null.
constexpr const char* kReturnLine =
    R"({"local_id":"rd1","sale_detail_local_id":"d1","product_id":9,"quantity":1,"unit_price":10,"total":10,)"
    R"("tax_net":0,"tax_method":"1","discount":0,"discount_method":"2"})";

// Each case names a record type and one expectation that has to hold on both roads. The header
// with nothing but local_id and restock_inventory 1 shows that a wrong type in a member that did
// arrive is told before the many mandatory ones that are missing.
TEST(ReturnRecords, ObjectFormsOnBothRoads) {
  // The 16 shared values plus 8 nulls fill all 24 positions. The header travels as an array inside
  // an object request, so the two forms may be mixed.
  const std::string return_header = std::string(kReturnHeaderValues) + ",null,null,null,null,null,null,null,null]";
  const RecordRoadCase cases[] = {
      {"return payment without date", roads_of<returns::AddSaleReturnPaymentRequest>(),
       R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":1})", "\"date\":null,"},
      {"return without is_total", roads_of<returns::CreateSaleReturnRequest>(),
       with_braces(R"("sale_return":)" + return_header + R"(,"details":[],"device_id":"x")"),
       "error: missing field `is_total`"},
      {"return without restock", roads_of<returns::CreateSaleReturnRequest>(),
       with_braces(R"("sale_return":)" + return_header + R"(,"details":[],"is_total":true,"device_id":"x")"),
       "\"restock_inventory\":null,\"return_condition\":null,\"refund_amount\":null}"},
      {"return header restock 1", roads_of<returns::SaleReturnItem>(),
       R"({"local_id":"r1","restock_inventory":1})", "error: invalid type: integer `1`, expected a boolean"},
      {"returned line without a unit", roads_of<returns::SaleReturnDetailItem>(), kReturnLine,
       "\"sale_unit_id\":null,"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// A header needs at least 16 of its 24 positions and a request at least 4 of its 7; what is left
// off the end is read as null. When too few values arrive, the error gives the full length, 24 or
// 7, and not the minimum that would have been accepted.
TEST(ReturnRecords, ArrayFormsLeaveOffOnlyTheTrailingRefundFields) {
  const std::string header16 = std::string(kReturnHeaderValues) + "]";
  // After the type come sri_state null, restock_inventory true, return_condition null and
  // refund_payment_method_id 31, then four nulls. The two values that are not null would show up
  // under another key if any position moved.
  const std::string header24 =
      std::string(kReturnHeaderValues) + ",null,true,null,31,null,null,null,null]";
  // The last comma stands just before "parcial", so cutting there and closing the bracket leaves
  // 15 values, one short of the minimum. This relies on the shared text ending in a value with no
  // comma inside.
  const std::string header15 =
      std::string(kReturnHeaderValues).substr(0, std::string(kReturnHeaderValues).rfind(',')) + "]";
  // In the seven-value request the final 2.5 has to land in refund_amount, past two nulls. Three
  // values stop before device_id, which is mandatory, and eight go beyond the record; that last
  // case gives only the error prefix and no exact text.
  const RecordRoadCase cases[] = {
      // Only the refund and state fields at the end may be left off; `notes`
      // keeps its position.
      {"return header with every position", roads_of<returns::SaleReturnItem>(), header24,
       R"("type_return":"parcial","sri_state":null,"restock_inventory":true,"return_condition":null,)"
       R"("refund_payment_method_id":31,"refund_bank_account_id":null,"refund_amount":null,"paid_amount":null,)"
       R"("payment_statut":null})"},
      {"return header up to its type", roads_of<returns::SaleReturnItem>(), header16,
       R"("type_return":"parcial","sri_state":null,"restock_inventory":null,)"},
      {"return header without its type", roads_of<returns::SaleReturnItem>(), header15,
       "error: invalid length 15, expected struct SaleReturnItem with 24 elements"},
      {"return of seven values", roads_of<returns::CreateSaleReturnRequest>(),
       "[" + header24 + ",[" + kReturnLine + "],false,\"x\",null,null,2.5]",
       R"("is_total":false,"device_id":"x","restock_inventory":null,"return_condition":null,"refund_amount":2.5})"},
      {"return of four values", roads_of<returns::CreateSaleReturnRequest>(),
       "[" + header24 + ",[" + kReturnLine + "],false,\"x\"]",
       R"("device_id":"x","restock_inventory":null,"return_condition":null,"refund_amount":null})"},
      {"return of three values", roads_of<returns::CreateSaleReturnRequest>(),
       "[" + header24 + ",[" + kReturnLine + "],false]",
       "error: invalid length 3, expected struct CreateSaleReturnRequest with 7 elements"},
      {"return of eight values", roads_of<returns::CreateSaleReturnRequest>(),
       "[" + header16 + ",[],false,\"x\",true,\"nuevo\",3,null]", "error: "},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// The answer of a new return: all its keys, the absent ones null, and each
// amount written as its cents in both written forms.
TEST(ReturnRecords, TheReturnAnswerWritesEveryKeyAndItsAmountsAsTheirCents) {
  using money::money_of_cents;
  // The sale's head, then the return's own fields in their order.
  const returns::SaleReturnItem item{{.local_id = "r1",
                                      .date = "2025-03-01",
                                      .warehouse_id = 2,
                                      .receipt_type = "00",
                                      .sub_total = money_of_cents(-268),
                                      .tax_net = money_of_cents(150),
                                      .grand_total = money_of_cents(1013)},
                                     "v1", "01", 0, "received", "total", {}, {}, {}, {}, {},
                                     money_of_cents(1), money_of_cents(1013), {}};
  // Compared as text because the spelling matters: -268 cents is -2.68, 150 is 1.5 with no
  // trailing zero, 1 is 0.01, and an amount not set is 0.0 while client_id stays a bare 0. Key
  // order matters too: sale_local_id and doc_mod_kind belong to the return's own fields, yet they
  // are written in among those of the sale's head.
  EXPECT_EQ(json::encode_text(item),
            R"({"local_id":"r1","date":"2025-03-01","warehouse_id":2,"sale_local_id":"v1","client_id":0,)"
            R"("receipt_type":"00","doc_mod_kind":"01","sub_total":-2.68,"tax_net":1.5,"grand_total":10.13,)"
            R"("tax_rate":0.0,"discount":0.0,"shipping":0.0,"notes":null,"statut":"received",)"
            R"("type_return":"total","sri_state":null,"restock_inventory":null,"return_condition":null,)"
            R"("refund_payment_method_id":null,"refund_bank_account_id":null,"refund_amount":0.01,)"
            R"("paid_amount":10.13,"payment_statut":null})");
  // The second form goes through a JSON value before becoming text, and is parsed back so that
  // values are compared and not their spelling.
  const json::Json by_terminal = json::Json::parse(json::write_value(json::encode(item)));
  // The same 24 as the positions of the array form; a null member dropped from the answer would
  // lower the count.
  EXPECT_EQ(by_terminal.size(), 24u);
  // An exact comparison of doubles works here because the text -2.68 parses to the same double as
  // the literal; an amount that had drifted in arithmetic would not match.
  EXPECT_EQ(by_terminal["sub_total"], -2.68);
  EXPECT_EQ(by_terminal["refund_amount"], 0.01);
  EXPECT_EQ(by_terminal["payment_statut"], nullptr);
}

}  // namespace
}  // namespace mq::testing
