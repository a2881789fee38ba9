/*
 * Connects the LAN unit to the program: it fills the command table with the local commands and
 * with the handlers that answer a terminal's calls, and adds two startup steps. The first step
 * creates the shared LanHost and attaches it to the application; the second looks that state up
 * and starts the server on it, so it has an effect only after the first has run. Handlers for
 * terminals take a LanCall and get their database through it, while the server's lifetime is tied
 * to the application by a stop hook.
 */
#include "commands/lan/lan/attempt_limits.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/server.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::lan {
namespace {

// The device comes from the call and not from an argument the terminal fills in. A missing "pin"
// is passed on as empty text, so open_lan_session decides about it like about a wrong one.
Result<json::Json> lan_auth_login_pin(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  return open_lan_session(*db, lan_pin_limits(), call.terminal_device_id,
                          command::lan_text_arg(call, "pin").value_or(""));
}

Result<json::Json> lan_auth_session(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  return load_lan_session_user(*db);
}

}  // namespace

void register_lan(command::CommandTable& t, startup::StartupSteps& steps) {
  // The quoted names are the argument keys of each command. Keys that carry a credential, the
  // pairing code and the session token, are wrapped in SecretKey instead of being given as plain
  // text.
  t.add(CMD("lan_start_server",     Async, lan_start_server).writing_nothing());
  t.add(CMD("lan_stop_server",      Async, lan_stop_server).writing_nothing());
  t.add(CMD("lan_server_status",    Async, lan_server_status).writing_nothing());
  t.add(CMD("lan_discover_servers", Async, lan_discover_servers, "timeoutMs").writing_nothing());
  t.add(CMD("lan_get_role",         Async, lan_get_role).writing_nothing());
  t.add(CMD("lan_set_role",         Async, lan_set_role,         "role"));
  t.add(CMD("lan_get_config",       Async, lan_get_config).writing_nothing());
  t.add(CMD("lan_save_config",      Async, lan_save_config,      "enabled", "port", "deviceName"));
  t.add(CMD("lan_get_pairing_code", Async, lan_get_pairing_code));
  t.add(CMD("lan_list_terminals",   Async, lan_list_terminals).writing_nothing());
  t.add(CMD("lan_revoke_terminal",  Async, lan_revoke_terminal,  "deviceId"));
  t.add(CMD("lan_pair",             Async, lan_pair,             "serverIp", "serverPort", command::SecretKey{"pairingCode"}));
  t.add(CMD("lan_rpc",              Async, lan_rpc,              "cmd", "args", command::SecretKey{"sessionToken"}).writing_nothing());
  t.add(CMD("lan_terminal_status",  Async, lan_terminal_status).writing_nothing());
  t.add(CMD("lan_mirror_session",   Async, lan_mirror_session,   "userId", "userName", "userEmail", "empresaId",
            "companyName", "typeCompany", "permissions"));

  // These names form the terminals' own list, apart from the commands above. Two of them,
  // "list_payment_methods" and "get_local_payment_methods", share one handler, so a change to it
  // shows under both.
  t.add_lan({"auth_login_pin", &lan_auth_login_pin});
  t.add_lan({"auth_session",   &lan_auth_session});
  t.add_lan({"get_units",                 &lan_get_units});
  t.add_lan({"get_taxes",                 &lan_get_taxes});
  t.add_lan({"get_tax_codes",             &lan_get_tax_codes});
  t.add_lan({"list_payment_methods",      &lan_list_payment_methods});
  t.add_lan({"get_local_payment_methods", &lan_list_payment_methods});
  t.add_lan({"get_expenses",              &lan_get_expenses});

  // The state is kept before the hook is added, so the host exists by the time anything can be
  // started or stopped.
  steps.add({"lan_host", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<LanHost>().attach(app);
               // The server's requests use the table and the states: it ends
               // before they do.
               app.add_stop_hook(stop_lan_server);
               return success();
             }});
}

void register_lan_launch(startup::StartupSteps& steps) {
  steps.add({"lan_launch", startup::StepPoint::LanLaunch, [](App& app) -> Result<void> {
               auto* host = app.states.find<LanHost>();
               // Without a host there is nothing to launch, and the step succeeds. The gate pass
               // taken next lives until the lambda returns, so it covers the whole start.
               if (host == nullptr) return success();
               // Not while the program is ending.
               auto pass = app.gate.enter();
               if (!pass.ok()) return success();
               auto started = start_lan_server_for(*host);
               if (!started.ok()) {
                 return Error{"[LAN] No se pudo iniciar el servidor al arranque: " + started.error().message};
               }
               return success();
             }});
}

}  // namespace mq::lan
