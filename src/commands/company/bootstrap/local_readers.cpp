#include "commands/company/bootstrap/local_readers.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "db/queries/row_record.hpp"

namespace mq::bootstrap::detail {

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

// The rows of the local context read by column name. Each record below is
// its info record with the columns that fill it: a column read leniently
// keeps its fallback when its value does not fit, any other makes the row
// unreadable. A text read leniently is selected through text_only (any
// other kind as NULL) into an optional.

// A column's value when it is text, else NULL, named `name` (by default the
// column's own name).
std::string text_only(std::string_view column, std::string_view name = {}) {
  return fmt::format("CASE WHEN typeof({0}) = 'text' THEN {0} END AS {1}", column, name.empty() ? column : name);
}

// The row of a statement that asks for one (LIMIT 1), by column name into
// Row: none when it is missing or its values do not fit Row; columns that do
// not match Row's fields fail the read as a statement that fails does.
template <json::Record Row>
Result<std::optional<Row>> read_named_row_or_none(db::Conn& c, std::string_view sql,
                                                  const std::vector<db::SqlValue>& values) {
  auto rows = TRY(db::read_fitting_records<Row>(c, sql, values));
  if (rows.empty()) return std::optional<Row>{};
  return std::optional<Row>{std::move(rows.front())};
}

struct CompanyRow : CompanyInfo {
  std::optional<std::string> type_company_json;
  std::optional<std::string> global_permissions_json;
};
constexpr auto json_record(const CompanyRow*) {
  using json::field;
  using R = CompanyRow;
  return json::record_fields<R>(
      "CompanyRow", field("remote_id", &R::id), field("ruc", &R::ruc), field("legal_name", &R::legal_name),
      field("commercial_name", &R::commercial_name), field("logo_url", &R::logo_url), field("phone", &R::phone),
      field("email", &R::email), field("address", &R::address), field("type_company_json", &R::type_company_json),
      field("global_permissions_json", &R::global_permissions_json));
}

struct SettingsRow : SettingsInfo {
  std::optional<std::string> nivel_control_caja_text;
};
constexpr auto json_record(const SettingsRow*) {
  using json::field;
  using R = SettingsRow;
  return json::record_fields<R>(
      "SettingsRow", field("currency", &R::currency), field("decimal_number", &R::decimal_number),
      field("show_all_products", &R::show_all_products), field("default_receipt_type", &R::default_receipt_type),
      field("price_configuration", &R::price_configuration), field("disc_methodology", &R::disc_methodology),
      field("inventory_methodology", &R::inventory_methodology), field("control_caja", &R::control_caja),
      field("print_format", &R::print_format), field("copy_numbers", &R::copy_numbers),
      field("mostrar_ordenes_prepago", &R::mostrar_ordenes_prepago).as_lenient(),
      field("lotes_enabled", &R::lotes_enabled).as_lenient(),
      field("auto_sale_price_margin_percent", &R::auto_sale_price_margin_percent).as_lenient(),
      field("nivel_control_caja", &R::nivel_control_caja_text),
      field("default_sale_tax_id", &R::default_sale_tax_id).as_lenient(),
      field("expiry_tracking_enabled", &R::expiry_tracking_enabled).as_lenient(),
      field("lot_tracking_enabled", &R::lot_tracking_enabled).as_lenient(),
      field("expiry_notification_days", &R::expiry_notification_days).as_lenient().or_default(30),
      field("show_active_ingredient_health_record", &R::show_active_ingredient_health_record).as_lenient());
}

// The display switches are required; the later ones keep their fallback.
struct PosSettingsRow : PosSettingsInfo {
  std::optional<std::string> note_customer_text;
};
constexpr auto json_record(const PosSettingsRow*) {
  using json::field;
  using R = PosSettingsRow;
  return json::record_fields<R>(
      "PosSettingsRow", field("sale_weight", &R::sale_weight), field("cambio_simple", &R::cambio_simple),
      field("show_note", &R::show_note), field("show_command_normal", &R::show_command_normal),
      field("impresion_directa", &R::impresion_directa), field("separate_product_lines", &R::separate_product_lines),
      field("mostrar_logo", &R::mostrar_logo), field("mostrar_nombre_comercial", &R::mostrar_nombre_comercial),
      field("mostrar_ruc", &R::mostrar_ruc), field("mostrar_numero_venta", &R::mostrar_numero_venta),
      field("mostrar_metodos_pago", &R::mostrar_metodos_pago),
      field("pharmacy_mode", &R::pharmacy_mode).as_lenient(),
      field("show_command_movil", &R::show_command_movil).as_lenient(),
      field("show_customer", &R::show_customer).as_lenient().or_default(1),
      field("show_discount", &R::show_discount).as_lenient().or_default(1),
      field("show_address", &R::show_address).as_lenient().or_default(1),
      field("show_phone", &R::show_phone).as_lenient().or_default(1),
      field("show_email", &R::show_email).as_lenient(), field("show_seller", &R::show_seller).as_lenient(),
      field("show_savings", &R::show_savings).as_lenient(), field("show_message", &R::show_message).as_lenient(),
      field("note_customer", &R::note_customer_text), field("default_sale_note", &R::default_sale_note));
}

struct SessionUserRow : UserInfo {
  std::optional<std::string> name_text;
  std::optional<std::string> email_text;
};
constexpr auto json_record(const SessionUserRow*) {
  using json::field;
  using R = SessionUserRow;
  return json::record_fields<R>("SessionUserRow", field("id", &R::id), field("name", &R::name_text),
                                field("email", &R::email_text), field("user_type", &R::user_type));
}

// Only a 32-bit integer other than 0 grants credit; any other value denies it.
struct ClientRow : ClientInfo {
  std::optional<std::int64_t> remote_id;
  std::int32_t credit_flag = 0;
};
constexpr auto json_record(const ClientRow*) {
  using json::field;
  using R = ClientRow;
  return json::record_fields<R>("ClientRow", field("remote_id", &R::remote_id), field("name", &R::name),
                                field("email", &R::email), field("phone", &R::phone), field("dni", &R::dni),
                                field("dni_kind", &R::dni_kind), field("adresse", &R::adresse),
                                field("is_credit_available", &R::credit_flag).as_lenient(),
                                field("local_id", &R::local_id));
}

struct OpenBoxRow : OpenBoxInfo {
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const OpenBoxRow*) {
  using json::field;
  using R = OpenBoxRow;
  return json::record_fields<R>("OpenBoxRow", field("remote_id", &R::remote_id), field("opened_at", &R::opened_at),
                                field("opening_amount", &R::opening_amount),
                                field("cash_management_id", &R::cash_management_id));
}

}  // namespace

Error statement_error(const Error& e) { return Error{"Error: " + e.message, e.kind}; }

Result<std::optional<std::string>> read_meta_text(db::Conn& c, std::string_view key) {
  return read_row_or_none(c, "SELECT value FROM app_meta WHERE key = ?1", {std::string(key)},
                          [](const Stmt& s) { return read_text(s, 0); });
}

Result<std::optional<CompanyInfo>> read_local_company(db::Conn& c, std::int64_t empresa_id) {
  const std::string sql = fmt::format(
      "SELECT remote_id, ruc, legal_name, commercial_name, logo_url, phone, email, address, {}, {} "
      "FROM companies WHERE remote_id = ?1",
      text_only("type_company_json"), text_only("global_permissions_json"));
  auto stmt = db::prepare_bound(c, sql, {empresa_id});
  if (!stmt.ok()) return statement_error(stmt.error());
  auto columns = db::RecordColumns<CompanyRow>::of(*stmt);
  if (!columns.ok()) return statement_error(columns.error());
  auto found = stmt->step();
  if (!found.ok()) return statement_error(found.error());
  if (!*found) return std::optional<CompanyInfo>{};
  // A stored company that cannot be read is no missing one: the context
  // says so instead of asking for a first connection.
  auto row = columns->read(*stmt);
  if (!row.ok()) return Error{"No se pudieron leer los datos locales de la empresa: " + row.error().message};
  row->type_company = type_company_list(row->type_company_json.value_or(""));
  row->global_permissions = global_permissions_value(row->global_permissions_json.value_or(""));
  return std::optional<CompanyInfo>{std::move(row).value()};
}

Result<std::optional<SettingsInfo>> read_local_settings(db::Conn& c, bool desktop_offline_mode) {
  auto row = TRY(read_named_row_or_none<SettingsRow>(
      c,
      fmt::format("SELECT currency, decimal_number, show_all_products, default_receipt_type, price_configuration, "
                  "disc_methodology, inventory_methodology, control_caja, print_format, copy_numbers, "
                  "mostrar_ordenes_prepago, lotes_enabled, auto_sale_price_margin_percent, {}, default_sale_tax_id, "
                  "expiry_tracking_enabled, lot_tracking_enabled, expiry_notification_days, "
                  "show_active_ingredient_health_record FROM settings_snapshot WHERE id = 1 LIMIT 1",
                  text_only("nivel_control_caja")),
      {}));
  if (!row) return std::optional<SettingsInfo>{};
  row->nivel_control_caja = row->nivel_control_caja_text.value_or("basico");
  row->desktop_offline_mode = desktop_offline_mode;
  return std::optional<SettingsInfo>{std::move(*row)};
}

Result<std::optional<PosSettingsInfo>> read_local_pos_settings(db::Conn& c) {
  auto row = TRY(read_named_row_or_none<PosSettingsRow>(
      c,
      fmt::format("SELECT sale_weight, cambio_simple, show_note, show_command_normal, impresion_directa, "
                  "separate_product_lines, mostrar_logo, mostrar_nombre_comercial, mostrar_ruc, "
                  "mostrar_numero_venta, mostrar_metodos_pago, pharmacy_mode, show_command_movil, show_customer, "
                  "show_discount, show_address, show_phone, show_email, show_seller, show_savings, show_message, "
                  "{}, {} FROM pos_settings_snapshot WHERE id = 1 LIMIT 1",
                  text_only("note_customer"), text_only("default_sale_note")),
      {}));
  if (!row) return std::optional<PosSettingsInfo>{};
  row->note_customer = row->note_customer_text.value_or("");
  return std::optional<PosSettingsInfo>{std::move(*row)};
}

Result<std::optional<UserInfo>> read_session_user(const RequestCtx& ctx, db::Conn& c) {
  const auto* lan = ctx.lan_session();
  const std::string sql =
      lan ? fmt::format("SELECT remote_id AS id, {}, {}, {} FROM desktop_users WHERE remote_id = ?1 LIMIT 1",
                        text_only("name"), text_only("email"), text_only("user_type"))
          : fmt::format("SELECT user_id AS id, {}, {}, {} FROM auth_session WHERE id = 1 LIMIT 1",
                        text_only("user_name", "name"), text_only("user_email", "email"), text_only("user_type"));
  auto row = TRY(read_named_row_or_none<SessionUserRow>(c, sql, lan ? std::vector<db::SqlValue>{lan->user_id}
                                                                    : std::vector<db::SqlValue>{}));
  if (!row) return std::optional<UserInfo>{};
  row->name = row->name_text.value_or("");
  row->email = row->email_text.value_or("");
  row->timezone = "America/Guayaquil";
  return std::optional<UserInfo>{std::move(*row)};
}

Result<std::optional<ClientInfo>> read_client_info(db::Conn& c, const ClientKey& key) {
  constexpr std::string_view kColumns =
      "SELECT remote_id, name, email, phone, dni, dni_kind, adresse, is_credit_available, local_id "
      "FROM clients_local ";
  std::optional<ClientRow> row;
  if (const auto* local_id = std::get_if<std::string>(&key)) {
    row = TRY(read_named_row_or_none<ClientRow>(c, std::string(kColumns) + "WHERE local_id = ?1 LIMIT 1", {*local_id}));
  } else {
    row = TRY(read_named_row_or_none<ClientRow>(c, std::string(kColumns) + "WHERE remote_id = ?1 LIMIT 1",
                                                {std::get<std::int64_t>(key)}));
  }
  if (!row) return std::optional<ClientInfo>{};
  row->id = row->remote_id.value_or(0);
  row->is_credit_available = row->credit_flag != 0;
  return std::optional<ClientInfo>{std::move(*row)};
}

// The box id is the cloud's (0 until the cloud knows the box): the local
// table has no integer id of its own.
Result<std::optional<OpenBoxInfo>> read_open_box(db::Conn& c, std::int64_t user_id) {
  auto row = TRY(read_named_row_or_none<OpenBoxRow>(
      c,
      "SELECT remote_id, opened_at, opening_amount, cash_management_id FROM boxes_local "
      "WHERE user_id = ?1 AND status = 0 AND deleted_at IS NULL ORDER BY opened_at DESC LIMIT 1",
      {user_id}));
  if (!row) return std::optional<OpenBoxInfo>{};
  row->id = row->remote_id.value_or(0);
  return std::optional<OpenBoxInfo>{std::move(*row)};
}

}  // namespace mq::bootstrap::detail
