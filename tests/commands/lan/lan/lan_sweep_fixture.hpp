// The fault sweep's set-ups of the lan rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "fakes/fake_cloud.hpp"
#include "platform/secrets.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct LanUnit;
template <>
struct SweepSetups<LanUnit> {
  // Another desktop's LAN server.
  struct OtherDesktop {
    testing::FakeCloud server{""};
  };
  static testing::FakeCloud& other_desktop(FaultSweep& s) { return s.kept<OtherDesktop>().server; }

  // The LAN server of another desktop, which pairs any code and answers
  // every forwarded command; `paired`: this desktop is its terminal.
  static void server(FaultSweep& s, bool paired) {
    other_desktop(s).script("POST", "/pair",
                        testing::FakeReply::json(200, {{"token", "t-1"}, {"server_version", " 0.3.124 "}}));
    other_desktop(s).script("POST", "/rpc", testing::FakeReply::json(200, {{"ok", true}, {"data", {{"a", 1}}}}));
    if (!paired) return;
    auto kept = platform::protect_secret("t-1");
    ASSERT_TRUE(kept.ok());
    s.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_server_url', '" +
           other_desktop(s).base_url() + "', 'x'), ('lan_server_token', '" + *kept + "', 'x'), "
           "('device_role', 'terminal', 'x')");
  }

  // Terminal "t-1" paired with this desktop.
  static void terminal(FaultSweep& s) {
    s.exec("INSERT INTO lan_terminals (device_id, name, token, created_at) VALUES ('t-1', 'Caja', 'h', 't')");
  }
};
using LanSweep = SweepSetups<LanUnit>;

}  // namespace mq::testing
