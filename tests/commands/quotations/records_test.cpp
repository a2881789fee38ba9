// The request records of a new quotation through both decoding roads, with
// one expectation each.
#include <gtest/gtest.h>

#include <string>

#include "commands/quotations/records.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Decodes quotation records from JSON objects and arrays, handing each input with one expected
// result or error to a helper shared by both tests. The object cases build on this member list,
// which has no braces and no client_id, so each case appends its own client fields after a leading
// comma before with_braces. The array cases spell out every value, because position alone ties a
// value to its field.
constexpr const char* kQuotation =
    R"("local_id":"q1","date":"2025-03-01","warehouse_id":2,"receipt_type":"00","sub_total":10,"tax_net":0,)"
    R"("grand_total":10,"tax_rate":0,"discount":0,"shipping":0,"statut":"pendiente")";

// A missing client_local_id decodes to null, but a null client_id is refused because it must be an
// i64. The key ref_ is no alias: "COT-1" is dropped without an error and ref stays null.
TEST(QuotationRecords, ObjectFormsOnBothRoads) {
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

// A header has 15 elements: with 14 the absent ref becomes null, with 13 decoding fails. A line's
// last three names may be null but must be present, so 10 of 13 is refused.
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

}  // namespace
}  // namespace mq::testing
