/*
 * Rewrites a user's name, role and contact data and marks the row for the next upload. The fields
 * are checked before the stored role is read, and that role decides whether the change would cost
 * the last active administrator.
 */
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq {

Result<void> update_user(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                         std::string role, std::optional<std::string> email,
                         std::optional<std::string> phone) {
  TRY(users_detail::check_contact_bounds(email, phone));
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(users_detail::require_users_manage(ctx, c, users_detail::FirstSetUp::NotAllowed));
  const std::string trimmed_name = TRY(users_detail::checked_name(name));
  TRY(users_detail::check_role(role));
  const auto trimmed_email = users_detail::trimmed_or_null(email);
  // A field left blank becomes an absent value and replaces the stored one; it does not mean "keep
  // the old phone".
  const auto trimmed_phone = users_detail::trimmed_or_null(phone);

  // An unknown id fails here, before the update could match no row and pass as a success. The role
  // also feeds the next check: with one active administrator, changing an administrator to
  // "cashier" is refused; with two it passes.
  const std::string stored_role = TRY(users_detail::read_stored_role(c, id));
  // Counted even when the edited administrator is inactive: the count alone
  // decides.
  if (stored_role == "admin" && role != "admin" && TRY(count_active_admins(c)) <= 1) {
    return Error{"Debe existir al menos un administrador activo."};
  }
  // The PIN columns and is_active are not touched; each has its own operation.
  auto update = c.prepare(
      "UPDATE desktop_users SET name = ?1, role = ?2, email = ?3, phone = ?4, sync_state = 'pending', "
      "updated_at = ?5 WHERE remote_id = ?6");
  if (!update.ok()) return db::db_error("Error actualizando usuario", update.error());
  update->bind(1, trimmed_name).bind(2, role).bind(3, trimmed_email).bind(4, trimmed_phone);
  update->bind(5, time::now_rfc3339()).bind(6, id);
  if (auto done = update->run(); !done.ok()) return db::db_error("Error actualizando usuario", done.error());
  return success();
}

}  // namespace mq
