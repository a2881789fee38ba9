#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "commands/company/users/users.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq {
namespace {

// A user coming back must not share its PIN with someone active meanwhile:
// PIN sign-in would otherwise find two people for one PIN. An unknown id has
// no PIN to compare and passes (the update then changes nothing).
Result<void> check_pin_free_for(db::Conn& c, std::int64_t id) {
  auto row = db::query_row(c, "SELECT pin_lookup FROM desktop_users WHERE remote_id = ?1", id);
  if (!row.ok()) {
    if (row.error().kind == ErrorKind::NotFound) return success();
    return db::db_error("Error", row.error());
  }
  auto lookup = db::read_text(*row, 0);
  if (!lookup.ok()) return db::db_error("Error", lookup.error());
  if (TRY(pin_lookup_in_use(c, *lookup, id))) return Error{"Ese PIN ya está en uso por otro usuario."};
  return success();
}

}  // namespace

Result<void> set_user_active(const RequestCtx& ctx, db::Database& db, std::int64_t id, bool active) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(users_detail::require_users_manage(ctx, c, users_detail::FirstSetUp::NotAllowed));
  if (active) {
    TRY(check_pin_free_for(c, id));
  } else {
    const std::string stored_role = TRY(users_detail::read_stored_role(c, id));
    if (stored_role == "admin" && TRY(count_active_admins(c)) <= 1) {
      return Error{"No puedes desactivar al único administrador activo."};
    }
  }
  auto update =
      c.prepare("UPDATE desktop_users SET is_active = ?1, sync_state = 'pending', updated_at = ?2 WHERE remote_id = ?3");
  if (!update.ok()) return db::db_error("Error", update.error());
  update->bind(1, active ? 1 : 0).bind(2, time::now_rfc3339()).bind(3, id);
  if (auto done = update->run(); !done.ok()) return db::db_error("Error", done.error());
  return success();
}

}  // namespace mq
