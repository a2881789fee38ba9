// The fault sweep's set-ups of the lan rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>
#include <vector>

#include "commands/lan/lan/server.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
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

  // The POST routes of this desktop's LAN server, by path.
  static std::vector<std::string> posted_paths(FaultSweep& s) {
    lan::LanHost host;
    host.attach(s.app());
    lan::LanServer server(host);
    std::vector<std::string> paths;
    for (const auto& post : lan::lan_routes(server).posts) paths.push_back(post.path);
    return paths;
  }

  // A POST of this desktop's LAN server at `path` with `body`, run in the
  // test's process as the server runs it for a terminal's address: a 200's
  // body, else the refusal's sentence.
  static command::Answer posted(FaultSweep& s, const std::string& path, const json::Json& body) {
    lan::LanHost host;
    host.attach(s.app());
    lan::LanServer server(host);
    const auto routes = lan::lan_routes(server);
    platform::http::Request request;
    request.method = "POST";
    request.path = path;
    request.remote_addr = "10.0.0.9";
    request.body = json::write_text(body);
    platform::http::Response response;
    for (const auto& post : routes.posts) {
      if (post.path == path) post.whole(request, response);
    }
    if (response.status == 200) return {true, response.body};
    const auto refused = json::parse(response.body);
    const std::string sentence = refused.ok() && refused->is_object() && (*refused)["error"].is_string()
                                     ? (*refused)["error"].get<std::string>()
                                     : std::to_string(response.status) + " " + response.body;
    return {false, json::write_value(json::Json(sentence))};
  }

  // The server's screen shows code "123456", good for a while yet.
  static void pairing_code_shown(FaultSweep& s) {
    s.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_pairing_code', '123456', 'x'), "
           "('lan_pairing_code_expires_at', '" + time::to_rfc3339(time::now() + std::chrono::minutes(5)) + "', 'x')");
  }

  // Terminal "t-1" paired with this desktop.
  static void terminal(FaultSweep& s) {
    s.exec("INSERT INTO lan_terminals (device_id, name, token, created_at) VALUES ('t-1', 'Caja', 'h', 't')");
  }
};
using LanSweep = SweepSetups<LanUnit>;

}  // namespace mq::testing
