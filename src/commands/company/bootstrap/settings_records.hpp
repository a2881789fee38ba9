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

// The initialisers are the values of a record built without any input. The optionals start as
// none, which keeps "not stated" apart from a stated 0 or empty text.
struct SettingsInfo {
  std::optional<std::int64_t> include_tax_in_cost;
  json::Json sales_channels;  // null when none is stored
  std::string currency = "USD";
  std::int32_t decimal_number = 2;
  std::int32_t show_all_products = 0;
  // A code kept as text, since the leading zero would not survive a number.
  std::string default_receipt_type = "00";
  std::optional<std::string> price_configuration;
  std::optional<std::string> disc_methodology;
  std::optional<std::string> inventory_methodology;
  std::int32_t control_caja = 0;
  std::string print_format = "80mm";
  std::int32_t copy_numbers = 1;
  // A save on this desktop writes `lotes_enabled` and `expiry_tracking_enabled` from one value and
  // `lot_tracking_enabled` as 0. The three can therefore vary freely in a record from the cloud,
  // but not in a row just saved here.
  std::int32_t lotes_enabled = 0;
  std::int32_t expiry_tracking_enabled = 0;
  std::int32_t lot_tracking_enabled = 0;
  // The 30 is repeated in the `json_record` below, in PosLocalSettings and in the fallback of
  // `read_general_settings`; the places must agree, or the default depends on the road a record
  // took.
  std::int32_t expiry_notification_days = 30;
  std::optional<double> auto_sale_price_margin_percent;
  std::int32_t mostrar_ordenes_prepago = 0;
  // A bool here, while set_desktop_offline_mode stores the switch as the text "1" or "0" in
  // app_meta and not in a settings column.
  bool desktop_offline_mode = false;
  std::string nivel_control_caja = "basico";
  std::string cash_cycle_mode = "legacy";
  // An id, so none and 0 are different answers.
  std::optional<std::int64_t> default_sale_tax_id;
  std::int32_t show_active_ingredient_health_record = 0;
};
// The parameter is unnamed and never read: the pointer type alone picks this overload, so no
// object is needed to ask for the rules.
constexpr auto json_record(const SettingsInfo*) {
  using R = SettingsInfo;
  // `kDef` goes to plain members and `kOpt` to those held in a std::optional. A member that
  // changes from one kind to the other needs its rule changed with it.
  constexpr auto kDef = json::Presence::Defaulted;
  constexpr auto kOpt = json::Presence::OptionalDefaulted;
  // Only members with a rule of their own are named. The values given to `or_default`, 30 and
  // "basico", repeat the initialisers above and must change along with them.
  return json::record_of<R>(
      "SettingsInfo", json::member<&R::include_tax_in_cost>(kOpt).as_lenient(), json::member<&R::sales_channels>(kDef),
      json::member<&R::decimal_number>().as_lenient(), json::member<&R::show_all_products>().as_lenient(),
      json::member<&R::control_caja>().as_lenient(), json::member<&R::copy_numbers>().as_lenient(),
      json::member<&R::lotes_enabled>(kDef).as_lenient(), json::member<&R::expiry_tracking_enabled>(kDef).as_lenient(),
      json::member<&R::lot_tracking_enabled>(kDef).as_lenient(),
      json::member<&R::expiry_notification_days>().as_lenient().or_default(30),
      json::member<&R::auto_sale_price_margin_percent>(kOpt).as_lenient(),
      json::member<&R::mostrar_ordenes_prepago>(kDef).as_lenient(),
      json::member<&R::desktop_offline_mode>(kDef).as_lenient(),
      json::member<&R::nivel_control_caja>().or_default("basico"), json::member<&R::cash_cycle_mode>(kDef),
      json::member<&R::default_sale_tax_id>(kOpt).as_lenient(),
      json::member<&R::show_active_ingredient_health_record>(kDef).as_lenient());
}

// The defaults are the fallback of an unreadable row: every switch off but
// the four customer-data ones.
struct PosSettingsInfo {
  // This switch, the two `show_command` ones, `pharmacy_mode` and `default_sale_note` have no
  // counterpart in PosLocalSettings, so the page's save does not set them from its record.
  std::int32_t sale_weight = 0;
  std::int32_t cambio_simple = 0;
  std::int32_t show_note = 0;
  std::int32_t show_command_normal = 0;
  std::int32_t impresion_directa = 0;
  std::int32_t separate_product_lines = 0;
  // The five ticket switches from here to `mostrar_metodos_pago` start at 0, while
  // PosLocalSettings starts them at 1. The two records are not interchangeable as fallbacks.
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
  // Phone comes before email here and after it in PosLocalSettings. As member order is key order,
  // lining the two up would change the written record.
  std::int32_t show_phone = 1;
  std::int32_t show_email = 0;
  std::int32_t show_seller = 0;
  std::int32_t show_savings = 0;
  std::int32_t show_message = 0;
  std::string note_customer;
  // Optional, unlike `note_customer`: a missing sale note can be told from an empty one, a missing
  // customer note cannot.
  std::optional<std::string> default_sale_note;
};
// Picked by pointer type like the overload above. The numeric switches are all marked lenient; the
// two texts at the end are not.
constexpr auto json_record(const PosSettingsInfo*) {
  using R = PosSettingsInfo;
  // Used from `pharmacy_mode` on, save for the optional note at the end. The switches before it,
  // `sale_weight` to `mostrar_metodos_pago`, carry no presence rule.
  constexpr auto kDef = json::Presence::Defaulted;
  return json::record_of<R>(
      "PosSettingsInfo", json::member<&R::sale_weight>().as_lenient(), json::member<&R::cambio_simple>().as_lenient(),
      json::member<&R::show_note>().as_lenient(), json::member<&R::show_command_normal>().as_lenient(),
      json::member<&R::impresion_directa>().as_lenient(), json::member<&R::separate_product_lines>().as_lenient(),
      json::member<&R::mostrar_logo>().as_lenient(), json::member<&R::mostrar_nombre_comercial>().as_lenient(),
      json::member<&R::mostrar_ruc>().as_lenient(), json::member<&R::mostrar_numero_venta>().as_lenient(),
      json::member<&R::mostrar_metodos_pago>().as_lenient(), json::member<&R::pharmacy_mode>(kDef).as_lenient(),
      json::member<&R::show_command_movil>(kDef).as_lenient(), json::member<&R::show_customer>(kDef).as_lenient(),
      json::member<&R::show_discount>(kDef).as_lenient(), json::member<&R::show_address>(kDef).as_lenient(),
      json::member<&R::show_phone>(kDef).as_lenient(), json::member<&R::show_email>(kDef).as_lenient(),
      json::member<&R::show_seller>(kDef).as_lenient(), json::member<&R::show_savings>(kDef).as_lenient(),
      json::member<&R::show_message>(kDef).as_lenient(), json::member<&R::note_customer>(kDef),
      json::member<&R::default_sale_note>(json::Presence::OptionalDefaulted));
}

// The point-of-sale settings of this desktop as the page edits them. Keys
// left out of a save take the stated defaults; the others are required.
struct PosLocalSettings {
  // The save treats exactly 1 as on, and the read answers 0 or 1: a 2 sent by the page comes back
  // as 0.
  std::int32_t formato_peso = 0;
  // These initialisers serve twice: as the starting values of get_pos_local_settings and, for keys
  // a save may leave out, as the values repeated in the rules below.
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
  // Sent by the page but not stored from it. A save with `lotes_enabled` 0,
  // `expiry_tracking_enabled` 1 and `lot_tracking_enabled` 1 reads back as 1, 1 and 0.
  std::int32_t lotes_enabled = 0;
  std::int32_t expiry_tracking_enabled = 0;
  std::int32_t lot_tracking_enabled = 0;
  // Held to 1 through 365 on saving, so the number read back can differ from the one sent.
  std::int32_t expiry_notification_days = 30;
  // None is stored as NULL and reads back as none, so no margin stays distinct from a margin of 0.
  std::optional<double> auto_sale_price_margin_percent;
  std::string nivel_control_caja = "basico";
  // Saved as 0 or 1: a 5 reads back as 1. The ticket and screen switches are stored as sent, so a
  // 5 there stays 5.
  std::int32_t show_active_ingredient_health_record = 0;
  // The code of the first entry in the payment-form table, which get_default_invoice_payment_code
  // also falls back to. A save that leaves the key out therefore passes the code check.
  std::string default_invoice_payment_code = "01";
};
// The members not named here, such as `mostrar_logo`, `print_format` and `decimal_number`, are the
// required keys. Naming one of them with a presence rule makes it optional for the page, and a
// save without it would then overwrite the stored value with the default.
constexpr auto json_record(const PosLocalSettings*) {
  using R = PosLocalSettings;
  // Each `or_default` value equals the member's initialiser: 1 for the four customer switches, 30
  // days, "basico" and "01". Changing one without the other gives a fresh desktop and a short save
  // different settings.
  return json::record_of<R>(
      "PosLocalSettings", json::member<&R::formato_peso>(json::Presence::Defaulted),
      json::member<&R::show_customer>().or_default(1), json::member<&R::show_discount>().or_default(1),
      json::member<&R::show_address>().or_default(1), json::member<&R::show_email>(json::Presence::Defaulted),
      json::member<&R::show_phone>().or_default(1), json::member<&R::show_seller>(json::Presence::Defaulted),
      json::member<&R::show_savings>(json::Presence::Defaulted),
      json::member<&R::show_message>(json::Presence::Defaulted),
      json::member<&R::note_customer>(json::Presence::Defaulted),
      json::member<&R::price_configuration>(json::Presence::OptionalDefaulted),
      json::member<&R::inventory_methodology>(json::Presence::OptionalDefaulted),
      json::member<&R::lotes_enabled>(json::Presence::Defaulted),
      json::member<&R::expiry_tracking_enabled>(json::Presence::Defaulted),
      json::member<&R::lot_tracking_enabled>(json::Presence::Defaulted),
      json::member<&R::expiry_notification_days>().or_default(30),
      json::member<&R::auto_sale_price_margin_percent>(json::Presence::OptionalDefaulted),
      json::member<&R::nivel_control_caja>().or_default("basico"),
      json::member<&R::show_active_ingredient_health_record>(json::Presence::Defaulted),
      json::member<&R::default_invoice_payment_code>().or_default("01"));
}

}  // namespace mq::bootstrap
