// The request records of the commands beside the sale (returns, held carts,
// quotations, receivable payments, expenses) and the cloud's accounting
// answer, through both decoding roads with one expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/sales/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Feeds JSON texts to two decoders of the same record type and holds both to one expected string,
// so a difference between them fails a row. roads_of names the decoders for a type and hands them
// over as plain function pointers, which lets rows for unrelated record types share one array.
// expect_on_both_roads calls each pointer on the row's input and judges the returned text, which
// is either the record written out or a message starting with "error: ". The first test mostly
// gives records as objects, where names decide; the second gives them as arrays, where position
// and length decide.
struct RoadPair {
  std::string (*by_value)(const std::string&);
  std::string (*by_text)(const std::string&);
};
// T appears in no parameter, so each row has to name its record type. Naming the two functions
// here instantiates them for T, so a type that one of the roads cannot handle breaks the build
// instead of going untested.
template <class T>
constexpr RoadPair roads_of() {
  return {decoded_by_value<T>, decoded_by_text<T>};
}

struct NeighbourCase {
  const char* label;
  RoadPair roads;
  // Owned text, because many rows join a shared fragment with their own ending and the temporary
  // result must outlive the row's initializer.
  std::string input;
  std::string expect;  // a fragment of the record form, the whole error, or "error: " for any
};

// The checks are EXPECTs, so a failure on the first road still lets the second one run and report.
// A fragment must not be empty: find would match it at position 0 of any text, an error included.
void expect_on_both_roads(const NeighbourCase& c) {
  SCOPED_TRACE(c.label);
  for (auto road : {c.roads.by_value, c.roads.by_text}) {
    const std::string got = road(c.input);
    // This test has to come before the next one, since the bare prefix also starts with "error: ".
    // In the other order a row that accepts any error would demand a message of exactly that
    // prefix.
    if (c.expect == "error: ") {
      EXPECT_TRUE(got.starts_with("error: ")) << got;
    } else if (c.expect.starts_with("error: ")) {
      // Equality pins the full wording, including the offending value and the expected type or
      // element count, so both roads must explain a refusal identically.
      EXPECT_EQ(got, c.expect);
    } else {
      // Only part of the record is compared. Fragments that begin with an opening brace or end
      // with a closing one also tie the match to the edge of an object, which shows that no field
      // comes before or after them.
      EXPECT_NE(got.find(c.expect), std::string::npos) << got;
    }
  }
}

// Sixteen values, the last being type_return, with the bracket left open. Each user must close it,
// either at once for a 16-element header or after eight more values for the full 24.
constexpr const char* kReturnHeaderValues =
    R"(["r1","2025-03-01",2,"v1",0,"00","01",10,1.5,11.5,15,0,0,null,"ok","parcial")";
// A complete object except for sale_unit_id, which should then read as null. It also serves as an
// object nested inside requests given as arrays, so the two forms are mixed in one input.
constexpr const char* kReturnLine =
    R"({"local_id":"rd1","sale_detail_local_id":"d1","product_id":9,"quantity":1,"unit_price":10,"total":10,)"
    R"("tax_net":0,"tax_method":"1","discount":0,"discount_method":"2"})";
// The members have no braces, so a row can append its own id before closing the object. Used as it
// stands, it is the cart without an id.
constexpr const char* kHold =
    R"("warehouse_id":2,"cart_json":"[]","discount":0,"total":5,"item_count":1,"is_quotation_mode":false)";
// client_id is left out on purpose. It is a required number, so a row expecting success must
// append it, and one row appends null to see it refused.
constexpr const char* kQuotation =
    R"("local_id":"q1","date":"2025-03-01","warehouse_id":2,"receipt_type":"00","sub_total":10,"tax_net":0,)"
    R"("grand_total":10,"tax_rate":0,"discount":0,"shipping":0,"statut":"pendiente")";
// sale_local_id is left out so that rows can add it under the right name or a wrong one.
constexpr const char* kReceivable =
    R"("payment_method_id":1,"amount":3,"change":0,"date":"2025-03-01","device_id":"dev")";

std::string with_braces(const std::string& body) { return "{" + body + "}"; }

TEST(NeighbourRecords, ObjectFormsOnBothRoads) {
  // Eight nulls bring the sixteen values to 24. The header must decode in full, or the rows that
  // use it would report its length instead of the request field they are about.
  const std::string return_header = std::string(kReturnHeaderValues) + ",null,null,null,null,null,null,null,null]";
  // An absent optional field reads as null, while an absent or null required one is refused.
  // Numbers convert one way only: the integer 3 is accepted as the amount 3.0, but 12.0 is not
  // accepted as an integer id. Unknown names are passed over, so "ref_" leaves ref null and
  // "saleLocalId" ends as a missing sale_local_id. The diagnostics member keeps whatever JSON it
  // was given, with "b" still ahead of "a".
  const NeighbourCase cases[] = {
      {"held cart without id", roads_of<sales::HoldOrderRequest>(), with_braces(kHold), "{\"id\":null,"},
      {"held cart with a null id", roads_of<sales::HoldOrderRequest>(),
       with_braces(std::string(kHold) + R"(,"id":null)"), "{\"id\":null,"},
      {"held cart id 12.0", roads_of<sales::HoldOrderRequest>(), with_braces(std::string(kHold) + R"(,"id":12.0)"),
       "error: invalid type: floating point `12.0`, expected i64"},
      {"held cart as an object", roads_of<sales::HoldOrderRequest>(),
       with_braces(R"("warehouse_id":2,"cart_json":{},"discount":0,"total":5,"item_count":1,"is_quotation_mode":false)"),
       "error: invalid type: map, expected a string"},
      {"quotation without client", roads_of<sales::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":null)"), "error: invalid type: null, expected i64"},
      {"quotation without client_local_id", roads_of<sales::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":4)"), "\"client_local_id\":null,"},
      {"receivable method 3.5", roads_of<sales::ReceivablePaymentRequest>(),
       with_braces(R"("sale_local_id":"v1","payment_method_id":3.5,"amount":3,"change":0,"date":"d","device_id":"x")"),
       "error: invalid type: floating point `3.5`, expected i64"},
      {"receivable whole amount", roads_of<sales::ReceivablePaymentRequest>(),
       with_braces(std::string(kReceivable) + R"(,"sale_local_id":"v1")"), "\"amount\":3.0,"},
      {"receivable camelCase id", roads_of<sales::ReceivablePaymentRequest>(),
       with_braces(std::string(kReceivable) + R"(,"saleLocalId":"v1")"), "error: missing field `sale_local_id`"},
      {"receivable without date", roads_of<sales::ReceivablePaymentRequest>(),
       with_braces(R"("sale_local_id":"v1","payment_method_id":1,"amount":3,"change":0,"device_id":"x")"),
       "error: missing field `date`"},
      {"return payment without date", roads_of<sales::AddSaleReturnPaymentRequest>(),
       R"({"sale_return_local_id":"r1","amount":2,"payment_method_id":1})", "\"date\":null,"},
      {"return without is_total", roads_of<sales::CreateSaleReturnRequest>(),
       with_braces(R"("sale_return":)" + return_header + R"(,"details":[],"device_id":"x")"),
       "error: missing field `is_total`"},
      {"return without restock", roads_of<sales::CreateSaleReturnRequest>(),
       with_braces(R"("sale_return":)" + return_header + R"(,"details":[],"is_total":true,"device_id":"x")"),
       "\"restock_inventory\":null,\"return_condition\":null,\"refund_amount\":null}"},
      {"return header restock 1", roads_of<sales::SaleReturnItem>(),
       R"({"local_id":"r1","restock_inventory":1})", "error: invalid type: integer `1`, expected a boolean"},
      {"returned line without a unit", roads_of<sales::SaleReturnDetailItem>(), kReturnLine,
       "\"sale_unit_id\":null,"},
      {"batch payments as an object", roads_of<sales::BatchPaymentRequest>(),
       R"({"payments":{},"device_id":"x"})", "error: invalid type: map, expected a sequence"},
      {"empty batch", roads_of<sales::BatchPaymentRequest>(), R"({"payments":[],"device_id":"x"})",
       "{\"payments\":[],\"device_id\":\"x\"}"},
      {"expense update", roads_of<sales::UpdateExpenseRequest>(),
       R"({"local_id":"g1","date":"d","warehouse_id":2,"expense_category_id":3,"details":"luz","amount":12})",
       "\"amount\":12.0,\"metodo_pago\":null,\"metodo_pago_id\":null,\"bank_account_id\":null}"},
      {"expense delete without id", roads_of<sales::DeleteExpenseRequest>(), "{}", "error: missing field `local_id`"},
      {"accounting status only", roads_of<sales::AccountingSyncResponse>(), R"({"status":"ok"})",
       R"({"status":"ok","error_id":null,"message":null,"diagnostics":null})"},
      {"accounting object diagnostics", roads_of<sales::AccountingSyncResponse>(),
       R"({"status":"error","diagnostics":{"b":[1,"x"],"a":null}})", R"("diagnostics":{"b":[1,"x"],"a":null}})"},
      {"accounting number diagnostics", roads_of<sales::AccountingSyncResponse>(),
       R"({"status":"error","error_id":5,"diagnostics":2.5})", R"("error_id":5,"message":null,"diagnostics":2.5})"},
      {"quotation with ref_ for ref", roads_of<sales::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":4,"ref_":"COT-1")"), R"("statut":"pendiente","ref":null})"},
      {"accounting array diagnostics", roads_of<sales::AccountingSyncResponse>(),
       R"({"status":"error","diagnostics":[1,"x",null]})", R"("diagnostics":[1,"x",null]})"},
      {"accounting text diagnostics", roads_of<sales::AccountingSyncResponse>(),
       R"({"status":"error","diagnostics":"x"})", R"("diagnostics":"x"})"},
      {"accounting null diagnostics", roads_of<sales::AccountingSyncResponse>(),
       R"({"status":"ok","diagnostics":null})", R"("diagnostics":null})"},
      {"accounting as an array", roads_of<sales::AccountingSyncResponse>(), R"(["ok",null,null,{"a":1}])",
       R"({"status":"ok","error_id":null,"message":null,"diagnostics":{"a":1}})"},
      {"accounting status as a number", roads_of<sales::AccountingSyncResponse>(), R"({"status":1})",
       "error: invalid type: integer `1`, expected a string"},
      {"accounting without status", roads_of<sales::AccountingSyncResponse>(), R"({"diagnostics":"x"})",
       "error: missing field `status`"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// Leaving out an optional field works in an object but not in these arrays: each array that stops
// early is refused with its own length and the length needed, even when the rest could all be
// null.
TEST(NeighbourRecords, ArrayFormsLeaveOffOnlyTrailingDefaultedFields) {
  const std::string header16 = std::string(kReturnHeaderValues) + "]";
  // The true lands in position 18 and the 31 in position 20, with nulls around them. A decoder
  // that slipped by one place would put them under other names than restock_inventory and
  // refund_payment_method_id.
  const std::string header24 =
      std::string(kReturnHeaderValues) + ",null,true,null,31,null,null,null,null]";
  // Cutting at the last comma drops "parcial" and leaves 15 values. This relies on the final value
  // of kReturnHeaderValues holding no comma itself.
  const std::string header15 =
      std::string(kReturnHeaderValues).substr(0, std::string(kReturnHeaderValues).rfind(',')) + "]";
  // Nested records follow the same length rule as outer ones. The return of eight values is wrong
  // twice, with a 16-value header and one element more than the seven allowed, so it accepts any
  // error and does not fix which is reported first. The held cart has nine values because its last
  // one, is_quotation_mode, is absent; its id is present as null.
  const NeighbourCase cases[] = {
      // The return records need every position, their optional ones included.
      {"return header with every position", roads_of<sales::SaleReturnItem>(), header24,
       R"("type_return":"parcial","sri_state":null,"restock_inventory":true,"return_condition":null,)"
       R"("refund_payment_method_id":31,"refund_bank_account_id":null,"refund_amount":null,"paid_amount":null,)"
       R"("payment_statut":null})"},
      {"return header up to its type", roads_of<sales::SaleReturnItem>(), header16,
       "error: invalid length 16, expected struct SaleReturnItem with 24 elements"},
      {"return header without its type", roads_of<sales::SaleReturnItem>(), header15,
       "error: invalid length 15, expected struct SaleReturnItem with 24 elements"},
      {"return of seven values", roads_of<sales::CreateSaleReturnRequest>(),
       "[" + header24 + ",[" + kReturnLine + "],false,\"x\",null,null,2.5]",
       R"("is_total":false,"device_id":"x","restock_inventory":null,"return_condition":null,"refund_amount":2.5})"},
      {"return of four values", roads_of<sales::CreateSaleReturnRequest>(),
       "[" + header24 + ",[" + kReturnLine + "],false,\"x\"]",
       "error: invalid length 4, expected struct CreateSaleReturnRequest with 7 elements"},
      {"return of eight values", roads_of<sales::CreateSaleReturnRequest>(),
       "[" + header16 + ",[],false,\"x\",true,\"nuevo\",3,null]", "error: "},
      {"held cart leaves off nothing but its id", roads_of<sales::HoldOrderRequest>(),
       R"([null,2,null,null,null,"[]",0,5,1])",
       "error: invalid length 9, expected struct HoldOrderRequest with 10 elements"},
      {"quotation header with a null ref", roads_of<sales::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente",null])", R"("statut":"pendiente","ref":null})"},
      {"quotation header without ref", roads_of<sales::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente"])",
       "error: invalid length 14, expected struct QuotationItem with 15 elements"},
      {"quotation line with its optional names null", roads_of<sales::QuotationDetailItem>(),
       R"(["ql1",9,null,1,10,10,0,"1",0,"2",null,null,null])", R"({"local_id":"ql1","product_id":9,"sale_unit_id":null,)"},
      {"quotation line without its optional names", roads_of<sales::QuotationDetailItem>(),
       R"(["ql1",9,null,1,10,10,0,"1",0,"2"])",
       "error: invalid length 10, expected struct QuotationDetailItem with 13 elements"},
      {"quotation of nested arrays", roads_of<sales::CreateQuotationRequest>(),
       R"([["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente",null],[["ql1",9,7,1,10,10,0,"1",0,"2",null,null,null]],"x"])",
       R"("sale_unit_id":7,)"},
      {"batch of array payments", roads_of<sales::BatchPaymentRequest>(),
       R"([[["v1",1,null,3,0,null,null,null,null,"d","x"]],"x"])", R"({"payments":[{"sale_local_id":"v1",)"},
      {"expense with a short array", roads_of<sales::CreateExpenseRequest>(), R"(["d",2,3,"luz",12])",
       "error: invalid length 5, expected struct CreateExpenseRequest with 8 elements"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
