/*
 * Binds the user operations to their command names twice: once for the page and once for paired
 * LAN terminals. Both tables lead to the same operations, except that creating and uploading users
 * pass through a wrapper for terminals, which checks the permission first.
 */
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "commands/company/users/users.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {
namespace {

// A terminal's request never counts as the first set-up: a session implies
// an active user, so every change of users needs `users_manage`.
Result<void> lan_require_users_manage(const RequestCtx& ctx, db::Database& db) {
  // The guard ends with this function, so the operation that follows takes the lock for itself.
  auto guard = db.lock();
  return users_detail::require_users_manage(ctx, guard.conn(), users_detail::FirstSetUp::NotAllowed);
}

// create_user on its own lets a request without the permission through while no active user
// exists. The check before it closes that path for terminals.
Result<DesktopUser> lan_create_user(const RequestCtx& ctx, db::Database& db, std::string name, std::string pin,
                                    std::string role, std::optional<std::string> email,
                                    std::optional<std::string> phone) {
  TRY(lan_require_users_manage(ctx, db));
  return create_user(ctx, db, std::move(name), std::move(pin), std::move(role), std::move(email), std::move(phone));
}

// sync_desktop_users receives no request context and checks no permission, so a terminal's right
// to start the upload has to be settled here.
Result<std::int64_t> lan_sync_desktop_users(const RequestCtx& ctx, db::Database& db) {
  TRY(lan_require_users_manage(ctx, db));
  return sync_desktop_users(db);
}

}  // namespace

void register_users(command::CommandTable& t) {
  t.add(CMD("list_users",         Read,  list_users));
  // The names follow the order of the operation's parameters after the context and the database; a
  // changed signature needs the same change here and in the LAN list.
  t.add(CMD("create_user",        Sync,  create_user,        "name", command::SecretKey{"pin"}, "role", "email", "phone"));
  t.add(CMD("update_user",        Sync,  update_user,        "id", "name", "role", "email", "phone"));
  t.add(CMD("change_user_pin",    Sync,  change_user_pin,    "id", command::SecretKey{"pin"}));
  t.add(CMD("set_user_active",    Sync,  set_user_active,    "id", "active"));
  t.add(CMD("sync_desktop_users", Async, sync_desktop_users));

  using command::lan_record_step;
  using command::lan_secret;
  t.add_lan({"list_users",         &lan_record_step<&list_users>});
  t.add_lan({"create_user",        &lan_record_step<&lan_create_user, "name", lan_secret("pin"), "role", "email",
                                                    "phone">});
  // This and the next two need no wrapper: the operations themselves demand the permission with
  // FirstSetUp::NotAllowed.
  t.add_lan({"update_user",        &lan_record_step<&update_user, "id", "name", "role", "email", "phone">});
  t.add_lan({"change_user_pin",    &lan_record_step<&change_user_pin, "id", lan_secret("pin")>});
  t.add_lan({"set_user_active",    &lan_record_step<&set_user_active, "id", "active">});
  t.add_lan({"sync_desktop_users", &lan_record_step<&lan_sync_desktop_users>});
}

}  // namespace mq
