// The company's settings and point-of-sale settings as the cloud sends them,
// and this desktop's own point-of-sale settings as the page edits them.
// Member order is the key order of the record form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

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
