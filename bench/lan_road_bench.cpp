// A small read and a one-line cash sale sent by a paired terminal over the
// LAN (kept-alive connection, PIN session) against the same commands through
// the page's road of the same program: what the LAN road adds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/auth/pin_hash.hpp"
#include "commands/catalogue.hpp"
#include "commands/lan/lan.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "startup/app.hpp"

namespace {

namespace fs = std::filesystem;
using mq::bench::must;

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
  }
  ~LanRoadBenchProgram() {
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
    auto hash = mq::hash_pin("111111");
    must(hash.ok(), "hash_pin");
    auto g = db->lock();
    auto done = g.conn().exec(fmt::format(
        "BEGIN;"
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
        "INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't');"
        "INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
        "updated_at) VALUES (7, 1, 'Ana', '{}', '{}', 'admin', 1, 't');"
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't');"
        "INSERT OR REPLACE INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) "
        "VALUES (2, 1, 'Bodega', 1, 1, 'x');"
        "UPDATE settings_snapshot SET control_caja = 0 WHERE id = 1;"
        "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
        "billing_method_code, is_active, updated_at) VALUES (31, 1, 'Efectivo', 'efectivo', '01', '01', 1, 'x');"
        "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, cost, "
        "tax_id, tax_percent, sinLote, updated_at) VALUES (9, 'p-9', 1, 'Agua', 'C9', '1', 1.5, 4, 15, 1, 'x');"
        "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
        "VALUES (9, 2, 1, 1e12, 'x');"
        "COMMIT;",
        *hash, mq::pin_lookup("111111")));
    must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  }

  fs::path m_home;
  mq::async::WorkerPool m_pool{2};
  std::unique_ptr<mq::App> m_app;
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
    auto answer = program.page("get_brands", mq::json::Json::object());
    must(answer.ok, "get_brands", answer.json);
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
    auto answer = program.page("create_sale", LanRoadBenchProgram::sale(fmt::format("page-{}", ++n)));
    must(answer.ok, "create_sale", answer.json);
  }
}
BENCHMARK(BM_PageCreateSale)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
