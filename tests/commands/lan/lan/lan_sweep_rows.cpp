// The fault sweep's rows of lan: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/lan/lan/lan_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(lan) {
  const std::string other_desktop = LanSweep::other_desktop(*this).base_url();
  const int lan_server_port = std::stoi(other_desktop.substr(other_desktop.rfind(':') + 1));
  return {
    // A terminal's PIN sign-in: its try is counted before the PIN is checked
    // and taken back once it is right; a take-back that fails leaves the try
    // counted, the safe side.
    SweepRow::lan("auth_login_pin", {{"pin", "111111"}}, LanSessionContext{.device_id = "t-1"},
                  [this] {
                    LanSweep::terminal(*this);
                    add_pin_user(1001, "admin", "111111");
                  },
                  {"UPDATE lan_wrong_tries SET in_a_row = MAX(in_a_row - 1, 0)",
                   "DELETE FROM lan_wrong_tries WHERE in_a_row = 0"}),
    {"lan_set_role", {{"role", "terminal"}}},
    {"lan_save_config", {{"enabled", true}, {"port", 47700}, {"deviceName", " Mostrador "}}},
    {"lan_get_pairing_code", Json::object()},
    {"lan_revoke_terminal", {{"deviceId", "t-1"}}, [this] { LanSweep::terminal(*this); }},
    {"lan_pair", {{"serverIp", "127.0.0.1"}, {"serverPort", lan_server_port}, {"pairingCode", "123456"}},
     [this] { LanSweep::server(*this, false); }},
    {"lan_mirror_session",
     {{"userId", 9}, {"userName", "Rosa"}, {"userEmail", "rosa@x.ec"}, {"empresaId", 1},
      {"companyName", "Andes"}, {"typeCompany", Json::array({"general"})},
      {"permissions", Json::array({"Sales_add", "Sales_view"})}}},
  };
}

// The commands of lan that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(lan) {
  return {
    {"lan_list_terminals", Json::object(), [this] { LanSweep::terminal(*this); }},
    {"lan_rpc", {{"cmd", "get_sales"}, {"args", {{"page", 2}}}, {"sessionToken", "s-1"}},
     [this] { LanSweep::server(*this, true); }},
  };
}

// The steps of lan served outside the command table: the server's side of a
// pairing, its tries counted as a PIN's are (a take-back that fails leaves
// the try counted, the safe side).
MQ_FAULT_SWEEP_ROUTES(lan) {
  return {
      SweepRow::route(
          "/pair", {{"pairing_code", "123456"}, {"device_id", "terminal-disco"}, {"device_name", "Caja 9"}},
          [this](const Json& body) { return LanSweep::posted(*this, "/pair", body); },
          [this] { LanSweep::pairing_code_shown(*this); },
          {"UPDATE lan_wrong_tries SET in_a_row = MAX(in_a_row - 1, 0)", "DELETE FROM lan_wrong_tries WHERE in_a_row = 0"}),
  };
}
