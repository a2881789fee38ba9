// The request records of a new quotation through both decoding roads, with
// one expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/selling/quotations/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// The members without their braces, so a case can append its own. client_id is required and
// missing here; client_local_id, notes and ref are optional and missing too.
constexpr const char* kQuotation =
    R"("local_id":"q1","date":"2025-03-01","warehouse_id":2,"receipt_type":"00","sub_total":10,"tax_net":0,)"
    R"("grand_total":10,"tax_rate":0,"discount":0,"shipping":0,"statut":"pendiente")";

TEST(QuotationRecords, ObjectFormsOnBothRoads) {
  // An expectation starting with error: is a refusal, and the others are a piece of the record
  // written out again. A null client_id is refused while an absent client_local_id reads as null.
  // ref_ is no second name for ref: it is skipped as an unknown key, and ref stays null.
  const RecordRoadCase cases[] = {
      {"quotation without client", roads_of<quotations::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":null)"), "error: invalid type: null, expected i64"},
      {"quotation without client_local_id", roads_of<quotations::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":4)"), "\"client_local_id\":null,"},
      {"quotation with ref_ for ref", roads_of<quotations::QuotationItem>(),
       with_braces(std::string(kQuotation) + R"(,"client_id":4,"ref_":"COT-1")"), R"("statut":"pendiente","ref":null})"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// In an array the position names the field, so the order of the record's fields is part of the
// format. A header has 15 places with ref last: 14 values are accepted and ref reads as null, but
// 13 are refused because the state would be missing. A line has 13 places and must fill them all,
// with null for the optional names.
TEST(QuotationRecords, ArrayFormsLeaveOffOnlyTheTrailingRef) {
  const RecordRoadCase cases[] = {
      {"quotation header with a null ref", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente",null])", R"("statut":"pendiente","ref":null})"},
      {"quotation header without ref", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente"])", R"("statut":"pendiente","ref":null})"},
      {"quotation header without its state", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null])",
       "error: invalid length 13, expected struct QuotationItem with 15 elements"},
      {"quotation line with its optional names null", roads_of<quotations::QuotationDetailItem>(),
       R"(["ql1",9,null,1,10,10,0,"1",0,"2",null,null,null])", R"({"local_id":"ql1","product_id":9,"sale_unit_id":null,)"},
      {"quotation line without its optional names", roads_of<quotations::QuotationDetailItem>(),
       R"(["ql1",9,null,1,10,10,0,"1",0,"2"])",
       "error: invalid length 10, expected struct QuotationDetailItem with 13 elements"},
      {"quotation of nested arrays", roads_of<quotations::CreateQuotationRequest>(),
       R"([["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"pendiente",null],[["ql1",9,7,1,10,10,0,"1",0,"2",null,null,null]],"x"])",
       R"("sale_unit_id":7,)"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// Kinds are read strictly: no number from text, no fraction for an integer,
// nothing beyond 64 bits; unknown keys are skipped at every level.
TEST(QuotationRecords, KindsAreReadStrictlyAndUnknownKeysSkipped) {
  // Complete with its client, so a case that adds one member to it can fail only through that
  // member.
  const std::string head = std::string(kQuotation) + R"(,"client_id":4)";
  // Leaves out quantity, which each case adds in the kind it wants to try. The optional names are
  // absent as well, which the object form allows although the array form does not.
  const std::string line =
      R"("local_id":"l","product_id":9,"unit_price":1,"total":1,"tax_net":0,"tax_method":"1","discount":0,)"
      R"("discount_method":"2")";
  // details and rest are pasted in as text, commas included. The case without details therefore
  // passes an empty text and a rest with no leading comma, or the JSON itself would be broken.
  const auto request = [&](const std::string& details, const std::string& rest) {
    return "{\"quotation\":{" + head + "}," + details + rest + "}";
  };
  // An integer field refuses 3.0 even though it is whole, while a real field takes 2 and writes it
  // back as 2.0. 9223372036854775807 is the largest 64-bit value and is read exactly; one more is
  // refused, not rounded or wrapped. Negative ids pass, so decoding checks the kind and not the
  // sense. An empty ref or device_id is kept as it is, and the creation decides later what a blank
  // means. One line without quantity refuses the whole request. acting_user_id is skipped like any
  // unknown key, so a request cannot name its acting user this way.
  const RecordRoadCase cases[] = {
      {"warehouse as a real", roads_of<quotations::QuotationItem>(),
       with_braces(R"("local_id":"q1","date":"d","warehouse_id":3.0,"client_id":4,"receipt_type":"00",)"
                   R"("sub_total":10,"tax_net":0,"grand_total":10,"tax_rate":0,"discount":0,"shipping":0,)"
                   R"("statut":"p")"),
       "error: "},
      {"negative warehouse", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",-1,4,null,"00",10,0,10,0,0,0,null,"p"])", R"("warehouse_id":-1,)"},
      {"notes as a number", roads_of<quotations::QuotationItem>(), with_braces(head + R"(,"notes":5)"), "error: "},
      {"no state", roads_of<quotations::QuotationItem>(),
       with_braces(R"("local_id":"q1","date":"d","warehouse_id":2,"client_id":4,"receipt_type":"00",)"
                   R"("sub_total":10,"tax_net":0,"grand_total":10,"tax_rate":0,"discount":0,"shipping":0)"),
       "error: "},
      {"empty ref stays empty", roads_of<quotations::QuotationItem>(), with_braces(head + R"(,"ref":"")"),
       R"("ref":""})"},
      {"16 header values", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",2,4,null,"00",10,0,10,0,0,0,null,"p",null,null])", "error: "},
      {"largest warehouse", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",9223372036854775807,4,null,"00",10,0,10,0,0,0,null,"p"])", R"("warehouse_id":9223372036854775807,)"},
      {"warehouse beyond 64 bits", roads_of<quotations::QuotationItem>(),
       R"(["q1","d",9223372036854775808,4,null,"00",10,0,10,0,0,0,null,"p"])", "error: "},
      {"whole quantity is a real", roads_of<quotations::QuotationDetailItem>(),
       with_braces(line + R"(,"quantity":2)"), R"("quantity":2.0,)"},
      {"quantity as text", roads_of<quotations::QuotationDetailItem>(), with_braces(line + R"(,"quantity":"2")"),
       "error: "},
      {"quantity null", roads_of<quotations::QuotationDetailItem>(), with_braces(line + R"(,"quantity":null)"),
       "error: "},
      {"sale unit with a fraction", roads_of<quotations::QuotationDetailItem>(),
       with_braces(line + R"(,"quantity":1,"sale_unit_id":2.5)"), "error: "},
      {"empty details", roads_of<quotations::CreateQuotationRequest>(),
       request(R"("details":[])", R"(,"device_id":"")"), R"("details":[],"device_id":""})"},
      {"details null", roads_of<quotations::CreateQuotationRequest>(),
       request(R"("details":null)", R"(,"device_id":"x")"), "error: "},
      {"details absent", roads_of<quotations::CreateQuotationRequest>(), request("", R"("device_id":"x")"),
       "error: "},
      {"one bad line", roads_of<quotations::CreateQuotationRequest>(),
       request("\"details\":[{" + line + R"(,"quantity":1},{)" + line + "}]", R"(,"device_id":"x")"), "error: "},
      {"device absent", roads_of<quotations::CreateQuotationRequest>(), request(R"("details":[])", ""), "error: "},
      {"unknown keys at every level", roads_of<quotations::CreateQuotationRequest>(),
       "{\"acting_user_id\":5,\"quotation\":{" + head + R"(,"extra":[1]},"details":[{)" + line +
           R"(,"quantity":1,"acting_user_id":"x"}],"device_id":"x"})",
       R"("device_id":"x"})"},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

}  // namespace
}  // namespace mq::testing
