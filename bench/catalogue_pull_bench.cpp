// A catalogue of 100,000 products pulled through the product pages (200
// pages of 500 from an in-process cloud, no pause between pages), first into
// an empty catalogue and again onto the same catalogue (as every pull of the
// full road walks it), against plain upserts of the same rows in
// transactions of 500 that hold the search index and index each page's
// products at once, as the import does. The pull's counters show a page's
// time at the start and at the end of the catalogue.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_run/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "side_by_side.hpp"

namespace {

using mq::bench::must;

const int kCataloguePages = mq::bench::sized(200, 3);
const int kCataloguePageSize = mq::bench::sized(500, 20);
constexpr const char* kCatalogueToken = "bench-token";

// Appended rather than concatenated: g++ 12 warns falsely on a short
// literal joined to a number's text.
std::string catalogue_text(const char* prefix, std::int64_t id) {
  std::string text = prefix;
  text += std::to_string(id);
  return text;
}

nlohmann::ordered_json catalogue_product(std::int64_t id) {
  return {{"id", id},
          {"name", catalogue_text("Producto ", id)},
          {"code", catalogue_text("P", id)},
          {"Unit_price", 1.25},
          {"prices", nlohmann::ordered_json::array({{{"id", id}, {"price", 1.25}, {"pvp", 1.4}}})},
          {"warehouses", nlohmann::ordered_json::array({{{"warehouse_id", 1}, {"qte", 12}}})}};
}

// The pages as the cloud sends them, written once before any timing.
const std::vector<std::string>& catalogue_pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (int page = 0; page < kCataloguePages; ++page) {
      nlohmann::ordered_json products = nlohmann::ordered_json::array();
      const std::int64_t first = static_cast<std::int64_t>(page) * kCataloguePageSize + 1;
      for (std::int64_t id = first; id < first + kCataloguePageSize; ++id) products.push_back(catalogue_product(id));
      out.push_back(nlohmann::ordered_json{{"products", products},
                                           {"has_more", page + 1 < kCataloguePages},
                                           {"last_id", first + kCataloguePageSize - 1},
                                           {"total", kCataloguePages * kCataloguePageSize}}
                        .dump());
    }
    return out;
  }();
  return pages;
}

// The cloud's product pages on a local port.
class CataloguePages {
 public:
  CataloguePages() {
    m_server.Get("/pull/products", [](const httplib::Request& request, httplib::Response& response) {
      const auto after = std::stoll(request.get_param_value("after_id"));
      const auto index = static_cast<std::size_t>(after / kCataloguePageSize);
      if (index >= catalogue_pages().size()) {
        response.status = 404;
        return;
      }
      response.set_content(catalogue_pages()[index], "application/json");
      // The small run pulls once: the program's client, asked to close, spares
      // the stop its wait for the kept-alive connection.
      if (mq::bench::small_run()) response.set_header("Connection", "close");
    });
    // Its stop waits out the connection the program's client keeps alive.
    m_server.set_keep_alive_timeout(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~CataloguePages() {
    m_server.stop();
    m_thread.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

const char* kCatalogueSeed =
    "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
    "VALUES (1, 1, 1, 'x', '2026-01-01T00:00:00Z', 'Bench', 'bench@example.com');"
    "INSERT INTO warehouses (remote_id, empresa_id, name, is_default, updated_at) VALUES (1, 1, 'Bodega', 1, 'x');";

void clear_catalogue(mq::db::Database& database) {
  auto guard = database.lock();
  must(guard.conn()
           .exec("DELETE FROM products_local; DELETE FROM product_prices_local; DELETE FROM product_warehouses_local; "
                 "DELETE FROM app_meta WHERE key IN ('last_product_sync_id','initial_products_done') OR key LIKE "
                 "'pricing_mode_contract_2:%'")
           .ok(),
       "clear catalogue");
}

// The catalogue stays; the pull starts again from its first page.
void rewind_catalogue(mq::db::Database& database) {
  auto guard = database.lock();
  must(guard.conn()
           .exec("DELETE FROM app_meta WHERE key IN ('last_product_sync_id','initial_products_done') OR key LIKE "
                 "'pricing_mode_contract_2:%'")
           .ok(),
       "rewind catalogue");
}

// The session of a pull from `cloud`, its address stored.
mq::cloud::SyncSession catalogue_session(mq::db::Database& database, const CataloguePages& cloud) {
  auto guard = database.lock();
  must(guard.conn()
           .exec("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('cloud_base_url','" + cloud.base_url() +
                 "','x')")
           .ok(),
       "base address");
  auto loaded = mq::cloud::load_sync_session(guard.conn());
  must(loaded.ok(), "session", loaded.ok() ? "" : loaded.error().message);
  return loaded.value();
}

// Products edited here, each held by the version of the cloud's record it
// was made over (the cloud's copies unchanged, so every edit stands).
const std::int64_t kHeldEdits = mq::bench::sized(10'000, 20);
void hold_local_edits(mq::db::Database& database) {
  auto guard = database.lock();
  must(guard.conn()
           .exec("UPDATE products_local SET name = 'Editado ' || remote_id, local_edit_over = cloud_version WHERE "
                 "remote_id <= " + std::to_string(kHeldEdits))
           .ok(),
       "held edits");
}
void check_held_edits_stand(mq::db::Database& database) {
  auto guard = database.lock();
  auto st = guard.conn().prepare("SELECT COUNT(*) FROM products_local WHERE name LIKE 'Editado %'");
  must(st.ok() && st->step().ok(), "count held edits");
  must(st->int64(0) == kHeldEdits, "every held edit stands", std::to_string(st->int64(0)));
}

// The pull of every page, each page's time kept.
void run_catalogue_pull(benchmark::State& state, bool again, bool over_held_edits = false) {
  catalogue_pages();
  mq::bench::BenchDatabase bench(again ? "catalogue-pull-again" : "catalogue-pull", kCatalogueSeed);
  CataloguePages cloud;
  mq::pull_run::set_pull_page_pauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  const mq::cloud::SyncSession session = catalogue_session(*bench.database, cloud);
  const mq::pull_run::PageLoopInputs inputs{kCatalogueToken, cloud.base_url(), mq::cloud::shared_http_client(),
                                           session};
  // The step is a plain function: the times it takes go to a static.
  static std::vector<double> page_seconds;
  page_seconds.clear();
  mq::pull_run::PageLoopSteps steps;
  steps.apply_product_page = [](mq::db::Conn& c, const mq::json::Json& page, std::int64_t empresa_id,
                                std::int64_t after_id, std::string_view now,
                                const mq::pull_product_page::ProductPageContext& context) {
    const auto started = std::chrono::steady_clock::now();
    auto applied = mq::pull_product_page::apply_product_page(c, page, empresa_id, after_id, now, context);
    page_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return applied;
  };
  if (again) {
    const auto first = mq::pull_run::pull_product_pages(*bench.database, inputs, false);
    must(first.ok(), "first pull", first.ok() ? "" : first.error().message);
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (again) {
      rewind_catalogue(*bench.database);
    } else {
      clear_catalogue(*bench.database);
    }
    if (over_held_edits) hold_local_edits(*bench.database);
    page_seconds.clear();
    state.ResumeTiming();
    const auto pulled = mq::pull_run::pull_product_pages(*bench.database, inputs, false, steps);
    must(pulled.ok(), "pull", pulled.ok() ? "" : pulled.error().message);
    if (over_held_edits) {
      check_held_edits_stand(*bench.database);
    } else {
      must(pulled.value().applied == kCataloguePages * kCataloguePageSize, "all products");
    }
  }
  // The mean page of the first and of the last tenth of the catalogue.
  const std::size_t tenth = std::max<std::size_t>(1, page_seconds.size() / 10);
  double first = 0;
  double last = 0;
  for (std::size_t i = 0; i < tenth && i < page_seconds.size(); ++i) {
    first += page_seconds[i];
    last += page_seconds[page_seconds.size() - 1 - i];
  }
  state.counters["first_pages_ms"] = first / static_cast<double>(tenth) * 1000;
  state.counters["last_pages_ms"] = last / static_cast<double>(tenth) * 1000;
}

void BM_CataloguePullOverHeldEdits(benchmark::State& state) { run_catalogue_pull(state, true, true); }
BENCHMARK(BM_CataloguePullOverHeldEdits)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CataloguePullThroughPages(benchmark::State& state) { run_catalogue_pull(state, false); }
BENCHMARK(BM_CataloguePullThroughPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CataloguePullAgain(benchmark::State& state) { run_catalogue_pull(state, true); }
BENCHMARK(BM_CataloguePullAgain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The plain upserts of every page, each in a transaction that holds the
// search index and indexes the page's products before it commits. They
// write the rows the pull stores, every column with its value (a version
// digest of the same length), on a catalogue with the pull's stock counter
// triggers, which every stock row moves.
void upsert_catalogue(mq::db::Database& database, bool keep_held = false) {
  auto guard = database.lock();
  auto& c = guard.conn();
  const std::string version(64, 'a');
  for (int page = 0; page < kCataloguePages; ++page) {
    const std::int64_t first = static_cast<std::int64_t>(page) * kCataloguePageSize + 1;
    const std::int64_t last = first + kCataloguePageSize - 1;
    must(c.exec(mq::bench::kBeginWithSearchIndexHeld).ok(), "begin");
    for (std::int64_t id = first; id <= last; ++id) {
      if (keep_held) {
        auto held = c.prepare("SELECT local_edit_over = cloud_version FROM products_local WHERE remote_id = ?1");
        must(held.ok(), "prepare held");
        held->bind(1, id);
        const auto found = held->step();
        must(found.ok(), "held");
        if (*found && held->int64(0) == 1) continue;
      }
      auto product = c.prepare(
          "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, "
          "codigo_aux, description, category_id, brand_id, type_product, unit_id, sale_unit_id, tax_id, tax_percent, "
          "tax_method, cost, unit_price, net_price, total_price, vender_sin_ajuste, active_ingredient, health_record, "
          "sinLote, is_active, image_url, deleted_at, last_seen_at, sync_version, impresora_logica_id, updated_at, "
          "cloud_version, pricing_mode, prices_complete) VALUES (?1, ?2, 1, 'synced', ?3, ?4, '', '', 0, NULL, '', 0, "
          "NULL, 0, 0, '1', 0, 1.25, 1.25, 1.25, 'not_accepted', '', '', 0, 1, NULL, NULL, 'x', "
          "'desktop.products.v1', NULL, 'x', ?5, NULL, 0)");
      must(product.ok(), "prepare product");
      product->bind(1, id);
      product->bind(2, catalogue_text("product-", id));
      product->bind(3, catalogue_text("Producto ", id));
      product->bind(4, catalogue_text("P", id));
      product->bind(5, version);
      must(product->step().ok(), "product");
      auto price = c.prepare(
          "INSERT OR REPLACE INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, pvp, name, "
          "min_amount, max_amount, updated_at) VALUES (?1, 1, ?1, NULL, 1.25, 1.4, NULL, NULL, NULL, 'x')");
      must(price.ok(), "prepare price");
      price->bind(1, id);
      must(price->step().ok(), "price");
      auto stock = c.prepare(
          "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, "
          "updated_at) VALUES (?1, 1, 1, 12, 'x')");
      must(stock.ok(), "prepare stock");
      stock->bind(1, id);
      must(stock->step().ok(), "stock");
    }
    must(c.exec(mq::bench::index_held_products_sql(first, last)).ok(), "index");
    must(c.exec("COMMIT").ok(), "commit");
  }
}

// The catalogue's database as a pull leaves it: its stock counter triggers made.
void make_stock_counter(mq::db::Database& database) {
  auto guard = database.lock();
  const auto made = mq::pull_sync::read_channel_stock_revision(guard.conn());
  must(made.ok(), "stock counter", made.ok() ? "" : made.error().message);
}

void BM_CatalogueUpsertsBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase bench("catalogue-upserts", kCatalogueSeed);
  make_stock_counter(*bench.database);
  for (auto _ : state) {
    state.PauseTiming();
    clear_catalogue(*bench.database);
    state.ResumeTiming();
    upsert_catalogue(*bench.database);
  }
}
BENCHMARK(BM_CatalogueUpsertsBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CatalogueUpsertsAgainBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase bench("catalogue-upserts-again", kCatalogueSeed);
  make_stock_counter(*bench.database);
  upsert_catalogue(*bench.database);
  for (auto _ : state) upsert_catalogue(*bench.database);
}
BENCHMARK(BM_CatalogueUpsertsAgainBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same upserts onto the catalogue with its held edits, each product's
// mark read first and a held one kept.
void BM_CatalogueUpsertsOverHeldEditsBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase bench("catalogue-upserts-held", kCatalogueSeed);
  make_stock_counter(*bench.database);
  upsert_catalogue(*bench.database);
  for (auto _ : state) {
    state.PauseTiming();
    hold_local_edits(*bench.database);
    state.ResumeTiming();
    upsert_catalogue(*bench.database, true);
  }
  check_held_edits_stand(*bench.database);
}
BENCHMARK(BM_CatalogueUpsertsOverHeldEditsBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();


// The first pull and its plain upserts side by side in one run: round after
// round, each into an emptied catalogue of its own file on the same disk,
// which goes first alternating, so that both meet the disk as it is then (a
// page's commit is much of its time, and a shared machine's disk drifts
// between two benchmarks timed one after the other: side_by_side.hpp).
std::vector<mq::bench::SideBySideTimes>& side_by_side_pulls() {
  static std::vector<mq::bench::SideBySideTimes> runs;
  return runs;
}

mq::bench::SideBySideTimes run_side_by_side_pulls(std::int64_t rounds) {
  catalogue_pages();
  mq::bench::BenchDatabase bench("catalogue-side", kCatalogueSeed);
  mq::bench::BenchDatabase plain("catalogue-side-base", kCatalogueSeed);
  make_stock_counter(*plain.database);
  CataloguePages cloud;
  mq::pull_run::set_pull_page_pauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  const mq::cloud::SyncSession session = catalogue_session(*bench.database, cloud);
  const mq::pull_run::PageLoopInputs inputs{kCatalogueToken, cloud.base_url(), mq::cloud::shared_http_client(),
                                           session};
  const auto timed = mq::bench::seconds_of;
  const auto pull = [&] {
    const auto pulled = mq::pull_run::pull_product_pages(*bench.database, inputs, false);
    must(pulled.ok(), "pull", pulled.ok() ? "" : pulled.error().message);
    must(pulled.value().applied == kCataloguePages * kCataloguePageSize, "all products");
  };
  const auto upserts = [&] { upsert_catalogue(*plain.database); };
  mq::bench::SideBySideTimes out;
  for (std::int64_t round = 0; round < rounds; ++round) {
    clear_catalogue(*bench.database);
    clear_catalogue(*plain.database);
    if (round % 2 == 0) {
      out.program.push_back(timed(pull));
      out.plain.push_back(timed(upserts));
    } else {
      out.plain.push_back(timed(upserts));
      out.program.push_back(timed(pull));
    }
  }
  return out;
}

// Both sides report the same rounds.
void side_by_side_pull_rounds(benchmark::internal::Benchmark* pair_side) {
  pair_side->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(mq::bench::iterations(4));
}

void BM_CataloguePullSideBySide(benchmark::State& state) {
  mq::bench::report_program_side(state, side_by_side_pulls(), run_side_by_side_pulls);
}
BENCHMARK(BM_CataloguePullSideBySide)->Apply(side_by_side_pull_rounds);

// The plain side of the run above (of a run of its own when it runs alone).
void BM_CataloguePullSideBySideBaseline(benchmark::State& state) {
  mq::bench::report_plain_side(state, side_by_side_pulls(), run_side_by_side_pulls);
}
BENCHMARK(BM_CataloguePullSideBySideBaseline)->Apply(side_by_side_pull_rounds);

}  // namespace
