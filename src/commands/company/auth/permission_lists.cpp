// The permission names each role receives at a local sign-in, and the grants
// every session gets. Names are compared byte for byte by every reader, and
// the cloud sends the same names: never change their spelling.
#include <array>

#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "db/queries/schema_queries.hpp"

namespace mq::auth {
namespace {

constexpr std::array<std::string_view, 17> kOperator = {
    "announcements_view", "Pos_view",         "Sales_view",         "Sales_add",         "products_view",
    "Customers_view",     "Customers_add",    "cajas",              "detalle_caja_view", "payment_sales_add",
    "payment_sales_view", "quotations_view",  "quotations_add",     "work_orders_view",  "work_orders_add",
    "vehicles_view",      "vehicles_manage",
};

// The operator list, then 24 more.
constexpr std::array<std::string_view, 41> kSupervisor = {
    "announcements_view", "Pos_view",           "Sales_view",         "Sales_add",
    "products_view",      "Customers_view",     "Customers_add",      "cajas",
    "detalle_caja_view",  "payment_sales_add",  "payment_sales_view", "quotations_view",
    "quotations_add",     "work_orders_view",   "work_orders_add",    "vehicles_view",
    "vehicles_manage",    "products_add",       "products_edit",      "products_delete",
    "adjustment_add",     "Purchases_view",     "Purchases_add",      "Purchases_delete",
    "payment_purchases_view", "expense_view",   "expense_add",        "expense_edit",
    "Sale_Returns_add",   "Sales_delete",       "reports_view",       "view_cost",
    "dashboard_view",     "record_view",        "work_orders_edit",   "work_orders_delete",
    "reaperturaCaja",     "eliminarCaja",       "promotions_manage",  "raffles_manage",
    "sales_retention_manage",
};

constexpr std::array<std::string_view, 62> kAdministrator = {
    "announcements_view",     "Pos_view",           "Sales_view",           "Sales_add",
    "Sales_edit",             "Sales_delete",       "hideEditProduct",      "products_view",
    "products_add",           "products_edit",      "products_delete",      "Customers_view",
    "Customers_add",          "Customers_edit",     "Customers_delete",     "cajas",
    "detalle_caja_view",      "reaperturaCaja",     "eliminarCaja",         "payment_sales_add",
    "payment_sales_view",     "payment_sales_edit", "payment_sales_delete", "quotations_view",
    "quotations_add",         "quotations_edit",    "quotations_delete",    "adjustment_add",
    "Purchases_view",         "Purchases_add",      "Purchases_edit",       "Purchases_delete",
    "payment_purchases_view", "payment_purchases_add", "payment_purchases_edit", "payment_purchases_delete",
    "expense_view",           "expense_add",        "expense_edit",         "expense_delete",
    "Sale_Returns_view",      "Sale_Returns_add",   "Sale_Returns_edit",    "Sale_Returns_delete",
    "reports_view",           "view_cost",          "dashboard_view",       "setting_system",
    "users_manage",           "import_view",        "record_view",          "work_orders_view",
    "work_orders_add",        "work_orders_edit",   "work_orders_delete",   "work_orders_status_manage",
    "vehicles_view",          "vehicles_manage",    "tools_view",           "promotions_manage",
    "raffles_manage",         "sales_retention_manage",
};

// The administrator list without the announcements, the workshop and the
// withholding names. The box reopening and removal stay: the box commands
// check them, and the lone administrator has always done both. The lone
// administrator owns the shop, so every user's records are in view.
constexpr std::array<std::string_view, 53> kStandalone = {
    "Pos_view",              "Sales_view",           "Sales_add",              "Sales_edit",
    "Sales_delete",          "hideEditProduct",      "products_view",          "products_add",
    "products_edit",         "products_delete",      "Customers_view",         "Customers_add",
    "Customers_edit",        "Customers_delete",     "cajas",                  "detalle_caja_view",
    "reaperturaCaja",        "eliminarCaja",         "payment_sales_add",      "payment_sales_view",
    "payment_sales_edit",    "payment_sales_delete", "quotations_view",        "quotations_add",
    "quotations_edit",       "quotations_delete",    "adjustment_add",         "Purchases_view",
    "Purchases_add",         "Purchases_edit",       "Purchases_delete",       "payment_purchases_view",
    "payment_purchases_add", "payment_purchases_edit", "payment_purchases_delete", "expense_view",
    "expense_add",           "expense_edit",         "expense_delete",         "Sale_Returns_view",
    "Sale_Returns_add",      "Sale_Returns_edit",    "Sale_Returns_delete",    "reports_view",
    "view_cost",             "dashboard_view",       "setting_system",         "users_manage",
    "import_view",           "record_view",          "tools_view",             "promotions_manage",
    "raffles_manage",
};

// Granted to every local session on top of its role's list.
constexpr std::array<std::string_view, 5> kAlwaysGranted = {
    "announcements_view", "tools_view", "tools_scale", "reaperturaCaja", "eliminarCaja",
};

constexpr std::string_view kAnnouncements = "announcements_view";

constexpr std::string_view kGrantContext = "Error guardando permisos";

// Adds announcements_view to each LAN session whose list lacks it, in a
// savepoint of its own. Sessions whose stored list is not an array of texts
// are left alone, and so is a database without the LAN table.
Result<void> grant_announcements_to_lan_sessions(db::Guard& g) {
  db::Conn& c = g.conn();
  if (!TRY(db::table_exists(c, "lan_sessions"))) return success();
  struct LanGrants {
    std::string token;
    json::Json names;
  };
  std::vector<LanGrants> to_write;
  {
    auto st = c.prepare("SELECT token, permissions_json FROM lan_sessions");
    if (!st.ok()) return db::db_error(kGrantContext, st.error());
    while (true) {
      auto row = st->step();
      if (!row.ok()) return db::db_error(kGrantContext, row.error());
      if (!row.value()) break;
      if (st->column_type(0) != db::ColType::Text || st->column_type(1) != db::ColType::Text) continue;
      auto names = json::parse(st->text(1));
      if (!names.ok() || !names->is_array()) continue;
      bool texts_only = true, has_it = false;
      for (const auto& n : *names) {
        texts_only = texts_only && n.is_string();
        has_it = has_it || (n.is_string() && n.get_ref<const std::string&>() == kAnnouncements);
      }
      if (!texts_only || has_it) continue;
      names->push_back(std::string(kAnnouncements));
      to_write.push_back({st->text(0), std::move(names).value()});
    }
  }
  auto sp = g.savepoint("lan_session_grants");
  if (!sp.ok()) return db::db_error(kGrantContext, sp.error());
  for (const auto& session : to_write) {
    TRY(db::execute(c, kGrantContext, "UPDATE lan_sessions SET permissions_json=?1 WHERE token=?2",
                    json::write_value(session.names), session.token));
  }
  TRY(sp->commit(kGrantContext));
  return success();
}

}  // namespace

std::span<const std::string_view> permissions_for_role(std::string_view role) {
  if (role == "admin") return kAdministrator;
  if (role == "supervisor") return kSupervisor;
  return kOperator;
}

std::span<const std::string_view> standalone_permissions() { return kStandalone; }

Result<void> replace_permissions(db::Guard& g, std::string_view role) {
  auto sp = g.savepoint("replace_permissions");
  if (!sp.ok()) return db::db_error(kGrantContext, sp.error());
  db::Conn& c = g.conn();
  TRY(detail::clear_permissions(c));
  for (std::string_view name : permissions_for_role(role)) TRY(detail::grant_permission(c, name));
  TRY(ensure_default_permissions(g));
  TRY(sp->commit(kGrantContext));
  return success();
}

Result<void> ensure_default_permissions(db::Guard& g) {
  auto sp = g.savepoint("ensure_default_permissions");
  if (!sp.ok()) return db::db_error(kGrantContext, sp.error());
  for (std::string_view name : kAlwaysGranted) {
    TRY(db::execute(g.conn(), kGrantContext, "INSERT OR IGNORE INTO permissions (name, enabled) VALUES (?1, 1)",
                    name));
  }
  TRY(grant_announcements_to_lan_sessions(g));
  TRY(sp->commit(kGrantContext));
  return success();
}

}  // namespace mq::auth
