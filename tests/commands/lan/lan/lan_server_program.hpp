// Another program with its own data folder as the LAN server
// (`merquelia-headless serve`), for the tests of a terminal and of two
// servers on one port.
#pragma once

#include <signal.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "app/child_process.hpp"
#include "core/json/json.hpp"
#include "platform/paths.hpp"
#include "support/file_text.hpp"
#include "support/fixture_pins.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

// The server: another program with its own data folder, a server with LAN
// enabled on `port`, serving the LAN while `serve` runs. Its page is signed in
// as user 7 (Ana, PIN 111111) with `setting_system`.
class LanServerProgram {
 public:
  explicit LanServerProgram(const TempDir& home, int port = 47600) : m_home(home) {
    // A first run makes the data folder; `invoke` never starts the server.
    ChildProcess first({MQ_HEADLESS_BIN, "invoke", "lan_set_role", R"({"role":"server"})"}, env(),
                       home.path() / "invoke-stderr");
    m_invoke_output = first.read_all();
    m_invoke_code = first.wait();
    sqlite3* db = nullptr;
    const auto file = home.path() / "data" / platform::kAppIdentifier / "merquelia.db";
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
      const std::string sql =
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_enabled', '1', 't');"
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('lan_port', '" + std::to_string(port) +
          "', 't');"
          "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, updated_at) "
          "VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '" +
          std::string(fixture_lookup_of_hash(kHash111111)) + "', 'cajero', 1, 't');"
          "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
          "user_email) VALUES (1, 7, 1, '', 't', 'Ana', '');"
          "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1);";
      m_prepared = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    ChildProcess status({MQ_HEADLESS_BIN, "invoke", "lan_server_status"}, env(), home.path() / "status-stderr");
    m_status_by_invoke = status.read_all();
    (void)status.wait();
    m_serve.emplace(std::vector<std::string>{MQ_HEADLESS_BIN, "serve"}, env(), home.path() / "serve-stderr");
    m_page = m_serve->read_line();
  }
  ~LanServerProgram() {
    if (m_serve) {
      m_serve->signal(SIGTERM);
      (void)m_serve->wait();
    }
  }

  bool prepared() const { return m_invoke_code == 0 && m_prepared && m_page.starts_with("http://127.0.0.1:"); }
  std::string status_by_invoke() const { return m_status_by_invoke; }
  std::string errors() const { return file_text(m_home.path() / "serve-stderr"); }
  // The program's log file.
  std::string log() const { return file_text(m_home.path() / "state" / platform::kAppIdentifier / "logs" / "merquelia.log"); }
  // One command through the server's own page road.
  json::Json page_call(const std::string& cmd, const json::Json& args = json::Json::object()) {
    const auto port_end = m_page.find('/', 17);
    httplib::Client client("127.0.0.1", std::stoi(m_page.substr(17, port_end - 17)));
    json::Json message = {{"cmd", cmd}, {"args", args}};
    auto answer = client.Post("/ipc" + m_page.substr(port_end + 1), message.dump(), "application/json");
    if (!answer) return json::Json("sin respuesta");
    auto parsed = json::Json::parse(answer->body, nullptr, false);
    return parsed.is_discarded() ? json::Json(answer->body) : parsed;
  }
  int end() {
    m_serve->signal(SIGTERM);
    const int code = m_serve->wait();
    m_serve.reset();
    return code;
  }

 private:
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + (m_home.path() / "data").string(),
            "XDG_STATE_HOME=" + (m_home.path() / "state").string(),
            "XDG_CONFIG_HOME=" + (m_home.path() / "config").string()};
  }
  const TempDir& m_home;
  std::string m_invoke_output;
  int m_invoke_code = -1;
  bool m_prepared = false;
  std::string m_status_by_invoke;
  std::optional<ChildProcess> m_serve;
  std::string m_page;
};

}  // namespace mq::testing
