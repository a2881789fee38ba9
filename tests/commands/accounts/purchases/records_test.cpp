// The purchase request records on both decoding roads, and the answers in
// both output forms.
#include <gtest/gtest.h>

#include "commands/accounts/purchases/records.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

// Feeds JSON texts to the purchase request records and compares what they decode to, then encodes
// answer records and compares the exact text. Each decoding case pairs a record type with an input
// and an expectation, and one helper checks it on both roads. The encoding cases build records by
// hand and need no database or session. The fragment of keys kept here has no braces and leaves
// out "details", so that a case can add its own keys before closing the object.
constexpr const char* kPurchaseRequiredKeys =
    R"("warehouse_id":2,"date":"2025-03-01","sub_total":1,"tax_net":0,"grand_total":11,"discount":0,)"
    R"("shipping":0,"is_xml":false)";

// An expectation may be the full text or just a piece of it, such as "error: " where the wording
// is left open. A missing optional key and a null one are not always equal: without "payments" the
// list is empty, but "payments":null is an error. Optional texts such as a payment's notes do
// accept null, while a supplier's name and an import row's total do not.
TEST(PurchaseRecords, RequestsDecodeAlikeOnBothRoads) {
  // Made a std::string so that the cases can append to it with +, which two character pointers do
  // not allow.
  const std::string required = kPurchaseRequiredKeys;
  // Whole numbers are accepted for amounts and come back with a decimal, 1 as 1.0, but an id
  // written 3.0 or "3" is refused. Of several missing keys the first in the record's order is
  // reported: with only warehouse_id and sub_total sent, that is date. A record may also come as
  // an array, read by position. A purchase line then needs all 15 values; one with 7 is refused
  // although the other 8 may be left out as keys. Adding or moving a field therefore changes what
  // such arrays mean.
  const RecordRoadCase cases[] = {
      {"only the required keys", roads_of<purchases::CreatePurchaseRequest>(),
       with_braces(required + R"(,"details":[])"),
       R"({"supplier_local_id":null,"warehouse_id":2,"date":"2025-03-01","invoice_number":null,"sub_total":1.0,)"
       R"("tax_net":0.0,"grand_total":11.0,"discount":0.0,"shipping":0.0,"payments":[],"is_xml":false,"notes":null,)"
       R"("receipt_type":null,"authorization_number":null,"details":[]})"},
      {"payments null", roads_of<purchases::CreatePurchaseRequest>(),
       with_braces(required + R"(,"payments":null,"details":[])"), "error: "},
      {"a fractional warehouse", roads_of<purchases::CreatePurchaseRequest>(),
       R"({"warehouse_id":3.0,"date":"d","sub_total":1,"tax_net":0,"grand_total":1,"discount":0,"shipping":0,)"
       R"("is_xml":false,"details":[]})",
       "error: "},
      {"a warehouse as text", roads_of<purchases::CreatePurchaseRequest>(),
       R"({"warehouse_id":"3","date":"d","sub_total":1,"tax_net":0,"grand_total":1,"discount":0,"shipping":0,)"
       R"("is_xml":false,"details":[]})",
       "error: "},
      {"the first missing key is reported", roads_of<purchases::CreatePurchaseRequest>(),
       R"({"warehouse_id":2,"sub_total":1})", "error: missing field `date`"},
      {"unknown keys are ignored", roads_of<purchases::CreatePurchaseRequest>(),
       with_braces(required + R"(,"moneda":"USD","details":[])"),
       "\"details\":[]"},
      {"a line without is_service or product", roads_of<purchases::PurchaseDetailInput>(),
       R"({"quantity":2,"cost":1.5,"tax_percent":0,"tax_method":"1","discount":0,"total":3})",
       R"({"product_id":null,"quantity":2.0,"cost":1.5,"tax_percent":0.0,"tax_method":"1","discount":0.0,)"
       R"("total":3.0,"product_name":null,"product_code":null,"is_service":false,"expense_category_id":null,)"
       R"("type_expense":null,"lote":null,"expiration_date":null,"purchase_unit_id":null})"},
      {"a line missing its tax method", roads_of<purchases::PurchaseDetailInput>(),
       R"({"quantity":2,"cost":1.5,"tax_percent":0,"discount":0,"total":3})", "error: missing field `tax_method`"},
      {"a line as an array", roads_of<purchases::PurchaseDetailInput>(),
       R"([7,2,1.5,0,"1",0,3,null,null,true,null,null,null,null,12])",
       R"("product_id":7,"quantity":2.0,"cost":1.5,"tax_percent":0.0,"tax_method":"1","discount":0.0,"total":3.0,)"
       R"("product_name":null,"product_code":null,"is_service":true,"expense_category_id":null,"type_expense":null,)"
       R"("lote":null,"expiration_date":null,"purchase_unit_id":12})"},
      {"a line as a short array", roads_of<purchases::PurchaseDetailInput>(), R"([7,2,1.5,0,"1",0,3])", "error: "},
      {"a payment with null notes", roads_of<purchases::PurchasePaymentInput>(),
       R"({"payment_method_id":31,"amount":5,"notes":null})",
       R"({"payment_method_id":31,"bank_account_id":null,"amount":5.0,"notes":null})"},
      {"a payment without method", roads_of<purchases::PurchasePaymentInput>(), R"({"amount":5})",
       "error: missing field `payment_method_id`"},
      {"a supplier", roads_of<purchases::SupplierRequest>(), R"({"name":"Uno","city":"Quito","x":1})",
       R"({"name":"Uno","dni":null,"dni_kind":null,"phone":null,"email":null,"adresse":null,"city":"Quito"})"},
      {"a supplier named by a number", roads_of<purchases::SupplierRequest>(), R"({"name":5})", "error: "},
      {"a supplier named null", roads_of<purchases::SupplierRequest>(), R"({"name":null})", "error: "},
      {"an update without id", roads_of<purchases::UpdateSupplierRequest>(), R"({"name":"Uno"})",
       "error: missing field `local_id`"},
      {"a payable payment, first missing", roads_of<purchases::PayablePaymentRequest>(), R"({"notes":"x"})",
       "error: missing field `purchase_local_id`"},
      {"a payable payment as an array", roads_of<purchases::PayablePaymentRequest>(),
       R"(["b1",5,null,null,"d",null])",
       R"({"purchase_local_id":"b1","amount":5.0,"payment_method_id":null,"bank_account_id":null,"date":"d",)"},
      {"a payable payment with a fractional method", roads_of<purchases::PayablePaymentRequest>(),
       R"({"purchase_local_id":"b1","amount":5,"payment_method_id":1.5,"date":"d"})", "error: "},
      {"a batch", roads_of<purchases::BatchPayablePaymentRequest>(),
       R"({"payments":[{"purchase_local_id":"b1","amount":1,"date":"d"}]})", R"("device_id":null})"},
      {"an import row with two keys", roads_of<purchases::PurchaseImportRow>(),
       R"({"supplierName":"Uno","total":5,"currency":"USD"})",
       R"({"supplierName":"Uno","dni":null,"date":null,"document":null,"receiptType":null,"authorization":null,)"
       R"("subTotal":null,"tax":null,"discount":null,"total":5.0,"paid":null,"notes":null})"},
      {"an import row without total", roads_of<purchases::PurchaseImportRow>(), R"({"supplierName":"Uno"})",
       "error: missing field `total`"},
      {"an import row with a null total", roads_of<purchases::PurchaseImportRow>(),
       R"({"supplierName":"Uno","total":null})", "error: "},
      {"an import row with a total as text", roads_of<purchases::PurchaseImportRow>(),
       R"({"supplierName":"Uno","total":"5"})", "error: "},
  };
  for (const auto& c : cases) expect_on_both_roads(c);
}

// The two forms carry the same values in a different key order: writing the record straight to
// text follows the record's own order, while going through a JSON value sorts the keys by name.
TEST(PurchaseRecords, AnswersInBothOutputForms) {
  // The inner braces hold the seven texts from name to city, followed by the local and remote ids.
  // The output puts the ids first, so the order here is not the order written.
  const purchases::Supplier supplier{{"Uno", "0102", "05", "099", "a@b.ec", "Av. 1", "Quito"}, "s1", 44};
  EXPECT_EQ(json::encode_text(supplier),
            R"({"local_id":"s1","remote_id":44,"name":"Uno","dni":"0102","dni_kind":"05","phone":"099",)"
            R"("email":"a@b.ec","adresse":"Av. 1","city":"Quito"})");
  // Sorted by name, "adresse" now leads and "remote_id" closes, where the form above starts with
  // the ids.
  EXPECT_EQ(json::write_value(json::encode(supplier)),
            R"({"adresse":"Av. 1","city":"Quito","dni":"0102","dni_kind":"05","email":"a@b.ec","local_id":"s1",)"
            R"("name":"Uno","phone":"099","remote_id":44})");
  // The page number and page size are left unset on purpose: the texts below expect 1 for both,
  // the values a new page starts with.
  purchases::PayablesPage page;
  // The values go in by position, with the three empty ones being the supplier's name, the invoice
  // number and the due date. The balance of 7.5 is given here, 10 less 2.5, and is not computed by
  // the encoding.
  page.payables.push_back({"q1", "2025-01-01", std::nullopt, std::nullopt, 10, 2.5, 7.5, "partial", std::nullopt, "s1"});
  page.total = 1;
  page.total_balance = 7.5;
  // Empty optionals are written as null and not left out. Amounts get a decimal even when whole,
  // 10 as 10.0, while the row count stays 1.
  EXPECT_EQ(json::encode_text(page),
            R"({"payables":[{"local_id":"q1","date":"2025-01-01","supplier_name":null,"invoice_number":null,)"
            R"("grand_total":10.0,"paid_amount":2.5,"balance":7.5,"payment_statut":"partial","due_date":null,)"
            R"("supplier_local_id":"s1"}],"total":1,"total_balance":7.5,"page":1,"per_page":1})");
  // The sorting reaches the nested rows too: each payable now starts with "balance" and not with
  // "local_id".
  EXPECT_EQ(json::write_value(json::encode(page)),
            R"({"page":1,"payables":[{"balance":7.5,"date":"2025-01-01","due_date":null,"grand_total":10.0,)"
            R"("invoice_number":null,"local_id":"q1","paid_amount":2.5,"payment_statut":"partial",)"
            R"("supplier_local_id":"s1","supplier_name":null}],"per_page":1,"total":1,"total_balance":7.5})");
  // The total is given as a whole 11 and must still be written 11.0.
  const purchases::CreatePurchaseResult created{"p1", 11, "paid"};
  EXPECT_EQ(json::encode_text(created), R"({"local_id":"p1","grand_total":11.0,"payment_statut":"paid"})");
}

}  // namespace
}  // namespace mq::testing
