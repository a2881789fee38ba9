// The two output forms of the answer records agree: the value form (LAN
// answers) is the record form with its keys sorted at every depth, as
// Python's json module sorts them. Request records are answered back too
// (a stored return, a held cart), so they are taken from their full array.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/accounts/expenses/records.hpp"
#include "commands/accounts/purchases/records.hpp"
#include "commands/accounts/receivables/records.hpp"
#include "commands/cash/cash_register/records.hpp"
#include "commands/catalog/imports/records.hpp"
#include "commands/catalog/inventory/records.hpp"
#include "commands/catalog/products/records.hpp"
#include "commands/catalog/sale_catalogue/records.hpp"
#include "commands/company/bootstrap/records.hpp"
#include "commands/reports/reports/records.hpp"
#include "commands/selling/clients/records.hpp"
#include "commands/selling/held_orders/records.hpp"
#include "commands/selling/payment_corrections/records.hpp"
#include "commands/selling/payphone/records.hpp"
#include "commands/selling/quotation_return_screens/records.hpp"
#include "commands/selling/quotations/records.hpp"
#include "commands/selling/returns/records.hpp"
#include "commands/selling/sales/records.hpp"
#include "commands/selling/sales/sale_rows.hpp"
#include "commands/selling/workshop/records.hpp"
#include "commands/support/cloud_backup/records.hpp"
#include "commands/support/update_checks/records.hpp"
#include "commands/lan/lan/conformance_table.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/python_json.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {
namespace {

// Both texts come from one object, so a difference between them lies in the writing and not in the
// data. An empty record_form marks a failure: value_form then carries the reason instead of JSON.
struct AnswerForms {
  std::string value_form;
  std::string record_form;
};

// Writes the same object along two paths: once through a json::Json document and write_value, once
// straight to text with encode_text. Both calls must see the same value, since the tests treat one
// text as the sorted twin of the other.
template <class T>
AnswerForms answer_forms_of(const T& value) {
  return {json::write_value(json::encode(value)), json::encode_text(value)};
}

// Fills a T for records that also arrive as requests: finds the conformance row by name, writes
// its longest array as text, decodes that into T and hands the result to answer_forms_of. The name
// and T are paired by hand at the call, so they have to change together. Nothing is asserted here;
// a failure travels back as an empty record_form.
template <class T>
AnswerForms answer_forms_from_row(const char* name) {
  const ConformanceRecord* row = conformance_row_named(name);
  if (row == nullptr) return {"<no row>", ""};
  auto decoded = json::decode<T>(json::Json::parse(conformance_array_text(*row, row->largest_array())));
  if (!decoded.ok()) return {decoded.error().message, ""};
  return answer_forms_of(decoded.value());
}

TEST(AnswerRecordForms, ValueFormIsTheRecordFormWithSortedKeys) {
  const TempDir scratch;
  // Factories instead of ready objects: a record is built only when the loop reaches it, under the
  // trace that names it. Where a list or an optional part is to be compared too, the factory fills
  // it first, because an empty list or a null has no inner keys to sort.
  const std::vector<std::pair<const char*, std::function<AnswerForms()>>> records = {
      {"ReturnableSaleRow", [] { return answer_forms_of(returns::ReturnableSaleRow{}); }},
      {"ReturnableSaleLine", [] { return answer_forms_of(returns::ReturnableSaleLine{}); }},
      {"SaleForReturn", [] { return answer_forms_of(returns::SaleForReturn{}); }},
      {"SaleReturnPaymentRow", [] { return answer_forms_of(returns::SaleReturnPaymentRow{}); }},
      {"CashRegisterState", [] { return answer_forms_of(cash_register::CashRegisterState{}); }},
      {"CashRegisterSummary", [] { return answer_forms_of(cash_register::CashRegisterSummary{}); }},
      {"BoxesPage",
       [] {
         // One default element is enough: it puts an object in the boxes list, so the sorting is
         // also checked one level down. Without it both forms would write just an empty list
         // there.
         cash_register::BoxesPage page;
         page.boxes.emplace_back();
         return answer_forms_of(page);
       }},
      {"BoxReport", [] { return answer_forms_of(cash_register::BoxReport{}); }},
      {"ClientsPage",
       [] {
         clients::ClientsPage page;
         page.clients.emplace_back();
         return answer_forms_of(page);
       }},
      {"ClientDetail", [] { return answer_forms_of(clients::ClientDetail{}); }},
      {"PosLocalSettings", [] { return answer_forms_of(bootstrap::PosLocalSettings{}); }},
      {"SaleReturnItem", [] { return answer_forms_from_row<returns::SaleReturnItem>("SaleReturnItem"); }},
      {"CreateQuotationRequest",
       [] { return answer_forms_from_row<quotations::CreateQuotationRequest>("CreateQuotationRequest"); }},
      {"HoldOrderRequest", [] { return answer_forms_from_row<held_orders::HoldOrderRequest>("HoldOrderRequest"); }},
      {"SaleItem", [] { return answer_forms_from_row<sales::SaleItem>("SaleItem"); }},
      {"SaleDetailItem", [] { return answer_forms_from_row<sales::SaleDetailItem>("SaleDetailItem"); }},
      {"SaleDetail",
       [] {
         sales::SaleDetail detail;
         detail.lines.emplace_back();
         // emplace_back and emplace both return the new object, so the chain fills
         // payments[0].correction.edit in one statement. That nests objects inside a list element
         // and checks the sorting at several depths at once.
         detail.payments.emplace_back().correction.emplace().edit.emplace();
         return answer_forms_of(detail);
       }},
      {"ProductRecord", [] { return answer_forms_of(products::ProductRecord{}); }},
      {"BulkDeleteResult", [] { return answer_forms_of(products::BulkDeleteResult{{}, {4, -2}}); }},
      {"StockAdjustmentResult", [] { return answer_forms_of(inventory::StockAdjustmentResult{}); }},
      {"BulkImportResult",
       [] {
         imports::BulkImportResult result;
         result.error_rows.emplace_back();
         return answer_forms_of(result);
       }},
      {"PayphoneArtifactsResult", [] { return answer_forms_of(payphone::PayphoneArtifactsResult{}); }},
  };
  for (const auto& [name, make] : records) {
    SCOPED_TRACE(name);
    const AnswerForms forms = make();
    // This has to come before the comparison: after a failed build record_form is empty, so there
    // is no JSON to sort. ASSERT leaves the whole test, so records further down the list are not
    // tried, while a mismatch in the EXPECT below lets the loop go on.
    ASSERT_FALSE(forms.record_form.empty()) << forms.value_form;
    // The expected text is derived from the record form itself, so this proves that the two forms
    // agree and not which keys exist. The hand-written key lists below settle that.
    EXPECT_EQ(forms.value_form, python_sorted_compact(scratch / "answer.json", forms.record_form));
  }
}

// The keys every LAN answer record writes, in the order of its record form,
// written out by hand from the record descriptions and kept apart from the
// declarations. A record whose command is not built yet has no factory and
// is reported as skipped.
struct AnswerKeysRow {
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores. It need not match the C++ type: ProductWithPricing is checked with
  // sale_catalogue::ProductItem.
  const char* name;
  std::vector<std::string> keys;
  std::function<AnswerForms()> forms;  // empty while not declared
};

// Reads the top-level keys in the order in which json::Json iterates them. The lists below are not
// alphabetical (items, total, page, per_page), so the check depends on that order being the order
// of the text. Keys of nested objects are not collected: an object b that holds c gives just b.
std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  const json::Json parsed = json::Json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// Splits a literal at spaces, so that a key list can be written as plain words. Runs of spaces and
// a space at the end give no empty word, and an empty text gives an empty list. The text must not
// be null, as it is read up to its terminator.
std::vector<std::string> words_of(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    // Treating the terminator like a space stores the last word before the function returns. In
    // "items total" the space stores items and the terminator stores total.
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') return words;
    } else {
      // Whatever is not a space joins the word, so two adjacent literals need a space at the seam:
      // brand_id followed directly by type_product would become one key.
      word += *c;
    }
  }
}

// Built on the first call and kept for the rest of the program, so the suite registration can use
// it without depending on the order in which globals are initialised.
const std::vector<AnswerKeysRow>& answer_keys_table() {
  static const std::vector<AnswerKeysRow> table = {
      {"ProductWithPricing",
       words_of("pricing_mode prices_complete id name code codigo_aux description category_id brand_id "
                "type_product unit_id sale_unit_id tax_id tax_percent tax_method cost unit_price net_price "
                "total_price vender_sin_ajuste image_url stock_qte warehouse_id updated_at active_ingredient "
                "health_record sin_lote unit_name sale_unit_name prices"),
       [] {
         sale_catalogue::ProductItem product;
         product.prices.emplace_back();
         return answer_forms_of(product);
       }},
      {"ProductPriceRow",
       words_of("remote_id product_id unit_id unit_name price pvp name min_amount max_amount operator "
                "operator_value"),
       [] { return answer_forms_of(sale_catalogue::ProductPriceItem{}); }},
      {"SalePaymentInfo",
       words_of("local_id date payment_method_name bank_name montant change_amount notes payment_method_id "
                "bank_account_id nota_pago correction"),
       [] { return answer_forms_of(sales::SaleDetailPayment{}); }},
      {"QuotationRow",
       words_of("local_id remote_id date client_id client_name grand_total statut sync_status doc item_count "
                "created_by ref sale_local_id"),
       [] { return answer_forms_of(quotation_return_screens::QuotationListRow{}); }},
      {"QuotationsPage", words_of("quotations total page per_page"),
       [] {
         // The page has four keys of its own, but the value form is compared at every depth, so a
         // blank quotation is put in for its nested keys.
         quotation_return_screens::QuotationsPage page;
         page.quotations.emplace_back();
         return answer_forms_of(page);
       }},
      {"QuotationLine",
       words_of("product_id product_name product_code sale_unit_id quantity unit_price total tax_net tax_method "
                "discount discount_method"),
       [] { return answer_forms_of(quotation_return_screens::QuotationLine{}); }},
      {"QuotationDetail",
       words_of("local_id remote_id date client_id client_local_id client_name warehouse_id sub_total tax_net "
                "grand_total tax_rate discount shipping notes statut sync_status doc created_by client_dni "
                "client_phone client_email client_address lines ref sale_local_id"),
       [] {
         quotation_return_screens::QuotationDetail detail;
         detail.lines.emplace_back();
         return answer_forms_of(detail);
       }},
      {"SaleReturnRow",
       words_of("local_id remote_id date client_id client_name grand_total type_return doc_mod_kind statut "
                "sync_status doc created_by sri_state nc_doc_name clave_acceso has_ride infofactura "
                "refund_method_name paid_amount payment_statut return_condition restock_inventory"),
       [] { return answer_forms_of(quotation_return_screens::SaleReturnListRow{}); }},
      {"ReturnsPage", words_of("returns total page per_page"),
       [] {
         quotation_return_screens::SaleReturnsPage page;
         page.returns.emplace_back();
         return answer_forms_of(page);
       }},
      {"SaleReturnLine", words_of("product_id product_name product_code quantity unit_price total tax_net discount"),
       [] { return answer_forms_of(quotation_return_screens::SaleReturnLine{}); }},
      {"SaleReturnDetail",
       words_of("local_id remote_id date client_id client_name sale_local_id doc_mod_kind type_return sub_total "
                "tax_net grand_total discount notes statut sync_status doc created_by lines refund_method_name "
                "paid_amount payment_statut return_condition restock_inventory payments"),
       [] {
         // Lines and payments are separate lists, so an element in one says nothing about the keys
         // inside the other.
         quotation_return_screens::SaleReturnDetail detail;
         detail.lines.emplace_back();
         detail.payments.emplace_back();
         return answer_forms_of(detail);
       }},
      {"ReturnPaymentInfo",
       words_of("local_id remote_id sale_return_local_id date ref_ payment_method_id payment_method_name "
                "bank_account_id bank_account_name montant change notes user_name box_id sync_status created_at"),
       [] { return answer_forms_of(returns::SaleReturnPaymentRow{}); }},
      {"ProductDateRow", words_of("local_id remote_id product_id lote expiration_date qty"),
       [] { return answer_forms_of(inventory::ProductLotEntry{}); }},
      {"ProductsPage", words_of("products current_page per_page total total_pages has_next_page"),
       [] {
         sale_catalogue::ProductsPage page;
         page.products.emplace_back();
         return answer_forms_of(page);
       }},
      {"HeldOrderCart", words_of("cart_json client_id client_name client_json warehouse_id discount is_quotation_mode"),
       [] { return answer_forms_of(held_orders::HeldOrderCart{}); }},
      {"ReturnableSaleRow",
       words_of("local_id remote_id ref_ date client_id client_name receipt_type grand_total paid_amount "
                "payment_statut type_return has_pending_return"),
       [] { return answer_forms_of(returns::ReturnableSaleRow{}); }},
      {"CloudBackupStatus", words_of("last_backup_at last_error frequency consecutive_failures"),
       [] { return answer_forms_of(cloud_backup::CloudBackupStatus{}); }},
      {"UpdateState",
       words_of("current_version latest_version mandatory update_available notes_url server_version"),
       [] { return answer_forms_of(UpdateState{}); }},
      {"UpdateOutcome", words_of("outcome current_version latest_version"),
       [] { return answer_forms_of(UpdateDownloadAnswer{}); }},
      {"DashboardReport",
       words_of("sales_total sales_count expenses_total purchases_total product_profit general_profit sales_prev "
                "expenses_prev purchases_prev product_profit_prev general_profit_prev receivables_balance "
                "payables_balance inventory_value_cost inventory_value_price days group_by_month sales_series "
                "purchases_series profit_series top_products top_customers"),
       [] { return answer_forms_of(reports::DashboardReport{}); }},
      {"ExpenseInfo",
       words_of("local_id remote_id warehouse_id warehouse_name expense_category_id category_name date ref_field "
                "details amount metodo_pago metodo_pago_id bank_account_id sync_status created_at deleted_at "
                "created_by"),
       [] { return answer_forms_of(expenses::ExpenseInfo{}); }},
      {"ExpenseCategoryInfo", words_of("remote_id name description"),
       [] { return answer_forms_of(expenses::ExpenseCategoryInfo{}); }},
      {"PurchasesExpensesPage", words_of("items total page per_page"),
       [] {
         expenses::PurchasesExpensesPage page;
         page.items.emplace_back();
         return answer_forms_of(page);
       }},
      {"PurchaseExpenseItem",
       words_of("local_id kind date party_name reference details category_name category_id payment_method "
                "warehouse_id warehouse_name total paid_amount payment_statut is_xml"),
       [] { return answer_forms_of(expenses::PurchaseExpenseItem{}); }},
      {"Vehicle",
       words_of("local_id client_id client_local_id client_name plate brand model year color vin engine_number "
                "mileage notes open_work_orders created_at"),
       [] { return answer_forms_of(workshop::Vehicle{}); }},
      {"VehiclesPage", words_of("vehicles total current_page total_pages"),
       [] {
         workshop::VehiclePage page;
         page.vehicles.emplace_back();
         return answer_forms_of(page);
       }},
      {"WorkOrderStatus", words_of("local_id name color position is_default is_protected in_use"),
       [] { return answer_forms_of(workshop::WorkOrderStatus{}); }},
      {"WorkOrderLine",
       words_of("local_id product_id sale_unit_id type_product product_name product_code quantity unit_price "
                "unit_cost tax_percent tax_method discount discount_method total stock_deducted_qty"),
       [] { return answer_forms_of(workshop::WorkOrderLine{}); }},
      {"WorkOrderAdvance", words_of("local_id amount date method_name notes"),
       [] { return answer_forms_of(workshop::WorkOrderAdvance{}); }},
      {"WorkOrderImage", words_of("local_id image_data caption created_at"),
       [] { return answer_forms_of(workshop::WorkOrderImage{}); }},
      {"WorkOrderListRow",
       words_of("local_id number plate vehicle_label client_name status_local_id status_name status_color "
                "grand_total start_date end_date sale_local_id"),
       [] { return answer_forms_of(workshop::WorkOrderListRow{}); }},
      {"WorkOrdersPage", words_of("orders total current_page total_pages"),
       [] {
         workshop::WorkOrderPage page;
         page.orders.emplace_back();
         return answer_forms_of(page);
       }},
      {"WorkOrder",
       words_of("local_id number client_id client_local_id client_name warehouse_id technician_user_id mileage_in "
                "problem_description diagnosis notes sub_total tax_net discount grand_total status_local_id "
                "status_name start_date end_date sale_local_id vehicle lines advances images"),
       [] {
         workshop::WorkOrder order;
         // An unset vehicle would be written as null, and an empty list holds no objects. The
         // vehicle and the three lists are therefore given a blank value, to bring their inner
         // keys into the comparison.
         order.vehicle.emplace();
         order.lines.emplace_back();
         order.advances.emplace_back();
         order.images.emplace_back();
         return answer_forms_of(order);
       }},
      {"ReceivableRow",
       words_of("local_id remote_id date client_id client_name receipt_type grand_total paid_amount retention_amount "
                "balance payment_statut remote_ref doc_name sri_state sync_status due_date client_local_id "
                "client_phone"),
       [] { return answer_forms_of(receivables::ReceivableRow{}); }},
      {"ReceivablesPage", words_of("receivables total page per_page"),
       [] {
         receivables::ReceivablesPage page;
         page.receivables.emplace_back();
         return answer_forms_of(page);
       }},
      {"SalePaymentChange",
       words_of("payment_local_id sale_local_id client_name date amount change payment_method_id bank_account_id "
                "new_paid grand_total retention_amount new_statut remote_ref"),
       [] { return answer_forms_of(receivables::ReceivablePaymentResult{}); }},
      {"CorrectionRefusal", words_of("code message"), [] { return answer_forms_of(sales::PaymentCorrectionBlock{}); }},
      {"PaymentCorrectionInfo", words_of("edit delete note_only"),
       [] {
         // Only delete is filled, which leaves edit null, so the row covers a key with an object
         // next to one without. The first test fills the edit side, through the payment of a
         // SaleDetail.
         sales::PaymentCorrection info;
         // The member ends in an underscore because delete is a C++ keyword; the key in the text
         // is plain delete, as the list above says.
         info.delete_.emplace();
         return answer_forms_of(info);
       }},
      {"PaymentCorrectionNotice", words_of("event_id kind reverted amount sale_ref message occurred_at"),
       [] { return answer_forms_of(payment_corrections::PaymentCorrectionNotice{}); }},
      {"SalePaymentCorrectionResult", words_of("payment_local_id sale_local_id new_paid new_statut"),
       [] { return answer_forms_of(payment_corrections::SalePaymentCorrectionResult{}); }},
      {"Supplier", words_of("local_id remote_id name dni dni_kind phone email adresse city"),
       [] { return answer_forms_of(purchases::Supplier{}); }},
      {"CreatePurchaseResult", words_of("local_id grand_total payment_statut"),
       [] { return answer_forms_of(purchases::CreatePurchaseResult{}); }},
      {"PurchaseDetail",
       words_of("local_id date supplier_name invoice_number sub_total tax_net grand_total discount shipping "
                "paid_amount payment_statut notes receipt_type authorization_number details"),
       [] {
         // The nested objects of this record sit under the key details, not under lines as in
         // QuotationDetail.
         purchases::PurchaseDetail detail;
         detail.details.emplace_back();
         return answer_forms_of(detail);
       }},
      {"PurchaseDetailLine",
       words_of("product_id product_name product_code quantity cost tax_percent discount total is_service "
                "expense_category_id category_name type_expense purchase_unit_id unit_name"),
       [] { return answer_forms_of(purchases::PurchaseDetailLine{}); }},
      {"PurchasePaymentRow", words_of("local_id date montant notes payment_method_name bank_name"),
       [] { return answer_forms_of(purchases::PurchasePaymentRow{}); }},
      {"PayableRow",
       words_of("local_id date supplier_name invoice_number grand_total paid_amount balance payment_statut due_date "
                "supplier_local_id"),
       [] { return answer_forms_of(purchases::PayableRow{}); }},
      {"PayablesPage", words_of("payables total total_balance page per_page"),
       [] {
         purchases::PayablesPage page;
         page.payables.emplace_back();
         return answer_forms_of(page);
       }},
      {"PurchasePaymentResult",
       words_of("payment_local_id purchase_local_id supplier_name invoice_number date amount payment_method_id "
                "bank_account_id new_paid grand_total new_statut"),
       [] { return answer_forms_of(purchases::PurchasePaymentResult{}); }},
  };
  return table;
}

// The fixture is empty because the rows share no state. The parameter makes a test of each row, so
// one failing or skipped record does not stop the others.
class AnswerRecordKeys : public ::testing::TestWithParam<AnswerKeysRow> {};

// Every key is written, absent values as null, in the listed order; the
// value form holds the same keys and values sorted at every depth.
TEST_P(AnswerRecordKeys, RecordFormListsEveryKeyInOrder) {
  const AnswerKeysRow& row = GetParam();
  // An empty std::function is false here, and calling one would throw, so this has to come first.
  // GTEST_SKIP also returns, which keeps the lines below from running.
  if (!row.forms) GTEST_SKIP() << row.name << " is not declared yet";
  const AnswerForms forms = row.forms();
  // Comparing whole vectors checks the number, names and order of the keys together. A key added
  // to a record therefore fails here until it is put in the list at its place.
  EXPECT_EQ(keys_in_order(forms.record_form), row.keys) << forms.record_form;
  const TempDir scratch;
  EXPECT_EQ(forms.value_form, python_sorted_compact(scratch / "answer.json", forms.record_form));
}

// Puts the record name in the test name, as in
// Table/AnswerRecordKeys.RecordFormListsEveryKeyInOrder/Vehicle, so that one record can be picked
// with a filter. Without this function the rows would be numbered, and the numbers would shift
// when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Table, AnswerRecordKeys, ::testing::ValuesIn(answer_keys_table()),
                         [](const ::testing::TestParamInfo<AnswerKeysRow>& info) { return std::string(info.param.name); });

// A sale line's value form (the `sale.created` payload and the LAN answer)
// leaves out its cost and promotion keys while they hold nothing, and only
// those; the header writes all of its keys.
TEST(AnswerRecordKeysOfSales, LineLeavesOutItsFourKeysOnlyWhileAbsent) {
  // The sizes below follow from these four: 39 keys when they are filled, 35 when they are not.
  const std::vector<std::string> four = {"line_cost", "line_cost_includes_tax", "promotion_local_id",
                                         "promotion_name"};
  // Asks for the presence of the key and not for a value: a key written as null would count as
  // there, and that is the difference this test is about.
  const auto has_key = [](const json::Json& object, const std::string& key) { return object.contains(key); };

  const json::Json bare = json::encode(sales::SaleDetailItem{});
  for (const auto& key : four) EXPECT_FALSE(has_key(bare, key)) << key;
  // The count guards the other keys: if a fifth one were dropped for being empty, the loop above
  // would still pass but the size would be 34.
  EXPECT_EQ(bare.size(), 35u);
  // An empty value outside the four stays in the object as null.
  EXPECT_TRUE(bare.at("custom_name").is_null());

  sales::SaleDetailItem costed;
  costed.line_cost = 1.5;
  // false is a value that is held. A writer that left the key out for being false, and not for
  // being absent, would give 38 keys and fail below.
  costed.line_cost_includes_tax = false;
  costed.promotion_local_id = "p";
  costed.promotion_name = "Dos por uno";
  const json::Json full = json::encode(costed);
  EXPECT_EQ(full.size(), 39u);
  EXPECT_EQ(full.at("line_cost"), 1.5);
  EXPECT_EQ(full.at("line_cost_includes_tax"), false);
  EXPECT_EQ(full.at("promotion_name"), "Dos por uno");

  // Nothing is filled in here, so a key left out for being empty would bring the count below 29.
  const json::Json header = json::encode(sales::SaleItem{});
  EXPECT_EQ(header.size(), 29u);
}

}  // namespace
}  // namespace mq::testing
