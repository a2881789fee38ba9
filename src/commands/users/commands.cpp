/*
 * Fills the command table with the user commands, each row tying a name to its operation and the
 * argument keys it takes; both rows that take a PIN wrap its key in SecretKey, and only
 * sync_desktop_users is Async.
 */
#include "commands/users/operations.hpp"
#include "commands/users/users.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq {

void register_users(command::CommandTable& t) {
  t.add(CMD("list_users",         Sync,  list_users));
  t.add(CMD("create_user",        Sync,  create_user,        "name", command::SecretKey{"pin"}, "role", "email", "phone"));
  t.add(CMD("update_user",        Sync,  update_user,        "id", "name", "role", "email", "phone"));
  t.add(CMD("change_user_pin",    Sync,  change_user_pin,    "id", command::SecretKey{"pin"}));
  t.add(CMD("set_user_active",    Sync,  set_user_active,    "id", "active"));
  t.add(CMD("sync_desktop_users", Async, sync_desktop_users));
}

}  // namespace mq
