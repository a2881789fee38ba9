#include "commands/company/bootstrap/local_readers.hpp"

#include "core/json/json.hpp"

namespace mq::bootstrap::detail {

using db::or_absent;
using db::or_value;
using db::read_int;
using db::read_int32;
using db::read_opt_int;
using db::read_opt_number;
using db::read_opt_text;
using db::read_text;
using db::Stmt;

namespace {

// A JSON array of strings and nothing else; anything else is the empty list.
std::vector<std::string> type_company_list(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_array()) return {};
  std::vector<std::string> kinds;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    kinds.push_back(item.get<std::string>());
  }
  return kinds;
}

json::Json global_permissions_value(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return nullptr;
  return std::move(parsed).value();
}

Result<CompanyInfo> company_row(const Stmt& s) {
  CompanyInfo r;
  r.id = TRY(read_int(s, 0));
  r.ruc = TRY(read_opt_text(s, 1));
  r.legal_name = TRY(read_opt_text(s, 2));
  r.commercial_name = TRY(read_opt_text(s, 3));
  r.logo_url = TRY(read_opt_text(s, 4));
  r.phone = TRY(read_opt_text(s, 5));
  r.email = TRY(read_opt_text(s, 6));
  r.address = TRY(read_opt_text(s, 7));
  r.type_company = type_company_list(or_value(read_text(s, 8), ""));
  r.global_permissions = global_permissions_value(or_value(read_text(s, 9), ""));
  return r;
}

Result<SettingsInfo> settings_row(const Stmt& s) {
  SettingsInfo r;
  r.currency = TRY(read_text(s, 0));
  r.decimal_number = TRY(read_int32(s, 1));
  r.show_all_products = TRY(read_int32(s, 2));
  r.default_receipt_type = TRY(read_text(s, 3));
  r.price_configuration = TRY(read_opt_text(s, 4));
  r.disc_methodology = TRY(read_opt_text(s, 5));
  r.inventory_methodology = TRY(read_opt_text(s, 6));
  r.control_caja = TRY(read_int32(s, 7));
  r.print_format = TRY(read_text(s, 8));
  r.copy_numbers = TRY(read_int32(s, 9));
  r.mostrar_ordenes_prepago = or_value(read_int32(s, 10), 0);
  r.lotes_enabled = or_value(read_int32(s, 11), 0);
  r.auto_sale_price_margin_percent = or_absent(read_opt_number(s, 12));
  r.nivel_control_caja = or_absent(read_opt_text(s, 13)).value_or("basico");
  r.default_sale_tax_id = or_absent(read_opt_int(s, 14));
  r.expiry_tracking_enabled = or_value(read_int32(s, 15), 0);
  r.lot_tracking_enabled = or_value(read_int32(s, 16), 0);
  r.expiry_notification_days = or_value(read_int32(s, 17), 30);
  r.show_active_ingredient_health_record = or_value(read_int32(s, 18), 0);
  return r;
}

Result<PosSettingsInfo> pos_settings_row(const Stmt& s) {
  PosSettingsInfo r;
  std::int32_t* required[] = {&r.sale_weight,          &r.cambio_simple,        &r.show_note,
                              &r.show_command_normal,  &r.impresion_directa,    &r.separate_product_lines,
                              &r.mostrar_logo,         &r.mostrar_nombre_comercial, &r.mostrar_ruc,
                              &r.mostrar_numero_venta, &r.mostrar_metodos_pago};
  int col = 0;
  for (std::int32_t* value : required) *value = TRY(read_int32(s, col++));
  const std::pair<std::int32_t*, std::int32_t> lenient[] = {
      {&r.pharmacy_mode, 0}, {&r.show_command_movil, 0}, {&r.show_customer, 1}, {&r.show_discount, 1},
      {&r.show_address, 1}, {&r.show_phone, 1},         {&r.show_email, 0},    {&r.show_seller, 0},
      {&r.show_savings, 0},  {&r.show_message, 0}};
  for (const auto& [value, fallback] : lenient) *value = or_value(read_int32(s, col++), fallback);
  r.note_customer = or_value(read_text(s, 21), "");
  r.default_sale_note = or_absent(read_opt_text(s, 22));
  return r;
}

Result<UserInfo> session_user_row(const Stmt& s) {
  UserInfo r;
  r.id = TRY(read_int(s, 0));
  r.name = or_value(read_text(s, 1), "");
  r.email = or_value(read_text(s, 2), "");
  r.user_type = or_absent(read_opt_text(s, 3));
  r.timezone = "America/Guayaquil";
  return r;
}

Result<ClientInfo> client_row(const Stmt& s) {
  ClientInfo r;
  r.id = TRY(read_opt_int(s, 0)).value_or(0);
  r.name = TRY(read_text(s, 1));
  r.email = TRY(read_opt_text(s, 2));
  r.phone = TRY(read_opt_text(s, 3));
  r.dni = TRY(read_opt_text(s, 4));
  r.dni_kind = TRY(read_opt_text(s, 5));
  r.adresse = TRY(read_opt_text(s, 6));
  // Only a 32-bit integer other than 0 grants credit; any other value denies it.
  r.is_credit_available = or_value(db::read_int32(s, 7), 0) != 0;
  r.local_id = TRY(read_opt_text(s, 8));
  return r;
}

Result<OpenBoxInfo> open_box_row(const Stmt& s) {
  OpenBoxInfo r;
  r.id = TRY(read_int(s, 0));
  r.opened_at = TRY(read_text(s, 1));
  r.opening_amount = TRY(read_opt_number(s, 2));
  r.cash_management_id = TRY(read_opt_int(s, 3));
  return r;
}

}  // namespace

Result<std::optional<std::string>> read_meta_text(db::Conn& c, std::string_view key) {
  return read_row_or_none(c, "SELECT value FROM app_meta WHERE key = ?1", {std::string(key)},
                          [](const Stmt& s) { return read_text(s, 0); });
}

Result<std::optional<CompanyInfo>> read_local_company(db::Conn& c, std::int64_t empresa_id) {
  return read_row_or_none(c,
                          "SELECT remote_id, ruc, legal_name, commercial_name, logo_url, phone, email, address, "
                          "type_company_json, global_permissions_json FROM companies WHERE remote_id=?1",
                          {empresa_id}, company_row);
}

Result<std::optional<SettingsInfo>> read_local_settings(db::Conn& c, bool desktop_offline_mode) {
  auto settings = TRY(read_row_or_none(
      c,
      "SELECT currency, decimal_number, show_all_products, default_receipt_type, price_configuration, "
      "disc_methodology, inventory_methodology, control_caja, print_format, copy_numbers, mostrar_ordenes_prepago, "
      "lotes_enabled, auto_sale_price_margin_percent, nivel_control_caja, default_sale_tax_id, "
      "expiry_tracking_enabled, lot_tracking_enabled, expiry_notification_days, "
      "show_active_ingredient_health_record FROM settings_snapshot WHERE id = 1",
      {}, settings_row));
  if (settings) settings->desktop_offline_mode = desktop_offline_mode;
  return settings;
}

Result<std::optional<PosSettingsInfo>> read_local_pos_settings(db::Conn& c) {
  return read_row_or_none(
      c,
      "SELECT sale_weight, cambio_simple, show_note, show_command_normal, impresion_directa, "
      "separate_product_lines, mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, mostrar_numero_venta, "
      "mostrar_metodos_pago, pharmacy_mode, show_command_movil, show_customer, show_discount, show_address, "
      "show_phone, show_email, show_seller, show_savings, show_message, COALESCE(note_customer, ''), "
      "default_sale_note FROM pos_settings_snapshot WHERE id = 1",
      {}, pos_settings_row);
}

Result<std::optional<UserInfo>> read_session_user(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) {
    return read_row_or_none(c, "SELECT remote_id, name, email, user_type FROM desktop_users WHERE remote_id = ?1",
                            {lan->user_id}, session_user_row);
  }
  return read_row_or_none(c, "SELECT user_id, user_name, user_email, user_type FROM auth_session WHERE id = 1", {},
                          session_user_row);
}

Result<std::optional<ClientInfo>> read_client_info(db::Conn& c, const ClientKey& key) {
  constexpr std::string_view kColumns =
      "SELECT remote_id, name, email, phone, dni, dni_kind, adresse, is_credit_available, local_id "
      "FROM clients_local ";
  if (const auto* local_id = std::get_if<std::string>(&key)) {
    return read_row_or_none(c, std::string(kColumns) + "WHERE local_id = ?1 LIMIT 1", {*local_id}, client_row);
  }
  return read_row_or_none(c, std::string(kColumns) + "WHERE remote_id = ?1 LIMIT 1", {std::get<std::int64_t>(key)},
                          client_row);
}

// The box id is the cloud's (0 until the cloud knows the box): the local
// table has no integer id of its own.
Result<std::optional<OpenBoxInfo>> read_open_box(db::Conn& c, std::int64_t user_id) {
  return read_row_or_none(c,
                          "SELECT COALESCE(remote_id, 0), opened_at, opening_amount, cash_management_id "
                          "FROM boxes_local WHERE user_id = ?1 AND status = 0 AND deleted_at IS NULL "
                          "ORDER BY opened_at DESC LIMIT 1",
                          {user_id}, open_box_row);
}

}  // namespace mq::bootstrap::detail
