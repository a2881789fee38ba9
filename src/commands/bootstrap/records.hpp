// The company's master-data record as the page and the LAN terminals read it,
// its part records, and the point-of-sale settings of this desktop. Member
// order is the key order of the record form; the LAN road writes the same
// records with their keys sorted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/payment_methods/payment_methods.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

using payment_methods::PaymentMethodInfo;

struct UserInfo {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::string timezone;
  std::optional<std::string> user_type;
};
constexpr auto json_record(const UserInfo*) {
  using json::field;
  using R = UserInfo;
  return json::record_fields<R>("UserInfo", field("id", &R::id), field("name", &R::name),
                                field("email", &R::email), field("timezone", &R::timezone),
                                field("user_type", &R::user_type));
}

struct CompanyInfo {
  std::int64_t id = 0;
  std::optional<std::string> ruc;
  std::optional<std::string> legal_name;
  std::optional<std::string> commercial_name;
  std::optional<std::string> logo_url;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::vector<std::string> type_company;
  json::Json global_permissions;  // a stored null stays null
};
constexpr auto json_record(const CompanyInfo*) {
  using json::field;
  using R = CompanyInfo;
  return json::record_fields<R>(
      "CompanyInfo", field("id", &R::id), field("ruc", &R::ruc), field("legal_name", &R::legal_name),
      field("commercial_name", &R::commercial_name), field("logo_url", &R::logo_url), field("phone", &R::phone),
      field("email", &R::email), field("address", &R::address), field("type_company", &R::type_company),
      field("global_permissions", &R::global_permissions));
}

struct FiscalRoutingInfo {
  std::string emisor_type;
  std::optional<std::int64_t> emisor_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> emisor_ruc;
  std::optional<std::string> emisor_nombre;
  std::optional<std::string> establecimiento;
  std::optional<std::string> pto_emision;
  std::optional<std::string> dir_establecimiento;
};
constexpr auto json_record(const FiscalRoutingInfo*) {
  using json::field;
  using R = FiscalRoutingInfo;
  return json::record_fields<R>(
      "FiscalRoutingInfo", field("emisor_type", &R::emisor_type), field("emisor_id", &R::emisor_id),
      field("rucadicional_id", &R::rucadicional_id), field("establecimiento_id", &R::establecimiento_id),
      field("ptoemision_id", &R::ptoemision_id), field("emisor_ruc", &R::emisor_ruc),
      field("emisor_nombre", &R::emisor_nombre), field("establecimiento", &R::establecimiento),
      field("pto_emision", &R::pto_emision), field("dir_establecimiento", &R::dir_establecimiento));
}

struct WarehouseInfo {
  std::int64_t id = 0;
  std::string name;
  bool is_default = false;
  bool is_transactional = true;
  std::optional<FiscalRoutingInfo> fiscal_routing;
};
constexpr auto json_record(const WarehouseInfo*) {
  using json::field;
  using R = WarehouseInfo;
  return json::record_fields<R>("WarehouseInfo", field("id", &R::id), field("name", &R::name),
                                field("is_default", &R::is_default), field("is_transactional", &R::is_transactional),
                                field("fiscal_routing", &R::fiscal_routing));
}

struct ClientInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> adresse;
  bool is_credit_available = false;
  std::optional<std::string> local_id;
};
constexpr auto json_record(const ClientInfo*) {
  using json::field;
  using R = ClientInfo;
  return json::record_fields<R>("ClientInfo", field("id", &R::id), field("name", &R::name),
                                field("email", &R::email), field("phone", &R::phone), field("dni", &R::dni),
                                field("dni_kind", &R::dni_kind), field("adresse", &R::adresse),
                                field("is_credit_available", &R::is_credit_available),
                                field("local_id", &R::local_id));
}

struct SettingsInfo {
  std::optional<std::int64_t> include_tax_in_cost;
  json::Json sales_channels;  // null when none is stored
  std::string currency = "USD";
  std::int32_t decimal_number = 2;
  std::int32_t show_all_products = 0;
  std::string default_receipt_type = "00";
  std::optional<std::string> price_configuration;
  std::optional<std::string> disc_methodology;
  std::optional<std::string> inventory_methodology;
  std::int32_t control_caja = 0;
  std::string print_format = "80mm";
  std::int32_t copy_numbers = 1;
  std::int32_t lotes_enabled = 0;
  std::int32_t expiry_tracking_enabled = 0;
  std::int32_t lot_tracking_enabled = 0;
  std::int32_t expiry_notification_days = 30;
  std::optional<double> auto_sale_price_margin_percent;
  std::int32_t mostrar_ordenes_prepago = 0;
  bool desktop_offline_mode = false;
  std::string nivel_control_caja = "basico";
  std::string cash_cycle_mode = "legacy";
  std::optional<std::int64_t> default_sale_tax_id;
  std::int32_t show_active_ingredient_health_record = 0;
};
constexpr auto json_record(const SettingsInfo*) {
  using json::field;
  using R = SettingsInfo;
  return json::record_fields<R>(
      "SettingsInfo", field("include_tax_in_cost", &R::include_tax_in_cost),
      field("sales_channels", &R::sales_channels), field("currency", &R::currency),
      field("decimal_number", &R::decimal_number), field("show_all_products", &R::show_all_products),
      field("default_receipt_type", &R::default_receipt_type), field("price_configuration", &R::price_configuration),
      field("disc_methodology", &R::disc_methodology), field("inventory_methodology", &R::inventory_methodology),
      field("control_caja", &R::control_caja), field("print_format", &R::print_format),
      field("copy_numbers", &R::copy_numbers), field("lotes_enabled", &R::lotes_enabled),
      field("expiry_tracking_enabled", &R::expiry_tracking_enabled),
      field("lot_tracking_enabled", &R::lot_tracking_enabled),
      field("expiry_notification_days", &R::expiry_notification_days),
      field("auto_sale_price_margin_percent", &R::auto_sale_price_margin_percent),
      field("mostrar_ordenes_prepago", &R::mostrar_ordenes_prepago),
      field("desktop_offline_mode", &R::desktop_offline_mode), field("nivel_control_caja", &R::nivel_control_caja),
      field("cash_cycle_mode", &R::cash_cycle_mode), field("default_sale_tax_id", &R::default_sale_tax_id),
      field("show_active_ingredient_health_record", &R::show_active_ingredient_health_record));
}

// The defaults are the fallback of an unreadable row: every switch off but
// the four customer-data ones.
struct PosSettingsInfo {
  std::int32_t sale_weight = 0;
  std::int32_t cambio_simple = 0;
  std::int32_t show_note = 0;
  std::int32_t show_command_normal = 0;
  std::int32_t impresion_directa = 0;
  std::int32_t separate_product_lines = 0;
  std::int32_t mostrar_logo = 0;
  std::int32_t mostrar_nombre_comercial = 0;
  std::int32_t mostrar_ruc = 0;
  std::int32_t mostrar_numero_venta = 0;
  std::int32_t mostrar_metodos_pago = 0;
  std::int32_t pharmacy_mode = 0;
  std::int32_t show_command_movil = 0;
  std::int32_t show_customer = 1;
  std::int32_t show_discount = 1;
  std::int32_t show_address = 1;
  std::int32_t show_phone = 1;
  std::int32_t show_email = 0;
  std::int32_t show_seller = 0;
  std::int32_t show_savings = 0;
  std::int32_t show_message = 0;
  std::string note_customer;
  std::optional<std::string> default_sale_note;
};
constexpr auto json_record(const PosSettingsInfo*) {
  using json::field;
  using R = PosSettingsInfo;
  return json::record_fields<R>(
      "PosSettingsInfo", field("sale_weight", &R::sale_weight), field("cambio_simple", &R::cambio_simple),
      field("show_note", &R::show_note), field("show_command_normal", &R::show_command_normal),
      field("impresion_directa", &R::impresion_directa), field("separate_product_lines", &R::separate_product_lines),
      field("mostrar_logo", &R::mostrar_logo), field("mostrar_nombre_comercial", &R::mostrar_nombre_comercial),
      field("mostrar_ruc", &R::mostrar_ruc), field("mostrar_numero_venta", &R::mostrar_numero_venta),
      field("mostrar_metodos_pago", &R::mostrar_metodos_pago), field("pharmacy_mode", &R::pharmacy_mode),
      field("show_command_movil", &R::show_command_movil), field("show_customer", &R::show_customer),
      field("show_discount", &R::show_discount), field("show_address", &R::show_address),
      field("show_phone", &R::show_phone), field("show_email", &R::show_email),
      field("show_seller", &R::show_seller), field("show_savings", &R::show_savings),
      field("show_message", &R::show_message), field("note_customer", &R::note_customer),
      field("default_sale_note", &R::default_sale_note));
}

struct BankInfo {
  std::int64_t id = 0;
  std::string nombre;
  std::optional<std::string> nombre_banco;
  std::optional<std::string> tipo;
  bool is_gateway = false;
  bool is_active = true;
};
constexpr auto json_record(const BankInfo*) {
  using json::field;
  using R = BankInfo;
  return json::record_fields<R>("BankInfo", field("id", &R::id), field("nombre", &R::nombre),
                                field("nombre_banco", &R::nombre_banco), field("tipo", &R::tipo),
                                field("is_gateway", &R::is_gateway), field("is_active", &R::is_active));
}

struct PayphoneInfo {
  bool feature_enabled = false;
  bool is_ready = false;
};
constexpr auto json_record(const PayphoneInfo*) {
  using json::field;
  using R = PayphoneInfo;
  return json::record_fields<R>("PayphoneInfo", field("feature_enabled", &R::feature_enabled),
                                field("is_ready", &R::is_ready));
}

struct OpenBoxInfo {
  std::int64_t id = 0;  // the cloud's id of the box, 0 while the cloud does not know it
  std::string opened_at;
  std::optional<double> opening_amount;
  std::optional<std::int64_t> cash_management_id;
};
constexpr auto json_record(const OpenBoxInfo*) {
  using json::field;
  using R = OpenBoxInfo;
  return json::record_fields<R>("OpenBoxInfo", field("id", &R::id), field("opened_at", &R::opened_at),
                                field("opening_amount", &R::opening_amount),
                                field("cash_management_id", &R::cash_management_id));
}

struct CashManagementInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::int64_t> treasury_account_id;
  std::optional<std::int64_t> account_id;
};
constexpr auto json_record(const CashManagementInfo*) {
  using json::field;
  using R = CashManagementInfo;
  return json::record_fields<R>("CashManagementInfo", field("id", &R::id), field("name", &R::name),
                                field("warehouse_id", &R::warehouse_id),
                                field("treasury_account_id", &R::treasury_account_id),
                                field("account_id", &R::account_id));
}

struct CashRegisterInfo {
  bool control_enabled = false;
  bool is_open = false;
  std::optional<OpenBoxInfo> open_box;
  bool requires_cash_management_selection = false;
  std::vector<CashManagementInfo> cash_managements;
};
constexpr auto json_record(const CashRegisterInfo*) {
  using json::field;
  using R = CashRegisterInfo;
  return json::record_fields<R>("CashRegisterInfo", field("control_enabled", &R::control_enabled),
                                field("is_open", &R::is_open), field("open_box", &R::open_box),
                                field("requires_cash_management_selection", &R::requires_cash_management_selection),
                                field("cash_managements", &R::cash_managements));
}

struct DesktopUserInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> user_type;
  json::Json orders_context;
  std::string pin_hash;  // written empty to the page and to terminals
  std::string pin_lookup;
};
constexpr auto json_record(const DesktopUserInfo*) {
  using json::field;
  using R = DesktopUserInfo;
  return json::record_fields<R>("DesktopUserInfo", field("id", &R::id), field("name", &R::name),
                                field("email", &R::email), field("user_type", &R::user_type),
                                field("orders_context", &R::orders_context), field("pin_hash", &R::pin_hash),
                                field("pin_lookup", &R::pin_lookup));
}

struct ExpenseCategoryInfo {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> description;
};
constexpr auto json_record(const ExpenseCategoryInfo*) {
  using json::field;
  using R = ExpenseCategoryInfo;
  return json::record_fields<R>("ExpenseCategoryInfo", field("remote_id", &R::remote_id), field("name", &R::name),
                                field("description", &R::description));
}

// The issuer's key is `comercial_name`; the company's is `commercial_name`.
// The SRI portal password never reaches this record: only whether one is set.
struct IssuerInfo {
  std::int64_t remote_id = 0;
  std::string type;
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
  bool is_default = false;
  std::string sync_state;
  bool is_active = true;
  bool sri_clave_configured = false;
};
constexpr auto json_record(const IssuerInfo*) {
  using json::field;
  using R = IssuerInfo;
  return json::record_fields<R>(
      "IssuerInfo", field("remote_id", &R::remote_id), field("type", &R::type), field("ruc", &R::ruc),
      field("legal_name", &R::legal_name), field("comercial_name", &R::comercial_name),
      field("tipo_sri", &R::tipo_sri), field("invoice_environment", &R::invoice_environment),
      field("dir_matriz", &R::dir_matriz), field("mandatory_accounting", &R::mandatory_accounting),
      field("is_default", &R::is_default), field("sync_state", &R::sync_state), field("is_active", &R::is_active),
      field("sri_clave_configured", &R::sri_clave_configured));
}

struct PtoEmisionSequences {
  std::int64_t secuencial_factura = 0;
  std::string codigo_establecimiento;
  std::string codigo_pto_emision;
};
constexpr auto json_record(const PtoEmisionSequences*) {
  using json::field;
  using R = PtoEmisionSequences;
  return json::record_fields<R>("PtoEmisionSequences", field("secuencial_factura", &R::secuencial_factura),
                                field("codigo_establecimiento", &R::codigo_establecimiento),
                                field("codigo_pto_emision", &R::codigo_pto_emision));
}

struct BootstrapData {
  json::Json sales_channels;  // null when none is stored
  UserInfo user;
  CompanyInfo company;
  std::vector<std::string> permissions;
  std::vector<WarehouseInfo> warehouses;
  std::optional<std::int64_t> default_warehouse_id;
  std::optional<ClientInfo> default_client;
  SettingsInfo settings;
  PosSettingsInfo pos_settings;
  std::vector<PaymentMethodInfo> payment_methods;
  std::vector<BankInfo> banks;
  PayphoneInfo payphone;
  CashRegisterInfo cash_register;
  std::vector<DesktopUserInfo> desktop_users;
  std::vector<ExpenseCategoryInfo> expense_categories;
  std::vector<IssuerInfo> issuers;
  std::optional<std::string> fe_establecimiento;
  std::optional<std::string> fe_pto_emision;
  std::optional<PtoEmisionSequences> pto_emision_sequences;
  std::string invoice_emission_mode;
};
constexpr auto json_record(const BootstrapData*) {
  using json::field;
  using R = BootstrapData;
  return json::record_fields<R>(
      "BootstrapData", field("sales_channels", &R::sales_channels), field("user", &R::user),
      field("company", &R::company), field("permissions", &R::permissions), field("warehouses", &R::warehouses),
      field("default_warehouse_id", &R::default_warehouse_id), field("default_client", &R::default_client),
      field("settings", &R::settings), field("pos_settings", &R::pos_settings),
      field("payment_methods", &R::payment_methods), field("banks", &R::banks), field("payphone", &R::payphone),
      field("cash_register", &R::cash_register), field("desktop_users", &R::desktop_users),
      field("expense_categories", &R::expense_categories), field("issuers", &R::issuers),
      field("fe_establecimiento", &R::fe_establecimiento), field("fe_pto_emision", &R::fe_pto_emision),
      field("pto_emision_sequences", &R::pto_emision_sequences),
      field("invoice_emission_mode", &R::invoice_emission_mode));
}

// The point-of-sale settings of this desktop as the page edits them. Keys
// left out of a save take the stated defaults; the others are required.
struct PosLocalSettings {
  std::int32_t formato_peso = 0;
  std::int32_t mostrar_logo = 1;
  std::int32_t mostrar_nombre_comercial = 1;
  std::int32_t mostrar_ruc = 1;
  std::int32_t mostrar_numero_venta = 1;
  std::int32_t mostrar_metodos_pago = 1;
  std::int32_t separate_product_lines = 0;
  std::int32_t impresion_directa = 0;
  std::int32_t cambio_simple = 0;
  std::int32_t show_note = 0;
  std::int32_t show_customer = 1;
  std::int32_t show_discount = 1;
  std::int32_t show_address = 1;
  std::int32_t show_email = 0;
  std::int32_t show_phone = 1;
  std::int32_t show_seller = 0;
  std::int32_t show_savings = 0;
  std::int32_t show_message = 0;
  std::string note_customer;
  std::string default_receipt_type = "00";
  std::int32_t control_caja = 0;
  std::string print_format = "80mm";
  std::int32_t show_all_products = 0;
  std::int32_t decimal_number = 2;
  std::optional<std::string> price_configuration;
  std::optional<std::string> inventory_methodology;
  std::int32_t lotes_enabled = 0;
  std::int32_t expiry_tracking_enabled = 0;
  std::int32_t lot_tracking_enabled = 0;
  std::int32_t expiry_notification_days = 30;
  std::optional<double> auto_sale_price_margin_percent;
  std::string nivel_control_caja = "basico";
  std::int32_t show_active_ingredient_health_record = 0;
  std::string default_invoice_payment_code = "01";
};
constexpr auto json_record(const PosLocalSettings*) {
  using json::field;
  using json::Presence;
  using R = PosLocalSettings;
  return json::record_fields<R>(
      "PosLocalSettings", field("formato_peso", &R::formato_peso, Presence::Defaulted),
      field("mostrar_logo", &R::mostrar_logo), field("mostrar_nombre_comercial", &R::mostrar_nombre_comercial),
      field("mostrar_ruc", &R::mostrar_ruc), field("mostrar_numero_venta", &R::mostrar_numero_venta),
      field("mostrar_metodos_pago", &R::mostrar_metodos_pago),
      field("separate_product_lines", &R::separate_product_lines), field("impresion_directa", &R::impresion_directa),
      field("cambio_simple", &R::cambio_simple), field("show_note", &R::show_note),
      field("show_customer", &R::show_customer).or_default(1), field("show_discount", &R::show_discount).or_default(1),
      field("show_address", &R::show_address).or_default(1), field("show_email", &R::show_email, Presence::Defaulted),
      field("show_phone", &R::show_phone).or_default(1), field("show_seller", &R::show_seller, Presence::Defaulted),
      field("show_savings", &R::show_savings, Presence::Defaulted),
      field("show_message", &R::show_message, Presence::Defaulted),
      field("note_customer", &R::note_customer, Presence::Defaulted),
      field("default_receipt_type", &R::default_receipt_type), field("control_caja", &R::control_caja),
      field("print_format", &R::print_format), field("show_all_products", &R::show_all_products),
      field("decimal_number", &R::decimal_number),
      field("price_configuration", &R::price_configuration, Presence::OptionalDefaulted),
      field("inventory_methodology", &R::inventory_methodology, Presence::OptionalDefaulted),
      field("lotes_enabled", &R::lotes_enabled, Presence::Defaulted),
      field("expiry_tracking_enabled", &R::expiry_tracking_enabled, Presence::Defaulted),
      field("lot_tracking_enabled", &R::lot_tracking_enabled, Presence::Defaulted),
      field("expiry_notification_days", &R::expiry_notification_days).or_default(30),
      field("auto_sale_price_margin_percent", &R::auto_sale_price_margin_percent, Presence::OptionalDefaulted),
      field("nivel_control_caja", &R::nivel_control_caja).or_default("basico"),
      field("show_active_ingredient_health_record", &R::show_active_ingredient_health_record, Presence::Defaulted),
      field("default_invoice_payment_code", &R::default_invoice_payment_code).or_default("01"));
}

}  // namespace mq::bootstrap
