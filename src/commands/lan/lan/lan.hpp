// The LAN unit: this desktop as the LAN server of its terminals (the HTTP
// routes "/ping", "/pair" and "/rpc", the discovery responder), or as a
// terminal of another desktop, and the LAN settings. What other units and
// the programs may call.
//
// Every route that touches the database passes the command gate, and a
// terminal's token is checked before its body is read, so an unpaired sender
// costs no body reading. Terminal tokens and LAN sessions are stored only as
// SHA-256 digests.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq::lan {

// The unit's commands, its LAN rows and its start-up steps: the LAN host at
// StatesShared and, for the programs, the launch (register_lan_launch).
void register_lan(command::CommandTable& t, startup::StartupSteps& steps);
// The LanLaunch step: starts the server of a device whose role is "server"
// with LAN enabled.
void register_lan_launch(startup::StartupSteps& steps);

// The commands a terminal without a session is answered while this desktop
// has users who could sign it in: those that open or check a session (the
// pairing is a route of its own). Every other command answers it "Sin sesion
// activa" before it reads anything.
bool answers_without_session(std::string_view cmd);

// Stops the running LAN server, if any, and waits for its threads: no new
// request is taken, the ones under way end first. Safe to call at any time.
void stop_lan_server();

// The TCP port the running server listens on; nullopt when none runs.
std::optional<int> for_test_running_lan_port();
// How many times a taken port has been tried again, in all.
int for_test_lan_port_retries();
// The strangers' connections the next started server holds at most, in all
// (0: as many as the file descriptors allow).
void for_test_set_lan_stranger_bound(std::size_t connections);

}  // namespace mq::lan
