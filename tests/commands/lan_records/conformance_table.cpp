/*
 * Describes, as rows of keys, the JSON shape expected of request records and of command arguments,
 * and turns a row into sample JSON or into the wording of an expected error. conformance_table()
 * joins both sets of rows once and hands out the same vector afterwards, so pointers to its rows
 * keep their target. The text builders work from a row: an array or object is put together key by
 * key, conformance_sample supplies each value, and a nested record leads back to the table through
 * conformance_row_named. For argument rows the other side of the comparison comes from
 * conformance_bound_row, which reads what register_all has registered.
 */
#include "commands/lan_records/conformance_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq::testing {
namespace {

// Presence separates two ways of leaving a key out. An Optional key may be absent from an object
// but still takes its place in an array: a PrintCashRegisterRequest array of 5 elements is refused
// because closed_at, the sixth key, is Optional. A Defaulted key may be absent from an object too,
// and also from the end of an array when only Defaulted keys follow it.
constexpr auto kRowRequired = ConformancePresence::Required;
constexpr auto kRowOptional = ConformancePresence::Optional;
// The default that goes with this presence is JSON text and is parsed before it is compared. A
// text default therefore carries its own quotes inside the literal, as "\"basico\"" does; the bare
// word would not parse.
constexpr auto kRowDefaulted = ConformancePresence::Defaulted;

// The empty command is what marks a row as a request record. conformance_row_named looks only at
// such rows, and the walk chooses between decoding checks and the comparison of argument names by
// it.
ConformanceRecord conformance_request_row(std::string name, std::vector<ConformanceKey> keys) {
  return {std::move(name), "", std::move(keys)};
}
// Argument rows share the name Args, so the command tells them apart. It has to equal the
// registered name exactly, because conformance_bound_row compares the whole string; a command that
// is not found there ends as a skipped case and not as a failure.
ConformanceRecord conformance_args_row(std::string command, std::vector<ConformanceKey> keys) {
  return {"Args", std::move(command), std::move(keys)};
}

// Shared by CreateExpenseRequest and UpdateExpenseRequest, so a key added here changes both rows.
// The last three keys are Optional and still count in an array, which makes the create form 8
// elements long and the update form 9.
std::vector<ConformanceKey> conformance_expense_keys() {
  // An entry with two values leaves its presence to the default in ConformanceKey. The leading ?
  // of a kind says that null is accepted, while presence says whether the key may be absent. The
  // two are read separately, so both must be stated: credit_sales, for instance, is Defaulted but
  // of kind f64, and may be left out but not be null.
  return {{"date", "text"},
          {"warehouse_id", "i64"},
          {"expense_category_id", "i64"},
          {"details", "text"},
          {"amount", "f64"},
          {"metodo_pago", "?text", kRowOptional},
          {"metodo_pago_id", "?i64", kRowOptional},
          {"bank_account_id", "?i64", kRowOptional}};
}

// Puts one key at index 0 and moves the others up by one, which is where the update forms carry
// local_id. The position matters because array samples are filled in key order: an
// UpdateSupplierRequest array starts with the local_id sample and has 8 elements where
// SupplierRequest has 7.
std::vector<ConformanceKey> conformance_with_first(ConformanceKey first, std::vector<ConformanceKey> rest) {
  // rest is this call's own vector, taken by value, so the insertion cannot alter a list that the
  // caller still holds.
  rest.insert(rest.begin(), first);
  return rest;
}

// Base of SupplierRequest and UpdateSupplierRequest. An object may consist of name alone in the
// create form, but an array has to fill all 7 places, because Optional keys have no default that a
// short array could fall back on.
std::vector<ConformanceKey> conformance_supplier_keys() {
  return {{"name", "text"},
          {"dni", "?text", kRowOptional},
          {"dni_kind", "?text", kRowOptional},
          {"phone", "?text", kRowOptional},
          {"email", "?text", kRowOptional},
          {"adresse", "?text", kRowOptional},
          {"city", "?text", kRowOptional}};
}

// Used by get_suppliers and get_payables. The order search, page, perPage is part of the
// expectation, as the walk compares key names with the registered ones as ordered lists.
std::vector<ConformanceKey> conformance_search_keys() {
  return {{"search", "?text", kRowOptional}, {"page", "?i64", kRowOptional}, {"perPage", "?i64", kRowOptional}};
}

// Differs from conformance_search_keys in more than the two dates: page and perPage come first and
// are i32, and neither they nor search accept null. get_quotations and get_sale_returns share this
// list. get_clients begins with the same three keys but spells them out in its own row, so a
// change here does not reach it.
std::vector<ConformanceKey> conformance_dated_listing_keys() {
  return {{"page", "i32"},
          {"perPage", "i32"},
          {"search", "text"},
          {"dateFrom", "?text", kRowOptional},
          {"dateTo", "?text", kRowOptional}};
}

// The order of keys inside a row is a rule: arrays are filled by position, and a decoded record
// must list its keys in the same order. The order of the rows matters only if a name occurs twice,
// when the lookup finds the first. A key of kind struct: needs its target as another row here to
// get a filled sample; sale_return, for example, takes its value from the SaleReturnItem row.
std::vector<ConformanceRecord> conformance_request_rows() {
  // A fifth value in an entry is a second accepted spelling of the key. Three of the print
  // requests give localId for local_id, and they write kRowRequired and nullptr to reach that
  // position. Defaulted keys may also stand in front of required ones, as id does in
  // HoldOrderRequest. An object can then omit the key, but an array cannot get shorter by it,
  // since elements can only be dropped from the end.
  return {
      conformance_request_row("HoldOrderRequest", {{"id", "?i64", kRowDefaulted, "null"},
                                          {"warehouse_id", "i64"},
                                          {"client_id", "?i64", kRowOptional},
                                          {"client_name", "?text", kRowOptional},
                                          {"client_json", "?text", kRowOptional},
                                          {"cart_json", "text"},
                                          {"discount", "f64"},
                                          {"total", "f64"},
                                          {"item_count", "i64"},
                                          {"is_quotation_mode", "bool"}}),
      conformance_request_row("ReceivablePaymentRequest", {{"sale_local_id", "text"},
                                                  {"payment_method_id", "i64"},
                                                  {"bank_account_id", "?i64", kRowOptional},
                                                  {"amount", "f64"},
                                                  {"change", "f64"},
                                                  {"notes", "?text", kRowOptional},
                                                  {"nota_pago", "?text", kRowOptional},
                                                  {"payment_group", "?text", kRowOptional},
                                                  {"payphone_client_transaction_id", "?text", kRowOptional},
                                                  {"date", "text"},
                                                  {"device_id", "text"}}),
      conformance_request_row("BatchPaymentRequest", {{"payments", "list"}, {"device_id", "text"}}),
      conformance_request_row("AccountingSyncResponse", {{"status", "text"},
                                                {"error_id", "?i64", kRowOptional},
                                                {"message", "?text", kRowOptional},
                                                {"diagnostics", "?any", kRowOptional}}),
      conformance_request_row("CreateSaleReturnRequest", {{"sale_return", "struct:SaleReturnItem"},
                                                 {"details", "list"},
                                                 {"is_total", "bool"},
                                                 {"device_id", "text"},
                                                 {"restock_inventory", "?bool", kRowDefaulted, "null"},
                                                 {"return_condition", "?text", kRowDefaulted, "null"},
                                                 {"refund_amount", "?f64", kRowDefaulted, "null"}}),
      conformance_request_row("SaleReturnItem", {{"local_id", "text"},
                                        {"date", "text"},
                                        {"warehouse_id", "i64"},
                                        {"sale_local_id", "text"},
                                        {"client_id", "i64"},
                                        {"receipt_type", "text"},
                                        {"doc_mod_kind", "text"},
                                        {"sub_total", "f64"},
                                        {"tax_net", "f64"},
                                        {"grand_total", "f64"},
                                        {"tax_rate", "f64"},
                                        {"discount", "f64"},
                                        {"shipping", "f64"},
                                        {"notes", "?text", kRowOptional},
                                        {"statut", "text"},
                                        {"type_return", "text"},
                                        {"sri_state", "?text", kRowDefaulted, "null"},
                                        {"restock_inventory", "?bool", kRowDefaulted, "null"},
                                        {"return_condition", "?text", kRowDefaulted, "null"},
                                        {"refund_payment_method_id", "?i64", kRowDefaulted, "null"},
                                        {"refund_bank_account_id", "?i64", kRowDefaulted, "null"},
                                        {"refund_amount", "?f64", kRowDefaulted, "null"},
                                        {"paid_amount", "?f64", kRowDefaulted, "null"},
                                        {"payment_statut", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("SaleReturnDetailItem", {{"local_id", "text"},
                                              {"sale_detail_local_id", "text"},
                                              {"product_id", "i64"},
                                              {"sale_unit_id", "?i64", kRowOptional},
                                              {"quantity", "f64"},
                                              {"unit_price", "f64"},
                                              {"total", "f64"},
                                              {"tax_net", "f64"},
                                              {"tax_method", "text"},
                                              {"discount", "f64"},
                                              {"discount_method", "text"}}),
      conformance_request_row("AddSaleReturnPaymentRequest", {{"sale_return_local_id", "text"},
                                                     {"amount", "f64"},
                                                     {"payment_method_id", "i64"},
                                                     {"bank_account_id", "?i64", kRowOptional},
                                                     {"date", "?text", kRowOptional},
                                                     {"notes", "?text", kRowOptional}}),
      conformance_request_row("CreateClientRequest", {{"name", "text"},
                                             {"dni", "?text", kRowOptional},
                                             {"dni_kind", "?text", kRowOptional},
                                             {"phone", "?text", kRowOptional},
                                             {"email", "?text", kRowOptional},
                                             {"adresse", "?text", kRowOptional},
                                             {"device_id", "text"}}),
      conformance_request_row("QuotationItem", {{"local_id", "text"},
                                       {"date", "text"},
                                       {"warehouse_id", "i64"},
                                       {"client_id", "i64"},
                                       {"client_local_id", "?text", kRowDefaulted, "null"},
                                       {"receipt_type", "text"},
                                       {"sub_total", "f64"},
                                       {"tax_net", "f64"},
                                       {"grand_total", "f64"},
                                       {"tax_rate", "f64"},
                                       {"discount", "f64"},
                                       {"shipping", "f64"},
                                       {"notes", "?text", kRowOptional},
                                       {"statut", "text"},
                                       {"ref", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("QuotationDetailItem", {{"local_id", "text"},
                                             {"product_id", "i64"},
                                             {"sale_unit_id", "?i64", kRowOptional},
                                             {"quantity", "f64"},
                                             {"unit_price", "f64"},
                                             {"total", "f64"},
                                             {"tax_net", "f64"},
                                             {"tax_method", "text"},
                                             {"discount", "f64"},
                                             {"discount_method", "text"},
                                             {"product_name", "?text", kRowOptional},
                                             {"product_code", "?text", kRowOptional},
                                             {"type_product", "?text", kRowOptional}}),
      conformance_request_row("CreateQuotationRequest",
                     {{"quotation", "struct:QuotationItem"}, {"details", "list"}, {"device_id", "text"}}),
      conformance_request_row("Announcement", {{"id", "i64"},
                                      {"revision", "text"},
                                      {"title", "text"},
                                      {"body", "text"},
                                      {"action_label", "text"},
                                      {"action_url", "?text", kRowOptional},
                                      {"image_url", "?text", kRowOptional},
                                      {"expires_on", "text"},
                                      {"expires_at", "text"},
                                      {"image_data", "?text", kRowDefaulted, "null"},
                                      {"received_at", "text", kRowDefaulted, "\"\""},
                                      {"read", "bool", kRowDefaulted, "false"},
                                      {"active", "bool", kRowDefaulted, "false"}}),
      conformance_request_row("CreateExpenseRequest", conformance_expense_keys()),
      conformance_request_row("UpdateExpenseRequest", conformance_with_first({"local_id", "text"}, conformance_expense_keys())),
      conformance_request_row("DeleteExpenseRequest", {{"local_id", "text"}}),
      conformance_request_row("OpenBoxRequest", {{"opening_amount", "f64"},
                                        {"warehouse_id", "i64"},
                                        {"cash_management_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("CashCount", {{"denomination", "f64"}, {"quantity", "i32"}}),
      conformance_request_row("CreateCashMovementRequest", {{"counterpart_account_id", "?i64", kRowDefaulted, "null"},
                                                   {"movement_type", "text"},
                                                   {"amount", "f64"},
                                                   {"description", "?text", kRowOptional}}),
      conformance_request_row("ReopenBoxRequest", {{"box_local_id", "text"}, {"additional_amount", "f64"}}),
      conformance_request_row("DeleteBoxesRequest", {{"box_local_ids", "list"}}),
      conformance_request_row("SaleRetentionLineInput", {{"kind", "text"},
                                                {"tax_code", "text"},
                                                {"base", "f64"},
                                                {"percentage", "f64"},
                                                {"value", "f64"}}),
      conformance_request_row("PrintCashMovementRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintExpenseRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintPurchaseRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintCashRegisterRequest", {{"printer_name", "text"},
                                                  {"paper_width_mm", "i64"},
                                                  {"company_name", "text"},
                                                  {"user_name", "text"},
                                                  {"opened_at", "text"},
                                                  {"closed_at", "?text", kRowOptional},
                                                  {"opening_amount", "f64"},
                                                  {"total_sales", "f64"},
                                                  {"sales_count", "i64"},
                                                  {"cash_sales", "f64"},
                                                  {"transfer_sales", "f64"},
                                                  {"card_sales", "f64"},
                                                  {"total_ingresos", "f64"},
                                                  {"total_retiros", "f64"},
                                                  {"expected_close", "f64"},
                                                  {"credit_sales", "f64", kRowDefaulted, "0.0"},
                                                  {"prior_sales_cash_collections", "f64", kRowDefaulted, "0.0"},
                                                  {"closing_amount", "?f64", kRowDefaulted, "null"},
                                                  {"difference", "?f64", kRowDefaulted, "null"}}),
      // Switches are integers, as the settings rows store them.
      conformance_request_row("PosLocalSettings", {{"formato_peso", "i32", kRowDefaulted, "0"},
                                          {"mostrar_logo", "i32"},
                                          {"mostrar_nombre_comercial", "i32"},
                                          {"mostrar_ruc", "i32"},
                                          {"mostrar_numero_venta", "i32"},
                                          {"mostrar_metodos_pago", "i32"},
                                          {"separate_product_lines", "i32"},
                                          {"impresion_directa", "i32"},
                                          {"cambio_simple", "i32"},
                                          {"show_note", "i32"},
                                          {"show_customer", "i32", kRowDefaulted, "1"},
                                          {"show_discount", "i32", kRowDefaulted, "1"},
                                          {"show_address", "i32", kRowDefaulted, "1"},
                                          {"show_email", "i32", kRowDefaulted, "0"},
                                          {"show_phone", "i32", kRowDefaulted, "1"},
                                          {"show_seller", "i32", kRowDefaulted, "0"},
                                          {"show_savings", "i32", kRowDefaulted, "0"},
                                          {"show_message", "i32", kRowDefaulted, "0"},
                                          {"note_customer", "text", kRowDefaulted, "\"\""},
                                          {"default_receipt_type", "text"},
                                          {"control_caja", "i32"},
                                          {"print_format", "text"},
                                          {"show_all_products", "i32"},
                                          {"decimal_number", "i32"},
                                          {"price_configuration", "?text", kRowDefaulted, "null"},
                                          {"inventory_methodology", "?text", kRowDefaulted, "null"},
                                          {"lotes_enabled", "i32", kRowDefaulted, "0"},
                                          {"expiry_tracking_enabled", "i32", kRowDefaulted, "0"},
                                          {"lot_tracking_enabled", "i32", kRowDefaulted, "0"},
                                          {"expiry_notification_days", "i32", kRowDefaulted, "30"},
                                          {"auto_sale_price_margin_percent", "?f64", kRowDefaulted, "null"},
                                          {"nivel_control_caja", "text", kRowDefaulted, "\"basico\""},
                                          {"show_active_ingredient_health_record", "i32", kRowDefaulted, "0"},
                                          {"default_invoice_payment_code", "text", kRowDefaulted, "\"01\""}}),
      conformance_request_row("SupplierRequest", conformance_supplier_keys()),
      conformance_request_row("UpdateSupplierRequest",
                              conformance_with_first({"local_id", "text"}, conformance_supplier_keys())),
      conformance_request_row("PurchaseDetailInput", {{"product_id", "?i64", kRowOptional},
                                                      {"quantity", "f64"},
                                                      {"cost", "f64"},
                                                      {"tax_percent", "f64"},
                                                      {"tax_method", "text"},
                                                      {"discount", "f64"},
                                                      {"total", "f64"},
                                                      {"product_name", "?text", kRowOptional},
                                                      {"product_code", "?text", kRowOptional},
                                                      {"is_service", "bool", kRowDefaulted, "false"},
                                                      {"expense_category_id", "?i64", kRowOptional},
                                                      {"type_expense", "?text", kRowOptional},
                                                      {"lote", "?text", kRowOptional},
                                                      {"expiration_date", "?text", kRowOptional},
                                                      {"purchase_unit_id", "?i64", kRowOptional}}),
      conformance_request_row("PurchasePaymentInput", {{"payment_method_id", "i64"},
                                                       {"bank_account_id", "?i64", kRowOptional},
                                                       {"amount", "f64"},
                                                       {"notes", "?text", kRowOptional}}),
      conformance_request_row("PayablePaymentRequest", {{"purchase_local_id", "text"},
                                                        {"amount", "f64"},
                                                        {"payment_method_id", "?i64", kRowOptional},
                                                        {"bank_account_id", "?i64", kRowOptional},
                                                        {"date", "text"},
                                                        {"notes", "?text", kRowOptional}}),
      conformance_request_row("BatchPayablePaymentRequest",
                              {{"payments", "list"}, {"device_id", "?text", kRowOptional}}),
      conformance_request_row("PurchaseImportRow", {{"supplierName", "text"},
                                                    {"dni", "?text", kRowOptional},
                                                    {"date", "?text", kRowOptional},
                                                    {"document", "?text", kRowOptional},
                                                    {"receiptType", "?text", kRowOptional},
                                                    {"authorization", "?text", kRowOptional},
                                                    {"subTotal", "?f64", kRowOptional},
                                                    {"tax", "?f64", kRowOptional},
                                                    {"discount", "?f64", kRowOptional},
                                                    {"total", "f64"},
                                                    {"paid", "?f64", kRowOptional},
                                                    {"notes", "?text", kRowOptional}}),
  };
}

// Each row lists the argument names of one command in the order in which the command binds them.
// The walk compares these names and their order with the registration; kind and presence are not
// read there and serve as a description of the arguments.
std::vector<ConformanceRecord> conformance_args_rows() {
  // Covers commands whose only argument is a key named request. The kind is passed with its
  // struct: prefix, since conformance_sample and conformance_expected_text recognise a nested
  // record by it. save_pos_local_settings is written out instead because its key is settings.
  auto request = [](const char* record) { return std::vector<ConformanceKey>{{"request", record}}; };
  // list_purchases_expenses starts with the same three keys as conformance_search_keys but lists
  // them itself, so an edit to that helper has to be repeated here if it should apply to both.
  return {
      conformance_args_row("create_purchase", request("struct:CreatePurchaseRequest")),
      conformance_args_row("get_suppliers", conformance_search_keys()),
      conformance_args_row("get_payables", conformance_search_keys()),
      conformance_args_row("create_supplier", request("struct:SupplierRequest")),
      conformance_args_row("update_supplier", request("struct:UpdateSupplierRequest")),
      conformance_args_row("list_purchases_expenses", {{"search", "?text", kRowOptional},
                                          {"page", "?i64", kRowOptional},
                                          {"perPage", "?i64", kRowOptional},
                                          {"kind", "?text", kRowOptional},
                                          {"dateFrom", "?text", kRowOptional},
                                          {"dateTo", "?text", kRowOptional},
                                          {"reference", "?text", kRowOptional},
                                          {"warehouseId", "?i64", kRowOptional},
                                          {"categoryId", "?i64", kRowOptional},
                                          {"paymentMethod", "?text", kRowOptional}}),
      conformance_args_row("get_payables_by_supplier", {{"supplierLocalId", "?text", kRowOptional}, {"supplierRemoteId", "?i64", kRowOptional}}),
      conformance_args_row("register_payable_payment", request("struct:PayablePaymentRequest")),
      conformance_args_row("register_batch_payable_payments", request("struct:BatchPayablePaymentRequest")),
      conformance_args_row("search_suppliers", {{"query", "text"}}),
      conformance_args_row("get_purchase_detail", {{"localId", "text"}}),
      conformance_args_row("delete_purchase", {{"localId", "text"}}),
      conformance_args_row("get_purchase_payments", {{"localId", "text"}}),
      conformance_args_row("register_batch_payments", request("struct:BatchPaymentRequest")),
      conformance_args_row("update_sale_payment", request("struct:UpdateSalePaymentRequest")),
      conformance_args_row("get_advances", {{"entityType", "text"}, {"entityLocalId", "text"}}),
      conformance_args_row("list_boxes", {{"page", "?i32", kRowOptional},
                             {"perPage", "?i32", kRowOptional},
                             {"sortBy", "?text", kRowOptional},
                             {"sortOrder", "?text", kRowOptional},
                             {"search", "?text", kRowOptional},
                             {"dateFrom", "?text", kRowOptional},
                             {"dateTo", "?text", kRowOptional}}),
      conformance_args_row("delete_boxes", request("struct:DeleteBoxesRequest")),
      conformance_args_row("reopen_box", request("struct:ReopenBoxRequest")),
      conformance_args_row("build_box_report_a4_html", {{"boxLocalId", "text"}}),
      conformance_args_row("get_box_report", {{"boxLocalId", "text"}}),
      conformance_args_row("get_box_product_sales", {{"boxLocalId", "text"}}),
      conformance_args_row("send_box_close_email", {{"boxLocalId", "text"}}),
      conformance_args_row("print_order_commands", {{"saleLocalId", "text"},
                                       {"detailLocalIds", "?list", kRowOptional},
                                       {"titulo", "?text", kRowOptional},
                                       {"esReimpresion", "?bool", kRowOptional}}),
      conformance_args_row("print_comanda_lines", {{"saleLocalId", "text"}, {"lines", "list"}, {"titulo", "text"}}),
      conformance_args_row("save_pos_local_settings", {{"settings", "struct:PosLocalSettings"}}),
      conformance_args_row("cash_cycle_state", {{"online", "bool"}}),
      conformance_args_row("cash_cycle_open", {{"warehouseId", "i64"}, {"cashManagementId", "i64"}}),
      conformance_args_row("build_cash_register_report_html", request("struct:PrintCashRegisterRequest")),
      conformance_args_row("build_cash_movement_ticket_html", request("struct:PrintCashMovementRequest")),
      conformance_args_row("build_cash_movement_a4_html", request("struct:PrintCashMovementRequest")),
      conformance_args_row("build_expense_ticket_html", request("struct:PrintExpenseRequest")),
      conformance_args_row("build_expense_a4_html", request("struct:PrintExpenseRequest")),
      conformance_args_row("build_purchase_ticket_html", request("struct:PrintPurchaseRequest")),
      conformance_args_row("build_purchase_a4_html", request("struct:PrintPurchaseRequest")),
      conformance_args_row("sign_invoice", {{"localUuid", "text"}, {"overrideDate", "?text", kRowOptional}}),
      conformance_args_row("annul_sale_invoice", {{"saleLocalId", "text"}, {"email", "?text", kRowOptional}}),
      conformance_args_row("send_invoice_email", {{"saleLocalId", "text"}, {"emails", "list"}}),
      conformance_args_row("save_sale_retention_local", {{"saleLocalId", "text"},
                                            {"documentNumber", "text"},
                                            {"accessKey", "?text", kRowOptional},
                                            {"dateRetention", "text"},
                                            {"lines", "list"}}),
      conformance_args_row("get_quotations", conformance_dated_listing_keys()),
      conformance_args_row("get_sale_returns", conformance_dated_listing_keys()),
      conformance_args_row("mark_quotation_billed", {{"quotationLocalId", "text"}, {"saleLocalId", "?text", kRowOptional}}),
      conformance_args_row("hold_current_sale", request("struct:HoldOrderRequest")),
      conformance_args_row("get_clients", {{"page", "i32"}, {"perPage", "i32"}, {"search", "text"}}),
      conformance_args_row("create_client", request("struct:CreateClientRequest")),
      conformance_args_row("update_client", request("struct:UpdateClientRequest")),
  };
}

}  // namespace

// The first call builds the vector, and the language makes other threads wait until that is done.
// Afterwards it is const and never grows, which is why conformance_row_named may return the
// address of an element. The row builders must not ask for a sample or look up a row: that would
// enter this function again while its static is still being initialised, which is undefined
// behaviour.
const std::vector<ConformanceRecord>& conformance_table() {
  static const std::vector<ConformanceRecord> table = [] {
    std::vector<ConformanceRecord> all = conformance_request_rows();
    // The non-const reference is needed for std::move to have an effect; through a const one each
    // row would be copied. The temporary vector lives until the loop ends, so its rows can be
    // emptied into all one after another.
    for (auto& args : conformance_args_rows()) all.push_back(std::move(args));
    return all;
  }();
  return table;
}

// Finds a request record by its exact name and returns null when there is none. The row belongs to
// the static table, so the caller may keep the pointer but must not delete it.
const ConformanceRecord* conformance_row_named(const std::string& name) {
  for (const auto& row : conformance_table()) {
    // Argument rows are passed over because their command is set. Looking up "Args" therefore
    // gives null and not the row of whichever command comes first.
    if (row.command.empty() && row.name == name) return &row;
  }
  return nullptr;
}

// Gives one JSON value that a key of this kind should accept. It forms a recursion with
// conformance_array_text, which calls back here for every key of a nested record. The recursion
// ends because the two nested records of the request rows, SaleReturnItem and QuotationItem, hold
// no struct: key themselves; a record that contained itself would never finish.
std::string conformance_sample(const std::string& kind) {
  // Dropping the ? gives an optional key a real value: ?i64 yields 7 just as i64 does. Null is
  // left to the walk, which tests it separately for each key.
  const std::string bare = kind.starts_with('?') ? kind.substr(1) : kind;
  if (bare == "text") return "\"t\"";
  if (bare == "i64" || bare == "i32") return "7";
  // The fraction makes this a value that no integer type can hold, which sets it apart from the
  // sample for i32 and i64.
  if (bare == "f64") return "2.5";
  if (bare == "bool") return "true";
  if (bare == "any") return "{\"free\":[1]}";
  // A row does not say what a list contains, so the empty array is used: it fits whatever the
  // element type is.
  if (bare == "list") return "[]";
  if (bare.starts_with("struct:")) {
    // The prefix struct: is 7 characters long, so struct:QuotationItem is looked up as
    // QuotationItem.
    const ConformanceRecord* nested = conformance_row_named(bare.substr(7));
    // A nested record is written as its shortest array, without its trailing defaults.
    // QuotationItem has 15 keys and only the last, ref, can be dropped, so 14 elements are
    // written, and a full CreateQuotationRequest array holds that inner array, then [], then "t".
    // A name without a request row gives an empty object.
    return nested == nullptr ? "{}" : conformance_array_text(*nested, nested->smallest_array());
  }
  // ADD_FAILURE marks the running test as failed and carries on. The ASSERT_ macros could not
  // stand here, as they return without a value. The null that follows keeps the surrounding JSON
  // well formed, so the message about the kind is not buried under a parse error.
  ADD_FAILURE() << "no sample for kind " << kind;
  return "null";
}

// Gives the words that follow "expected" when a key refuses null. The walk asks only for kinds
// that do not take null, so there is no branch for a leading ?. Number kinds are their own
// wording: f64 stays f64.
std::string conformance_expected_text(const std::string& kind) {
  if (kind == "text") return "a string";
  if (kind == "bool") return "a boolean";
  if (kind == "list") return "a sequence";
  // Only the colon changes into a space: struct:SaleReturnItem becomes struct SaleReturnItem.
  if (kind.starts_with("struct:")) return "struct " + kind.substr(7);
  return kind;
}

// Writes the row in its positional form with exactly length elements, which may be fewer or more
// than the row has keys. Length 0 gives [].
std::string conformance_array_text(const ConformanceRecord& record, std::size_t length) {
  std::string out = "[";
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) out += ",";
    // Places past the last key are filled with null, which lets the walk ask for an array that is
    // too long. CashCount, with the kinds f64 and i32, gives [2.5] at length 1, [2.5,7] at length
    // 2 and [2.5,7,null] at length 3.
    out += i < record.keys.size() ? conformance_sample(record.keys[i].kind) : "null";
  }
  return out + "]";
}

// Writes the keys that are not in left_out, in row order, and then extra. extra goes in unchanged,
// so it has to be a complete member such as "localId":"t" without a comma of its own. To replace
// the value of a key, name it in left_out and pass it again in extra; otherwise the key would
// appear twice in the object.
std::string conformance_object_text(const ConformanceRecord& record, const std::vector<std::string>& left_out,
                                    const std::string& extra) {
  std::string out = "{";
  for (const auto& k : record.keys) {
    // The match is on the exact key. A name that the row does not have removes nothing, so the
    // object stays complete in that case.
    if (std::find(left_out.begin(), left_out.end(), k.key) != left_out.end()) continue;
    // out is just the opening brace until a member has been written, so a size above 1 means that
    // a comma is due. Going by the loop position instead would produce a leading comma whenever
    // the first key is left out.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(k.key) + "\":" + conformance_sample(k.kind);
  }
  // The same size test covers an object in which every key was left out: DeleteExpenseRequest
  // without local_id, with "local_id":null as extra, becomes {"local_id":null}.
  if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
  return out + "}";
}

// Returns the registration of a command, whose keys the walk compares with the argument row, or
// null when no command of that name is registered.
const command::CommandRow* conformance_bound_row(const std::string& command) {
  // Registration runs once, at the first lookup, and the table is then kept for the rest of the
  // program. With a table made in each call, the returned row would point into an object that is
  // already destroyed.
  static const command::CommandTable registered = [] {
    command::CommandTable table;
    startup::StartupSteps steps;
    register_all(table, steps);
    return table;
  }();
  for (const auto& row : registered.rows()) {
    if (row.name == command) return &row;
  }
  return nullptr;
}

// Supplies the end of a length error. The number is that of all keys in the record and not of the
// shortest accepted array: PosLocalSettings is described with 34 elements even though 24 are
// enough.
std::string conformance_count_text(const ConformanceRecord& record) {
  const std::size_t n = record.keys.size();
  // A single key takes the singular, as in struct DeleteExpenseRequest with 1 element. The text is
  // compared with the decoder's message, so the plural has to be right.
  return "struct " + record.name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace mq::testing
