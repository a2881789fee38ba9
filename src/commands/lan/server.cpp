// The LAN server's lifecycle: one server per process, bound before a start
// answers, stopped with every thread it made.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "commands/lan/lan.hpp"
#include "commands/lan/operations.hpp"
#include "commands/lan/server.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "startup/app.hpp"

namespace mq::lan {
namespace {

constexpr std::string_view kLanLogTarget = "app_lib::commands::lan";
constexpr std::size_t kLanBodyLimit = 2 * 1024 * 1024;
constexpr std::size_t kLanServerThreads = 8;
constexpr int kWrongPairingCodeLimit = 5;

// The process's one server. Starts are serialised by their own mutex; the
// slot's mutex is held only to look at, put or take the server.
std::mutex g_lan_start_mutex;
std::mutex g_lan_slot_mutex;
std::unique_ptr<LanServer> g_lan_slot;  // guarded by g_lan_slot_mutex

bool lan_server_running() {
  std::lock_guard lock(g_lan_slot_mutex);
  return g_lan_slot != nullptr;
}

std::string bind_failure_reason(int error, std::uint16_t port) {
  if (error == EADDRINUSE) return fmt::format("el puerto {} ya está en uso", port);
  if (error == EACCES) return fmt::format("sin permiso para usar el puerto {}", port);
  if (error == 0) return fmt::format("no se pudo escuchar en el puerto {}", port);
  return fmt::format("{} (puerto {})", std::strerror(error), port);
}

}  // namespace

void LanHost::attach(App& app) {
  m_database = app.database;
  m_gate = &app.gate;
  m_dispatcher = &app.dispatcher();
  m_shell.emplace(app.shell());
}

LanServer::LanServer(LanHost& host) : m_host(host), m_discovery(host) {}

LanServer::~LanServer() { stop(); }

Result<void> LanServer::start(std::uint16_t port) {
  m_http = std::make_unique<httplib::Server>();
  auto& http = *m_http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kLanServerThreads); };
  http.set_payload_max_length(kLanBodyLimit);
  // Idle keep-alive connections hold a worker: let them go soon.
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(30, 0);
  // Headers and body go out in separate writes: without this the second
  // waits for the peer's delayed acknowledgement on a kept-alive connection.
  http.set_tcp_nodelay(true);
  mount_lan_routes(http, *this);

  errno = 0;
  const int bound = port == 0 ? http.bind_to_any_port("0.0.0.0") : (http.bind_to_port("0.0.0.0", port) ? port : -1);
  const int bind_error = errno;
  if (bound <= 0) {
    m_http.reset();
    return Error{"No se pudo iniciar el servidor LAN: " + bind_failure_reason(bind_error, port)};
  }
  m_port = bound;
  log::info(kLanLogTarget, "[LAN] Servidor HTTP escuchando en 0.0.0.0:{}", m_port);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  m_thread = std::thread([&http, ended] {
    if (!http.listen_after_bind()) log::error(kLanLogTarget, "[LAN] Error en el servidor: el servidor dejó de escuchar");
    ended->store(true);
  });
  // The library ignores a stop that comes before its loop runs.
  while (!http.is_running() && !ended->load()) std::this_thread::yield();
  m_discovery.start(static_cast<std::uint16_t>(m_port));
  return success();
}

void LanServer::stop() {
  m_discovery.stop();
  if (!m_http) return;
  m_http->stop();
  if (m_thread.joinable()) m_thread.join();
  m_http.reset();
  log::info(kLanLogTarget, "[LAN] Servidor HTTP apagado.");
}

bool LanServer::count_wrong_pairing_code() {
  std::lock_guard lock(m_pairing_mutex);
  if (++m_wrong_pairing_codes < kWrongPairingCodeLimit) return false;
  m_wrong_pairing_codes = 0;
  return true;
}

void LanServer::forget_wrong_pairing_codes() {
  std::lock_guard lock(m_pairing_mutex);
  m_wrong_pairing_codes = 0;
}

Result<void> start_lan_server_for(LanHost& host) {
  if (!host.attached()) return Error{"El programa no terminó de iniciar: el servidor LAN no está disponible."};
  std::lock_guard starting(g_lan_start_mutex);
  if (lan_server_running()) return success();
  std::uint16_t port = 0;
  {
    auto guard = host.database().lock();
    if (get_meta_value_lan(guard.conn(), "device_role") != "server") {
      return Error{"Este equipo no está configurado como servidor."};
    }
    port = read_lan_port(guard.conn());
  }
  // No firewall rules to open on this system.
  log::info(kLanLogTarget, "[LAN] Reglas de firewall: nada que abrir en este sistema (puerto {}).", port);
  auto server = std::make_unique<LanServer>(host);
  TRY(server->start(port));
  std::lock_guard lock(g_lan_slot_mutex);
  g_lan_slot = std::move(server);
  return success();
}

void stop_lan_server() {
  std::unique_ptr<LanServer> taken;
  {
    std::lock_guard lock(g_lan_slot_mutex);
    taken = std::move(g_lan_slot);
  }
  if (taken) taken->stop();
}

std::optional<int> for_test_running_lan_port() {
  std::lock_guard lock(g_lan_slot_mutex);
  if (!g_lan_slot) return std::nullopt;
  return g_lan_slot->port();
}

Result<void> lan_start_server(LanHost& host) { return start_lan_server_for(host); }

Result<void> lan_stop_server() {
  stop_lan_server();
  return success();
}

Result<LanServerStatus> lan_server_status(db::Database& db) {
  auto guard = db.lock();
  auto& c = guard.conn();
  return LanServerStatus{lan_flag_set(c, "lan_enabled"), read_lan_port(c), lan_server_running()};
}

}  // namespace mq::lan
