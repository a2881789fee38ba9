#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::auth {

void register_auth(command::CommandTable& t) {
  t.add(CMD("auth_login",               Async, auth_login,               "email", command::SecretKey{"password"}));
  t.add(CMD("auth_login_pin",           Sync,  auth_login_pin,           command::SecretKey{"pin"}));
  t.add(CMD("auth_login_standalone",    Sync,  auth_login_standalone,    "displayName"));
  t.add(CMD("auth_logout",              Async, auth_logout));
  t.add(CMD("auth_session",             Read,  auth_session));
  t.add(CMD("auth_set_pin",             Async, auth_set_pin,             command::SecretKey{"pin"}));
  t.add(CMD("current_user_needs_pin",   Read,  current_user_needs_pin));
  t.add(CMD("has_desktop_users",        Read,  has_desktop_users));
  t.add(CMD("get_device_id",            Read,  get_device_id));
  t.add(CMD("get_preferred_pos",        Read,  get_preferred_pos));
  t.add(CMD("has_cloud_token",          Read,  has_cloud_token));
  t.add(CMD("set_preferred_pos",        Sync,  set_preferred_pos,        "mode"));
  t.add(CMD("set_sync_mode_standalone", Sync,  set_sync_mode_standalone));

  // Terminals ask whether a PIN sign-in is possible before any session.
  using command::lan_no_args_step;
  t.add_lan({"has_desktop_users", &lan_no_args_step<&has_desktop_users>});
}

}  // namespace mq::auth
