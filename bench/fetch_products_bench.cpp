// The sale screen's product search over 100,000 products against the
// statements that tested every product, on plain SQLite: the count, one page
// of 50 with its stock and unit names, and each product's price list; a
// word, a blank and a two-letter search, each call timed alone for its 95th
// percentile. And the look-ups of a scanned code: the product of the exact
// code, and the code match with its counts, against the statements they
// replaced.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "page_bench_road.hpp"
#include "commands/catalog/sale_catalogue/operations.hpp"

namespace {

const int kCatalogueProducts = mq::bench::sized(100'000, 5'500);
constexpr int kSearchPage = 50;
constexpr std::int64_t kSearchWarehouse = 2;

mq::bench::BenchDatabase& product_search_database() {
  static mq::bench::BenchDatabase shared(
      "fetch-products",
      fmt::format("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) "
                  "VALUES (1, 1, 'Unidad', '*', 1, 'x'), (2, 1, 'Caja', '*', 12, 'x');"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                  "INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, type_product, unit_id, "
                  "sale_unit_id, tax_percent, cost, unit_price, net_price, total_price, updated_at) "
                  "SELECT i, 1, CASE i % 20 WHEN 0 THEN 'Lapiz ' ELSE 'Cuaderno ' END || i, 'P' || i, "
                  "CASE i % 3 WHEN 0 THEN NULL ELSE 'A' || i END, '1', 1, 2, 15, 1, 1.5, 1.5, 1.725, 'x' FROM n;"
                  "INSERT INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, updated_at) "
                  "SELECT remote_id * 2, 1, remote_id, 1, 1.5, 'x' FROM products_local;"
                  "INSERT INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, updated_at) "
                  "SELECT remote_id * 2 + 1, 1, remote_id, 2, 17, 'x' FROM products_local WHERE remote_id % 2 = 0;"
                  "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                  "SELECT remote_id, {1}, 1, remote_id % 40, 'x' FROM products_local;",
                  kCatalogueProducts, kSearchWarehouse));
  return shared;
}

void fetch_products_page(benchmark::State& state, const char* search) {
  auto& bench_db = product_search_database();
  for (auto _ : state) {
    auto page = mq::sale_catalogue::fetch_products(*bench_db.database, kSearchWarehouse, 1, kSearchPage, search,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                                   std::nullopt, std::nullopt);
    mq::bench::must(page.ok() && page->products.size() == static_cast<std::size_t>(kSearchPage), "fetch_products",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}

constexpr const char* kSearchFilter =
    "WHERE p.is_active = 1 AND p.deleted_at IS NULL AND (p.name LIKE ?2 OR p.code LIKE ?2 OR p.codigo_aux LIKE ?2 OR "
    "p.description LIKE ?2) AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio',"
    "'service','combo','ComboProducto','productBilling','parte','part'))";

// The statements the command runs, written out, on a connection of its own:
// the count, the page and one price statement run per product of the page.
void fetch_products_page_baseline(benchmark::State& state, const char* search, const char* rank_key,
                                  const std::function<void()>& before_each = {}) {
  auto& bench_db = product_search_database();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(bench_db.file().c_str(), &raw) == SQLITE_OK, "open");
  const std::string pattern = *search ? fmt::format("%{}%", search) : "%";
  const std::string join =
      "LEFT JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.warehouse_id = ?1 ";
  const std::string count_sql = "SELECT COUNT(*) FROM products_local p " + join + kSearchFilter;
  const std::string page_sql =
      "SELECT p.remote_id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, p.type_product, "
      "p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, p.unit_price, p.net_price, "
      "p.total_price, p.vender_sin_ajuste, p.image_url, COALESCE(pw.qte, 0), p.updated_at, p.active_ingredient, "
      "p.health_record, COALESCE(p.sinLote, 0), u.name, su.name, p.pricing_mode, COALESCE(p.prices_complete, 0) "
      "FROM products_local p LEFT JOIN units_local u ON u.remote_id = p.unit_id "
      "LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id " +
      join + kSearchFilter +
      " ORDER BY CASE WHEN UPPER(TRIM(COALESCE(p.code, ''))) = ?3 THEN 0 ELSE 1 END, "
      "CASE WHEN UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?3 THEN 0 ELSE 1 END, p.name LIMIT ?4 OFFSET ?5";
  const char* price_sql =
      "SELECT pp.remote_id, pp.product_id, pp.unit_id, u.name, pp.price, pp.pvp, pp.name, pp.min_amount, "
      "pp.max_amount, u.operator, u.operator_value FROM product_prices_local pp "
      "LEFT JOIN units_local u ON u.remote_id = pp.unit_id WHERE pp.product_id = ?1 ORDER BY pp.remote_id";
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* page = nullptr;
  sqlite3_stmt* prices = nullptr;
  mq::bench::must(sqlite3_prepare_v2(raw, count_sql.c_str(), -1, &count, nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(raw, page_sql.c_str(), -1, &page, nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(raw, price_sql, -1, &prices, nullptr) == SQLITE_OK,
                  "prepare", sqlite3_errmsg(raw));
  for (auto _ : state) {
    if (before_each) {
      state.PauseTiming();
      before_each();
      state.ResumeTiming();
    }
    sqlite3_bind_int64(count, 1, kSearchWarehouse);
    sqlite3_bind_text(count, 2, pattern.c_str(), -1, SQLITE_STATIC);
    mq::bench::must(sqlite3_step(count) == SQLITE_ROW, "count");
    const auto total = sqlite3_column_int64(count, 0);
    sqlite3_reset(count);
    sqlite3_bind_int64(page, 1, kSearchWarehouse);
    sqlite3_bind_text(page, 2, pattern.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(page, 3, rank_key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(page, 4, kSearchPage);
    sqlite3_bind_int64(page, 5, 0);
    std::string read;
    int rows = 0;
    while (sqlite3_step(page) == SQLITE_ROW) {
      ++rows;
      for (int col = 0; col < 28; ++col) {
        if (const auto* text = sqlite3_column_text(page, col)) read += reinterpret_cast<const char*>(text);
      }
      sqlite3_bind_int64(prices, 1, sqlite3_column_int64(page, 0));
      while (sqlite3_step(prices) == SQLITE_ROW) {
        for (int col = 0; col < 11; ++col) {
          if (const auto* text = sqlite3_column_text(prices, col)) read += reinterpret_cast<const char*>(text);
        }
      }
      sqlite3_reset(prices);
    }
    sqlite3_reset(page);
    mq::bench::must(rows == kSearchPage && total > 0, "baseline page");
    benchmark::DoNotOptimize(read);
  }
  sqlite3_finalize(count);
  sqlite3_finalize(page);
  sqlite3_finalize(prices);
  sqlite3_close(raw);
}

// The 95th percentile of the calls, each repetition being one call.
double percentile_95(const std::vector<double>& times) {
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

const int kSearchCalls = mq::bench::sized(20, 2);

void timed_call_by_call(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kSearchCalls)
      ->ComputeStatistics("p95", percentile_95)
      ->ReportAggregatesOnly(true);
}

// A broad search right after one product was renamed on the search's own
// connection: the copy of the searched texts follows the change first.
void BM_FetchProducts100kBroadWordAfterAnEdit(benchmark::State& state) {
  auto& bench_db = product_search_database();
  std::int64_t edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto held = bench_db.database->lock();
      const auto edited = held.conn().exec(
          fmt::format("UPDATE products_local SET name = 'Cuaderno 1 {}' WHERE remote_id = 1", ++edits));
      mq::bench::must(edited.ok(), "edit", edited.ok() ? "" : edited.error().message);
    }
    state.ResumeTiming();
    auto page = mq::sale_catalogue::fetch_products(*bench_db.database, kSearchWarehouse, 1, kSearchPage, "cuaderno",
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                                   std::nullopt, std::nullopt);
    mq::bench::must(page.ok() && page->products.size() == static_cast<std::size_t>(kSearchPage), "fetch_products",
                    page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}

// Another connection on the file (the program's LAN or sync side, another
// program), which renames a product before each call.
class EditorElsewhere {
 public:
  explicit EditorElsewhere(const std::filesystem::path& file) {
    mq::bench::must(sqlite3_open(file.c_str(), &m_raw) == SQLITE_OK, "open");
    sqlite3_busy_timeout(m_raw, 5000);
  }
  ~EditorElsewhere() { sqlite3_close(m_raw); }
  EditorElsewhere(const EditorElsewhere&) = delete;
  EditorElsewhere& operator=(const EditorElsewhere&) = delete;

  void rename() {
    const std::string sql = fmt::format("UPDATE products_local SET name = 'Cuaderno 2 {}' WHERE remote_id = 2", ++m_edits);
    mq::bench::must(sqlite3_exec(m_raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "edit",
                    sqlite3_errmsg(m_raw));
  }

 private:
  sqlite3* m_raw = nullptr;
  std::int64_t m_edits = 0;
};

// The sale screen's search call for `text`, as the page posts it.
std::string search_call(const char* text) {
  return fmt::format(
      R"({{"cmd":"fetch_products","args":{{"warehouseId":{},"page":1,"perPage":{},"search":"{}",)"
      R"("excludeServiceCombo":true}}}})",
      kSearchWarehouse, kSearchPage, text);
}

// The catalogue's searches served on a free port, as the page's own calls
// reach the program.
class ServedSearches {
 public:
  ServedSearches() : m_served(add_database(m_road)) {
    mq::bench::must(m_served.error().empty(), "page server", m_served.error());
  }
  httplib::Result post(const std::string& call) {
    auto res = m_served.post(call);
    mq::bench::must(res && res->status == 200 && res->body.starts_with(R"({"ok":true)"), "fetch_products",
                    res ? res->body.substr(0, 200) : "no answer");
    return res;
  }

 private:
  static mq::bench::PageBenchRoad& add_database(mq::bench::PageBenchRoad& road) {
    road.states.add(*product_search_database().database);
    return road;
  }
  mq::bench::PageBenchRoad m_road;
  mq::bench::ServedPage m_served;
};

// The search as the page meets it: its call posted to the served page, the
// command road, the answer's JSON; right after another connection renamed a
// product.
void BM_ServedBroadWordAfterAnEditElsewhere(benchmark::State& state) {
  ServedSearches served;
  EditorElsewhere editor(product_search_database().file());
  const std::string call = search_call("cuaderno");
  served.post(call);  // the copy made once, as by the searches before the edit
  for (auto _ : state) {
    state.PauseTiming();
    editor.rename();
    state.ResumeTiming();
    auto res = served.post(call);
    benchmark::DoNotOptimize(res->body);
  }
}
BENCHMARK(BM_ServedBroadWordAfterAnEditElsewhere)->Apply(timed_call_by_call);

// The blank search as the page meets it, the sale screen's listing: its
// call posted to the served page, once a word search made the copy of the
// searched texts.
void BM_ServedBlankSearch(benchmark::State& state) {
  ServedSearches served;
  served.post(search_call("cuaderno"));
  const std::string blank = search_call("");
  for (auto _ : state) {
    auto res = served.post(blank);
    benchmark::DoNotOptimize(res->body);
  }
}
BENCHMARK(BM_ServedBlankSearch)->Apply(timed_call_by_call);

// The broad searches as the page meets them, once a search made the copy.
void served_search(benchmark::State& state, const char* text) {
  ServedSearches served;
  served.post(search_call("cuaderno"));
  const std::string call = search_call(text);
  for (auto _ : state) {
    auto res = served.post(call);
    benchmark::DoNotOptimize(res->body);
  }
}
void BM_ServedBroadWord(benchmark::State& state) { served_search(state, "cuaderno"); }
void BM_ServedBroadTwoLetters(benchmark::State& state) { served_search(state, "er"); }
BENCHMARK(BM_ServedBroadWord)->Apply(timed_call_by_call);
BENCHMARK(BM_ServedBroadTwoLetters)->Apply(timed_call_by_call);

void BM_FetchProducts100kWord(benchmark::State& state) { fetch_products_page(state, "lapiz"); }
void BM_FetchProducts100kBlank(benchmark::State& state) { fetch_products_page(state, ""); }
void BM_FetchProducts100kTwoLetters(benchmark::State& state) { fetch_products_page(state, "pi"); }
// Words in most of the catalogue: more candidates than the index is worth.
void BM_FetchProducts100kBroadWord(benchmark::State& state) { fetch_products_page(state, "cuaderno"); }
void BM_FetchProducts100kBroadTwoLetters(benchmark::State& state) { fetch_products_page(state, "er"); }
BENCHMARK(BM_FetchProducts100kBroadWord)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kBroadTwoLetters)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kBroadWordAfterAnEdit)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kWord)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kBlank)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kTwoLetters)->Apply(timed_call_by_call);
void BM_FetchProducts100kWordBaseline(benchmark::State& state) { fetch_products_page_baseline(state, "lapiz", "LAPIZ"); }
void BM_FetchProducts100kBlankBaseline(benchmark::State& state) { fetch_products_page_baseline(state, "", ""); }
void BM_FetchProducts100kTwoLettersBaseline(benchmark::State& state) {
  fetch_products_page_baseline(state, "pi", "PI");
}
// Its statements right after the same rename by another connection, which
// leaves the plain connection's cached pages stale too.
void BM_FetchProducts100kBroadWordAfterAnEditElsewhereBaseline(benchmark::State& state) {
  EditorElsewhere editor(product_search_database().file());
  fetch_products_page_baseline(state, "cuaderno", "CUADERNO", [&] { editor.rename(); });
}
BENCHMARK(BM_FetchProducts100kBroadWordAfterAnEditElsewhereBaseline)->Apply(timed_call_by_call);
void BM_FetchProducts100kBroadWordBaseline(benchmark::State& state) {
  fetch_products_page_baseline(state, "cuaderno", "CUADERNO");
}
void BM_FetchProducts100kBroadTwoLettersBaseline(benchmark::State& state) {
  fetch_products_page_baseline(state, "er", "ER");
}
BENCHMARK(BM_FetchProducts100kBroadWordBaseline)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kBroadTwoLettersBaseline)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kWordBaseline)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kBlankBaseline)->Apply(timed_call_by_call);
BENCHMARK(BM_FetchProducts100kTwoLettersBaseline)->Apply(timed_call_by_call);

// A scanned code whose product exists, with ten longer codes that begin
// with it (P54320 to P54329; P5440 to P5449 in the small run's catalogue), and
// two prices.
const int kScannedProduct = mq::bench::sized(5432, 544);
const std::string kScannedCode = fmt::format("p{}", kScannedProduct);
const std::string kScannedKey = fmt::format("P{}", kScannedProduct);

void BM_FindProductByExactCode100k(benchmark::State& state) {
  auto& bench_db = product_search_database();
  for (auto _ : state) {
    auto found = mq::sale_catalogue::find_product_by_exact_code(*bench_db.database, kSearchWarehouse, kScannedCode);
    mq::bench::must(found.ok() && found->has_value(), "find_product_by_exact_code");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindProductByExactCode100k)->Unit(benchmark::kMicrosecond);

void BM_ResolveProductCodeMatch100k(benchmark::State& state) {
  auto& bench_db = product_search_database();
  for (auto _ : state) {
    auto match = mq::sale_catalogue::resolve_product_code_match(*bench_db.database, kSearchWarehouse, kScannedCode);
    mq::bench::must(match.ok() && match->exact_count == 1 && match->prefix_count == 10,
                    "resolve_product_code_match");
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_ResolveProductCodeMatch100k)->Unit(benchmark::kMicrosecond);

constexpr const char* kSellableProduct =
    "p.deleted_at IS NULL AND (p.type_product IS NULL OR p.type_product NOT IN ('6','7','8','11','servicio',"
    "'service','combo','ComboProducto','productBilling','parte','part')) AND p.is_active = 1";

// The exact look-up's statements with the key written in: the product with
// its stock and unit names, then its price list.
std::vector<std::string> exact_code_statements() {
  return {fmt::format(
              "SELECT p.remote_id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, "
              "p.type_product, p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, "
              "p.unit_price, p.net_price, p.total_price, p.vender_sin_ajuste, p.image_url, COALESCE(pw.qte, 0), "
              "p.updated_at, p.active_ingredient, p.health_record, COALESCE(p.sinLote, 0), u.name, su.name, "
              "p.pricing_mode, COALESCE(p.prices_complete, 0) FROM products_local p "
              "LEFT JOIN units_local u ON u.remote_id = p.unit_id "
              "LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id "
              "LEFT JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.warehouse_id = {0} "
              "WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = '{2}' OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = "
              "'{2}') AND {1} ORDER BY CASE WHEN UPPER(TRIM(COALESCE(p.code, ''))) = '{2}' THEN 0 ELSE 1 END, "
              "p.updated_at DESC LIMIT 1",
              kSearchWarehouse, kSellableProduct, kScannedKey),
          fmt::format("SELECT pp.remote_id, pp.product_id, pp.unit_id, u.name, pp.price, pp.pvp, pp.name, "
                      "pp.min_amount, pp.max_amount, u.operator, u.operator_value FROM product_prices_local pp "
                      "LEFT JOIN units_local u ON u.remote_id = pp.unit_id WHERE pp.product_id = {} ORDER BY "
                      "pp.remote_id",
                      kScannedProduct)};
}

void BM_FindProductByExactCode100kBaseline(benchmark::State& state) {
  mq::bench::RawStatements raw(product_search_database().file(), exact_code_statements());
  for (auto _ : state) mq::bench::must(raw.run() == 3, "exact code baseline");
}
BENCHMARK(BM_FindProductByExactCode100kBaseline)->Unit(benchmark::kMicrosecond);

// The code match as it was: the exact look-up, the exact count and the
// count of longer codes cut to the key's length from every product.
void BM_ResolveProductCodeMatch100kBaseline(benchmark::State& state) {
  auto statements = exact_code_statements();
  statements.push_back(fmt::format(
      "SELECT COUNT(*) FROM products_local p WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = '{1}' OR "
      "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = '{1}') AND {0}",
      kSellableProduct, kScannedKey));
  statements.push_back(fmt::format(
      "SELECT COUNT(*) FROM products_local p WHERE (substr(UPPER(TRIM(COALESCE(p.code, ''))), 1, "
      "length('{1}')) = '{1}' OR substr(UPPER(TRIM(COALESCE(p.codigo_aux, ''))), 1, length('{1}')) = "
      "'{1}') AND NOT (UPPER(TRIM(COALESCE(p.code, ''))) = '{1}' OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = "
      "'{1}') AND {0}",
      kSellableProduct, kScannedKey));
  mq::bench::RawStatements raw(product_search_database().file(), statements);
  for (auto _ : state) mq::bench::must(raw.run() == 5, "code match baseline");
}
BENCHMARK(BM_ResolveProductCodeMatch100kBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
