#include "commands/account/local_session.hpp"

#include <array>

#include "commands/company/cloud_token.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/secrets.hpp"

namespace mq::account {
namespace {

constexpr std::array<std::string_view, 17> kOperator = {
    "announcements_view", "Pos_view", "Sales_view", "Sales_add", "products_view", "Customers_view",
    "Customers_add", "cajas", "detalle_caja_view", "payment_sales_add", "payment_sales_view", "quotations_view",
    "quotations_add", "work_orders_view", "work_orders_add", "vehicles_view", "vehicles_manage"};

constexpr std::array<std::string_view, 24> kSupervisorExtra = {
    "products_add", "products_edit", "products_delete", "adjustment_add", "Purchases_view", "Purchases_add",
    "Purchases_delete", "payment_purchases_view", "expense_view", "expense_add", "expense_edit", "Sale_Returns_add",
    "Sales_delete", "reports_view", "view_cost", "dashboard_view", "record_view", "work_orders_edit",
    "work_orders_delete", "reaperturaCaja", "eliminarCaja", "promotions_manage", "raffles_manage",
    "sales_retention_manage"};

constexpr std::array<std::string_view, 62> kAdministrator = {
    "announcements_view", "Pos_view", "Sales_view", "Sales_add", "Sales_edit", "Sales_delete", "hideEditProduct",
    "products_view", "products_add", "products_edit", "products_delete", "Customers_view", "Customers_add",
    "Customers_edit", "Customers_delete", "cajas", "detalle_caja_view", "reaperturaCaja", "eliminarCaja",
    "payment_sales_add", "payment_sales_view", "payment_sales_edit", "payment_sales_delete", "quotations_view",
    "quotations_add", "quotations_edit", "quotations_delete", "adjustment_add", "Purchases_view", "Purchases_add",
    "Purchases_edit", "Purchases_delete", "payment_purchases_view", "payment_purchases_add",
    "payment_purchases_edit", "payment_purchases_delete", "expense_view", "expense_add", "expense_edit",
    "expense_delete", "Sale_Returns_view", "Sale_Returns_add", "Sale_Returns_edit", "Sale_Returns_delete",
    "reports_view", "view_cost", "dashboard_view", "setting_system", "users_manage", "import_view", "record_view",
    "work_orders_view", "work_orders_add", "work_orders_edit", "work_orders_delete", "work_orders_status_manage",
    "vehicles_view", "vehicles_manage", "tools_view", "promotions_manage", "raffles_manage",
    "sales_retention_manage"};

constexpr std::array<std::string_view, 5> kAlwaysGranted = {"announcements_view", "tools_view", "tools_scale",
                                                            "reaperturaCaja", "eliminarCaja"};

std::vector<std::string_view> role_list(std::string_view role) {
  if (role == "admin") return {kAdministrator.begin(), kAdministrator.end()};
  std::vector<std::string_view> names(kOperator.begin(), kOperator.end());
  if (role == "supervisor") names.insert(names.end(), kSupervisorExtra.begin(), kSupervisorExtra.end());
  return names;
}

Result<void> replace_permissions(db::Conn& c, std::string_view role) {
  if (auto cleared = c.exec("DELETE FROM permissions"); !cleared.ok()) {
    return db::db_error("Error limpiando permisos", cleared.error());
  }
  for (auto name : role_list(role)) {
    if (auto insert = c.prepare("INSERT OR REPLACE INTO permissions (name, enabled) VALUES (?1, 1)"); insert.ok()) {
      (void)insert->bind(1, name).run();
    }
  }
  for (auto name : kAlwaysGranted) {
    if (auto insert = c.prepare("INSERT OR IGNORE INTO permissions (name, enabled) VALUES (?1, 1)"); insert.ok()) {
      (void)insert->bind(1, name).run();
    }
  }
  return success();
}

std::vector<std::string> text_list(std::string_view json_text) {
  std::vector<std::string> out;
  auto parsed = json::parse(json_text);
  if (!parsed.ok() || !parsed->is_array()) return out;
  for (const auto& v : *parsed) {
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

Result<SessionUser> start_local_session(db::Guard& g, std::int64_t user_id) {
  auto& c = g.conn();
  SessionUser user;
  std::string role;
  std::optional<std::string> orders_context;
  {
    auto read = c.prepare(
        "SELECT remote_id, name, email, empresa_id, COALESCE(role, 'admin'), user_type, orders_context_json "
        "FROM desktop_users WHERE remote_id = ?1 AND is_active = 1");
    if (!read.ok()) return Error{"Usuario no encontrado o inactivo."};
    read->bind(1, user_id);
    auto row = read->step();
    if (!row.ok() || !*row) return Error{"Usuario no encontrado o inactivo."};
    user.user_id = read->int64(0);
    user.user_name = read->text(1);
    user.user_email = read->text(2);
    user.empresa_id = read->int64(3);
    role = read->text(4);
    user.user_type = read->opt_text(5);
    orders_context = read->opt_text(6);
  }
  TRY(replace_permissions(c, role));

  std::string type_company = "[]";
  if (auto company = c.prepare("SELECT legal_name, type_company_json FROM companies WHERE remote_id = ?1");
      company.ok()) {
    company->bind(1, user.empresa_id);
    auto row = company->step();
    if (row.ok() && *row) {
      user.empresa_name = company->opt_text(0);
      if (!company->is_null(1)) type_company = company->text(1);
    }
  }
  std::string token;
  if (auto kept = company::load_cloud_access_token(c)) {
    auto protected_token = platform::protect_secret(*kept);
    if (protected_token.ok()) token = std::move(protected_token).value();
  }
  const std::string now = time::now_rfc3339();
  {
    auto write = c.prepare(
        "INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, user_name, "
        "user_email, type_company_json, user_type, orders_context_json) VALUES (1, ?1, ?2, ?3, 'America/Guayaquil', "
        "?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, empresa_id = "
        "excluded.empresa_id, access_token = excluded.access_token, timezone = excluded.timezone, logged_in_at = "
        "excluded.logged_in_at, user_name = excluded.user_name, user_email = excluded.user_email, "
        "type_company_json = excluded.type_company_json, user_type = excluded.user_type, orders_context_json = "
        "excluded.orders_context_json");
    if (!write.ok()) return db::db_error("Error guardando sesion", write.error());
    write->bind(1, user.user_id)
        .bind(2, user.empresa_id)
        .bind(3, token)
        .bind(4, now)
        .bind(5, user.user_name)
        .bind(6, user.user_email)
        .bind(7, type_company)
        .bind(8, user.user_type)
        .bind(9, orders_context);
    if (auto ran = write->run(); !ran.ok()) return db::db_error("Error guardando sesion", ran.error());
  }
  if (auto mode = c.prepare(
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'offline', ?1)");
      mode.ok()) {
    (void)mode->bind(1, now).run();
  }
  auto names = c.prepare("SELECT name FROM permissions WHERE enabled = 1");
  if (!names.ok()) return db::db_error("Error", names.error());
  while (true) {
    auto row = names->step();
    if (!row.ok() || !*row) break;
    user.permissions.push_back(names->text(0));
  }
  user.type_company = text_list(type_company);
  if (orders_context) {
    auto parsed = json::parse(*orders_context);
    if (parsed.ok() && parsed->is_object()) user.orders_context = std::move(parsed).value();
  }
  return user;
}

bool pin_lookup_in_use(db::Conn& c, std::string_view lookup, std::optional<std::int64_t> excluded) {
  auto count = c.prepare(
      "SELECT COUNT(*) FROM desktop_users WHERE pin_lookup = ?1 AND is_active = 1 AND remote_id != ?2");
  if (!count.ok()) return false;
  count->bind(1, lookup).bind(2, excluded.value_or(-1));
  auto row = count->step();
  return row.ok() && *row && count->int64(0) > 0;
}

}  // namespace mq::account
