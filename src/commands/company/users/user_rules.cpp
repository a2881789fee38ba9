#include "commands/company/users/user_rules.hpp"

#include "commands/company/auth/auth.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"

namespace mq::users_detail {
namespace {

Result<bool> any_active_user(db::Conn& c) {
  return db::query_exists(c, "Error", "SELECT 1 FROM desktop_users WHERE is_active = 1");
}

}  // namespace

Result<void> require_users_manage(const RequestCtx& ctx, db::Conn& c, FirstSetUp first_set_up) {
  if (has_permission(ctx, c, "users_manage")) return success();
  if (first_set_up == FirstSetUp::Allowed && !TRY(any_active_user(c))) return success();
  return Error{"No tienes permiso para gestionar usuarios."};
}

Result<std::string> checked_name(std::string_view name) {
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return Error{"El nombre es requerido."};
  return std::string(trimmed);
}

Result<void> check_role(std::string_view role) {
  if (role == "admin" || role == "cashier" || role == "supervisor") return success();
  return Error{"Rol no válido."};
}

std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<DesktopUser> read_user_row(const db::Stmt& s) {
  DesktopUser user;
  user.id = TRY(db::read_int(s, 0));
  user.name = TRY(db::read_text(s, 1));
  user.email = TRY(db::read_opt_text(s, 2));
  user.phone = TRY(db::read_opt_text(s, 3));
  user.role = TRY(db::read_text(s, 4));
  user.is_active = TRY(db::read_int(s, 5)) == 1;
  user.cloud_user_id = TRY(db::read_opt_int(s, 6));
  user.sync_state = TRY(db::read_opt_text(s, 7));
  return user;
}

Result<std::string> read_stored_role(db::Conn& c, std::int64_t id) {
  const auto role = TRY(
      db::query_value<std::string>(c, "Error", "SELECT COALESCE(role, 'admin') FROM desktop_users WHERE remote_id = ?1", id));
  if (!role) return Error{"Usuario no encontrado.", ErrorKind::NotFound};
  return *role;
}

Result<std::int64_t> session_empresa_id(db::Conn& c) {
  const auto id =
      TRY(db::query_value<std::int64_t>(c, "Error", "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return id.value_or(0);
}

Result<PinForms> pin_forms(std::string_view pin) {
  auto hash = hash_pin(pin);
  if (!hash.ok()) return Error{"Error al cifrar el PIN: " + hash.error().message};
  return PinForms{std::move(hash).value(), pin_lookup(pin)};
}

}  // namespace mq::users_detail
