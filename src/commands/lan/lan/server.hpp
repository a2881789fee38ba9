// Inside the LAN unit: what the server reaches of the program, and the
// running server with its discovery responder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/command/binding.hpp"
#include "core/command/gate.hpp"
#include "core/command/table.hpp"
#include "core/result.hpp"
#include "platform/http_library.hpp"

namespace mq { class App; }
namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace httplib { class Server; }

namespace mq::lan {

// The program's pieces every request of the server goes through: the
// database, the command road's gate and the LAN table. A managed state, set
// once at start-up.
class LanHost {
 public:
  void attach(App& app);
  bool attached() const { return m_dispatcher != nullptr; }

  db::Database& database() const { return *m_database; }
  command::Gate& gate() const { return *m_gate; }
  const command::Dispatcher& dispatcher() const { return *m_dispatcher; }
  const command::Shell& shell() const { return *m_shell; }


 private:
  std::shared_ptr<db::Database> m_database;
  command::Gate* m_gate = nullptr;
  const command::Dispatcher* m_dispatcher = nullptr;
  std::optional<command::Shell> m_shell;
};

// Answers discovery datagrams on a UDP port until stopped. Bad datagrams and
// failed sends never end it.
class DiscoveryResponder {
 public:
  explicit DiscoveryResponder(LanHost& host) : m_host(host) {}
  ~DiscoveryResponder() { stop(); }
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds 0.0.0.0:port; false when the port cannot be had (logged).
  bool start(std::uint16_t port);
  void stop();

 private:
  void run();

  LanHost& m_host;
  std::uint16_t m_port = 0;
  int m_socket = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

class LanServer {
 public:
  explicit LanServer(LanHost& host);
  ~LanServer();
  LanServer(const LanServer&) = delete;
  LanServer& operator=(const LanServer&) = delete;

  // Binds the port (0: any free one) on every address, IPv6 ones too,
  // before anything is served;
  // refused with "No se pudo iniciar el servidor LAN: " and the reason.
  Result<void> start(std::uint16_t port);
  // Stops taking connections, ends the requests under way and joins every
  // thread, the responder's too.
  void stop();
  int port() const { return m_port; }
  // The errno of a start's failed bind.
  int bind_error() const { return m_bind_error; }

  LanHost& host() const { return m_host; }

 private:
  LanHost& m_host;
  std::unique_ptr<platform::http::Server> m_http;
  std::thread m_thread;
  DiscoveryResponder m_discovery;
  int m_port = 0;
  int m_bind_error = 0;
};

// "/ping", "/pair" and "/rpc" with their refusals (routes.cpp).
platform::http::Routes lan_routes(LanServer& server);
// lan_routes mounted on a cpp-httplib server, for a program that links the
// library itself: the LAN fuzz target, whose program defines it
// (fuzz/support/lan_routes_mount.cpp), outside the core library.
void mount_lan_routes(httplib::Server& http, LanServer& server);

// The company's RUC masked for the server's announcements: "****" and its
// last four characters, shorter ones unchanged, empty without a company.
std::string lan_ruc_mask(db::Conn& c);

}  // namespace mq::lan
