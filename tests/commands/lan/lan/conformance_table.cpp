/*
 * Holds the expected key layout of the request records and command arguments, and derives from it
 * the JSON texts and message fragments that a decoder can be checked against. conformance_table
 * joins the rows of six builder functions once, and conformance_row_named looks up request records
 * in the result. conformance_sample and conformance_array_text call each other, so a key that
 * holds another record is filled from that record's own row. The order of keys within a row
 * matters, because the array form has no names and goes by position alone. conformance_bound_row
 * stands apart from the table: it registers the program's real commands and finds one by name.
 */
#include "commands/lan/lan/conformance_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq::testing {
namespace {

// Short names for the three presences keep the long rows below readable. A key that stops after
// its kind takes whatever presence ConformanceKey has by default, so this one is written out just
// where a later column has to be reached, as in the print requests with their localId.
constexpr auto kRowRequired = ConformancePresence::Required;
// Goes with nullable kinds, those that start with a question mark, and carries no default text in
// the rows below.
constexpr auto kRowOptional = ConformancePresence::Optional;
// Goes with a fourth column that gives the default as JSON text. The kind need not be nullable:
// show_customer is a plain i32 with default 1, while cash_management_id is ?i64 with default null.
constexpr auto kRowDefaulted = ConformancePresence::Defaulted;

// The empty command is what marks a row as a request record. conformance_row_named looks at
// nothing but such rows, so a record built with a command here could no longer be found as a
// nested struct.
ConformanceRecord conformance_request_row(std::string name, std::vector<ConformanceKey> keys) {
  // Both arguments were taken by value, so moving them hands the caller's text and key list on
  // without another copy. The members are filled by position, so name, command and keys have to
  // stay in this order.
  return {std::move(name), "", std::move(keys)};
}
// An argument row has the fixed name Args and is told apart by its command. Many rows therefore
// share one name, and conformance_count_text gives them the same wording whenever they have the
// same number of keys.
ConformanceRecord conformance_args_row(std::string command, std::vector<ConformanceKey> keys) {
  return {"Args", std::move(command), std::move(keys)};
}

// Shared by CreateExpenseRequest and UpdateExpenseRequest, so a key added here changes both
// layouts at once. The update row puts local_id in front, which moves each of these eight keys one
// position along in the array form.
std::vector<ConformanceKey> conformance_expense_keys() {
  // The five keys that must be present come first and the three nullable ones last, so an array
  // can end after amount without leaving a gap in the middle. A new required key placed after the
  // optional ones would take that away.
  return {{"date", "text"},
          {"warehouse_id", "i64"},
          {"expense_category_id", "i64"},
          {"details", "text"},
          {"amount", "f64"},
          {"metodo_pago", "?text", kRowOptional},
          {"metodo_pago_id", "?i64", kRowOptional},
          {"bank_account_id", "?i64", kRowOptional}};
}

// Derives an update layout from a create layout. With local_id and the eight expense keys the
// result has nine keys: local_id at index 0, date at index 1 and bank_account_id at index 8.
std::vector<ConformanceKey> conformance_with_first(ConformanceKey first, std::vector<ConformanceKey> rest) {
  // The list came in by value, so the insert changes this function's own copy and leaves the
  // caller's list as it was. An empty list works too and gives a list of one key.
  rest.insert(rest.begin(), first);
  return rest;
}

// The amounts every sale-like header carries, in their usual order.
std::vector<ConformanceKey> conformance_sale_totals_keys() {
  // Six required numbers used by SaleItem, SaleReturnItem and QuotationItem.
  // RestaurantOrderRequest spells out its own amounts because its shipping is nullable with a
  // default, and CreatePurchaseRequest does so because it has no tax_rate. Changing the order here
  // would shift positions in the three sharing records at once.
  return {{"sub_total", "f64"}, {"tax_net", "f64"},  {"grand_total", "f64"},
          {"tax_rate", "f64"},  {"discount", "f64"}, {"shipping", "f64"}};
}

// Runs of keys, one after another.
std::vector<ConformanceKey> conformance_joined(std::initializer_list<std::vector<ConformanceKey>> runs) {
  // The runs are appended from left to right, so the order of the arguments is the order of the
  // positions. QuotationItem joins runs of 6, 6 and 3 keys into 15, which puts sub_total at index
  // 6 and notes at index 12.
  std::vector<ConformanceKey> keys;
  // The elements of an initializer_list are const, so keys are copied rather than moved. An empty
  // run adds nothing. Repeated keys are not noticed: a key given in two runs would appear twice in
  // the object text and take two positions in the array.
  for (const auto& run : runs) keys.insert(keys.end(), run.begin(), run.end());
  return keys;
}

// Used as it stands by CreateClientRequest and with local_id in front by UpdateClientRequest, so
// the two cannot drift apart.
std::vector<ConformanceKey> conformance_client_keys() {
  // The required device_id comes after five optional keys. In the array form those five still have
  // to take their places, or device_id would be read from the wrong position: it sits at index 6
  // when a client is created and at index 7 when one is updated.
  return {{"name", "text"},
          {"dni", "?text", kRowOptional},
          {"dni_kind", "?text", kRowOptional},
          {"phone", "?text", kRowOptional},
          {"email", "?text", kRowOptional},
          {"adresse", "?text", kRowOptional},
          {"device_id", "text"}};
}

// Close to the client keys but not interchangeable with them: it ends in an optional city where
// the client list ends in a required device_id. SupplierRequest uses it directly and
// UpdateSupplierRequest adds local_id in front.
std::vector<ConformanceKey> conformance_supplier_keys() {
  // Here name is the one required key and stands first, so the shortest meaningful array is a
  // single element. SupplierImportRow does not share this list, since it spells dniKind in camel
  // case and gives its nullable keys a default of null.
  return {{"name", "text"},
          {"dni", "?text", kRowOptional},
          {"dni_kind", "?text", kRowOptional},
          {"phone", "?text", kRowOptional},
          {"email", "?text", kRowOptional},
          {"adresse", "?text", kRowOptional},
          {"city", "?text", kRowOptional}};
}

// The arguments of get_suppliers and get_payables. All three may be missing, and the page numbers
// are i64, unlike the i32 ones of conformance_dated_listing_keys. The two lists must not be
// merged, because both the presence and the number width would change.
std::vector<ConformanceKey> conformance_search_keys() {
  return {{"search", "?text", kRowOptional}, {"page", "?i64", kRowOptional}, {"perPage", "?i64", kRowOptional}};
}

// The arguments of get_quotations and get_sale_returns. Unlike the plain search keys, page,
// perPage and search have to be given here, and the date limits alone may be missing.
std::vector<ConformanceKey> conformance_dated_listing_keys() {
  // The order is page, perPage, search, whereas conformance_search_keys puts search first. An
  // array written for one list would put text where the other expects a number.
  return {{"page", "i32"},
          {"perPage", "i32"},
          {"search", "text"},
          {"dateFrom", "?text", kRowOptional},
          {"dateTo", "?text", kRowOptional}};
}

// One of the six builders that conformance_table joins. It returns fresh rows by value, which lets
// the caller move them out. It must not call conformance_table, conformance_row_named or
// conformance_sample, since the table is still being built while it runs.
std::vector<ConformanceRecord> conformance_request_rows() {
  // Defaults are JSON text, so a text default carries its own quotes: note_customer defaults to an
  // empty JSON string, while formato_peso defaults to the number 0. The three print requests fill
  // a fifth column with localId beside the key local_id, and to reach it they have to state
  // kRowRequired and a nullptr default. A kind that begins with struct: names another row, so
  // renaming SaleReturnItem or QuotationItem means changing the row that refers to it as well.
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
      conformance_request_row("SaleReturnItem",
                              conformance_joined({{{"local_id", "text"},
                                                   {"date", "text"},
                                                   {"warehouse_id", "i64"},
                                                   {"sale_local_id", "text"},
                                                   {"client_id", "i64"},
                                                   {"receipt_type", "text"},
                                                   {"doc_mod_kind", "text"}},
                                                  conformance_sale_totals_keys(),
                                                  {{"notes", "?text", kRowOptional},
                                                   {"statut", "text"},
                                                   {"type_return", "text"},
                                                   {"sri_state", "?text", kRowDefaulted, "null"},
                                                   {"restock_inventory", "?bool", kRowDefaulted, "null"},
                                                   {"return_condition", "?text", kRowDefaulted, "null"},
                                                   {"refund_payment_method_id", "?i64", kRowDefaulted, "null"},
                                                   {"refund_bank_account_id", "?i64", kRowDefaulted, "null"},
                                                   {"refund_amount", "?f64", kRowDefaulted, "null"},
                                                   {"paid_amount", "?f64", kRowDefaulted, "null"},
                                                   {"payment_statut", "?text", kRowDefaulted, "null"}}})),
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
      conformance_request_row("CreateClientRequest", conformance_client_keys()),
      conformance_request_row("QuotationItem", conformance_joined({{{"local_id", "text"},
                                                                    {"date", "text"},
                                                                    {"warehouse_id", "i64"},
                                                                    {"client_id", "i64"},
                                                                    {"client_local_id", "?text", kRowDefaulted, "null"},
                                                                    {"receipt_type", "text"}},
                                                                   conformance_sale_totals_keys(),
                                                                   {{"notes", "?text", kRowOptional},
                                                                    {"statut", "text"},
                                                                    {"ref", "?text", kRowDefaulted, "null"}}})),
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
      conformance_request_row("UpdateExpenseRequest",
                              conformance_with_first({"local_id", "text"}, conformance_expense_keys())),
      conformance_request_row("DeleteExpenseRequest", {{"local_id", "text"}}),
      conformance_request_row(
          "OpenBoxRequest",
          {{"opening_amount", "f64"}, {"warehouse_id", "i64"}, {"cash_management_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("CashCount", {{"denomination", "f64"}, {"quantity", "i32"}}),
      conformance_request_row("CreateCashMovementRequest", {{"counterpart_account_id", "?i64", kRowDefaulted, "null"},
                                                            {"movement_type", "text"},
                                                            {"amount", "f64"},
                                                            {"description", "?text", kRowOptional}}),
      conformance_request_row("ReopenBoxRequest", {{"box_local_id", "text"}, {"additional_amount", "f64"}}),
      conformance_request_row("DeleteBoxesRequest", {{"box_local_ids", "list"}}),
      conformance_request_row(
          "SaleRetentionLineInput",
          {{"kind", "text"}, {"tax_code", "text"}, {"base", "f64"}, {"percentage", "f64"}, {"value", "f64"}}),
      conformance_request_row("PrintCashMovementRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintExpenseRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintPurchaseRequest", {{"local_id", "text", kRowRequired, nullptr, "localId"}}),
      conformance_request_row("PrintCashRegisterRequest",
                              {{"printer_name", "text"},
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
  };
}

// Sale, client, payment, product, support and report records.
std::vector<ConformanceRecord> conformance_sale_and_catalogue_rows() {
  // The two Cursor rows are written as plain braces because conformance_request_row has no
  // parameter for the fourth member, the tag that keeps their labels apart. In SaleDetailItem two
  // defaulted keys come before local_id, which puts local_id at index 2 of the array form. Key
  // spelling follows the record and not one style: ProductPriceEntry mixes minQuantity with
  // unit_id. The kind ?lenient of category_id is sampled with the same number as an integer. In
  // OrdersContext each key has a default, so an object with no members still describes a whole
  // record.
  return {
      conformance_request_row("CreateSaleRequest", {{"sale", "struct:SaleItem"},
                                                    {"details", "list"},
                                                    {"payments", "list"},
                                                    {"device_id", "text"},
                                                    {"acting_user_id", "?i64", kRowDefaulted, "null"},
                                                    {"terminal_device_id", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("SaleItem",
                              conformance_joined({{{"local_id", "text"},
                                                   {"date", "text"},
                                                   {"warehouse_id", "i64"},
                                                   {"client_id", "i64"},
                                                   {"receipt_type", "text"}},
                                                  conformance_sale_totals_keys(),
                                                  {{"notes", "?text", kRowOptional},
                                                   {"auto_invoice", "bool"},
                                                   {"calculation_snapshot_json", "text"},
                                                   {"credit_type", "?text", kRowDefaulted, "null"},
                                                   {"due_date", "?text", kRowDefaulted, "null"},
                                                   {"installments", "?i64", kRowDefaulted, "null"},
                                                   {"installment_period", "?text", kRowDefaulted, "null"},
                                                   {"client_local_id", "?text", kRowDefaulted, "null"},
                                                   {"rucadicional_id", "?i64", kRowDefaulted, "null"},
                                                   {"work_order_local_id", "?text", kRowDefaulted, "null"},
                                                   {"invoice_emission_mode", "?text", kRowDefaulted, "null"},
                                                   {"establecimiento_id", "?i64", kRowDefaulted, "null"},
                                                   {"ptoemision_id", "?i64", kRowDefaulted, "null"},
                                                   {"establecimiento_code", "?text", kRowDefaulted, "null"},
                                                   {"pto_emision_code", "?text", kRowDefaulted, "null"},
                                                   {"dir_establecimiento", "?text", kRowDefaulted, "null"},
                                                   {"remote_ref", "?text", kRowDefaulted, "null"},
                                                   {"quotation_local_id", "?text", kRowDefaulted, "null"}}})),
      conformance_request_row("SaleDetailItem", {{"line_cost", "?f64", kRowDefaulted, "null"},
                                                 {"line_cost_includes_tax", "?bool", kRowDefaulted, "null"},
                                                 {"local_id", "text"},
                                                 {"product_id", "i64"},
                                                 {"sale_unit_id", "?i64", kRowOptional},
                                                 {"quantity", "f64"},
                                                 {"unit_price", "f64"},
                                                 {"unit_price_for_backend", "f64"},
                                                 {"unit_cost", "?f64", kRowDefaulted, "null"},
                                                 {"subtotal", "f64"},
                                                 {"taxe", "f64"},
                                                 {"total_price", "f64"},
                                                 {"discount_net", "f64"},
                                                 {"discount", "f64"},
                                                 {"discount_method", "text"},
                                                 {"discount_distributed", "f64"},
                                                 {"individual_discount_on_subtotal", "f64"},
                                                 {"tax_percent", "f64"},
                                                 {"tax_method", "text"},
                                                 {"tax_id", "?i64", kRowOptional},
                                                 {"type_product", "?text", kRowOptional},
                                                 {"snapshot_base_original", "?f64", kRowOptional},
                                                 {"snapshot_discount_individual", "?f64", kRowOptional},
                                                 {"snapshot_discount_global", "?f64", kRowOptional},
                                                 {"snapshot_discount_total", "?f64", kRowOptional},
                                                 {"snapshot_subtotal", "?f64", kRowOptional},
                                                 {"snapshot_tax", "?f64", kRowOptional},
                                                 {"snapshot_line_total", "?f64", kRowOptional},
                                                 {"snapshot_net_unit_price", "?f64", kRowOptional},
                                                 {"snapshot_calculation_version", "?text", kRowOptional},
                                                 {"product_name", "?text", kRowOptional},
                                                 {"product_code", "?text", kRowOptional},
                                                 {"custom_name", "?text", kRowOptional},
                                                 {"custom_code", "?text", kRowOptional},
                                                 {"pharmacy_split_parent_local_id", "?text", kRowOptional},
                                                 {"product_date_local_id", "?text", kRowOptional},
                                                 {"pvp", "?f64", kRowOptional},
                                                 {"promotion_local_id", "?text", kRowDefaulted, "null"},
                                                 {"promotion_name", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("PaymentItem", {{"local_id", "text"},
                                              {"date", "text"},
                                              {"payment_method_id", "i64"},
                                              {"bank_account_id", "?i64", kRowOptional},
                                              {"amount", "f64"},
                                              {"change", "f64"},
                                              {"notes", "?text", kRowOptional},
                                              {"nota_pago", "?text", kRowOptional},
                                              {"payment_group", "?text", kRowOptional},
                                              {"payphone_client_transaction_id", "?text", kRowOptional},
                                              {"user_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("UpdateClientRequest",
                              conformance_with_first({"local_id", "text"}, conformance_client_keys())),
      conformance_request_row("UpdateSalePaymentRequest", {{"payment_local_id", "text"},
                                                           {"payment_method_id", "i64"},
                                                           {"bank_account_id", "?i64", kRowOptional},
                                                           {"amount", "f64"},
                                                           {"change", "f64", kRowDefaulted, "0.0"},
                                                           {"notes", "?text", kRowOptional},
                                                           {"nota_pago", "?text", kRowOptional}}),
      conformance_request_row("AddAdvanceRequest", {{"entity_type", "text"},
                                                    {"entity_local_id", "text"},
                                                    {"payment_method_id", "i64"},
                                                    {"amount", "f64"},
                                                    {"notes", "?text", kRowOptional}}),
      conformance_request_row("ProductFormRequest", {{"name", "text"},
                                                     {"code", "text"},
                                                     {"category_id", "?lenient", kRowDefaulted, "null"},
                                                     {"tax_id", "i64"},
                                                     {"tax_method", "text"},
                                                     {"cost", "f64"},
                                                     {"unit_id", "i64"},
                                                     {"brand_id", "?i64", kRowOptional},
                                                     {"codigo_aux", "?text", kRowOptional},
                                                     {"ubicacion", "?text", kRowOptional},
                                                     {"note", "?text", kRowOptional},
                                                     {"type_product", "?text", kRowOptional},
                                                     {"stock_alert", "?f64", kRowOptional},
                                                     {"price_configuration", "?text", kRowOptional},
                                                     {"active_ingredient", "?text", kRowOptional},
                                                     {"health_record", "?text", kRowOptional},
                                                     {"sin_lote", "bool"},
                                                     {"prices", "list"},
                                                     {"device_id", "text"},
                                                     {"image", "?text", kRowDefaulted, "null"},
                                                     {"impresora_logica_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("UpdateProductRequest", {{"remote_id", "i64"},
                                                       {"name", "text"},
                                                       {"code", "text"},
                                                       {"category_id", "?lenient", kRowDefaulted, "null"},
                                                       {"unit_id", "i64"},
                                                       {"tax_id", "i64"},
                                                       {"tax_method", "text"},
                                                       {"cost", "f64"},
                                                       {"price", "f64"},
                                                       {"type_product", "?text", kRowOptional},
                                                       {"brand_id", "?i64", kRowOptional},
                                                       {"codigo_aux", "?text", kRowOptional},
                                                       {"note", "?text", kRowOptional},
                                                       {"device_id", "text"},
                                                       {"image", "?text", kRowDefaulted, "null"},
                                                       {"impresora_logica_id", "?i64", kRowDefaulted, "null"},
                                                       {"sin_lote", "?bool", kRowDefaulted, "null"},
                                                       {"active_ingredient", "?text", kRowDefaulted, "null"},
                                                       {"health_record", "?text", kRowDefaulted, "null"},
                                                       {"prices", "?list", kRowDefaulted, "null"}}),
      conformance_request_row("ProductPriceEntry", {{"name", "?text", kRowOptional},
                                                    {"price", "f64"},
                                                    {"pvp", "?f64", kRowOptional},
                                                    {"minQuantity", "?i64", kRowOptional},
                                                    {"maxQuantity", "?i64", kRowOptional},
                                                    {"unit_id", "?i64", kRowOptional}}),
      conformance_request_row("DeleteProductRequest", {{"remote_id", "i64"}, {"device_id", "text"}}),
      conformance_request_row("DeleteProductsBulkRequest", {{"remote_ids", "list"}}),
      conformance_request_row(
          "BulkUpdateTaxesRequest",
          {{"remote_ids", "list"}, {"tax_id", "i64"}, {"tax_method", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("AdjustStockRequest", {{"product_id", "i64"},
                                                     {"warehouse_id", "i64"},
                                                     {"mode", "text"},
                                                     {"value", "f64"},
                                                     {"reason", "?text", kRowOptional},
                                                     {"lote", "?text", kRowDefaulted, "null"},
                                                     {"expiration_date", "?text", kRowDefaulted, "null"},
                                                     {"date_local_id", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("SupportRequest", {{"id", "text"},
                                                 {"kind", "text"},
                                                 {"empresa_id", "?i64", kRowOptional},
                                                 {"device_id", "?text", kRowOptional},
                                                 {"expires_at", "text"}}),
      conformance_request_row("ReportParams", {{"category_id", "?i64", kRowOptional},
                                               {"brand_id", "?i64", kRowOptional},
                                               {"type_product", "?text", kRowOptional},
                                               {"search", "?text", kRowOptional},
                                               {"sort", "?text", kRowOptional},
                                               {"metric", "?text", kRowOptional},
                                               {"group", "?text", kRowOptional},
                                               {"warehouse_id", "?i64", kRowOptional},
                                               {"filter_mode", "?text", kRowOptional},
                                               {"days", "?i64", kRowOptional}}),
      conformance_request_row("ComandaLine",
                              {{"logical_printer_id", "?i64", kRowOptional}, {"producto", "struct:ComandaProducto"}}),
      conformance_request_row("ComandaProducto", {{"cantidad", "f64"},
                                                  {"nombre", "text"},
                                                  {"nota", "?text", kRowOptional},
                                                  {"modificador", "?text", kRowOptional},
                                                  {"adicionales", "list", kRowDefaulted, "[]"},
                                                  {"variantes", "list", kRowDefaulted, "[]"},
                                                  {"anulado", "bool", kRowDefaulted, "false"}}),
      // The two pulls' continuation positions share the name and nothing else.
      {"Cursor",
       "",
       {{"v", "u8"},
        {"kind", "text"},
        {"empresa_id", "i64"},
        {"scope", "text"},
        {"from", "?text", kRowOptional},
        {"until", "text"},
        {"after_id", "i64"}},
       "products"},
      {"Cursor",
       "",
       {{"v", "u8"},
        {"empresa_id", "i64"},
        {"after_time", "text"},
        {"after_id", "i64"},
        {"until", "?text", kRowOptional},
        {"bootstrap", "bool"}},
       "sales"},
      conformance_request_row("OrdersContext", {{"mode", "text", kRowDefaulted, "\"\""},
                                                {"can_view_orders", "bool", kRowDefaulted, "false"},
                                                {"can_take_orders", "bool", kRowDefaulted, "false"},
                                                {"is_order_taker", "bool", kRowDefaulted, "false"},
                                                {"can_checkout_orders", "bool", kRowDefaulted, "false"},
                                                {"order_scope", "text", kRowDefaulted, "\"\""}}),
  };
}

// Purchase, supplier, combo, raffle and workshop records: a key marked
// optional may also be left off the array's end.
std::vector<ConformanceRecord> conformance_purchase_and_workshop_rows() {
  // A default such as "\"1\"" for tax_method is the JSON text "1" in quotes and not the number 1;
  // dropping the inner quotes would change its type. RaffleInput starts auto_print and is_active
  // at true, whereas is_service and is_default start at false, so a boolean default cannot be
  // assumed. WorkOrderFilters has a default for each of its seven keys, with page 1 and 25 per
  // page, so it can be left empty. SaveWorkOrderRequest serves both creating and updating, and its
  // local_id may therefore be null.
  return {
      conformance_request_row("CreatePurchaseRequest", {{"supplier_local_id", "?text", kRowOptional},
                                                        {"warehouse_id", "i64"},
                                                        {"date", "text"},
                                                        {"invoice_number", "?text", kRowOptional},
                                                        {"sub_total", "f64"},
                                                        {"tax_net", "f64"},
                                                        {"grand_total", "f64"},
                                                        {"discount", "f64"},
                                                        {"shipping", "f64"},
                                                        {"payments", "list", kRowDefaulted, "[]"},
                                                        {"is_xml", "bool"},
                                                        {"notes", "?text", kRowOptional},
                                                        {"receipt_type", "?text", kRowDefaulted, "null"},
                                                        {"authorization_number", "?text", kRowDefaulted, "null"},
                                                        {"details", "list"}}),
      conformance_request_row("PurchaseDetailInput", {{"product_id", "?i64", kRowDefaulted, "null"},
                                                      {"quantity", "f64"},
                                                      {"cost", "f64"},
                                                      {"tax_percent", "f64"},
                                                      {"tax_method", "text"},
                                                      {"discount", "f64"},
                                                      {"total", "f64"},
                                                      {"product_name", "?text", kRowOptional},
                                                      {"product_code", "?text", kRowOptional},
                                                      {"is_service", "bool", kRowDefaulted, "false"},
                                                      {"expense_category_id", "?i64", kRowDefaulted, "null"},
                                                      {"type_expense", "?text", kRowDefaulted, "null"},
                                                      {"lote", "?text", kRowDefaulted, "null"},
                                                      {"expiration_date", "?text", kRowDefaulted, "null"},
                                                      {"purchase_unit_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("PurchasePaymentInput", {{"payment_method_id", "i64"},
                                                       {"bank_account_id", "?i64", kRowDefaulted, "null"},
                                                       {"amount", "f64"},
                                                       {"notes", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("SupplierRequest", conformance_supplier_keys()),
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
      conformance_request_row("UpdateSupplierRequest",
                              conformance_with_first({"local_id", "text"}, conformance_supplier_keys())),
      conformance_request_row("SupplierImportRow", {{"name", "text"},
                                                    {"dni", "?text", kRowDefaulted, "null"},
                                                    {"dniKind", "?text", kRowDefaulted, "null"},
                                                    {"phone", "?text", kRowDefaulted, "null"},
                                                    {"email", "?text", kRowDefaulted, "null"},
                                                    {"adresse", "?text", kRowDefaulted, "null"},
                                                    {"city", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("PayablePaymentRequest", {{"purchase_local_id", "text"},
                                                        {"amount", "f64"},
                                                        {"payment_method_id", "?i64", kRowOptional},
                                                        {"bank_account_id", "?i64", kRowOptional},
                                                        {"date", "text"},
                                                        {"notes", "?text", kRowOptional}}),
      conformance_request_row("BatchPayablePaymentRequest",
                              {{"payments", "list"}, {"device_id", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("ComboInput", {{"name", "text"},
                                             {"code", "?text", kRowDefaulted, "null"},
                                             {"category_id", "?i64", kRowDefaulted, "null"},
                                             {"tax_id", "?i64", kRowDefaulted, "null"},
                                             {"tax_percent", "f64", kRowDefaulted, "0.0"},
                                             {"tax_method", "text"},
                                             {"price", "f64"},
                                             {"image_url", "?text", kRowDefaulted, "null"},
                                             {"impresora_logica_id", "?i64", kRowDefaulted, "null"},
                                             {"items", "list", kRowDefaulted, "[]"},
                                             {"variants", "list", kRowDefaulted, "[]"}}),
      conformance_request_row("ComboItemInput",
                              {{"product_id", "i64"}, {"quantity", "f64"}, {"unit_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("ComboVariantInput", {{"product_id", "i64"},
                                                    {"quantity", "f64"},
                                                    {"extra_price", "f64"},
                                                    {"unit_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row("ImportComboRow", {{"code", "text"},
                                                 {"name", "text"},
                                                 {"price", "f64"},
                                                 {"tax_percent", "f64", kRowDefaulted, "0.0"},
                                                 {"tax_method", "text", kRowDefaulted, "\"1\""},
                                                 {"items", "list", kRowDefaulted, "[]"},
                                                 {"variants", "list", kRowDefaulted, "[]"},
                                                 {"impresora_logica_id", "?i64", kRowDefaulted, "null"}}),
      conformance_request_row(
          "ImportComboItem",
          {{"product_code", "text"}, {"quantity", "f64"}, {"unit_name", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("ImportComboVariant",
                              {{"product_code", "text"}, {"quantity", "f64"}, {"extra_price", "f64"}}),
      conformance_request_row("RaffleInput", {{"name", "text"},
                                              {"award_mode", "text"},
                                              {"amount_per_ticket", "?f64", kRowDefaulted, "null"},
                                              {"min_sale_amount", "?f64", kRowDefaulted, "null"},
                                              {"max_tickets_per_sale", "?i64", kRowDefaulted, "null"},
                                              {"prizes", "?text", kRowDefaulted, "null"},
                                              {"draw_date", "?text", kRowDefaulted, "null"},
                                              {"legal_text", "?text", kRowDefaulted, "null"},
                                              {"starts_on", "?text", kRowDefaulted, "null"},
                                              {"ends_on", "?text", kRowDefaulted, "null"},
                                              {"number_prefix", "?text", kRowDefaulted, "null"},
                                              {"ticket_layout", "text", kRowDefaulted, "\"manual\""},
                                              {"auto_print", "bool", kRowDefaulted, "true"},
                                              {"is_active", "bool", kRowDefaulted, "true"}}),
      conformance_request_row("SaveVehicleRequest", {{"local_id", "?text", kRowDefaulted, "null"},
                                                     {"client_id", "i64"},
                                                     {"client_local_id", "?text", kRowDefaulted, "null"},
                                                     {"plate", "text"},
                                                     {"brand", "?text", kRowDefaulted, "null"},
                                                     {"model", "?text", kRowDefaulted, "null"},
                                                     {"year", "?i64", kRowDefaulted, "null"},
                                                     {"color", "?text", kRowDefaulted, "null"},
                                                     {"vin", "?text", kRowDefaulted, "null"},
                                                     {"engine_number", "?text", kRowDefaulted, "null"},
                                                     {"mileage", "?f64", kRowDefaulted, "null"},
                                                     {"notes", "?text", kRowDefaulted, "null"}}),
      conformance_request_row("SaveWorkOrderStatusRequest", {{"local_id", "?text", kRowDefaulted, "null"},
                                                             {"name", "text"},
                                                             {"color", "?text", kRowDefaulted, "null"},
                                                             {"position", "i64", kRowDefaulted, "0"},
                                                             {"is_default", "bool", kRowDefaulted, "false"}}),
      conformance_request_row("SaveWorkOrderRequest", {{"local_id", "?text", kRowDefaulted, "null"},
                                                       {"vehicle_local_id", "text"},
                                                       {"client_id", "i64"},
                                                       {"client_local_id", "?text", kRowDefaulted, "null"},
                                                       {"warehouse_id", "i64"},
                                                       {"technician_user_id", "?i64", kRowDefaulted, "null"},
                                                       {"mileage_in", "?f64", kRowDefaulted, "null"},
                                                       {"problem_description", "?text", kRowDefaulted, "null"},
                                                       {"diagnosis", "?text", kRowDefaulted, "null"},
                                                       {"notes", "?text", kRowDefaulted, "null"},
                                                       {"sub_total", "f64"},
                                                       {"tax_net", "f64"},
                                                       {"discount", "f64"},
                                                       {"grand_total", "f64"},
                                                       {"lines", "list"}}),
      conformance_request_row("WorkOrderLineInput", {{"local_id", "?text", kRowDefaulted, "null"},
                                                     {"product_id", "i64"},
                                                     {"sale_unit_id", "?i64", kRowDefaulted, "null"},
                                                     {"type_product", "text"},
                                                     {"product_name", "?text", kRowDefaulted, "null"},
                                                     {"product_code", "?text", kRowDefaulted, "null"},
                                                     {"quantity", "f64"},
                                                     {"unit_price", "f64"},
                                                     {"unit_cost", "f64", kRowDefaulted, "0.0"},
                                                     {"tax_percent", "f64", kRowDefaulted, "0.0"},
                                                     {"tax_method", "text", kRowDefaulted, "\"1\""},
                                                     {"discount", "f64", kRowDefaulted, "0.0"},
                                                     {"discount_method", "text", kRowDefaulted, "\"2\""},
                                                     {"total", "f64"}}),
      conformance_request_row("WorkOrderFilters", {{"search", "?text", kRowDefaulted, "null"},
                                                   {"status_local_id", "?text", kRowDefaulted, "null"},
                                                   {"from", "?text", kRowDefaulted, "null"},
                                                   {"to", "?text", kRowDefaulted, "null"},
                                                   {"only_open", "?bool", kRowDefaulted, "null"},
                                                   {"page", "i64", kRowDefaulted, "1"},
                                                   {"per_page", "i64", kRowDefaulted, "25"}}),
  };
}

// Restaurant order records: line edits and kept quantities are pairs.
std::vector<ConformanceRecord> conformance_restaurant_rows() {
  // Some defaulted keys stand ahead of required ones. In UpdateOrderLinesRequest the one required
  // key, sale_local_id, is at index 4, so an array has to fill the four places before it. The
  // credit of PayRestaurantOrderRequest is a nullable struct: its sample drops the question mark
  // and is built from the CreditPayload row below. variantSelections is in camel case among snake
  // case keys and has to stay so. The lists are described just as lists; what their elements look
  // like is not part of a row.
  return {
      conformance_request_row("RestaurantDetailItem",
                              {{"has_combo_groups", "bool", kRowDefaulted, "false"},
                               {"variantSelections", "list", kRowDefaulted, "[]"},
                               {"product_id", "i64"},
                               {"product_name", "?text", kRowOptional},
                               {"product_code", "?text", kRowOptional},
                               {"quantity", "f64"},
                               {"unit_price", "f64"},
                               {"unit_price_for_backend", "?f64", kRowDefaulted, "null"},
                               {"tax_percent", "f64"},
                               {"tax_method", "text"},
                               {"discount", "f64"},
                               {"discount_method", "text"},
                               {"total_price", "f64"},
                               {"nota_res", "?text", kRowOptional},
                               {"tax_net", "?f64", kRowDefaulted, "null"},
                               {"subtotal", "?f64", kRowDefaulted, "null"},
                               {"discount_net", "?f64", kRowDefaulted, "null"},
                               {"discount_distributed", "?f64", kRowDefaulted, "null"},
                               {"individual_discount_on_subtotal", "?f64", kRowDefaulted, "null"},
                               {"promotion_local_id", "?text", kRowDefaulted, "null"},
                               {"promotion_name", "?text", kRowDefaulted, "null"},
                               {"sale_unit_id", "?i64", kRowDefaulted, "null"},
                               {"unit_cost", "?f64", kRowDefaulted, "null"}}),
      conformance_request_row("RestaurantOrderRequest", {{"warehouse_id", "i64"},
                                                         {"client_id", "i64"},
                                                         {"client_local_id", "?text", kRowOptional},
                                                         {"type_order", "text"},
                                                         {"delivery_platform_id", "?i64", kRowDefaulted, "null"},
                                                         {"table_id", "?i64", kRowOptional},
                                                         {"receipt_type", "text"},
                                                         {"sub_total", "f64"},
                                                         {"tax_net", "f64"},
                                                         {"grand_total", "f64"},
                                                         {"tax_rate", "f64"},
                                                         {"discount", "f64"},
                                                         {"shipping", "?f64", kRowDefaulted, "null"},
                                                         {"notes", "?text", kRowOptional},
                                                         {"details", "list"},
                                                         {"order_time", "?text", kRowOptional},
                                                         {"restaurant_payment_flow", "?text", kRowDefaulted, "null"},
                                                         {"mostrar_ordenes_prepago", "?bool", kRowDefaulted, "null"},
                                                         {"split_from_remote_id", "?i64", kRowDefaulted, "null"},
                                                         {"split_from_sale_local_id", "?text", kRowDefaulted, "null"},
                                                         {"is_split_sale", "?bool", kRowDefaulted, "null"}}),
      conformance_request_row("AppendOrderRequest", {{"sale_local_id", "text"},
                                                     {"sub_total", "f64"},
                                                     {"tax_net", "f64"},
                                                     {"grand_total", "f64"},
                                                     {"discount", "f64"},
                                                     {"shipping", "?f64", kRowDefaulted, "null"},
                                                     {"new_details", "list"}}),
      conformance_request_row("UpdateOrderLinesRequest", {{"line_edits", "list", kRowDefaulted, "[]"},
                                                          {"discount", "?f64", kRowDefaulted, "null"},
                                                          {"shipping", "?f64", kRowDefaulted, "null"},
                                                          {"combo_edits", "list", kRowDefaulted, "[]"},
                                                          {"sale_local_id", "text"},
                                                          {"removed_detail_ids", "list", kRowDefaulted, "[]"},
                                                          {"keep_quantities", "list", kRowDefaulted, "[]"},
                                                          {"new_details", "list", kRowDefaulted, "[]"}}),
      conformance_request_row("ReduceOrderAfterSplitRequest", {{"sale_local_id", "text"},
                                                               {"removed_detail_ids", "list"},
                                                               {"keep_quantities", "list", kRowDefaulted, "[]"}}),
      conformance_request_row("ToggleKitchenRequest", {{"detail_local_id", "text"}, {"completed", "bool"}}),
      conformance_request_row("SplitPreflightAccount", {{"account_name", "text"},
                                                        {"sale_local_id", "?text", kRowDefaulted, "null"},
                                                        {"warehouse_id", "i64"},
                                                        {"grand_total", "f64"},
                                                        {"receipt_type", "text"},
                                                        {"rucadicional_id", "?i64", kRowOptional},
                                                        {"client_local_id", "?text", kRowOptional},
                                                        {"payments", "list"}}),
      conformance_request_row("PayRestaurantOrderRequest",
                              {{"expected_grand_total", "?f64", kRowDefaulted, "null"},
                               {"sale_local_id", "text"},
                               {"payments", "list"},
                               {"device_id", "text"},
                               {"receipt_type", "?text", kRowDefaulted, "null"},
                               {"rucadicional_id", "?i64", kRowDefaulted, "null"},
                               {"client_id", "?i64", kRowDefaulted, "null"},
                               {"client_local_id", "?text", kRowDefaulted, "null"},
                               {"credit", "?struct:CreditPayload", kRowDefaulted, "null"}}),
      conformance_request_row("CreditPayload", {{"credit_type", "?text", kRowDefaulted, "null"},
                                                {"due_date", "?text", kRowDefaulted, "null"},
                                                {"installments", "?i64", kRowDefaulted, "null"},
                                                {"installment_period", "?text", kRowDefaulted, "null"}}),
  };
}

// Lays out the arguments of commands by position and name. Argument keys are mostly in camel case,
// such as perPage and saleLocalId, while the keys inside the request records are mostly in snake
// case, so a key cannot be moved from one kind of row to the other unchanged.
std::vector<ConformanceRecord> conformance_args_rows() {
  // Builds the one-key list of a command that takes a whole record.
  // request("struct:SupplierRequest") gives a single key named request, whose sample is then made
  // from the SupplierRequest row. The struct: prefix has to be part of the argument, or
  // conformance_sample would not know the kind.
  auto request = [](const char* record) { return std::vector<ConformanceKey>{{"request", record}}; };
  // Several commands may point at one record: build_cash_movement_ticket_html and
  // build_cash_movement_a4_html both take PrintCashMovementRequest. save_pos_local_settings also
  // takes one record, but under the key settings, so it cannot use the helper above. Page numbers
  // differ in width between rows, i64 in get_suppliers and i32 in list_boxes, and have to be
  // copied from the command and not from a neighbour.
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
      conformance_args_row("get_payables_by_supplier",
                           {{"supplierLocalId", "?text", kRowOptional}, {"supplierRemoteId", "?i64", kRowOptional}}),
      conformance_args_row("register_payable_payment", request("struct:PayablePaymentRequest")),
      conformance_args_row("register_batch_payable_payments", request("struct:BatchPayablePaymentRequest")),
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
      conformance_args_row("mark_quotation_billed",
                           {{"quotationLocalId", "text"}, {"saleLocalId", "?text", kRowOptional}}),
      conformance_args_row("hold_current_sale", request("struct:HoldOrderRequest")),
      conformance_args_row("get_clients", {{"page", "i32"}, {"perPage", "i32"}, {"search", "text"}}),
      conformance_args_row("create_client", request("struct:CreateClientRequest")),
      conformance_args_row("update_client", request("struct:UpdateClientRequest")),
  };
}

// Several commands that share one argument layout.
void conformance_add_shared_args(std::vector<ConformanceRecord>& rows, std::initializer_list<const char*> commands,
                                 const std::vector<ConformanceKey>& keys) {
  // Each command gets a row with its own copy of the keys, so the rows stay independent once they
  // are in the table. Two commands with one key list add two rows that differ in nothing but the
  // command. An empty list of commands adds none.
  for (const char* command : commands) rows.push_back(conformance_args_row(command, keys));
}

// The argument records of the catalogue, combo, raffle, client, user,
// document, report, restaurant, workshop and announcement commands, and the
// commands that take no argument.
std::vector<ConformanceRecord> conformance_more_args_rows() {
  // For commands with a single argument. The key is left with the default presence of
  // ConformanceKey, so an argument that may be missing needs optional_text or a written-out row
  // instead.
  auto one = [](const char* key, const char* kind) { return std::vector<ConformanceKey>{{key, kind}}; };
  // The same for a single text that may be missing. It sets both the nullable kind and the
  // optional presence, which go together throughout these rows.
  const auto optional_text = [](const char* key) { return std::vector<ConformanceKey>{{key, "?text", kRowOptional}}; };
  // Rows whose layout belongs to one command are listed first, and the shared layouts are appended
  // to the same list afterwards, which is why it is not const. create_combo and create_raffle name
  // their argument input and fetch_work_orders names its argument filters, so request is not a
  // name that can be taken for granted. company_setup takes its payload as any, which is sampled
  // with a small object instead of a record.
  std::vector<ConformanceRecord> rows = {
      conformance_args_row("fetch_products", {{"warehouseId", "i64"},
                                              {"page", "i32"},
                                              {"perPage", "i32"},
                                              {"search", "text"},
                                              {"categoryId", "?i64", kRowOptional},
                                              {"brandId", "?i64", kRowOptional},
                                              {"taxId", "?i64", kRowOptional},
                                              {"typeProduct", "?text", kRowOptional},
                                              {"excludeServiceCombo", "?bool", kRowOptional},
                                              {"excludeRawMaterial", "?bool", kRowOptional},
                                              {"hideOutOfStock", "?bool", kRowOptional}}),
      conformance_args_row("delete_product", one("request", "struct:DeleteProductRequest")),
      conformance_args_row("delete_products_bulk", one("request", "struct:DeleteProductsBulkRequest")),
      conformance_args_row("create_unit", {{"name", "text"},
                                           {"shortName", "?text", kRowOptional},
                                           {"baseUnit", "?i64", kRowOptional},
                                           {"operator", "?text", kRowOptional},
                                           {"operatorValue", "?f64", kRowOptional}}),
      conformance_args_row("check_line_stock", {{"warehouseId", "i64"},
                                                {"productId", "i64"},
                                                {"quantity", "f64"},
                                                {"saleUnitId", "?i64", kRowOptional},
                                                {"productName", "?text", kRowOptional}}),
      conformance_args_row("find_unsellable_products", one("productIds", "list")),
      conformance_args_row("count_low_stock_products", one("warehouseId", "i64")),
      conformance_args_row("list_combos", {{"search", "?text", kRowOptional},
                                           {"page", "?i64", kRowOptional},
                                           {"perPage", "?i64", kRowOptional},
                                           {"impresoraId", "?i64", kRowOptional}}),
      conformance_args_row("create_combo", one("input", "struct:ComboInput")),
      conformance_args_row("update_combo", {{"remoteId", "i64"}, {"input", "struct:ComboInput"}}),
      conformance_args_row("import_combos", one("combos", "list")),
      conformance_args_row("create_raffle", one("input", "struct:RaffleInput")),
      conformance_args_row("update_raffle", {{"localId", "text"}, {"input", "struct:RaffleInput"}}),
      conformance_args_row("toggle_raffle", {{"localId", "text"}, {"isActive", "bool"}}),
      conformance_args_row("void_raffle_tickets_for_sale",
                           {{"saleLocalId", "text"}, {"reason", "?text", kRowOptional}}),
      conformance_args_row("list_raffle_tickets", {{"raffleLocalId", "text"},
                                                   {"search", "?text", kRowOptional},
                                                   {"limit", "?i64", kRowOptional},
                                                   {"offset", "?i64", kRowOptional}}),
      conformance_args_row("render_raffle_tickets_escpos",
                           {{"ticketLocalIds", "list"}, {"paperWidthMm", "?i64", kRowOptional}}),
      conformance_args_row(
          "get_receivables",
          {{"search", "text"}, {"page", "i32"}, {"perPage", "i32"}, {"sortBy", "text"}, {"sortOrder", "text"}}),
      conformance_args_row("get_receivables_by_client",
                           {{"clientId", "?i64", kRowOptional}, {"clientLocalId", "?text", kRowOptional}}),
      conformance_args_row("register_receivable_payment", one("request", "struct:ReceivablePaymentRequest")),
      conformance_args_row("add_advance", one("request", "struct:AddAdvanceRequest")),
      conformance_args_row("save_default_client", optional_text("localId")),
      conformance_args_row("get_local_signature", optional_text("issuerType")),
      conformance_args_row("create_user", {{"name", "text"},
                                           {"pin", "text"},
                                           {"role", "text"},
                                           {"email", "?text", kRowOptional},
                                           {"phone", "?text", kRowOptional}}),
      conformance_args_row("update_user", {{"id", "i64"},
                                           {"name", "text"},
                                           {"role", "text"},
                                           {"email", "?text", kRowOptional},
                                           {"phone", "?text", kRowOptional}}),
      conformance_args_row("change_user_pin", {{"id", "i64"}, {"pin", "text"}}),
      conformance_args_row("set_user_active", {{"id", "i64"}, {"active", "bool"}}),
      conformance_args_row("company_setup", {{"payload", "any"},
                                             {"logo", "?text", kRowOptional},
                                             {"logoName", "?text", kRowOptional},
                                             {"firma", "?text", kRowOptional},
                                             {"firmaName", "?text", kRowOptional}}),
      conformance_args_row("get_dashboard_report", {{"dateFrom", "text"}, {"dateTo", "text"}}),
      conformance_args_row(
          "run_report",
          {{"reportType", "text"}, {"from", "text"}, {"to", "text"}, {"params", "?struct:ReportParams", kRowOptional}}),
      conformance_args_row("fetch_delivery_platforms", {{"all", "?bool", kRowOptional}}),
      conformance_args_row("save_delivery_platform", {{"remoteId", "?i64", kRowOptional},
                                                      {"name", "text"},
                                                      {"commissionPercentage", "f64"},
                                                      {"isActive", "bool"},
                                                      {"logoPath", "?text", kRowOptional}}),
      conformance_args_row("update_delivery_platform_status",
                           {{"remoteId", "i64"}, {"isActive", "bool"}, {"commissionPercentage", "f64"}}),
      conformance_args_row("create_restaurant_order", one("request", "struct:RestaurantOrderRequest")),
      conformance_args_row("append_restaurant_order_items", one("request", "struct:AppendOrderRequest")),
      conformance_args_row("prevalidate_restaurant_split", one("accounts", "list")),
      conformance_args_row("pay_restaurant_order", one("request", "struct:PayRestaurantOrderRequest")),
      conformance_args_row("move_restaurant_order_table", {{"saleLocalId", "text"}, {"tableId", "i64"}}),
      conformance_args_row("update_restaurant_order_lines", one("request", "struct:UpdateOrderLinesRequest")),
      conformance_args_row("reduce_order_after_split", one("request", "struct:ReduceOrderAfterSplitRequest")),
      conformance_args_row("set_desktop_offline_mode", one("enabled", "bool")),
      conformance_args_row("fetch_vehicles", {{"search", "?text", kRowOptional}, {"page", "i64"}, {"perPage", "i64"}}),
      conformance_args_row("save_vehicle", one("request", "struct:SaveVehicleRequest")),
      conformance_args_row("save_work_order_status", one("request", "struct:SaveWorkOrderStatusRequest")),
      conformance_args_row("fetch_work_orders", one("filters", "struct:WorkOrderFilters")),
      conformance_args_row("change_work_order_status", {{"localId", "text"}, {"statusLocalId", "text"}}),
      conformance_args_row("add_work_order_advance", {{"workOrderLocalId", "text"},
                                                      {"paymentMethodId", "i64"},
                                                      {"amount", "f64"},
                                                      {"notes", "?text", kRowOptional}}),
      conformance_args_row("add_work_order_image",
                           {{"workOrderLocalId", "text"}, {"imageData", "text"}, {"caption", "?text", kRowOptional}}),
      conformance_args_row("mark_desktop_announcement_read", {{"revision", "text"}, {"sessionKey", "text"}}),
  };
  // Creating a category and creating a brand both need nothing more than a name. create_unit also
  // has a name but four optional keys after it, so it has a row of its own above.
  conformance_add_shared_args(rows, {"create_category", "create_brand"}, one("name", "text"));
  // The warehouse comes first and the code second. The first is a number and the second a text, so
  // an array with the two swapped does not fit either command.
  conformance_add_shared_args(rows, {"find_product_by_exact_code", "resolve_product_code_match"},
                              {{"warehouseId", "i64"}, {"code", "text"}});
  // These three commands identify their target by a number under remoteId. Commands that work on a
  // localId use text instead, so the two groups differ in kind as well as in name.
  conformance_add_shared_args(rows, {"delete_delivery_platform", "get_combo", "delete_combo"}, one("remoteId", "i64"));
  // The number is called comboId here, while get_combo and delete_combo take it as remoteId. The
  // array form of both is the same, [7], but the object forms are not interchangeable.
  conformance_add_shared_args(rows, {"fetch_combo_variants", "fetch_combo_variant_groups"}, one("comboId", "i64"));
  // A held order is named by a plain number under id, the same key and kind that stand first in
  // change_user_pin and set_user_active.
  conformance_add_shared_args(rows, {"resume_held_order", "delete_held_order"}, one("id", "i64"));
  // Creating and updating share the whole record and not just some keys. A change to the
  // SaveWorkOrderRequest row therefore reaches the samples of both commands.
  conformance_add_shared_args(rows, {"create_work_order", "update_work_order"},
                              one("request", "struct:SaveWorkOrderRequest"));
  // The search text is called query in these two commands. fetch_clients further down takes its
  // text as search, so the similar purpose does not mean a shared key.
  conformance_add_shared_args(rows, {"search_clients", "search_suppliers"}, one("query", "text"));
  // Twelve commands that need just the sale. A command that takes anything beside saleLocalId,
  // such as annul_sale_invoice with its optional email, has its own row and must not be added
  // here, as its second key would be lost.
  conformance_add_shared_args(
      rows,
      {"get_sale_payments", "get_sale_retention_context", "get_sale_retention", "delete_sale_retention",
       "load_restaurant_order", "cancel_restaurant_order", "issue_raffle_tickets", "get_sale_cloud_context",
       "check_can_annul", "build_sale_ticket_html", "build_sale_a4_html", "render_sale_a4_pdf_base64"},
      one("saleLocalId", "text"));
  // Seventeen commands that name one thing by localId, although the things differ: clients,
  // purchases, vehicles, work orders, raffles, quotations and returns. The row records the shape
  // of the argument and not what the text refers to, so equal rows do not make the commands
  // interchangeable.
  conformance_add_shared_args(
      rows,
      {"get_client_detail", "get_purchase_detail", "delete_purchase", "get_purchase_payments", "delete_vehicle",
       "get_work_order", "delete_work_order", "get_work_order_for_sale", "delete_work_order_image",
       "delete_work_order_status", "build_work_order_ticket_html", "get_raffle", "delete_raffle", "delete_quotation",
       "build_quotation_a4_html", "get_sale_return_detail", "build_sale_return_a4_html"},
      one("localId", "text"));
  // The credit note commands name the return they belong to and not the sale, so the key is
  // returnLocalId. Listing them with the saleLocalId group would give the right array text and the
  // wrong object text.
  conformance_add_shared_args(rows, {"get_credit_note_docs", "sign_credit_note", "check_credit_note_status"},
                              one("returnLocalId", "text"));
  // From here on several layouts belong to one command each. Using the shared helper for a list of
  // one gives the same row as conformance_args_row would, and another command with the same
  // argument can join by adding its name.
  conformance_add_shared_args(rows, {"fetch_clients"}, one("search", "text"));
  // Deleting a payment takes the text directly under paymentLocalId, while update_sale_payment
  // carries the same idea inside its record as payment_local_id.
  conformance_add_shared_args(rows, {"delete_sale_payment"}, one("paymentLocalId", "text"));
  conformance_add_shared_args(rows, {"dismiss_payment_correction_notice"}, one("eventId", "text"));
  conformance_add_shared_args(rows, {"find_vehicle_by_plate"}, one("plate", "text"));
  conformance_add_shared_args(rows, {"build_raffle_ticket_html"}, one("ticketLocalId", "text"));
  // The same key that stands first in sign_invoice. The other sale commands speak of saleLocalId,
  // so this one cannot be moved to their group.
  conformance_add_shared_args(rows, {"check_invoice_status"}, one("localUuid", "text"));
  // Ten commands that take no argument. The empty braces give an empty key list, for which
  // conformance_array_text at length 0 gives [], conformance_object_text gives {} and
  // conformance_count_text gives "struct Args with 0 elements".
  conformance_add_shared_args(rows,
                              {"get_desktop_announcements", "get_payment_correction_notices", "get_pos_local_settings",
                               "fetch_work_order_statuses", "get_cash_movements", "cash_movement_totals",
                               "get_held_orders", "list_users", "sync_desktop_users", "cash_cycle_movement_accounts"},
                              {});
  // Commands whose request the LAN road takes from `request` itself: on the
  // page road it is their one argument.
  for (const auto& [command, record] : std::vector<std::pair<const char*, const char*>>{
           {"create_sale", "struct:CreateSaleRequest"},
           {"create_sale_return", "struct:CreateSaleReturnRequest"},
           {"add_sale_return_payment", "struct:AddSaleReturnPaymentRequest"},
           {"create_quotation", "struct:CreateQuotationRequest"},
           {"create_expense", "struct:CreateExpenseRequest"},
           {"update_expense", "struct:UpdateExpenseRequest"},
           {"delete_expense", "struct:DeleteExpenseRequest"},
           {"cash_register_open", "struct:OpenBoxRequest"},
           {"create_cash_movement", "struct:CreateCashMovementRequest"},
           {"create_product", "struct:ProductFormRequest"},
           {"update_product", "struct:UpdateProductRequest"},
           {"bulk_update_product_taxes", "struct:BulkUpdateTaxesRequest"},
           {"adjust_product_stock", "struct:AdjustStockRequest"}}) {
    // The resulting rows look like those made with one("request", ...) above; what sets these
    // commands apart is the LAN road and not the layout. A pair names the command first and the
    // kind second. Both are C strings, so swapping them would compile and produce a row for a
    // command that does not exist.
    rows.push_back(conformance_args_row(command, one("request", record)));
  }
  // Stays outside the loop because its argument is called items and is a list, not a record under
  // request. Its sample is an empty array.
  rows.push_back(conformance_args_row("bulk_import_suppliers", one("items", "list")));
  return rows;
}

}  // namespace

// The rows are built at the first call and shared from then on. Since the vector is not changed
// after that, references and pointers to its rows stay valid for the rest of the run, which
// conformance_row_named relies on.
const std::vector<ConformanceRecord>& conformance_table() {
  // Being a static local, it is built once even with several threads calling. The builders below
  // must not reach conformance_table on any path, because entering the initialiser again while it
  // runs is undefined behaviour.
  static const std::vector<ConformanceRecord> table = [] {
    std::vector<ConformanceRecord> all;
    // Looping over a braced list works because the six functions have one and the same type and
    // turn into equal function pointers. A builder with a parameter or another return type would
    // not compile here. Rows keep the order of this list, so of two request rows with one label
    // the row from the earlier builder is the one a lookup finds.
    for (auto group :
         {conformance_request_rows, conformance_sale_and_catalogue_rows, conformance_purchase_and_workshop_rows,
          conformance_restaurant_rows, conformance_args_rows, conformance_more_args_rows}) {
      // The loop keeps the vector returned by group() alive until it ends, and that vector is a
      // temporary nobody else sees, so its rows can be moved out instead of copied. With const
      // auto& the move would quietly become a copy.
      for (auto& row : group()) all.push_back(std::move(row));
    }
    return all;
  }();
  return table;
}

// Finds the row of a request record by its label. Argument rows are passed over, and a label
// without a row gives a null pointer that the caller has to test, as conformance_sample does.
const ConformanceRecord* conformance_row_named(const std::string& label) {
  // The loop variable has to be a reference: the address returned below must be that of the row in
  // the shared table, and a copy would be gone when the function returns.
  for (const auto& row : conformance_table()) {
    // An empty command means a request record. The label is compared and not the name, since the
    // two Cursor rows share their name and would otherwise both answer to it.
    if (row.command.empty() && row.label() == label) return &row;
  }
  return nullptr;
}

// Gives a JSON value that fits the kind. A record is sampled through its own row, which may in
// turn hold another record: the request of create_sale leads to CreateSaleRequest and from there
// to SaleItem. No row here leads back to itself; if one did, this function and
// conformance_array_text would call each other without end.
std::string conformance_sample(const std::string& kind) {
  // A nullable kind is sampled with a real value and not with null, so the value's own decoding is
  // exercised: ?i64 becomes i64 and gives 7. Just one leading question mark is removed.
  const std::string bare = kind.starts_with('?') ? kind.substr(1) : kind;
  // The quotes belong to the value, because the result is pasted into JSON text as it stands.
  // Without them the text would not parse.
  if (bare == "text") return "\"t\"";
  // One small positive number fits all these widths, including u8, which ends at 255. It is
  // written without a decimal point so that it reads as an integer.
  if (bare == "i64" || bare == "i32" || bare == "u8" || bare == "u32" || bare == "lenient") return "7";
  // Has a fraction, so it cannot pass for an integer, and it is exactly representable in binary,
  // so it comes back from a decode unchanged.
  if (bare == "f64") return "2.5";
  if (bare == "bool") return "true";
  // An object with an array inside shows that free-form content may be nested, which a plain
  // number or text would not show.
  if (bare == "any") return "{\"free\":[1]}";
  // An empty list suits any element type, which matters because the kind list does not say what
  // its elements are. The elements' own layouts are therefore not covered by this sample.
  if (bare == "list") return "[]";
  if (bare.starts_with("struct:")) {
    // The prefix struct: is 7 characters long, so struct:SaleItem leaves SaleItem, which is looked
    // up by label among the request rows.
    const ConformanceRecord* nested = conformance_row_named(bare.substr(7));
    // The nested record is written as an array of the length its row gives as smallest, so the
    // sample goes by position and leaves out what may be missing at the end. A record without a
    // row becomes an empty object and raises no failure here, so a misspelt name after struct:
    // shows up just in what the decoder makes of it.
    return nested == nullptr ? "{}" : conformance_array_text(*nested, nested->smallest_array());
  }
  // ADD_FAILURE marks the running test as failed but does not stop it, so the function still has
  // to return something. A kind with a typing error, or a new kind without a line above, ends up
  // here.
  ADD_FAILURE() << "no sample for kind " << kind;
  // null keeps the surrounding JSON well formed, so the reported failure is about the unknown kind
  // and is not buried under a parse error.
  return "null";
}

// Turns a kind into the words that stand for the expected type in a message: text gives "a string"
// and struct:SaleItem gives "struct SaleItem". Unlike conformance_sample it does not remove a
// leading question mark, so ?text comes back as ?text. A caller that wants the words for a
// nullable kind has to strip the mark first.
std::string conformance_expected_text(const std::string& kind) {
  if (kind == "text") return "a string";
  if (kind == "bool") return "a boolean";
  if (kind == "list") return "a sequence";
  // Swaps the colon for a space by cutting the 7 characters of the prefix and writing the word
  // again. A nullable struct does not begin with this prefix and falls through to the last line.
  if (kind.starts_with("struct:")) return "struct " + kind.substr(7);
  // Number kinds such as i64, f64 and u8 are returned under their own name. An unknown kind is
  // returned as well and raises no failure, which differs from conformance_sample.
  return kind;
}

// Writes the record as an array of exactly the given length, shorter or longer than its key list.
// For DeleteProductRequest with remote_id and device_id, length 1 gives [7], length 2 gives
// [7,"t"] and length 3 gives [7,"t",null]. Length 0 gives []. No check is made that the length
// suits the record, so arrays that are too short or too long can be produced on purpose.
std::string conformance_array_text(const ConformanceRecord& record, std::size_t length) {
  std::string out = "[";
  for (std::size_t i = 0; i < length; ++i) {
    // The comma goes before each element but the first, so none is left hanging at the end, which
    // JSON does not allow.
    if (i > 0) out += ",";
    // The size test comes first and keeps keys[i] from being read past the end. Positions beyond
    // the keys get null as a filler. Optional and defaulted keys within the length get a real
    // sample and are not skipped, because leaving one out would move each later value to the wrong
    // position.
    out += i < record.keys.size() ? conformance_sample(record.keys[i].kind) : "null";
  }
  return out + "]";
}

// Writes the record as an object with its keys in row order, except those in left_out, and then
// pastes extra in at the end. For DeleteProductRequest with device_id left out and "x":1 as extra
// the result is {"remote_id":7,"x":1}. To send a key under its other spelling, a caller can leave
// out local_id and pass "localId":"t" as extra, since the fifth column of a row is not read here.
std::string conformance_object_text(const ConformanceRecord& record, const std::vector<std::string>& left_out,
                                    const std::string& extra) {
  std::string out = "{";
  for (const auto& k : record.keys) {
    // Skips the whole member, name and value, which is different from writing null. A name in
    // left_out that the record does not have changes nothing and is not reported, so a misspelt
    // one yields the complete object.
    if (std::find(left_out.begin(), left_out.end(), k.key) != left_out.end()) continue;
    // The length of the text is tested and not the position of the key, because the first key may
    // have been left out. With remote_id skipped, device_id is the first member written and must
    // not have a comma before it. The opening brace alone has length 1.
    if (out.size() > 1) out += ",";
    // The key goes in without any escaping, so the names in the rows have to be free of quotes and
    // backslashes. The value comes from conformance_sample, which gives nullable keys a real value
    // too.
    out += "\"" + std::string(k.key) + "\":" + conformance_sample(k.kind);
  }
  // The extra text is added as it stands, so it has to be one or more complete members without a
  // leading comma. The comma is added here when a member came before it, so a record without keys
  // gives {"x":1}. Repeating a key of the record is possible and puts that key into the text
  // twice. The parentheses are needed, because the conditional would otherwise take in the
  // addition that follows it.
  if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
  return out + "}";
}

// Looks a command up among those the program itself registers, and not among the rows of the table
// above, so the table can be held against what is really bound. A name that is not registered
// gives a null pointer.
const command::CommandRow* conformance_bound_row(const std::string& command) {
  // Registering the commands happens once, at the first call, and the filled table is kept for the
  // rest of the run. Later calls just search it.
  static const command::CommandTable registered = [] {
    command::CommandTable table;
    // register_all needs a place for startup steps as well as the command table. The steps are
    // local to this initialiser and go away at its end, and this function does not run them; the
    // table is what is kept.
    startup::StartupSteps steps;
    // Calls the program's own registration, so a command added there turns up here without a
    // change to this function. The table has to exist before this call and be returned after it.
    register_all(table, steps);
    return table;
  }();
  // A plain search from the front, so if a name were present twice the first row would be the one
  // returned. The comparison is exact, including upper and lower case.
  for (const auto& row : registered.rows()) {
    if (row.name == command) return &row;
  }
  return nullptr;
}

// Gives the wording for a record as an array of its full length, for example "struct
// DeleteProductRequest with 2 elements". For an argument row the name is Args and the command does
// not appear, so get_clients gives "struct Args with 3 elements".
std::string conformance_count_text(const ConformanceRecord& record) {
  // Counts each key of the row, optional and defaulted ones included. This is the full length and
  // not the smallest one that conformance_sample uses for nested records, so the two must not be
  // mixed up.
  const std::size_t n = record.keys.size();
  // The singular is used for exactly one key, as in "struct DeleteExpenseRequest with 1 element";
  // zero takes the plural. The parentheses are required, since + binds more tightly than == and
  // the text built so far would otherwise be compared with 1.
  return "struct " + record.name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace mq::testing
