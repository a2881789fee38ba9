/*
 * Reads all desktop users into records for the caller, under a read guard and without a permission
 * check.
 */
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "core/db/database.hpp"

namespace mq {

Result<std::vector<DesktopUser>> list_users(db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  // The columns stand in the order read_user_row expects. A NULL role is read as 'admin', the same
  // rule read_stored_role applies.
  auto stmt = c.prepare(
      "SELECT remote_id, name, email, phone, COALESCE(role, 'admin') AS role, is_active, cloud_user_id, sync_state\n"
      "FROM desktop_users ORDER BY is_active DESC, name ASC");
  if (!stmt.ok()) return db::db_error("Error", stmt.error());
  std::vector<DesktopUser> users;
  while (true) {
    auto more = stmt->step();
    // A failed step ends the list with an error, so a partial list is never answered as complete.
    if (!more.ok()) return db::db_error("Error", more.error());
    if (!*more) break;
    // One damaged row must not hide the others from the page.
    if (auto user = users_detail::read_user_row(*stmt); user.ok()) users.push_back(std::move(user).value());
  }
  return users;
}

}  // namespace mq
