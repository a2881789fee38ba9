// A small read and a one-line cash sale sent by a paired terminal over the
// LAN (kept-alive connection, PIN session) against the same commands posted
// to the served page of the same program (kept-alive connection, as the
// page's own calls reach it): what the LAN road adds, HTTP on both; and ten
// terminals selling together (alone, beside a stranger that keeps the
// connection bound full, and beside one that keeps its connections busy)
// against the same load on the page's road.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_database.hpp"
#include "page_bench_road.hpp"
#include "commands/catalogue.hpp"
#include "commands/company/auth/pin_hash.hpp"
#include "commands/lan/lan/lan.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "database_files/db_profiles.hpp"
#include "platform/paths.hpp"
#include "shell/module_functions.hpp"
#include "shell/shell_config.hpp"
#include "startup/app.hpp"
#include "support/lan_strangers.hpp"

namespace {

namespace fs = std::filesystem;
using mq::bench::must;

// PIN 111111 hashed at bcrypt's lowest cost: every sign-in is made before
// any timing, and each terminal's would otherwise cost a full check.
constexpr const char* kPinHash111111 = "$2b$04$VifydrOwuXd.0syybrwsmuoJhC/sdzqakB4QsS2zwjo/9pprxGc/a";
// A terminal's sign-in also checks the PIN against the built-in first PIN
// ("1234"); the small run stores that PIN at the lowest cost too.
constexpr const char* kFirstPinHash1234 = "$2b$04$xjZ/GoZGSnmX45XuZgNHGu6b3AaIgyWYmSQMbfU1.YSKJJ/X7BhGa";

// A started program in a folder of its own, signed in as user 7 (PIN 111111)
// with a cash method and a product with stock, its LAN server on a free port
// and one terminal paired and signed in.
class LanRoadBenchProgram {
 public:
  LanRoadBenchProgram() : m_home(fs::temp_directory_path() / fmt::format("mq-lan-road-bench-{}", ::getpid())) {
    fs::remove_all(m_home);
    for (const char* sub : {"data", "state", "config"}) fs::create_directories(m_home / sub);
    ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    // The small run starts each program on a copy of the run's migrated file,
    // not on a new file to migrate.
    if (mq::bench::small_run()) {
      const auto data_dir = m_home / "data" / mq::platform::kAppIdentifier;
      fs::create_directories(data_dir);
      fs::copy_file(mq::bench::migrated_template_file(), mq::database_files::active_db_path(data_dir));
    }
    auto app = mq::setup_app(m_pool, mq::register_all);
    must(app.ok(), "start-up", app.ok() ? "" : app.error().message);
    m_app = std::move(app).value();
    seed();
    must(page("lan_save_config", mq::json::Json{{"enabled", true}, {"port", 0}, {"deviceName", "Banco"}}).ok,
         "lan_save_config");
    const auto started = page("lan_start_server", mq::json::Json::object());
    must(started.ok, "lan_start_server", started.json);
    const int port = mq::lan::for_test_running_lan_port().value_or(0);
    must(port > 0, "port");
    m_client = std::make_unique<httplib::Client>("127.0.0.1", port);
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    const std::string code = mq::json::Json::parse(page("lan_get_pairing_code", mq::json::Json::object()).json);
    auto paired = m_client->Post(
        "/pair", mq::json::Json{{"pairing_code", code}, {"device_id", "banco"}, {"device_name", "Banco"}}.dump(),
        "application/json");
    must(paired && paired->status == 200, "pair");
    m_token = mq::json::Json::parse(paired->body).value("token", "");
    m_session = lan("auth_login_pin", mq::json::Json{{"pin", "111111"}})["data"].value("lan_session_token", "");
    must(!m_session.empty(), "auth_login_pin");
    mq::shell::register_shell_modules(m_modules);
    mq::shell::add_app_module(m_modules, m_config.package);
    m_served = std::make_unique<mq::bench::ServedPage>(*m_config.access, m_modules, m_app->dispatcher(), m_app->shell());
    must(m_served->error().empty(), "page server", m_served->error());
  }
  ~LanRoadBenchProgram() {
    m_served.reset();
    m_client.reset();
    mq::lan::stop_lan_server();
    m_pool.join();
    m_app.reset();
    std::error_code ec;
    fs::remove_all(m_home, ec);
  }

  mq::command::Answer page(const char* cmd, mq::json::Json args) {
    auto answered = std::make_shared<std::promise<mq::command::Answer>>();
    auto answer = answered->get_future();
    mq::command::Invocation inv;
    inv.name = cmd;
    inv.args = std::move(args);
    inv.reply = mq::command::Reply([answered](mq::command::Answer a) { answered->set_value(std::move(a)); });
    m_app->dispatcher().dispatch(m_app->shell(), std::move(inv));
    return answer.get();
  }

  // The same call posted to the served page; its answer parsed.
  mq::json::Json served(const char* cmd, const mq::json::Json& args) {
    auto res = m_served->post(mq::json::Json{{"cmd", cmd}, {"args", args}}.dump());
    must(res && res->status == 200, "served page", cmd);
    return mq::json::Json::parse(res->body);
  }

  int port() const { return mq::lan::for_test_running_lan_port().value_or(0); }
  mq::db::Database& database() { return *m_app->states.find<mq::db::Database>(); }

  // Another terminal paired and signed in as user 7: its terminal and session
  // tokens.
  std::pair<std::string, std::string> paired_terminal(const std::string& device) {
    const std::string code = mq::json::Json::parse(page("lan_get_pairing_code", mq::json::Json::object()).json);
    auto paired = m_client->Post(
        "/pair", mq::json::Json{{"pairing_code", code}, {"device_id", device}, {"device_name", device}}.dump(),
        "application/json");
    must(paired && paired->status == 200, "pair", device);
    const std::string token = mq::json::Json::parse(paired->body).value("token", "");
    auto signed_in = m_client->Post("/rpc", httplib::Headers{{"X-Terminal-Token", token}},
                                    mq::json::Json{{"cmd", "auth_login_pin"}, {"args", {{"pin", "111111"}}}}.dump(),
                                    "application/json");
    must(signed_in && signed_in->status == 200, "auth_login_pin", device);
    const std::string session =
        mq::json::Json::parse(signed_in->body)["data"].value("lan_session_token", "");
    must(!session.empty(), "auth_login_pin", signed_in->body);
    return {token, session};
  }

  mq::json::Json lan(const char* cmd, const mq::json::Json& args) {
    httplib::Headers headers{{"X-Terminal-Token", m_token}};
    if (!m_session.empty()) headers.emplace("X-Session-Token", m_session);
    auto res = m_client->Post("/rpc", headers, mq::json::Json{{"cmd", cmd}, {"args", args}}.dump(),
                              "application/json");
    must(res && res->status == 200, "rpc", cmd);
    return mq::json::Json::parse(res->body);
  }

  // The sale screen's request of one water at 2, paid in cash.
  static mq::json::Json sale(const std::string& id) {
    using mq::json::Json;
    const Json line{{"local_id", id + "-l"}, {"product_id", 9}, {"quantity", 1.0}, {"unit_price", 2.0},
                    {"unit_price_for_backend", 2.0}, {"subtotal", 2.0}, {"taxe", 0.0}, {"total_price", 2.0},
                    {"discount_net", 0.0}, {"discount", 0.0}, {"discount_method", "2"},
                    {"discount_distributed", 0.0}, {"individual_discount_on_subtotal", 0.0}, {"tax_percent", 0.0},
                    {"tax_method", "1"}, {"product_name", "Agua"}};
    const Json pay{{"local_id", id + "-p"}, {"date", "2025-03-01T14:05:09+00:00"}, {"payment_method_id", 31},
                   {"amount", 2.0}, {"change", 0.0}};
    Json request{{"details", Json::array({line})}, {"payments", Json::array({pay})}, {"device_id", "banco"}};
    request["sale"] = Json{{"local_id", id}, {"date", "2025-03-01T09:05:09-05:00"}, {"warehouse_id", 2},
                           {"client_id", 0}, {"receipt_type", "00"}, {"sub_total", 0.0}, {"tax_net", 0.0},
                           {"grand_total", 2.0}, {"tax_rate", 0.0}, {"discount", 0.0}, {"shipping", 0.0},
                           {"auto_invoice", false}, {"calculation_snapshot_json", "{}"}};
    return Json{{"request", request}};
  }

 private:
  void seed() {
    auto* db = m_app->states.find<mq::db::Database>();
    must(db != nullptr, "database");
    auto g = db->lock();
    auto done = g.conn().exec(fmt::format(
        "BEGIN;"
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
        "INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't');"
        "INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
        "updated_at) VALUES (7, 1, 'Ana', '{}', '{}', 'admin', 1, 't');"
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't');"
        "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1);"
        "INSERT OR REPLACE INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) "
        "VALUES (2, 1, 'Bodega', 1, 1, 'x');"
        "UPDATE settings_snapshot SET control_caja = 0 WHERE id = 1;"
        "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
        "billing_method_code, is_active, updated_at) VALUES (31, 1, 'Efectivo', 'efectivo', '01', '01', 1, 'x');"
        "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, cost, "
        "tax_id, tax_percent, sinLote, updated_at) VALUES (9, 'p-9', 1, 'Agua', 'C9', '1', 1.5, 4, 15, 1, 'x');"
        "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
        "VALUES (9, 2, 1, 1e9, 'x');"
        "COMMIT;",
        kPinHash111111, mq::pin_lookup("111111")));
    must(done.ok(), "seed", done.ok() ? "" : done.error().message);
    if (mq::bench::small_run()) {
      auto cheap = g.conn().exec(fmt::format(
          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('standalone_pin_hash', '{}', 't')",
          kFirstPinHash1234));
      must(cheap.ok(), "first PIN", cheap.ok() ? "" : cheap.error().message);
    }
  }

  fs::path m_home;
  mq::async::WorkerPool m_pool{2};
  std::unique_ptr<mq::App> m_app;
  mq::shell::ShellConfig m_config = mq::shell::build_shell_config();
  mq::shell::ModuleRegistry m_modules;
  std::unique_ptr<mq::bench::ServedPage> m_served;
  std::unique_ptr<httplib::Client> m_client;
  std::string m_token;
  std::string m_session;
};

void BM_LanSmallRead(benchmark::State& state) {
  LanRoadBenchProgram program;
  for (auto _ : state) {
    auto answer = program.lan("get_brands", nullptr);
    must(answer.value("ok", false), "get_brands", answer.dump());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_LanSmallRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PageSmallRead(benchmark::State& state) {
  LanRoadBenchProgram program;
  for (auto _ : state) {
    auto answer = program.served("get_brands", mq::json::Json::object());
    must(answer.value("ok", false), "get_brands", answer.dump());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PageSmallRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LanCreateSale(benchmark::State& state) {
  LanRoadBenchProgram program;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto answer = program.lan("create_sale", LanRoadBenchProgram::sale(fmt::format("lan-{}", ++n)));
    must(answer.value("ok", false), "create_sale", answer.dump());
  }
}
BENCHMARK(BM_LanCreateSale)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PageCreateSale(benchmark::State& state) {
  LanRoadBenchProgram program;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto answer = program.served("create_sale", LanRoadBenchProgram::sale(fmt::format("page-{}", ++n)));
    must(answer.value("ok", false), "create_sale", answer.dump());
  }
}
BENCHMARK(BM_PageCreateSale)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Ten terminals selling together, as a shop's busy hour: each terminal a
// process of its own that sends a one-line cash sale five times a second on
// a new connection, as terminals do, for the whole run; the same schedule on
// the page's road from ten threads of the program. Reported: the latency
// percentiles of the sales, and the connections reset or refused.
// Two in the small run, which forks each.
const int kLoadTerminals = mq::bench::sized(10, 2);
constexpr int kSalesPerSecondEach = 5;
// The time between a terminal's sales; the small run sends the same sales
// five times as fast, and starts them after a shorter wait.
const long long kLoadPeriodNs = 1000000000LL / kSalesPerSecondEach / mq::bench::sized(1, 5);
const auto kLoadLead = std::chrono::milliseconds(mq::bench::sized(300, 50));
const auto kPageLoadLead = std::chrono::milliseconds(mq::bench::sized(500, 50));

struct LoadOutcome {
  std::uint32_t micros;
  std::uint8_t kind;  // 0 stored, 1 connection reset or refused, 2 any other failure
};

std::vector<double> load_percentiles(std::vector<std::uint32_t> micros) {
  std::sort(micros.begin(), micros.end());
  std::vector<double> out;
  for (const double q : {0.50, 0.95, 0.99}) {
    if (micros.empty()) {
      out.push_back(0);
      continue;
    }
    const auto at = static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1) + 0.5);
    out.push_back(micros[at] / 1000.0);
  }
  return out;
}

void report_load(benchmark::State& state, const std::vector<LoadOutcome>& outcomes) {
  std::vector<std::uint32_t> micros;
  double resets = 0, failures = 0;
  for (const auto& o : outcomes) {
    micros.push_back(o.micros);
    if (o.kind == 1) ++resets;
    if (o.kind == 2) ++failures;
  }
  const auto p = load_percentiles(std::move(micros));
  state.counters["p50_ms"] = p[0];
  state.counters["p95_ms"] = p[1];
  state.counters["p99_ms"] = p[2];
  state.counters["sales"] = static_cast<double>(outcomes.size());
  state.counters["resets"] = resets;
  state.counters["failed"] = failures;
}

// One sale on a connection of its own, as the terminal's client sends it.
LoadOutcome send_one_sale(int port, const std::string& request) {
  const auto start = std::chrono::steady_clock::now();
  const auto done = [&](std::uint8_t kind) {
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return LoadOutcome{static_cast<std::uint32_t>(spent.count()), kind};
  };
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const bool reset = errno == ECONNREFUSED || errno == ECONNRESET;
    ::close(sock);
    return done(reset ? 1 : 2);
  }
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      const bool reset = errno == ECONNRESET || errno == EPIPE;
      ::close(sock);
      return done(reset ? 1 : 2);
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[8192];
  std::uint8_t kind = 0;
  for (;;) {
    pollfd wait{sock, POLLIN, 0};
    if (::poll(&wait, 1, 10000) <= 0) {
      kind = 2;
      break;
    }
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n < 0) kind = errno == ECONNRESET ? 1 : 2;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(sock);
  if (kind == 0 && (answer.rfind("HTTP/1.1 200", 0) != 0 || answer.find("\"ok\":true") == std::string::npos)) {
    kind = 2;
  }
  return done(kind);
}

struct LoadTerminal {
  pid_t pid = -1;
  int commands = -1;  // the parent writes "port token session start" here
  int results = -1;   // the child writes its outcomes here, then ends
};

// A terminal process forked before the program starts, so it takes nothing
// of it; it waits for its tokens and the start, then keeps its schedule.
LoadTerminal fork_load_terminal(int index, int seconds) {
  int to_child[2], from_child[2];
  must(::pipe2(to_child, O_CLOEXEC) == 0 && ::pipe2(from_child, O_CLOEXEC) == 0, "pipe");
  std::vector<std::string> bodies;
  for (int k = 0; k < seconds * kSalesPerSecondEach; ++k) {
    bodies.push_back(mq::json::Json{{"cmd", "create_sale"},
                                    {"args", LanRoadBenchProgram::sale(fmt::format("carga-{}-{}", index, k))}}
                         .dump());
  }
  const pid_t pid = ::fork();
  must(pid >= 0, "fork");
  if (pid > 0) {
    ::close(to_child[0]);
    ::close(from_child[1]);
    return LoadTerminal{pid, to_child[1], from_child[0]};
  }
  ::close(to_child[1]);
  ::close(from_child[0]);
  std::string line;
  char ch = 0;
  while (::read(to_child[0], &ch, 1) == 1 && ch != '\n') line += ch;
  int port = 0;
  long long start_ns = 0;
  char token[128] = {}, session[128] = {};
  if (std::sscanf(line.c_str(), "%d %127s %127s %lld", &port, token, session, &start_ns) != 4) ::_exit(2);
  const std::string head = fmt::format(
      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
      "X-Terminal-Token: {}\r\nX-Session-Token: {}\r\n",
      token, session);
  std::vector<LoadOutcome> outcomes;
  const long long period_ns = kLoadPeriodNs;
  // The terminals' sends are spread over each period.
  const long long offset_ns = index * period_ns / kLoadTerminals;
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    const long long at = start_ns + offset_ns + static_cast<long long>(k) * period_ns;
    timespec when{static_cast<time_t>(at / 1000000000LL), static_cast<long>(at % 1000000000LL)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
    outcomes.push_back(send_one_sale(
        port, head + fmt::format("Content-Length: {}\r\n\r\n", bodies[k].size()) + bodies[k]));
  }
  const auto* bytes = reinterpret_cast<const char*>(outcomes.data());
  std::size_t left = outcomes.size() * sizeof(LoadOutcome);
  while (left > 0) {
    const ssize_t n = ::write(from_child[1], bytes, left);
    if (n <= 0) ::_exit(3);
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(0);
}

// A stranger beside the terminals: a process whose crowd of connections
// (support/lan_strangers.hpp) keeps at its kind from eight addresses,
// opening a new connection for each the server closes; the paired kinds
// send their large bodies as four other paired terminals. Started like the
// terminals; it reads the port and the paired kinds' tokens, then ends when
// the parent closes its pipe.
LoadTerminal fork_stranger(mq::testing::StrangerKind kind) {
  int to_child[2];
  must(::pipe2(to_child, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = ::fork();
  must(pid >= 0, "fork");
  if (pid > 0) {
    ::close(to_child[0]);
    return LoadTerminal{pid, to_child[1], -1};
  }
  ::close(to_child[1]);
  std::string line;
  char ch = 0;
  while (::read(to_child[0], &ch, 1) == 1 && ch != '\n') line += ch;
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const auto end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) ::_exit(2);
  const int port = std::atoi(words[0].c_str());
  {
    mq::testing::StrangerCrowd crowd(port, kind, std::vector<std::string>(words.begin() + 1, words.end()));
    // Until the parent is done.
    while (::read(to_child[0], &ch, 1) > 0) {
    }
  }
  ::_exit(0);
}

long long monotonic_ns_from_now(std::chrono::milliseconds later) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             (std::chrono::steady_clock::now() + later).time_since_epoch())
      .count();
}

void BM_LanTerminalsLoad(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const bool with_stranger = state.range(1) > 0;
  const auto stranger_kind = static_cast<mq::testing::StrangerKind>(state.range(1) - 1);
  for (auto _ : state) {
    std::vector<LoadTerminal> terminals;
    for (int i = 0; i < kLoadTerminals; ++i) terminals.push_back(fork_load_terminal(i, seconds));
    std::optional<LoadTerminal> stranger;
    if (with_stranger) stranger = fork_stranger(stranger_kind);
    LanRoadBenchProgram program;
    if (stranger) {
      std::string port_line = fmt::format("{}", program.port());
      if (mq::testing::stranger_is_paired(stranger_kind)) {
        for (int i = 0; i < 4; ++i) port_line += " " + program.paired_terminal(fmt::format("grande-{}", i)).first;
      }
      port_line += "\n";
      must(::write(stranger->commands, port_line.data(), port_line.size()) == static_cast<ssize_t>(port_line.size()),
           "write");
    }
    std::vector<std::pair<std::string, std::string>> tokens;
    for (int i = 0; i < kLoadTerminals; ++i) tokens.push_back(program.paired_terminal(fmt::format("caja-{}", i)));
    const long long start = monotonic_ns_from_now(kLoadLead);
    for (int i = 0; i < kLoadTerminals; ++i) {
      const auto& [token, session] = tokens[static_cast<std::size_t>(i)];
      const std::string line = fmt::format("{} {} {} {}\n", program.port(), token, session, start);
      must(::write(terminals[static_cast<std::size_t>(i)].commands, line.data(), line.size()) ==
               static_cast<ssize_t>(line.size()),
           "write");
    }
    std::vector<LoadOutcome> outcomes;
    for (auto& t : terminals) {
      std::string got;
      char buffer[65536];
      for (ssize_t n; (n = ::read(t.results, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
      int status = 0;
      ::waitpid(t.pid, &status, 0);
      must(WIFEXITED(status) && WEXITSTATUS(status) == 0, "terminal process");
      ::close(t.commands);
      ::close(t.results);
      const auto* first = reinterpret_cast<const LoadOutcome*>(got.data());
      outcomes.insert(outcomes.end(), first, first + got.size() / sizeof(LoadOutcome));
    }
    if (stranger) {
      ::close(stranger->commands);
      int status = 0;
      ::waitpid(stranger->pid, &status, 0);
    }
    // Every stored sale once.
    std::int64_t stored = 0;
    {
      auto g = program.database().lock();
      auto st = g.conn().prepare("SELECT COUNT(*) FROM sales WHERE local_id LIKE 'carga-%'");
      must(st.ok() && st->step().ok(), "count");
      stored = st->int64(0);
    }
    const auto accepted = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.kind == 0; });
    must(stored == accepted, "stored sales", fmt::format("{} stored, {} answered", stored, accepted));
    report_load(state, outcomes);
  }
}
// Thirty seconds of load; in the small run one second's sales, sent faster
// (kLoadPeriodNs). The second argument puts a stranger beside the terminals:
// 0 none, else 1 + its kind (support/lan_strangers.hpp); the small run
// tries none, idle and busy ones only.
BENCHMARK(BM_LanTerminalsLoad)
    ->Apply([](benchmark::internal::Benchmark* b) {
      using mq::testing::StrangerKind;
      const int seconds = mq::bench::sized(30, 1);
      b->Args({seconds, 0});
      for (const StrangerKind kind :
           {StrangerKind::Idle, StrangerKind::SlowHeaders, StrangerKind::TrickledBody, StrangerKind::ShortBody,
            StrangerKind::ExpectWithoutBody, StrangerKind::Pipelined, StrangerKind::Busy, StrangerKind::PairedLarge,
            StrangerKind::PairedChunked}) {
        if (mq::bench::small_run() && kind != StrangerKind::Idle && kind != StrangerKind::Busy) continue;
        b->Args({seconds, 1 + static_cast<int>(kind)});
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PageRoadLoad(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    LanRoadBenchProgram program;
    const auto start = std::chrono::steady_clock::now() + kPageLoadLead;
    std::vector<std::vector<LoadOutcome>> outcomes(kLoadTerminals);
    std::vector<std::thread> callers;
    const auto period = std::chrono::nanoseconds(kLoadPeriodNs);
    for (int i = 0; i < kLoadTerminals; ++i) {
      callers.emplace_back([&, i] {
        for (int k = 0; k < seconds * kSalesPerSecondEach; ++k) {
          std::this_thread::sleep_until(start + period * i / kLoadTerminals + period * k);
          const auto t0 = std::chrono::steady_clock::now();
          const auto answer = program.page("create_sale", LanRoadBenchProgram::sale(fmt::format("pagina-{}-{}", i, k)));
          const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
          outcomes[static_cast<std::size_t>(i)].push_back(
              LoadOutcome{static_cast<std::uint32_t>(spent.count()), static_cast<std::uint8_t>(answer.ok ? 0 : 2)});
        }
      });
    }
    for (auto& caller : callers) caller.join();
    std::vector<LoadOutcome> all;
    for (const auto& some : outcomes) all.insert(all.end(), some.begin(), some.end());
    report_load(state, all);
  }
}
BENCHMARK(BM_PageRoadLoad)->Arg(mq::bench::sized(30, 1))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
