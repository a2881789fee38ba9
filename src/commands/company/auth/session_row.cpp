/*
 * Reads and writes the auth_session row with id 1, the permissions table and the sync_mode entry
 * of app_meta, on a connection the caller supplies. No function here opens a transaction, so a
 * series of writes is atomic just when the caller wraps it, as auth_login_standalone does: session
 * row, sync mode, clear_permissions, then one grant_permission per name. Database failures come
 * back as errors, while stored JSON of the wrong shape reads as an empty value.
 */
#include "commands/company/auth/session_row.hpp"

#include "commands/company/auth/auth.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "platform/secrets.hpp"

namespace mq::auth::detail {

Result<std::vector<std::string>> granted_permissions(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo los permisos";
  auto st = c.prepare("SELECT name FROM permissions WHERE enabled = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  std::vector<std::string> names;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!row.value()) break;
    // A name stored as NULL or as a number is passed over, whereas a failing step ends the read
    // with an error, so a partial list is never returned as the whole.
    if (st->column_type(0) == db::ColType::Text) names.push_back(st->text(0));
  }
  return names;
}

std::vector<std::string> type_company_list(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto parsed = json::parse(*stored);
  if (!parsed.ok() || !parsed->is_array()) return {};
  std::vector<std::string> names;
  for (const auto& element : *parsed) {
    // All or nothing: ["general", 3] gives an empty list, not {"general"}.
    if (!element.is_string()) return {};
    names.push_back(element.get<std::string>());
  }
  return names;
}

json::Json orders_context_object(const std::optional<std::string>& stored) {
  if (!stored) return nullptr;
  auto parsed = json::parse(*stored);
  // Valid JSON is not enough: a stored [] or 5 gives null, the same as no stored text.
  if (!parsed.ok() || !parsed->is_object()) return nullptr;
  return std::move(parsed).value();
}

Result<void> write_local_session_row(db::Conn& c, const LocalSessionRow& row) {
  const auto count =
      TRY(db::query_value<std::int64_t>(c, "Error guardando sesion", "SELECT COUNT(*) FROM auth_session WHERE id = 1"));
  const bool exists = count.value_or(0) >= 1;
  // Both statements number their parameters alike, ?1 to ?9, so one chain of binds serves either;
  // a new column has to go into both texts and into the chain. UPDATE is used for an existing row
  // because replacing the row would lose the columns not listed here.
  auto st = c.prepare(exists ? "UPDATE auth_session SET user_id = ?1, empresa_id = ?2, access_token = ?3, "
                               "timezone = 'America/Guayaquil', logged_in_at = ?4, user_name = ?5, "
                               "user_email = ?6, type_company_json = ?7, user_type = ?8, "
                               "orders_context_json = ?9 WHERE id = 1"
                             : "INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, "
                               "logged_in_at, user_name, user_email, type_company_json, user_type, "
                               "orders_context_json) VALUES (1, ?1, ?2, ?3, 'America/Guayaquil', ?4, ?5, ?6, "
                               "?7, ?8, ?9)");
  if (!st.ok()) return db::db_error("Error guardando sesion", st.error());
  st->bind(1, row.user_id)
      .bind(2, row.empresa_id)
      .bind(3, row.access_token)
      .bind(4, row.logged_in_at)
      .bind(5, row.user_name)
      .bind(6, row.user_email)
      .bind(7, row.type_company_json)
      .bind(8, row.user_type)
      .bind(9, row.orders_context_json);
  if (auto ran = st->run(); !ran.ok()) return db::db_error("Error guardando sesion", ran.error());
  return success();
}

Result<void> clear_permissions(db::Conn& c) {
  auto st = c.prepare("DELETE FROM permissions");
  if (!st.ok()) return db::db_error("Error limpiando permisos", st.error());
  if (auto ran = st->run(); !ran.ok()) return db::db_error("Error limpiando permisos", ran.error());
  return success();
}

Result<void> grant_permission(db::Conn& c, std::string_view name) {
  // Granting a name twice does not fail, and a name stored as disabled becomes enabled.
  auto st = c.prepare("INSERT OR REPLACE INTO permissions (name, enabled) VALUES (?1, 1)");
  if (!st.ok()) return db::db_error("Error guardando permisos", st.error());
  if (auto ran = st->bind(1, name).run(); !ran.ok()) return db::db_error("Error guardando permisos", ran.error());
  return success();
}

Result<void> write_sync_mode(db::Conn& c, std::string_view mode, std::string_view now) {
  // The error is passed on without a context sentence; auth_login_standalone adds its own.
  auto st = TRY(c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', ?1, ?2)"));
  return st.bind(1, mode).bind(2, now).run();
}

Result<std::string> protected_kept_token(db::Conn& c) {
  const auto token = TRY(read_cloud_access_token(c));
  if (!token) return std::string();
  auto stored = platform::protect_secret(*token);
  if (!stored.ok()) {
    log::warn("app_lib::commands::auth", "[auth] La sesión local queda sin token de la nube: {}",
              stored.error().message);
    return std::string();
  }
  return std::move(stored).value();
}

}  // namespace mq::auth::detail
