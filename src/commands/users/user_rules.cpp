/*
 * Holds the checks and conversions behind the user commands: who may manage users, which names and
 * roles pass, how a row becomes a DesktopUser and how a PIN becomes its stored forms. Refusals
 * come back as Errors with Spanish text, while a company id that cannot be read becomes 0. Queries
 * run on the connection the caller passes in.
 */
#include "commands/users/user_rules.hpp"

#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/session_queries.hpp"
#include "lib/pin_hash.hpp"
#include "session_ctx/session.hpp"

namespace mq::users_detail {
namespace {

// Unreadable counts as "some user exists", so a failed read never opens the
// first-set-up door.
bool any_active_user(db::Conn& c) {
  auto row = db::query_row(c, "SELECT COUNT(*) FROM desktop_users WHERE is_active = 1");
  if (!row.ok()) return true;
  auto count = db::read_int(*row, 0);
  return !count.ok() || *count > 0;
}

}  // namespace

// The permission is tested first, so users are counted only for a caller without it, and only when
// the operation passes FirstSetUp::Allowed. Inactive users don't count: a table holding just one
// of them still passes.
Result<void> require_users_manage(const RequestCtx& ctx, db::Conn& c, FirstSetUp first_set_up) {
  if (has_permission(ctx, c, "users_manage")) return success();
  if (first_set_up == FirstSetUp::Allowed && !any_active_user(c)) return success();
  return Error{"No tienes permiso para gestionar usuarios."};
}

// Gives an owned copy, since the trimmed view points into the caller's text: " Ana " becomes
// "Ana".
Result<std::string> checked_name(std::string_view name) {
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return Error{"El nombre es requerido."};
  return std::string(trimmed);
}

// The match is exact, so "Admin" or "admin " is refused.
Result<void> check_role(std::string_view role) {
  if (role == "admin" || role == "cashier" || role == "supervisor") return success();
  return Error{"Rol no válido."};
}

// Absent and blank text both become nullopt.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Columns are read by position, so the query must select them in this order, 0 to 7.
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

// The id is matched against remote_id, and a failed query is reported as NotFound too.
Result<std::string> read_stored_role(db::Conn& c, std::int64_t id) {
  auto row = db::query_row(c, "SELECT COALESCE(role, 'admin') FROM desktop_users WHERE remote_id = ?1", id);
  if (!row.ok()) return Error{"Usuario no encontrado.", ErrorKind::NotFound};
  auto role = db::read_text(*row, 0);
  if (!role.ok()) return Error{"Usuario no encontrado.", ErrorKind::NotFound};
  return std::move(role).value();
}

std::int64_t session_empresa_id(db::Conn& c) {
  auto id = db::read_session_empresa_id(c);
  return id.ok() ? *id : 0;
}

Result<PinForms> pin_forms(std::string_view pin) {
  auto hash = hash_pin(pin);
  if (!hash.ok()) return Error{"Error al cifrar el PIN: " + hash.error().message};
  return PinForms{std::move(hash).value(), pin_lookup(pin)};
}

}  // namespace mq::users_detail
