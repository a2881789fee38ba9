// The company's master-data record as the page and the LAN terminals read it,
// its part records, and the point-of-sale settings of this desktop. Member
// order is the key order of the record form; the LAN road writes the same
// records with their keys sorted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/company/payment_methods/payment_methods.hpp"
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
  return json::record_fields<R>("UserInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
                                field("email", &R::email), field("timezone", &R::timezone),
                                field("user_type", &R::user_type, json::Presence::OptionalDefaulted));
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
      "CompanyInfo", field("id", &R::id).as_lenient(), field("ruc", &R::ruc), field("legal_name", &R::legal_name),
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
  using json::Presence;
  using R = FiscalRoutingInfo;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "FiscalRoutingInfo", field("emisor_type", &R::emisor_type, Presence::Defaulted),
      field("emisor_id", &R::emisor_id, kOpt).as_lenient(),
      field("rucadicional_id", &R::rucadicional_id, kOpt).as_lenient(),
      field("establecimiento_id", &R::establecimiento_id, kOpt).as_lenient(),
      field("ptoemision_id", &R::ptoemision_id, kOpt).as_lenient(), field("emisor_ruc", &R::emisor_ruc, kOpt),
      field("emisor_nombre", &R::emisor_nombre, kOpt), field("establecimiento", &R::establecimiento, kOpt),
      field("pto_emision", &R::pto_emision, kOpt), field("dir_establecimiento", &R::dir_establecimiento, kOpt));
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
  return json::record_fields<R>(
      "WarehouseInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
      field("is_default", &R::is_default).as_lenient(), field("is_transactional", &R::is_transactional).as_lenient(),
      field("fiscal_routing", &R::fiscal_routing, json::Presence::OptionalDefaulted));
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
  return json::record_fields<R>("ClientInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
                                field("email", &R::email), field("phone", &R::phone), field("dni", &R::dni),
                                field("dni_kind", &R::dni_kind), field("adresse", &R::adresse),
                                field("is_credit_available", &R::is_credit_available).as_lenient(),
                                field("local_id", &R::local_id, json::Presence::OptionalDefaulted));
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
  using json::Presence;
  using R = SettingsInfo;
  constexpr auto kDef = Presence::Defaulted;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  // The cloud's switches and counts are lenient: null and unreadable values
  // are 0 (or none), never a failed answer.
  return json::record_fields<R>(
      "SettingsInfo", field("include_tax_in_cost", &R::include_tax_in_cost, kOpt).as_lenient(),
      field("sales_channels", &R::sales_channels, kDef), field("currency", &R::currency),
      field("decimal_number", &R::decimal_number).as_lenient(),
      field("show_all_products", &R::show_all_products).as_lenient(),
      field("default_receipt_type", &R::default_receipt_type), field("price_configuration", &R::price_configuration),
      field("disc_methodology", &R::disc_methodology), field("inventory_methodology", &R::inventory_methodology),
      field("control_caja", &R::control_caja).as_lenient(), field("print_format", &R::print_format),
      field("copy_numbers", &R::copy_numbers).as_lenient(), field("lotes_enabled", &R::lotes_enabled, kDef).as_lenient(),
      field("expiry_tracking_enabled", &R::expiry_tracking_enabled, kDef).as_lenient(),
      field("lot_tracking_enabled", &R::lot_tracking_enabled, kDef).as_lenient(),
      field("expiry_notification_days", &R::expiry_notification_days).as_lenient().or_default(30),
      field("auto_sale_price_margin_percent", &R::auto_sale_price_margin_percent, kOpt).as_lenient(),
      field("mostrar_ordenes_prepago", &R::mostrar_ordenes_prepago, kDef).as_lenient(),
      field("desktop_offline_mode", &R::desktop_offline_mode, kDef).as_lenient(),
      field("nivel_control_caja", &R::nivel_control_caja).or_default("basico"),
      field("cash_cycle_mode", &R::cash_cycle_mode, kDef),
      field("default_sale_tax_id", &R::default_sale_tax_id, kOpt).as_lenient(),
      field("show_active_ingredient_health_record", &R::show_active_ingredient_health_record, kDef).as_lenient());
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
  using json::Presence;
  using R = PosSettingsInfo;
  // Every switch is lenient; the cloud's answer leaves the display ones out
  // as 0, whatever this desktop's fallback row says.
  constexpr auto kDef = Presence::Defaulted;
  return json::record_fields<R>(
      "PosSettingsInfo", field("sale_weight", &R::sale_weight).as_lenient(),
      field("cambio_simple", &R::cambio_simple).as_lenient(), field("show_note", &R::show_note).as_lenient(),
      field("show_command_normal", &R::show_command_normal).as_lenient(),
      field("impresion_directa", &R::impresion_directa).as_lenient(),
      field("separate_product_lines", &R::separate_product_lines).as_lenient(),
      field("mostrar_logo", &R::mostrar_logo).as_lenient(),
      field("mostrar_nombre_comercial", &R::mostrar_nombre_comercial).as_lenient(),
      field("mostrar_ruc", &R::mostrar_ruc).as_lenient(),
      field("mostrar_numero_venta", &R::mostrar_numero_venta).as_lenient(),
      field("mostrar_metodos_pago", &R::mostrar_metodos_pago).as_lenient(),
      field("pharmacy_mode", &R::pharmacy_mode, kDef).as_lenient(),
      field("show_command_movil", &R::show_command_movil, kDef).as_lenient(),
      field("show_customer", &R::show_customer, kDef).as_lenient(),
      field("show_discount", &R::show_discount, kDef).as_lenient(),
      field("show_address", &R::show_address, kDef).as_lenient(),
      field("show_phone", &R::show_phone, kDef).as_lenient(), field("show_email", &R::show_email, kDef).as_lenient(),
      field("show_seller", &R::show_seller, kDef).as_lenient(),
      field("show_savings", &R::show_savings, kDef).as_lenient(),
      field("show_message", &R::show_message, kDef).as_lenient(), field("note_customer", &R::note_customer, kDef),
      field("default_sale_note", &R::default_sale_note, Presence::OptionalDefaulted));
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
  return json::record_fields<R>("BankInfo", field("id", &R::id).as_lenient(), field("nombre", &R::nombre),
                                field("nombre_banco", &R::nombre_banco), field("tipo", &R::tipo),
                                field("is_gateway", &R::is_gateway).as_lenient(),
                                field("is_active", &R::is_active).as_lenient());
}

struct PayphoneInfo {
  bool feature_enabled = false;
  bool is_ready = false;
};
constexpr auto json_record(const PayphoneInfo*) {
  using json::field;
  using R = PayphoneInfo;
  return json::record_fields<R>("PayphoneInfo", field("feature_enabled", &R::feature_enabled).as_lenient(),
                                field("is_ready", &R::is_ready).as_lenient());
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
  using json::Presence;
  return json::record_fields<R>(
      "OpenBoxInfo", field("id", &R::id).as_lenient(), field("opened_at", &R::opened_at, Presence::Defaulted),
      field("opening_amount", &R::opening_amount, Presence::OptionalDefaulted).as_lenient(),
      field("cash_management_id", &R::cash_management_id, Presence::OptionalDefaulted).as_lenient());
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
  using json::Presence;
  return json::record_fields<R>(
      "CashManagementInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
      field("warehouse_id", &R::warehouse_id, Presence::OptionalDefaulted).as_lenient(),
      field("treasury_account_id", &R::treasury_account_id, Presence::OptionalDefaulted).as_lenient(),
      field("account_id", &R::account_id, Presence::OptionalDefaulted).as_lenient());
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
  using json::Presence;
  // The selection flag is strict: only true or false.
  return json::record_fields<R>(
      "CashRegisterInfo", field("control_enabled", &R::control_enabled).as_lenient(),
      field("is_open", &R::is_open).as_lenient(), field("open_box", &R::open_box),
      field("requires_cash_management_selection", &R::requires_cash_management_selection, Presence::Defaulted),
      field("cash_managements", &R::cash_managements, Presence::Defaulted));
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
  using json::Presence;
  // user_type and orders_context may be left off an array's end only when
  // the PIN fields after them are there, so in practice never.
  return json::record_fields<R>(
      "DesktopUserInfo", field("id", &R::id).as_lenient(), field("name", &R::name), field("email", &R::email),
      field("user_type", &R::user_type, Presence::OptionalDefaulted),
      field("orders_context", &R::orders_context, Presence::Defaulted), field("pin_hash", &R::pin_hash),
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
  return json::record_fields<R>("ExpenseCategoryInfo", field("remote_id", &R::remote_id).alias("id").as_lenient(),
                                field("name", &R::name), field("description", &R::description));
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
  using json::Presence;
  using R = IssuerInfo;
  constexpr auto kDef = Presence::Defaulted;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  // Only the id is required; an absent is_active reads false (the member's
  // true is the local table's default). sri_clave_configured is strict.
  return json::record_fields<R>(
      "IssuerInfo", field("remote_id", &R::remote_id).alias("id").as_lenient(), field("type", &R::type, kDef),
      field("ruc", &R::ruc, kDef), field("legal_name", &R::legal_name, kDef),
      field("comercial_name", &R::comercial_name, kOpt), field("tipo_sri", &R::tipo_sri, kOpt),
      field("invoice_environment", &R::invoice_environment, kOpt).as_lenient(),
      field("dir_matriz", &R::dir_matriz, kOpt), field("mandatory_accounting", &R::mandatory_accounting, kOpt),
      field("is_default", &R::is_default, kDef).as_lenient(), field("sync_state", &R::sync_state, kDef),
      field("is_active", &R::is_active, kDef).as_lenient(),
      field("sri_clave_configured", &R::sri_clave_configured, kDef));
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
  using json::Presence;
  using R = BootstrapData;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "BootstrapData", field("sales_channels", &R::sales_channels, Presence::Defaulted), field("user", &R::user),
      field("company", &R::company), field("permissions", &R::permissions), field("warehouses", &R::warehouses),
      field("default_warehouse_id", &R::default_warehouse_id).as_lenient(),
      field("default_client", &R::default_client), field("settings", &R::settings),
      field("pos_settings", &R::pos_settings), field("payment_methods", &R::payment_methods),
      field("banks", &R::banks), field("payphone", &R::payphone), field("cash_register", &R::cash_register),
      field("desktop_users", &R::desktop_users),
      field("expense_categories", &R::expense_categories, Presence::Defaulted),
      field("issuers", &R::issuers, Presence::Defaulted), field("fe_establecimiento", &R::fe_establecimiento, kOpt),
      field("fe_pto_emision", &R::fe_pto_emision, kOpt),
      field("pto_emision_sequences", &R::pto_emision_sequences, kOpt),
      field("invoice_emission_mode", &R::invoice_emission_mode).or_default("ruc_selector"));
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
