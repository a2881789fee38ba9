// The LAN server's lifecycle: one server per process, bound before a start
// answers, stopped with every thread it made.
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "commands/company/company/company.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/server.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "startup/app.hpp"

namespace mq::lan {
namespace {

constexpr std::string_view kLanLogTarget = "app_lib::commands::lan";
// Requests with a terminal's token have their own workers; "/ping", "/pair"
// and every request without a token share the others.
constexpr std::size_t kTerminalWorkers = 8;
constexpr std::size_t kOpenWorkers = 2;

// The process's one server. Starts are serialised by their own mutex; the
// slot's mutex is held only to look at, put or take the server.
std::mutex g_lan_start_mutex;
std::mutex g_lan_slot_mutex;
std::unique_ptr<LanServer> g_lan_slot;  // guarded by g_lan_slot_mutex
// Why the last start failed, until a start succeeds or the server is stopped.
std::optional<std::string> g_lan_start_failure;  // guarded by g_lan_slot_mutex

// A port taken at a start (often by an outgoing connection that the system
// gave it for a moment) is tried again this often, until it is free or the
// LAN is switched off.
constexpr std::chrono::seconds kPortRetryEvery{5};

struct PortRetry {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;  // guarded by mutex
  std::atomic<bool> active{true};
  // Counted from the failed start, not from when the thread first runs.
  time::TimePoint next_try;
  std::thread thread;
};
std::mutex g_retry_mutex;
std::unique_ptr<PortRetry> g_retry;  // guarded by g_retry_mutex
std::atomic<int> g_retry_passes{0};
std::atomic<std::size_t> g_stranger_bound{0};

// The server's workers are the program's pools.
class PoolWorkers final : public platform::http::Workers {
 public:
  explicit PoolWorkers(std::size_t threads) : m_pool(threads) {}
  std::size_t size() const override { return m_pool.size(); }
  void post(std::function<void()> task) override { m_pool.post(std::move(task)); }
  void join() override { m_pool.join(); }

 private:
  async::WorkerPool m_pool;
};

bool lan_server_running() {
  std::lock_guard lock(g_lan_slot_mutex);
  return g_lan_slot != nullptr;
}

std::string bind_failure_reason(int error, std::uint16_t port) {
  if (error == EADDRINUSE) return fmt::format("el puerto {} ya está en uso", port);
  if (error == EACCES) return fmt::format("sin permiso para usar el puerto {}", port);
  if (error == 0) return fmt::format("no se pudo escuchar en el puerto {}", port);
  return fmt::format("{} (puerto {})", system_clause(error), port);
}

enum class StartOutcome { Started, PortTaken, BindFailed, NotServer };

// What a start reads of the settings: the device's role and the port.
struct LanStartSettings {
  bool server = false;
  std::uint16_t port = 0;
};
LanStartSettings read_lan_start_settings(db::Conn& c) {
  return {get_meta_value_lan(c, "device_role") == "server", read_lan_port(c)};
}

// One start of the server on the stored port, with the settings as read
// (none: read here, on the writer); `error` says why it did not. The caller
// holds g_lan_start_mutex.
StartOutcome attempt_start(LanHost& host, std::optional<LanStartSettings> read, std::string& error) {
  if (lan_server_running()) return StartOutcome::Started;
  if (!read) {
    auto guard = host.database().lock();
    read = read_lan_start_settings(guard.conn());
  }
  if (!read->server) {
    error = "Este equipo no está configurado como servidor.";
    return StartOutcome::NotServer;
  }
  const std::uint16_t port = read->port;
  auto server = std::make_unique<LanServer>(host);
  auto started = server->start(port);
  std::lock_guard lock(g_lan_slot_mutex);
  if (!started.ok()) {
    error = started.error().message;
    g_lan_start_failure = error;
    return server->bind_error() == EADDRINUSE ? StartOutcome::PortTaken : StartOutcome::BindFailed;
  }
  // No firewall rules to open on this system.
  log::info(kLanLogTarget, "[LAN] Reglas de firewall: nada que abrir en este sistema (puerto {}).", port);
  g_lan_start_failure.reset();
  g_lan_slot = std::move(server);
  return StartOutcome::Started;
}

void run_port_retry(LanHost& host, PortRetry& retry) {
  auto next = retry.next_try;
  while (true) {
    {
      std::unique_lock lock(retry.mutex);
      // Short waits on the real clock, so a test that moves the settable
      // clock sees the next try soon after.
      retry.changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return retry.stop; });
      if (retry.stop) break;
    }
    if (time::now() < next) continue;
    // A swap of the database refuses this pass only; the program's end stops
    // the tries before it closes the gate.
    auto pass = host.gate().enter();
    next = time::now() + kPortRetryEvery;
    if (!pass.ok()) continue;
    std::string error;
    StartOutcome outcome = StartOutcome::NotServer;
    {
      std::lock_guard starting(g_lan_start_mutex);
      outcome = attempt_start(host, std::nullopt, error);
    }
    ++g_retry_passes;
    if (outcome == StartOutcome::Started) {
      log::info(kLanLogTarget, "[LAN] El puerto quedó libre: servidor iniciado.");
      break;
    }
    if (outcome != StartOutcome::PortTaken) {
      log::error(kLanLogTarget, "[LAN] Se dejó de reintentar el puerto: {}", error);
      break;
    }
  }
  retry.active = false;
}

// Ends the retries and waits for them. Called without g_lan_start_mutex, which
// a retry takes.
void end_port_retry() {
  std::unique_ptr<PortRetry> taken;
  {
    std::lock_guard lock(g_retry_mutex);
    taken = std::move(g_retry);
  }
  if (!taken) return;
  {
    std::lock_guard lock(taken->mutex);
    taken->stop = true;
  }
  taken->changed.notify_all();
  if (taken->thread.joinable()) taken->thread.join();
}

// Starts the retries unless they run already.
void begin_port_retry(LanHost& host) {
  std::lock_guard lock(g_retry_mutex);
  if (g_retry && g_retry->active) return;
  // A retry that ended has left its thread, or is just leaving it.
  if (g_retry && g_retry->thread.joinable()) g_retry->thread.join();
  g_retry = std::make_unique<PortRetry>();
  PortRetry& retry = *g_retry;
  retry.next_try = time::now() + kPortRetryEvery;
  retry.thread = std::thread([&host, &retry] { run_port_retry(host, retry); });
}

bool port_retry_active() {
  std::lock_guard lock(g_retry_mutex);
  return g_retry && g_retry->active;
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
  auto library = platform::http::library();
  if (!library.ok()) return Error{"No se pudo iniciar el servidor LAN: " + library.error().message};
  platform::http::BoundedOptions options;
  options.terminal_paths = {"/rpc"};
  options.open_workers = std::make_unique<PoolWorkers>(kOpenWorkers);
  options.terminal_workers = std::make_unique<PoolWorkers>(kTerminalWorkers);
  // Each route bounds its body; this bounds a route that names no bound.
  options.payload_limit = kRpcBodyLimit;
  options.now = &time::now;
  options.bounds.stranger_connections = g_stranger_bound;
  m_http = library.value()->bounded_server(std::move(options), lan_routes(*this));
  auto& http = *m_http;

  errno = 0;
  const int bound = http.bind("0.0.0.0", port);
  m_bind_error = errno;
  if (bound <= 0) {
    m_http.reset();
    return Error{"No se pudo iniciar el servidor LAN: " + bind_failure_reason(m_bind_error, port)};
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

namespace {

Result<void> start_lan_server_with(LanHost& host, std::optional<LanStartSettings> read) {
  if (!host.attached()) return Error{"El programa no terminó de iniciar: el servidor LAN no está disponible."};
  std::string error;
  {
    std::lock_guard starting(g_lan_start_mutex);
    const auto outcome = attempt_start(host, read, error);
    if (outcome == StartOutcome::Started) return success();
    if (outcome == StartOutcome::NotServer) return Error{error};
    log::error(kLanLogTarget, "[LAN] Error en el servidor: {}", error);
    if (outcome == StartOutcome::BindFailed) return Error{error};
  }
  log::info(kLanLogTarget, "[LAN] Se reintentará el puerto cada {} segundos mientras esté ocupado.",
            kPortRetryEvery.count());
  begin_port_retry(host);
  return Error{error};
}

}  // namespace

Result<void> start_lan_server_for(LanHost& host) { return start_lan_server_with(host, std::nullopt); }

void end_lan_port_retry() {
  end_port_retry();
  // The taken port's reason goes with its tries.
  std::lock_guard lock(g_lan_slot_mutex);
  g_lan_start_failure.reset();
}

int for_test_lan_port_retries() { return g_retry_passes.load(); }

void for_test_set_lan_stranger_bound(std::size_t connections) { g_stranger_bound = connections; }

void stop_lan_server() {
  end_port_retry();
  std::unique_ptr<LanServer> taken;
  {
    std::lock_guard lock(g_lan_slot_mutex);
    taken = std::move(g_lan_slot);
    g_lan_start_failure.reset();
  }
  if (taken) taken->stop();
}

std::optional<int> for_test_running_lan_port() {
  std::lock_guard lock(g_lan_slot_mutex);
  if (!g_lan_slot) return std::nullopt;
  return g_lan_slot->port();
}

Result<void> lan_start_server(const RequestCtx& ctx, LanHost& host) {
  if (!host.attached()) return Error{"El programa no terminó de iniciar: el servidor LAN no está disponible."};
  LanStartSettings settings;
  {
    auto guard = TRY(host.database().read());
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
    settings = read_lan_start_settings(guard.conn());
  }
  return start_lan_server_with(host, settings);
}

Result<void> lan_stop_server(const RequestCtx& ctx, db::Database& db) {
  {
    auto guard = TRY(db.read());
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
  }
  stop_lan_server();
  return success();
}

Result<LanServerStatus> lan_server_status(db::Database& db) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  std::optional<std::string> failure;
  bool running = false;
  {
    std::lock_guard lock(g_lan_slot_mutex);
    running = g_lan_slot != nullptr;
    failure = g_lan_start_failure;
  }
  const std::string state = running ? "running" : port_retry_active() ? "retrying" : "stopped";
  const bool enabled = TRY(lan_flag_setting(c, "lan_enabled"));
  return LanServerStatus{enabled, std::move(failure), TRY(lan_port_setting(c)), running, state};
}

}  // namespace mq::lan
