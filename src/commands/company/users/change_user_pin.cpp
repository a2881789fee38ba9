/*
 * Replaces a user's PIN by writing its hash and its lookup form in one update, once the
 * permission, the format and the uniqueness among active users have been checked.
 */
#include "commands/company/auth/auth.hpp"
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "commands/company/users/users.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq {

// Leaves sync_state alone: the upload carries no PIN data.
Result<void> change_user_pin(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string pin) {
  // Held until the return, so no other holder of the lock can take the same PIN between the check
  // and the update.
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(users_detail::require_users_manage(ctx, c, users_detail::FirstSetUp::NotAllowed));
  TRY(verify_pin_format(pin));
  // The user's own id is left out of the search, so setting the current PIN again is not refused
  // as a duplicate.
  if (TRY(pin_lookup_in_use(c, pin_lookup(pin), id))) return Error{"Ese PIN ya está en uso por otro usuario."};
  const users_detail::PinForms forms = TRY(users_detail::pin_forms(pin));
  auto update =
      c.prepare("UPDATE desktop_users SET pin_hash = ?1, pin_lookup = ?2, updated_at = ?3 WHERE remote_id = ?4");
  if (!update.ok()) return db::db_error("Error", update.error());
  update->bind(1, forms.hash).bind(2, forms.lookup).bind(3, time::now_rfc3339()).bind(4, id);
  if (auto done = update->run(); !done.ok()) return db::db_error("Error", done.error());
  return success();
}

}  // namespace mq
