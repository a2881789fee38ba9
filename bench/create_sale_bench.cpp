// create_sale of a 10-line cash sale (cash control on, an open box) in a
// catalogue of 10,000 products, against plain SQLite writing the same rows
// (header, lines, stock, payment, outbox row, reference counter, the
// request's digest row) in one transaction. And the same sale as the page
// meets it, through the served page, against a plain HTTP server doing those
// writes: each timed on its own, and both in one run, sale after sale.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/time/rfc3339.hpp"
#include "page_bench_road.hpp"
#include "report_bench_shop.hpp"
#include "sale_bench_shop.hpp"
#include "side_by_side.hpp"

namespace {

using mq::bench::bench_product;
using mq::bench::bench_sale;
using mq::bench::kSaleLines;
using mq::bench::must;
using mq::bench::sale_bench_seed;
using mq::bench::sale_call;

void BM_CreateSale10Lines10kProducts(benchmark::State& state) {
  mq::bench::BenchDatabase shop("create-sale", sale_bench_seed());
  const auto ctx = mq::RequestCtx::local();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto made = mq::sales::create_sale(ctx, *shop.database, bench_sale(++n));
    must(made.ok(), "create_sale", made.ok() ? "" : made.error().message);
  }
}
BENCHMARK(BM_CreateSale10Lines10kProducts);

// What a stored sale of the shop holds beyond its ids: its outbox payload
// and its first answer, taken from one sale the program makes before the
// plain pair starts, so that the pair writes rows of the same width.
struct StoredSaleTexts {
  std::string payload;
  std::string answer;
};

StoredSaleTexts stored_sale_texts(mq::bench::BenchDatabase& shop) {
  auto made = mq::sales::create_sale(mq::RequestCtx::local(), *shop.database, bench_sale(0));
  must(made.ok(), "reference create_sale", made.ok() ? "" : made.error().message);
  auto g = shop.database->lock();
  const auto payload = mq::db::query_value<std::string>(
      g.conn(), "",
      "SELECT payload_json FROM sync_events WHERE empresa_id = 1 AND local_entity_id = ?1 AND type = 'sale.created'",
      made->local_id);
  const auto answer = mq::db::query_value<std::string>(
      g.conn(), "", "SELECT answer_json FROM sale_request_digests WHERE sale_local_id = ?1", made->local_id);
  must(payload.ok() && *payload && answer.ok() && *answer, "reference sale texts");
  return {**payload, **answer};
}

// The sale's rows on a plain connection of the file, with the values the
// program writes (its dates and times as text, the lines' costs and stock
// taken, the payload and answer of a stored sale): header, lines and their
// stock with the stock ledger's row of each, payment, outbox row, reference
// counter and the request's digest row, in one transaction committed as the program commits (WAL, the
// default synchronous level).
class PlainSale {
 public:
  PlainSale(const std::filesystem::path& file, StoredSaleTexts texts) : m_texts(std::move(texts)) {
    must(sqlite3_open(file.c_str(), &m_raw) == SQLITE_OK, "baseline open");
    m_header = prepare(
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, receipt_type, sri_state, "
        "origin_device_id, sub_total, tax_net, grand_total, tax_rate, discount, shipping, paid_amount, "
        "payment_statut, calculation_snapshot_json, pharmacy_savings, invoice_emission_mode, establecimiento_code, "
        "pto_emision_code, remote_ref, sync_status, created_at, updated_at) "
        "VALUES (?1, 1, 7, 2, 0, '2025-03-01T09:00:00-05:00', '00', 'CREADA', "
        "'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 0.0, 0.0, 20.0, 0.0, 0.0, 0.0, 20.0, 'paid', '{}', 0, "
        "'ruc_selector', '001', '001', ?2, 'local', ?3, ?3)");
    m_line = prepare(
        "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
        "unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_percent, tax_method, discount, "
        "discount_method, discount_net, discount_distributed, individual_discount_on_subtotal, created_at, "
        "updated_at, line_cost, line_cost_quantity, line_cost_includes_tax, stock_taken_json) "
        "VALUES (?1, ?2, 1, ?3, 1.0, 2.0, 2.0, 1.5, 2.0, 2.0, 0.0, 0.0, '1', 0.0, '2', 0.0, 0.0, 0.0, ?4, ?4, "
        "1.5, 1.0, 0, ?5)");
    m_stock = prepare(
        "UPDATE product_warehouses_local SET qte = MAX(0, qte - 1), updated_at = ?2 WHERE product_id = ?1 AND "
        "warehouse_id = 2");
    m_movement = prepare(
        "INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, "
        "carried_by, event_entity, created_at) VALUES (1, ?1, 2, -1.0, 'sale', ?2, 'sale.created', ?2, ?3)");
    m_pay = prepare(
        "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
        "change_amount, box_id, sync_status, created_at, updated_at) "
        "VALUES (?1, ?2, 1, 7, '2025-03-01T09:00:00-05:00', 31, 20.0, 0.0, 'box-bench', 'local', ?3, ?3)");
    m_event = prepare(
        "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
        "payload_json, status, attempts, created_at, updated_at) "
        "VALUES (?1, 1, 'bench', ?1, 'sale.created', ?2, ?3, ?4, 'pending', 0, ?2, ?2)");
    m_counter = prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', ?1, ?2)");
    m_digest = prepare(
        "INSERT OR REPLACE INTO sale_request_digests (sale_local_id, request_sha256, answer_json) "
        "VALUES (?1, ?2, ?3)");
  }
  // The rules the program's connection enforces: the lines' and payment's
  // links to their sale are checked as they are written.
  void check_links() { must(sqlite3_exec(m_raw, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) == SQLITE_OK, "links"); }
  ~PlainSale() {
    for (auto* st : {m_header, m_line, m_stock, m_movement, m_pay, m_event, m_counter, m_digest}) sqlite3_finalize(st);
    sqlite3_close(m_raw);
  }
  PlainSale(const PlainSale&) = delete;
  PlainSale& operator=(const PlainSale&) = delete;

  // Sale number `n` of the file, as `id`.
  void write(std::int64_t n, const std::string& id) {
    const std::string ref = fmt::format("{:05d}", n);
    const std::string now = mq::time::now_rfc3339();
    sqlite3_exec(m_raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    text(m_header, 1, id);
    text(m_header, 2, ref);
    text(m_header, 3, now);
    run(m_header);
    for (int i = 0; i < kSaleLines; ++i) {
      const std::int64_t product = bench_product(n, i);
      text(m_line, 1, fmt::format("{}-{}", id, i));
      text(m_line, 2, id);
      sqlite3_bind_int64(m_line, 3, product);
      text(m_line, 4, now);
      text(m_line, 5, fmt::format(R"([{{"product_id":{},"quantity":1.0}}])", product));
      run(m_line);
      sqlite3_bind_int64(m_stock, 1, product);
      text(m_stock, 2, now);
      run(m_stock);
      sqlite3_bind_int64(m_movement, 1, product);
      text(m_movement, 2, id);
      text(m_movement, 3, now);
      run(m_movement);
    }
    text(m_pay, 1, id + "-p");
    text(m_pay, 2, id);
    text(m_pay, 3, now);
    run(m_pay);
    text(m_event, 1, id);
    text(m_event, 2, now);
    text(m_event, 3, kDigestText);
    text(m_event, 4, m_texts.payload);
    run(m_event);
    text(m_counter, 1, std::to_string(n + 1));
    text(m_counter, 2, now);
    run(m_counter);
    text(m_digest, 1, id);
    text(m_digest, 2, kDigestText);
    text(m_digest, 3, m_texts.answer);
    run(m_digest);
    must(sqlite3_exec(m_raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "baseline commit");
  }

 private:
  // A digest's width; the plain pair computes none.
  static constexpr std::string_view kDigestText = "1d589d5ffd12f511afc549ef67b13aefc11cc248da72785a62b455073d7ee00b";

  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    must(sqlite3_prepare_v2(m_raw, sql, -1, &st, nullptr) == SQLITE_OK, "baseline prepare", sql);
    return st;
  }
  static void text(sqlite3_stmt* st, int index, std::string_view value) {
    sqlite3_bind_text(st, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  static void run(sqlite3_stmt* st) {
    must(sqlite3_step(st) == SQLITE_DONE, "baseline step");
    sqlite3_reset(st);
  }

  StoredSaleTexts m_texts;
  sqlite3* m_raw = nullptr;
  sqlite3_stmt* m_header = nullptr;
  sqlite3_stmt* m_line = nullptr;
  sqlite3_stmt* m_stock = nullptr;
  sqlite3_stmt* m_movement = nullptr;
  sqlite3_stmt* m_pay = nullptr;
  sqlite3_stmt* m_event = nullptr;
  sqlite3_stmt* m_counter = nullptr;
  sqlite3_stmt* m_digest = nullptr;
};

void BM_CreateSale10Lines10kProductsBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase shop("create-sale-base", sale_bench_seed());
  PlainSale plain(shop.file(), stored_sale_texts(shop));
  std::int64_t n = 0;
  for (auto _ : state) {
    ++n;
    plain.write(n, fmt::format("base-{}", n));
  }
}
BENCHMARK(BM_CreateSale10Lines10kProductsBaseline);

// What the user waits for from the sale screen: the call posted to the
// served page on a kept-alive connection, its command, the commit to disk
// and the answer read back. The call's text is made by the page, untimed.
void BM_ServedCreateSale10Lines10kProducts(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-sale", sale_bench_seed());
  mq::bench::PageBenchRoad road;
  road.states.add(*shop.database);
  mq::bench::ServedPage served(road);
  must(served.error().empty(), "page server", served.error());
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string call = sale_call(++n);
    state.ResumeTiming();
    auto res = served.post(call);
    must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served create_sale",
         res ? res->body.substr(0, 300) : "no answer");
    benchmark::DoNotOptimize(res->body);
  }
}
// The wall's time: the user waits for the commit to disk, which no CPU
// counts, as for the work on the server's threads.
BENCHMARK(BM_ServedCreateSale10Lines10kProducts)->UseRealTime();

// Its plain pair: the same call's text posted the same way to a plain HTTP
// server of the same library and settings (four workers, kept alive, no
// delay), whose handler writes the sale's rows as PlainSale does and answers
// the sale's id. Unread, it reads nothing of the call's text, which the
// program must decode; read, it parses the text as a plain server would
// (nlohmann) and takes the sale's id from it.
class PlainSaleServer {
 public:
  enum class Call { Unread, Read };
  PlainSaleServer(PlainSale& plain, Call call) : m_plain(plain) {
    m_server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    m_server.set_keep_alive_timeout(2);
    m_server.set_tcp_nodelay(true);
    m_server.Post("/ipc", [this, call](const httplib::Request& req, httplib::Response& res) {
      ++m_written;
      std::string id = fmt::format("base-{}", m_written);
      if (call == Call::Read) {
        const auto parsed = nlohmann::json::parse(req.body);
        id = parsed.at("args").at("request").at("sale").at("local_id").get<std::string>();
      }
      m_plain.write(m_written, id);
      res.set_content(fmt::format(R"({{"ok":true,"data":{{"local_id":"{}"}}}})", id), "application/json");
    });
    const int port = m_server.bind_to_any_port("127.0.0.1");
    must(port > 0, "plain server");
    m_listening = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::yield();
    m_client = std::make_unique<httplib::Client>("127.0.0.1", port);
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    m_client->set_read_timeout(60);
  }
  ~PlainSaleServer() {
    // Closed before the server stops, whose worker would wait out the
    // kept-alive connection.
    m_client.reset();
    m_server.stop();
    m_listening.join();
  }
  PlainSaleServer(const PlainSaleServer&) = delete;
  PlainSaleServer& operator=(const PlainSaleServer&) = delete;

  void post(const std::string& call) {
    auto res = m_client->Post(std::string("/ipc?token=") + mq::bench::kPageBenchToken, call, "application/json");
    must(res && res->status == 200, "plain served sale");
    benchmark::DoNotOptimize(res->body);
  }

 private:
  PlainSale& m_plain;
  std::int64_t m_written = 0;
  httplib::Server m_server;
  std::thread m_listening;
  std::unique_ptr<httplib::Client> m_client;
};

void BM_ServedCreateSale10Lines10kProductsBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase shop("served-sale-base", sale_bench_seed());
  PlainSale plain(shop.file(), stored_sale_texts(shop));
  PlainSaleServer server(plain, PlainSaleServer::Call::Unread);
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string call = sale_call(++n);
    state.ResumeTiming();
    server.post(call);
  }
}
BENCHMARK(BM_ServedCreateSale10Lines10kProductsBaseline)->UseRealTime();

// The same two served sales side by side in one run: sale after sale, the
// program's and the plain server's in turn (which goes first alternates), each
// on its own file of the same disk, so that both meet the disk as it is at
// that moment. The commit's writes take much of a sale's time and the disk
// of a shared machine varies by the minute: pairs timed one after the other
// differ by that drift as much as by the work (side_by_side.hpp). The plain
// side here does what any server of the sale must: it parses the call and
// writes under the links the program's connection checks.
std::vector<mq::bench::SideBySideTimes>& side_by_side_sales() {
  static std::vector<mq::bench::SideBySideTimes> runs;
  return runs;
}

// The rounds on a shop whose file holds `open_orders` open orders of 10
// lines, the plain side's file as well.
mq::bench::SideBySideTimes run_side_by_side_sales_beside(std::int64_t sales, int open_orders) {
  const std::string seed = sale_bench_seed() + mq::bench::open_orders_seed(open_orders);
  mq::bench::BenchDatabase shop("side-sale", seed);
  mq::bench::PageBenchRoad road;
  road.states.add(*shop.database);
  mq::bench::ServedPage served(road);
  must(served.error().empty(), "page server", served.error());
  mq::bench::BenchDatabase plain_shop("side-sale-base", seed);
  PlainSale plain(plain_shop.file(), stored_sale_texts(plain_shop));
  plain.check_links();
  PlainSaleServer plain_server(plain, PlainSaleServer::Call::Read);
  const auto timed = mq::bench::seconds_of;
  mq::bench::SideBySideTimes out;
  for (std::int64_t n = 1; n <= sales; ++n) {
    const std::string call = sale_call(n);
    const auto program_sale = [&] {
      auto res = served.post(call);
      must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served create_sale",
           res ? res->body.substr(0, 300) : "no answer");
    };
    if (n % 2 == 0) {
      out.program.push_back(timed(program_sale));
      out.plain.push_back(timed([&] { plain_server.post(call); }));
    } else {
      out.plain.push_back(timed([&] { plain_server.post(call); }));
      out.program.push_back(timed(program_sale));
    }
  }
  return out;
}

mq::bench::SideBySideTimes run_side_by_side_sales(std::int64_t sales) { return run_side_by_side_sales_beside(sales, 0); }

const int kSideBySideSales = mq::bench::iterations(600);

void BM_ServedCreateSale10LinesSideBySide(benchmark::State& state) {
  mq::bench::report_program_side(state, side_by_side_sales(), run_side_by_side_sales);
}
BENCHMARK(BM_ServedCreateSale10LinesSideBySide)->UseManualTime()->Iterations(kSideBySideSales);

// The plain side of the run above (of a run of its own when it runs alone).
void BM_ServedCreateSale10LinesSideBySideBaseline(benchmark::State& state) {
  mq::bench::report_plain_side(state, side_by_side_sales(), run_side_by_side_sales);
}
BENCHMARK(BM_ServedCreateSale10LinesSideBySideBaseline)->UseManualTime()->Iterations(kSideBySideSales);

// The same served sale on a restaurant's file, beside 100 and 500 open
// orders of 10 lines that every sale's stock check must count, against the
// plain server writing the same rows on a file of the same orders: what a
// sale may take is read by what the orders hold of its products, so the
// orders should cost the sale nothing.
std::map<std::int64_t, std::vector<mq::bench::SideBySideTimes>>& sales_beside_orders() {
  static std::map<std::int64_t, std::vector<mq::bench::SideBySideTimes>> runs;
  return runs;
}

void BM_ServedCreateSale10LinesBesideOpenOrders(benchmark::State& state) {
  const int orders = static_cast<int>(state.range(0));
  mq::bench::report_program_side(state, sales_beside_orders()[orders],
                                 [orders](std::int64_t sales) { return run_side_by_side_sales_beside(sales, orders); });
}
BENCHMARK(BM_ServedCreateSale10LinesBesideOpenOrders)->Arg(100)->Arg(500)->UseManualTime()->Iterations(kSideBySideSales);

void BM_ServedCreateSale10LinesBesideOpenOrdersBaseline(benchmark::State& state) {
  const int orders = static_cast<int>(state.range(0));
  mq::bench::report_plain_side(state, sales_beside_orders()[orders],
                               [orders](std::int64_t sales) { return run_side_by_side_sales_beside(sales, orders); });
}
BENCHMARK(BM_ServedCreateSale10LinesBesideOpenOrdersBaseline)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(kSideBySideSales);

// The served sale while another tab of the page asks for a year's top
// products, beside the same sale alone, on one shop holding a year of the
// reports' sales: blocks of sales in turn, one block alone, the next with
// the report running from before its first sale to after its last (the
// block waits out the report's end before the next alone block), so both
// meet the disk and the machine of that moment. A ratio above one means the
// sale waits for the report (its read transaction, the readers' pool).
const std::string kYearTopProducts =
    R"({"cmd":"run_report","args":{"reportType":"top_products","from":"2024-01-01","to":"2024-12-31"}})";

std::vector<mq::bench::SideBySideTimes>& sales_beside_top_products() {
  static std::vector<mq::bench::SideBySideTimes> runs;
  return runs;
}

// `program` holds the sales beside the report, `plain` those alone.
mq::bench::SideBySideTimes run_sales_beside_top_products(std::int64_t sales) {
  mq::bench::BenchDatabase shop("sale-top-products", mq::bench::report_shop_seed() + sale_bench_seed());
  mq::bench::PageBenchRoad road;
  road.states.add(*shop.database);
  mq::bench::ServedPage served(road);
  must(served.error().empty(), "page server", served.error());
  const auto sell = [&](std::int64_t n) {
    return mq::bench::seconds_of([&] {
      auto res = served.post(sale_call(n));
      must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "served create_sale",
           res ? res->body.substr(0, 300) : "no answer");
    });
  };
  constexpr std::int64_t kBlock = 20;
  mq::bench::SideBySideTimes out;
  std::int64_t n = 0;
  while (static_cast<std::int64_t>(out.program.size()) < sales) {
    for (std::int64_t i = 0; i < kBlock && static_cast<std::int64_t>(out.plain.size()) < sales; ++i) {
      out.plain.push_back(sell(++n));
    }
    mq::bench::PageCallBeside report(served.client(), kYearTopProducts);
    for (std::int64_t i = 0; i < kBlock && static_cast<std::int64_t>(out.program.size()) < sales; ++i) {
      out.program.push_back(sell(++n));
    }
  }
  return out;
}

const int kSalesBesideTopProducts = mq::bench::iterations(200);

void BM_ServedCreateSaleBesideYearTopProducts(benchmark::State& state) {
  mq::bench::report_program_side(state, sales_beside_top_products(), run_sales_beside_top_products);
}
BENCHMARK(BM_ServedCreateSaleBesideYearTopProducts)->UseManualTime()->Iterations(kSalesBesideTopProducts);

// The sales alone of the run above.
void BM_ServedCreateSaleBesideYearTopProductsAlone(benchmark::State& state) {
  mq::bench::report_plain_side(state, sales_beside_top_products(), run_sales_beside_top_products);
}
BENCHMARK(BM_ServedCreateSaleBesideYearTopProductsAlone)->UseManualTime()->Iterations(kSalesBesideTopProducts);

}  // namespace
