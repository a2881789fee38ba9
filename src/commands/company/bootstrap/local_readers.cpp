/*
 * Reads single rows of the local tables into the context's info records. Each private Row type
 * extends an info record with the raw columns that need converting; a reader selects into the Row,
 * works out the final fields and returns just the info part. Most readers go through
 * read_named_row_or_none, where a row that does not fit counts as missing. The company reader
 * steps its statement itself so that an unreadable company is reported as an error.
 */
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
    // One item that is not a string discards the whole list: ["a", 1] gives an empty list, not
    // ["a"].
    if (!item.is_string()) return {};
    kinds.push_back(item.get<std::string>());
  }
  return kinds;
}

// Text that does not parse becomes a JSON null. Whatever does parse is kept with its shape
// unchecked, be it an object, an array or a plain number.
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
  // For example, text_only("user_name", "name") gives CASE WHEN typeof(user_name) = 'text' THEN
  // user_name END AS name; with no ELSE, other kinds come out as NULL. The names are pasted into
  // the SQL unescaped, so pass only fixed column names, not data.
  return fmt::format("CASE WHEN typeof({0}) = 'text' THEN {0} END AS {1}", column, name.empty() ? column : name);
}

// The row of a statement that asks for one (LIMIT 1), by column name into
// Row: none when it is missing or its values do not fit Row; columns that do
// not match Row's fields fail the read as a statement that fails does.
template <json::Record Row>
Result<std::optional<Row>> read_named_row_or_none(db::Conn& c, std::string_view sql,
                                                  const std::vector<db::SqlValue>& values) {
  // Rows that do not fit are already left out of this list, so an empty list stands for both a
  // missing and an unreadable row.
  auto rows = TRY(db::read_fitting_records<Row>(c, sql, values));
  if (rows.empty()) return std::optional<Row>{};
  return std::optional<Row>{std::move(rows.front())};
}

// Carries the two JSON columns as text until read_local_company parses them into type_company and
// global_permissions.
struct CompanyRow : CompanyInfo {
  std::optional<std::string> type_company_json;
  std::optional<std::string> global_permissions_json;
};
// The parsed fields are left out because no column holds them in their final form, and id is read
// from remote_id. The select list has to name exactly the remaining fields, or the read fails.
constexpr auto json_record(const CompanyRow*) {
  using R = CompanyRow;
  return json::record_extending<R, CompanyInfo>(
      "CompanyRow", json::member<&R::id>().keyed("remote_id"), json::member<&R::type_company_json>(),
      json::member<&R::global_permissions_json>(), json::leaving_out<&R::type_company>(),
      json::leaving_out<&R::global_permissions>());
}

// nivel_control_caja is received as an optional, so that NULL can be told from a text and replaced
// by its fallback.
struct SettingsRow : SettingsInfo {
  std::optional<std::string> nivel_control_caja_text;
};
// Places the lenient fields where the select list has them: the three put after lotes_enabled keep
// their given order of margin, control level and tax id. The fields left out at the end are filled
// by read_local_settings or context_settings, or keep their defaults. A column added to the query
// needs its field here as well.
constexpr auto json_record(const SettingsRow*) {
  using R = SettingsRow;
  return json::record_extending_members<R, SettingsInfo>(
      "SettingsRow", json::after<&R::copy_numbers>(json::member<&R::mostrar_ordenes_prepago>().as_lenient()),
      json::member<&R::lotes_enabled>().as_lenient(),
      json::after<&R::lotes_enabled>(json::member<&R::auto_sale_price_margin_percent>().as_lenient()),
      json::after<&R::lotes_enabled>(json::member<&R::nivel_control_caja_text>().keyed("nivel_control_caja")),
      json::after<&R::lotes_enabled>(json::member<&R::default_sale_tax_id>().as_lenient()),
      json::member<&R::expiry_tracking_enabled>().as_lenient(), json::member<&R::lot_tracking_enabled>().as_lenient(),
      json::member<&R::expiry_notification_days>().as_lenient().or_default(30),
      json::member<&R::show_active_ingredient_health_record>().as_lenient(),
      json::leaving_out<&R::include_tax_in_cost>(), json::leaving_out<&R::sales_channels>(),
      json::leaving_out<&R::desktop_offline_mode>(), json::leaving_out<&R::nivel_control_caja>(),
      json::leaving_out<&R::cash_cycle_mode>());
}

// The display switches are required; the later ones keep their fallback.
struct PosSettingsRow : PosSettingsInfo {
  // Replaces note_customer during the read, since a NULL has to become empty text afterwards.
  std::optional<std::string> note_customer_text;
};
// A bad value in the customer, discount, address or phone switch leaves it on (1). The other
// lenient switches name no default here and keep the record's own.
constexpr auto json_record(const PosSettingsRow*) {
  using R = PosSettingsRow;
  return json::record_extending_members<R, PosSettingsInfo>(
      "PosSettingsRow", json::member<&R::pharmacy_mode>().as_lenient(),
      json::member<&R::show_command_movil>().as_lenient(), json::member<&R::show_customer>().as_lenient().or_default(1),
      json::member<&R::show_discount>().as_lenient().or_default(1),
      json::member<&R::show_address>().as_lenient().or_default(1),
      json::member<&R::show_phone>().as_lenient().or_default(1), json::member<&R::show_email>().as_lenient(),
      json::member<&R::show_seller>().as_lenient(), json::member<&R::show_savings>().as_lenient(),
      json::member<&R::show_message>().as_lenient(),
      json::after<&R::show_message>(json::member<&R::note_customer_text>().keyed("note_customer")),
      json::leaving_out<&R::note_customer>());
}

// Name and email arrive as optionals because a session may lack either; read_session_user turns a
// missing one into empty text.
struct SessionUserRow : UserInfo {
  std::optional<std::string> name_text;
  std::optional<std::string> email_text;
};
// The time zone is left out because neither query selects it; read_session_user sets it
// afterwards.
constexpr auto json_record(const SessionUserRow*) {
  using R = SessionUserRow;
  return json::record_extending_members<R, UserInfo>(
      "SessionUserRow", json::after<&R::id>(json::member<&R::name_text>().keyed("name")),
      json::after<&R::id>(json::member<&R::email_text>().keyed("email")), json::leaving_out<&R::name>(),
      json::leaving_out<&R::email>(), json::leaving_out<&R::timezone>());
}

// Only a 32-bit integer other than 0 grants credit; any other value denies it.
struct ClientRow : ClientInfo {
  // Empty for a client that has no cloud id yet; read_client_info then reports the id as 0.
  std::optional<std::int64_t> remote_id;
  // The 0 is also the fallback of the lenient read: a stored 1 grants credit, while a text such as
  // 'yes' does not fit and leaves 0.
  std::int32_t credit_flag = 0;
};
// The final id and is_credit_available are left out because both are derived from the raw columns
// after the read.
constexpr auto json_record(const ClientRow*) {
  using R = ClientRow;
  return json::record_extending_members<R, ClientInfo>(
      "ClientRow", json::before<&R::name>(json::member<&R::remote_id>()),
      json::after<&R::adresse>(json::member<&R::credit_flag>().keyed("is_credit_available").as_lenient()),
      json::leaving_out<&R::id>(), json::leaving_out<&R::is_credit_available>());
}

struct OpenBoxRow : OpenBoxInfo {
  // NULL until the box has a cloud id, so it cannot be read straight into the plain id.
  std::optional<std::int64_t> remote_id;
};
constexpr auto json_record(const OpenBoxRow*) {
  using R = OpenBoxRow;
  return json::record_extending_members<R, OpenBoxInfo>(
      "OpenBoxRow", json::before<&R::opened_at>(json::member<&R::remote_id>()), json::leaving_out<&R::id>());
}

}  // namespace

Error statement_error(const Error& e) { return Error{"Error: " + e.message, e.kind}; }

Result<std::optional<std::string>> read_meta_text(db::Conn& c, std::string_view key) {
  return read_row_or_none(c, "SELECT value FROM app_meta WHERE key = ?1", {std::string(key)},
                          [](const Stmt& s) { return read_text(s, 0); });
}

// Three outcomes have to stay apart: no row gives nullopt, a failing statement or mismatched
// columns give statement_error, and an unreadable row gives its own message. build_local_context
// turns only the first into the request to connect.
Result<std::optional<CompanyInfo>> read_local_company(db::Conn& c, std::int64_t empresa_id) {
  const std::string sql = fmt::format(
      "SELECT remote_id, ruc, legal_name, commercial_name, logo_url, phone, email, address, {}, {} "
      "FROM companies WHERE remote_id = ?1",
      text_only("type_company_json"), text_only("global_permissions_json"));
  auto stmt = db::prepare_bound(c, sql, {empresa_id});
  if (!stmt.ok()) return statement_error(stmt.error());
  // Matches the statement's columns to CompanyRow before the first step, so a mismatch is reported
  // even when the table has no such company.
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
  // Only the CompanyInfo part is moved out; the two raw JSON texts stay behind with the row.
  return std::optional<CompanyInfo>{std::move(row).value()};
}

// The offline flag is passed in because it lives in app_meta, not in the snapshot row.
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
  // NULL and values that are not text both arrive here as empty and give "basico".
  row->nivel_control_caja = row->nivel_control_caja_text.value_or("basico");
  row->desktop_offline_mode = desktop_offline_mode;
  return std::optional<SettingsInfo>{std::move(*row)};
}

// One column of a required switch that does not fit makes the whole row count as missing, and the
// caller then falls back to default settings for all of them.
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
  // Null unless the request comes from a terminal session; it decides both the table and the
  // parameters below.
  const auto* lan = ctx.lan_session();
  // Both statements name their results id, name, email and user_type, so one SessionUserRow fits
  // either table. The signed-in user's columns are called user_name and user_email and are renamed
  // for that.
  const std::string sql =
      lan ? fmt::format("SELECT remote_id AS id, {}, {}, {} FROM desktop_users WHERE remote_id = ?1 LIMIT 1",
                        text_only("name"), text_only("email"), text_only("user_type"))
          : fmt::format("SELECT user_id AS id, {}, {}, {} FROM auth_session WHERE id = 1 LIMIT 1",
                        text_only("user_name", "name"), text_only("user_email", "email"), text_only("user_type"));
  // The values must match the chosen statement: one for the ?1 of the terminal query, none for the
  // other.
  auto row = TRY(read_named_row_or_none<SessionUserRow>(c, sql, lan ? std::vector<db::SqlValue>{lan->user_id}
                                                                    : std::vector<db::SqlValue>{}));
  if (!row) return std::optional<UserInfo>{};
  row->name = row->name_text.value_or("");
  row->email = row->email_text.value_or("");
  // Fixed for every user, as no column stores a time zone.
  row->timezone = "America/Guayaquil";
  return std::optional<UserInfo>{std::move(*row)};
}

Result<std::optional<ClientInfo>> read_client_info(db::Conn& c, const ClientKey& key) {
  constexpr std::string_view kColumns =
      "SELECT remote_id, name, email, phone, dni, dni_kind, adresse, is_credit_available, local_id "
      "FROM clients_local ";
  std::optional<ClientRow> row;
  // The key's type selects the column: a string searches local_id, an integer remote_id. Both
  // queries share kColumns, so they fill ClientRow alike.
  if (const auto* local_id = std::get_if<std::string>(&key)) {
    row = TRY(read_named_row_or_none<ClientRow>(c, std::string(kColumns) + "WHERE local_id = ?1 LIMIT 1", {*local_id}));
  } else {
    row = TRY(read_named_row_or_none<ClientRow>(c, std::string(kColumns) + "WHERE remote_id = ?1 LIMIT 1",
                                                {std::get<std::int64_t>(key)}));
  }
  if (!row) return std::optional<ClientInfo>{};
  // A client known only on this device gets id 0, so 0 means no cloud id and does not identify a
  // client.
  row->id = row->remote_id.value_or(0);
  row->is_credit_available = row->credit_flag != 0;
  return std::optional<ClientInfo>{std::move(*row)};
}

// The box id is the cloud's (0 until the cloud knows the box): the local
// table has no integer id of its own.
Result<std::optional<OpenBoxInfo>> read_open_box(db::Conn& c, std::int64_t user_id) {
  // If the user has several open boxes, the one opened last is taken. The LIMIT applies before the
  // row is read, so when that box does not fit the record the answer is none, not the next older
  // box.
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
