// What a terminal sends the LAN server, and what a server answers a
// terminal: two targets over one started program. lan_http_fuzz, the
// reception and the readers, where the first byte chooses:
//   0  the bytes of one HTTP request, read by the HTTP library alone and
//      answered by the server's real routes over a started program;
//   1  a body alone, read as "/rpc" reads it; 2 as "/pair" reads it;
//   3  the bytes a client sends on a connection, through the server's own
//      bounded reception (every LAN connection passes it first), served on
//      127.0.0.1 by the same routes;
//   4  a status line and body a server answers "/pair" with, read by the
//      terminal's pairing; 5 the same for "/rpc", read by its forwarding.
// lan_commands_fuzz: "/rpc" bodies, one a line, sent by the paired terminal
// with the session of a signed-in administrator (an odd first byte: without
// a session), so that the argument readers of every LAN command run, their
// operations too, on the started program. Its inputs run commands one after
// another, so they are fewer a second; the reception's own are not held
// back by them.
// The program's cloud is an address that refuses every connection, its
// printers a scheduler that is not there, and it renders no document with a
// browser, so no input reaches outside.
//
// MQ_FUZZ_WRITE_SEEDS=<folder> makes lan_commands_fuzz write one "/rpc" seed
// per LAN command there and end (fuzz/make_seeds.py runs it).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/catalogue.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/printing/a4/a4.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/rpc_answer.hpp"
#include "commands/lan/lan/server.hpp"
#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log_setup.hpp"
#include "core/redact/redact.hpp"
#include "core/text/ascii_case.hpp"
#include "core/time/clock.hpp"
#include "platform/http_library.hpp"
#include "platform/printers.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// One request's bytes in, the answer's bytes out.
class RequestStream : public httplib::Stream {
 public:
  explicit RequestStream(std::string_view input) : m_input(input) {}
  bool is_readable() const override { return m_position < m_input.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t n = std::min(size, m_input.size() - m_position);
    std::copy_n(m_input.data() + m_position, n, ptr);
    m_position += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    m_output.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.20";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.10";
    port = 8765;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& output() const { return m_output; }

 private:
  std::string_view m_input;
  std::size_t m_position = 0;
  std::string m_output;
};

class RequestServer : public httplib::Server {
 public:
  void answer(httplib::Stream& stream) {
    bool closed = false;
    process_request(stream, true, closed, nullptr);
  }
};

constexpr std::size_t kChoices = 6;
constexpr std::string_view kTerminalToken = "fuzz-terminal-token-0001";
constexpr std::string_view kSessionToken = "fuzz-session-token-0001";
constexpr std::string_view kTerminal = "term-fuzz";

// A LAN server as a terminal sees it: whatever the input says it answers.
class ScriptedServer {
 public:
  ScriptedServer() {
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(m_mutex);
      res.status = m_status;
      res.set_content(m_body, "application/json");
    };
    m_http.Post("/pair", answer);
    m_http.Post("/rpc", answer);
    port = m_http.bind_to_any_port("127.0.0.1");
    if (port <= 0) fail("the scripted LAN server has no port");
    m_thread = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running()) std::this_thread::yield();
  }
  void script(int status, std::string body) {
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_body = std::move(body);
  }
  int port = 0;

 private:
  httplib::Server m_http;
  std::thread m_thread;
  std::mutex m_mutex;
  int m_status = 200;
  std::string m_body;
};

// The bounded server's workers, as the LAN server lends them.
// A terminal's request has ended only when its task has: what the task
// frees after the answer went out is then freed within the input, which
// libFuzzer counts for leaks.
class PoolWorkers final : public platform::http::Workers {
 public:
  explicit PoolWorkers(std::size_t threads) : m_pool(threads) {}
  std::size_t size() const override { return m_pool.size(); }
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(m_mutex);
      ++m_running;
    }
    m_pool.post([this, task = std::move(task)]() mutable {
      task();
      task = nullptr;
      std::lock_guard lock(m_mutex);
      if (--m_running == 0) m_idle.notify_all();
    });
  }
  void join() override { m_pool.join(); }
  // Until no task is posted or running.
  void wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
  }

 private:
  async::WorkerPool m_pool;
  std::mutex m_mutex;
  std::condition_variable m_idle;
  std::size_t m_running = 0;  // guarded by m_mutex
};

struct Program {
  async::WorkerPool pool{2};
  std::unique_ptr<App> app;
  lan::LanHost host;
  std::unique_ptr<lan::LanServer> lan;
  RequestServer http;
  std::unique_ptr<platform::http::Server> bounded;
  PoolWorkers* open_workers = nullptr;  // the bounded server's
  PoolWorkers* terminal_workers = nullptr;
  std::thread bounded_thread;
  int bounded_port = 0;
  std::unique_ptr<ScriptedServer> scripted;
  // A connection of its own on the company file: its data_version moves
  // whenever another connection commits, so the pairing is looked at again
  // only after a command wrote something.
  sqlite3* watch = nullptr;
  sqlite3_stmt* data_version = nullptr;
  std::int64_t paired_at_version = -1;

  Program() {
    const auto home = fresh_folder("home");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    auto started = setup_app(pool, register_all);
    if (!started.ok()) fail("start-up: " + started.error().message);
    app = std::move(started).value();
    // Refused commands log a line each: kept nowhere, as the console's.
    log::set_error_log_sink({});
    log::shutdown();
    if (auto* engine = app->states.find<a4::A4Engine>()) engine->for_test_use_browsers({});
    // A scheduler that is not there: nothing is printed, and a job is not
    // watched for long.
    if (auto* port = app->states.find<platform::PrinterPort>()) {
      port->for_test_use(platform::make_cups_printers(std::chrono::milliseconds(200),
                                                      (home / "no-cups.sock").string()));
    }
    host.attach(*app);
    {
      // Scratch data: its commits need not wait for the disk.
      auto guard = host.database().lock();
      if (!guard.conn().exec("PRAGMA synchronous=OFF").ok()) fail("PRAGMA synchronous");
    }
    {
      auto guard = host.database().lock();
      const char* file = sqlite3_db_filename(guard.conn().raw(), "main");
      if (file == nullptr || sqlite3_open_v2(file, &watch, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v2(watch, "PRAGMA data_version", -1, &data_version, nullptr) != SQLITE_OK) {
        fail("no connection watching the company file");
      }
    }
    lan = std::make_unique<lan::LanServer>(host);
    http.set_payload_max_length(2 * 1024 * 1024);
    lan::mount_lan_routes(http, *lan);
    pair_a_terminal();
    // The server's own connections, as LanServer::start makes them, on the
    // loopback only.
    auto library = platform::http::library();
    if (!library.ok()) fail("the HTTP library: " + library.error().message);
    platform::http::BoundedOptions options;
    options.terminal_paths = {"/rpc"};
    auto open = std::make_unique<PoolWorkers>(2);
    open_workers = open.get();
    options.open_workers = std::move(open);
    auto workers = std::make_unique<PoolWorkers>(4);
    terminal_workers = workers.get();
    options.terminal_workers = std::move(workers);
    options.payload_limit = lan::kRpcBodyLimit;
    options.now = &time::now;
    bounded = library.value()->bounded_server(std::move(options), lan::lan_routes(*lan));
    bounded_port = bounded->bind("127.0.0.1", 0);
    if (bounded_port <= 0) fail("the bounded LAN server has no port");
    bounded_thread = std::thread([this] { bounded->listen_after_bind(); });
    while (!bounded->is_running()) std::this_thread::yield();
    scripted = std::make_unique<ScriptedServer>();
  }

  // Company 1 with its administrator signed in on terminal "term-fuzz",
  // paired with a known token; the cloud refuses every connection. Written
  // again only when a command changed it, in one transaction. The users an
  // input made are removed: a PIN sign-in checks every user's bcrypt hash,
  // which takes a second each under the sanitizers.
  void pair_a_terminal() {
    const std::int64_t version = committed_version();
    if (version == paired_at_version) return;
    write_the_pairing();
    paired_at_version = committed_version();
  }

  std::int64_t committed_version() {
    if (sqlite3_step(data_version) != SQLITE_ROW) fail("data_version unreadable");
    const std::int64_t value = sqlite3_column_int64(data_version, 0);
    sqlite3_reset(data_version);
    return value;
  }

  void write_the_pairing() {
    json::Json permissions = json::Json::array();
    for (const std::string_view name : auth::permissions_for_role("admin")) permissions.push_back(std::string(name));
    const std::string terminal(kTerminal);
    const std::string terminal_hash = lan::lan_token_hash(kTerminalToken);
    const std::string session_hash = lan::lan_token_hash(kSessionToken);
    const std::string granted = json::write_text(permissions);
    auto guard = host.database().lock();
    auto& c = guard.conn();
    auto intact = db::query_exists(
        c, "",
        "SELECT 1 WHERE (SELECT value FROM app_meta WHERE key = 'cloud_base_url') = 'http://127.0.0.1:9' "
        "AND (SELECT value FROM app_meta WHERE key = 'device_role') = 'server' "
        "AND EXISTS (SELECT 1 FROM companies WHERE remote_id = 1) "
        "AND (SELECT COUNT(*) FROM desktop_users) = 1 "
        "AND EXISTS (SELECT 1 FROM desktop_users WHERE remote_id = 7 AND empresa_id = 1 AND role = 'admin' "
        "AND is_active = 1 AND pin_hash = '') "
        "AND EXISTS (SELECT 1 FROM lan_terminals WHERE device_id = ?1 AND token = ?2 AND revoked = 0) "
        "AND EXISTS (SELECT 1 FROM lan_sessions WHERE token = ?3 AND device_id = ?1 AND user_id = 7 "
        "AND empresa_id = 1 AND permissions_json = ?4 AND role = 'admin')",
        terminal, terminal_hash, session_hash, granted);
    if (intact.ok() && *intact) return;
    auto tx = guard.begin_immediate();
    if (!tx.ok()) fail("the paired terminal: " + tx.error().message);
    const auto run = [&](std::string_view sql, const auto&... params) {
      auto done = db::execute(c, "", sql, params...);
      if (!done.ok()) fail("the paired terminal: " + done.error().message);
    };
    run("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', 'http://127.0.0.1:9', 't')");
    run("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
    run("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    run("DELETE FROM desktop_users WHERE remote_id <> 7");
    run("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
        "updated_at) VALUES (7, 1, 'Ana', '', '', 'admin', 1, 't')");
    run("INSERT OR REPLACE INTO lan_terminals (device_id, name, token, created_at, last_seen_at, revoked) "
        "VALUES (?1, 'Caja 2', ?2, 't', 't', 0)",
        terminal, terminal_hash);
    run("INSERT OR REPLACE INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, role, "
        "created_at, last_seen_at) VALUES (?1, ?2, 7, 1, ?3, 'admin', 't', 't')",
        session_hash, terminal, granted);
    auto committed = tx->commit("the paired terminal");
    if (!committed.ok()) fail("the paired terminal: " + committed.error().message);
  }
};

Program& program() {
  static Program* made = new Program();
  return *made;
}

int status_of(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

// The request line's path, as far as it can be told from the bytes.
std::string_view request_path(std::string_view input) {
  const auto space = input.find(' ');
  if (space == std::string_view::npos) return {};
  const auto rest = input.substr(space + 1);
  return rest.substr(0, std::min(rest.find(' '), rest.find('?')));
}

void check_request(std::string_view input) {
  RequestStream stream(input);
  program().http.answer(stream);
  std::string_view answer = stream.output();
  if (answer.empty()) return;  // the library read no request line
  // "Expect: 100-continue" is answered first with the interim answer.
  while (status_of(std::string(answer.substr(0, 12))) == 100 && answer.find("\r\n\r\n") != std::string_view::npos) {
    answer.remove_prefix(answer.find("\r\n\r\n") + 4);
  }
  const int status = status_of(std::string(answer.substr(0, 12)));
  require(status >= 200 && status < 600, "an answer without a status line");
  const std::string_view path = request_path(input);
  if (path == "/rpc" && input.find(kTerminalToken) == std::string_view::npos) {
    require(status != 200, "a request without a paired terminal ran a command");
  }
  if (path == "/pair") require(status != 200, "a pairing without a code succeeded");
}

void check_body(std::string_view body, bool rpc) {
  lan::BodyRefusal refusal;
  if (rpc) {
    auto read = lan::read_rpc_body(body, refusal);
    if (!read.ok()) {
      require(refusal.status == 400 || refusal.status == 422, "a body is refused with another status");
      require(read.error().message == refusal.text, "a refusal tells two texts");
      return;
    }
    const std::string written = json::encode_text(*read);
    lan::BodyRefusal again_refusal;
    auto again = lan::read_rpc_body(written, again_refusal);
    require(again.ok(), "a request written back is refused");
    require(again->cmd == read->cmd && json::write_value(again->args) == json::write_value(read->args),
            "a request written back reads otherwise");
  } else {
    auto read = lan::read_pair_body(body, refusal);
    if (!read.ok()) {
      require(refusal.status == 400 || refusal.status == 422, "a body is refused with another status");
      return;
    }
    lan::BodyRefusal again_refusal;
    auto again = lan::read_pair_body(json::encode_text(*read), again_refusal);
    require(again.ok() && again->pairing_code == read->pairing_code && again->device_id == read->device_id &&
                again->device_name == read->device_name,
            "a pairing written back reads otherwise");
  }
}

// Every thread's stack, by gdb when the machine has it, on the standard
// error: a server that went silent shows where it waits.
void dump_threads() {
  const std::string pid = std::to_string(::getpid());
  const char* argv[] = {"gdb", "-batch", "-nx", "-ex", "thread apply all bt 30", "-p", pid.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  if (::posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

int connect_to_bounded() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(program().bounded_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fail("the bounded LAN server takes no connection");
  }
  return fd;
}

// What a client sends the bounded server and reads back on one connection,
// the server's silence watched throughout. Silence is measured from the
// last thing the server did (read or sent), so that libFuzzer's alarm,
// which interrupts the wait now and then, never starts it again.
class Conversation {
 public:
  Conversation(int fd, std::string_view bytes) : m_fd(fd), m_bytes(bytes) {}

  // Sends what is left to send and reads what arrived, until `done` holds
  // for what was read or the server closes; false when it closed.
  template <class Done>
  bool run(Done&& done, bool end_sending) {
    char piece[16 * 1024];
    while (!done(answer)) {
      // Halfway through the silence the threads are shown once, while the
      // server still waits where it stalled.
      if (!m_dumped && std::chrono::steady_clock::now() - m_heard > kSilence / 2) {
        m_dumped = true;
        std::fprintf(stderr, "The bounded LAN server is silent on: %s\n", std::string(m_bytes.substr(0, 300)).c_str());
        dump_threads();
      }
      const bool sending = m_sent < m_bytes.size();
      pollfd p{m_fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_heard + kSilence -
                                                                             std::chrono::steady_clock::now());
      const auto wait = m_dumped ? left : std::min(left, std::chrono::milliseconds(1000));
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(wait.count())) : 0;
      // libFuzzer's timeout alarm interrupts the wait: that is no silence of the server's.
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) m_heard = std::chrono::steady_clock::now();
      if (ready == 0 && std::chrono::steady_clock::now() < m_heard + kSilence) continue;
      if (ready <= 0) {
        fail("the bounded LAN server neither answers nor closes (sent " + std::to_string(m_sent) + " of " +
             std::to_string(m_bytes.size()) + " bytes, read " + std::to_string(answer.size()) + "): " +
             std::string(m_bytes.substr(0, 300)));
      }
      if (sending && (p.revents & POLLOUT) != 0) {
        const ssize_t n = ::send(m_fd, m_bytes.data() + m_sent, m_bytes.size() - m_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) m_sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) m_sent = m_bytes.size();
        if (m_sent == m_bytes.size() && end_sending) ::shutdown(m_fd, SHUT_WR);
      }
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(m_fd, piece, sizeof piece, MSG_DONTWAIT);
        if (n > 0) {
          answer.append(piece, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          return false;
        }
      }
    }
    return true;
  }

  std::string answer;

 private:
  static constexpr std::chrono::seconds kSilence{20};
  int m_fd;
  std::string_view m_bytes;
  std::size_t m_sent = 0;
  std::chrono::steady_clock::time_point m_heard = std::chrono::steady_clock::now();
  bool m_dumped = false;
};

// Sends `bytes` on a new connection to the bounded server, ends the
// sending side and reads until the server closes: every input ends with
// the connection, so a connection the reception kept open is a hang.
std::string exchange(std::string_view bytes) {
  const int fd = connect_to_bounded();
  // Nothing to send: the end goes at once, as after the last byte.
  if (bytes.empty()) ::shutdown(fd, SHUT_WR);
  Conversation conversation(fd, bytes);
  conversation.run([](const std::string&) { return false; }, true);
  ::close(fd);
  return std::move(conversation.answer);
}

// The length of the whole answer at the start of `text` once its headers
// and body have arrived (a body framed by its Content-Length), 0 before;
// `close` tells whether the server ends the connection after it.
std::size_t whole_answer(std::string_view text, bool& close) {
  const auto head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return 0;
  const std::string head = text::ascii_lower(text.substr(0, head_end));
  close = head.find("\r\nconnection: close") != std::string::npos;
  std::size_t length = 0;
  const auto field = head.find("\r\ncontent-length:");
  if (field != std::string::npos) {
    std::size_t at = field + 17;
    while (at < head.size() && head[at] == ' ') ++at;
    length = static_cast<std::size_t>(std::strtoull(head.c_str() + at, nullptr, 10));
  }
  return text.size() >= head_end + 4 + length ? head_end + 4 + length : 0;
}

// The paired terminal's connection, kept from one request to the next as a
// terminal's would be: a new one only once the server ended the last.
class TerminalLink {
 public:
  ~TerminalLink() { drop(); }

  // When the server ended a connection since the last call, a round trip
  // on the next one: the reception has then let the ended one go, so what it
  // frees is freed within the input.
  void settle() {
    if (!m_ended) return;
    m_ended = false;
    (void)ask("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // The connections it keeps open: none or one.
  std::size_t held() const { return m_fd >= 0 ? 1 : 0; }

  // The answer to `request`; empty when the server closed without one.
  std::string ask(std::string_view request) {
    // A connection the server ended while idle (its idle bound, its bound on
    // requests) ends before it read anything: the request goes again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = m_fd < 0;
      if (fresh) m_fd = connect_to_bounded();
      Conversation conversation(m_fd, request);
      bool close = false;
      std::size_t length = 0;
      const bool open = conversation.run(
          [&](const std::string& answer) { return (length = whole_answer(answer, close)) > 0; }, false);
      if (!open || close) drop();
      if (open) {
        require(conversation.answer.size() == length, "the bounded LAN server answered more than it was asked");
        return std::move(conversation.answer);
      }
      if (fresh || !conversation.answer.empty()) return std::move(conversation.answer);
    }
    return {};
  }

 private:
  void drop() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_ended = true;
    }
    m_fd = -1;
  }
  int m_fd = -1;
  bool m_ended = false;
};

TerminalLink& terminal_link() {
  static TerminalLink link;
  return link;
}

// Every answer on the connection has a status line.
void check_connection(std::string_view bytes) {
  const std::string answer = exchange(bytes);
  // The reception lets an ended connection go a moment after the client saw
  // its end: waited for, with the workers' tasks, so that what it frees is
  // freed within the input, which is then not taken for a leak.
  program().open_workers->wait_idle();
  program().terminal_workers->wait_idle();
  const auto since = std::chrono::steady_clock::now();
  while (program().bounded->held_connections() > terminal_link().held()) {
    require(std::chrono::steady_clock::now() - since < std::chrono::seconds(20),
            "the bounded reception keeps a connection its client ended");
    std::this_thread::yield();
  }
  if (answer.empty()) return;
  const int status = status_of(answer.substr(0, 12));
  require(status >= 100 && status < 600, "the bounded reception answered without a status line");
}

std::string rpc_request(std::string_view body, bool with_session) {
  std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  request.append("X-Terminal-Token: ").append(kTerminalToken).append("\r\n");
  if (with_session) request.append("X-Session-Token: ").append(kSessionToken).append("\r\n");
  request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n").append(body);
  return request;
}

// The texts held under keys that name a secret, anywhere in `value`, that
// appear nowhere else in the request (so that a refusal quoting one quotes
// the secret).
void secret_texts(const json::Json& value, bool under_secret, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      secret_texts(it.value(), under_secret || redact::is_secret_key_name(it.key()), out);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) secret_texts(element, under_secret, out);
  } else if (under_secret && (value.is_string() || value.is_number())) {
    std::string text = value.is_string() ? value.get<std::string>() : json::write_value(value);
    if (text.size() >= 6) out.push_back(std::move(text));
  }
}

// The terminal's command is answered with a status and a JSON object; a
// refusal quotes no value of a key that names a secret.
void check_terminal_command(std::string_view body, bool with_session) {
  // Whatever an earlier command did, this one finds the terminal paired and
  // its administrator signed in.
  program().pair_a_terminal();
  const std::string answer = terminal_link().ask(rpc_request(body, with_session));
  // Whatever the request's task frees after its answer, it frees within the input.
  program().terminal_workers->wait_idle();
  require(!answer.empty(), "a paired terminal's request is not answered");
  const int status = status_of(answer.substr(0, 12));
  require(status == 200 || status == 400 || status == 413 || status == 422, "a paired terminal's request is answered "
                                                                             "with another status");
  const auto head_end = answer.find("\r\n\r\n");
  require(head_end != std::string::npos, "an answer without its headers' end");
  const std::string_view content = std::string_view(answer).substr(head_end + 4);
  if (status != 200) return;
  auto parsed = json::parse(content);
  require(parsed.ok() && parsed->is_object() && parsed->contains("ok"), "a command's answer is no LAN answer");
  if ((*parsed)["ok"] == true) return;
  require((*parsed)["error"].is_string(), "a refused command has no sentence");
  const std::string error = (*parsed)["error"].get<std::string>();
  lan::BodyRefusal refusal;
  auto request = lan::read_rpc_body(body, refusal);
  if (!request.ok()) return;
  std::vector<std::string> secrets;
  secret_texts(request->args, false, secrets);
  for (const auto& secret : secrets) {
    const std::string_view whole = body;
    if (whole.find(secret) != whole.rfind(secret)) continue;  // written elsewhere too
    require(error.find(secret) == std::string::npos, "a refusal quotes the value of a secret");
  }
}

// Each line of `text` that is not empty, in order.
template <class F>
void for_each_line(std::string_view text, F&& each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end != 0) each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// One "/rpc" body a line, each on a connection of its own, in order.
void check_terminal_rpc(std::string_view bodies, bool with_session) {
  for_each_line(bodies, [&](std::string_view body) { check_terminal_command(body, with_session); });
  terminal_link().settle();
  program().open_workers->wait_idle();
}

// The rest after a three-digit status and a line feed; false without them.
bool split_status(std::string_view text, int& status, std::string_view& body) {
  if (text.size() < 4 || text[3] != '\n') return false;
  status = 0;
  for (const char c : text.substr(0, 3)) {
    if (c < '0' || c > '9') return false;
    status = status * 10 + (c - '0');
  }
  body = text.substr(4);
  return status >= 200 && status < 600;
}

std::optional<std::string> stored_meta(std::string_view key) {
  auto guard = program().host.database().lock();
  auto value = db::query_value<std::string>(guard.conn(), "", "SELECT value FROM app_meta WHERE key = ?1",
                                            std::string(key));
  return value.ok() ? *value : std::nullopt;
}

// A pairing is kept only when the server answered 2xx with a token, which is
// never stored in clear; a refused one leaves the earlier pairing as it was.
void check_pair_answer(std::string_view text) {
  int status = 0;
  std::string_view body;
  if (!split_status(text, status, body)) return;
  program().scripted->script(status, std::string(body));
  const auto before = stored_meta("lan_server_token");
  auto paired = lan::lan_pair(program().host.database(), "127.0.0.1",
                              static_cast<std::uint16_t>(program().scripted->port), "482133");
  const auto after = stored_meta("lan_server_token");
  if (!paired.ok()) {
    require(before == after, "a refused pairing changed the stored one");
    if (status < 200 || status > 299) {
      require(paired.error().message.starts_with("Error al vincular: "), "a refused pairing is told otherwise");
    }
    return;
  }
  require(status >= 200 && status <= 299, "a pairing was kept from a refusal");
  const std::string token = (*paired)["token"].get<std::string>();
  require(after.has_value(), "a pairing kept no token");
  require(token.size() < 8 || after->find(token) == std::string::npos, "the terminal token is stored in clear");
}

// The forwarded command answers the server's data, or its sentence.
void check_rpc_answer(std::string_view text) {
  int status = 0;
  std::string_view body;
  if (!split_status(text, status, body)) return;
  program().scripted->script(status, std::string(body));
  if (stored_meta("lan_server_url") != "http://127.0.0.1:" + std::to_string(program().scripted->port)) {
    program().scripted->script(200, R"({"token":"t-1","server_version":"0.3.124"})");
    auto paired = lan::lan_pair(program().host.database(), "127.0.0.1",
                                static_cast<std::uint16_t>(program().scripted->port), "482133");
    if (!paired.ok()) fail("the terminal cannot pair with the scripted server: " + paired.error().message);
    program().scripted->script(status, std::string(body));
  }
  auto answer = lan::lan_rpc(program().host.database(), "get_sales", json::Json::object(), std::string(kSessionToken));
  const auto read = lan::read_rpc_answer(body);
  // These two carry no body.
  if (status == 204 || status == 304) return;
  require(answer.ok() == read.ok(), "a forwarded answer reads otherwise than the terminal's reader");
  if (answer.ok()) require(*answer == *read, "a forwarded answer's data is another");
}

// Each LAN command's name with empty arguments, as a "/rpc" body.
std::vector<std::string> lan_command_bodies() {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  std::vector<std::string> bodies;
  for (const command::LanRow& row : table.lan_rows()) {
    json::Json message = json::Json::object();
    message["cmd"] = std::string(row.name);
    message["args"] = json::Json::object();
    bodies.push_back(message.dump());
  }
  return bodies;
}

// Every stored seed of a terminal's commands once, before the first input:
// what the program keeps for good the first time a statement or a cache is
// used is then no allocation an input leaves behind, which the fuzzer would
// check for leaks one input at a time.
void warm_up() {
  const std::filesystem::path seeds = std::filesystem::path(MQ_SOURCE_DIR) / "fuzz/corpus/lan_commands_fuzz";
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(seeds, failed)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string seed(std::istreambuf_iterator<char>(in), {});
    if (seed.empty()) continue;
    const bool with_session = static_cast<unsigned char>(seed[0]) % 2 == 0;
    for_each_line(std::string_view(seed).substr(1),
                  [&](std::string_view body) { (void)exchange(rpc_request(body, with_session)); });
  }
  program().pair_a_terminal();
}

// One seed per LAN command, named after it; make_seeds.py fills the keys
// the checklist gives.
void write_lan_seeds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const std::string& body : lan_command_bodies()) {
    const std::string name = json::parse(body).value()["cmd"].get<std::string>();
    std::ofstream out(folder / ("lan-" + name), std::ios::binary);
    out << static_cast<char>(4) << body;
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(lan_http_fuzz) {
  using namespace mq::fuzz;
  program();
  warm_up();
}

MQ_FUZZ_TARGET(lan_http_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), kChoices);
  switch (choice.which) {
    case 0: check_request(choice.rest); break;
    case 1: check_body(choice.rest, true); break;
    case 2: check_body(choice.rest, false); break;
    case 3: check_connection(choice.rest); break;
    case 4: check_pair_answer(choice.rest); break;
    default: check_rpc_answer(choice.rest); break;
  }
  return 0;
}

MQ_FUZZ_TARGET_START(lan_commands_fuzz) {
  using namespace mq::fuzz;
  program();
  if (const char* folder = std::getenv("MQ_FUZZ_WRITE_SEEDS")) {
    write_lan_seeds(folder);
    std::exit(0);
  }
  warm_up();
}

MQ_FUZZ_TARGET(lan_commands_fuzz) {
  using namespace mq::fuzz;
  if (size == 0) return 0;
  const std::string_view input = as_text(data, size);
  mq::fuzz::check_terminal_rpc(input.substr(1), data[0] % 2 == 0);
  return 0;
}
