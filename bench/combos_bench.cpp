// The combo import against plain SQLite writing the same rows: 1,000 combos
// of three items each, on a catalogue of 3,000 products.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench_database.hpp"
#include "commands/catalog/combos/operations.hpp"

namespace {

// Each side builds its own shop from the same catalogue SQL. The plain side first runs one untimed
// import, closes the program's database, reads back the rows it wrote and then writes them again
// on a raw connection. Between rounds kClearCombos takes the file back to the bare catalogue, so
// that every round writes the same ids.
const int kComboRows = mq::bench::sized(1'000, 20);
// Three times the combos at either size, so the items use each product exactly once.
const int kComboCatalogue = mq::bench::sized(3'000, 60);

std::string combo_catalogue_sql() {
  return fmt::format(
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO products_local (remote_id, empresa_id, name, code, cost, type_product, unit_id, local_id, "
      "updated_at) SELECT i, 1, 'Producto ' || i, 'P' || i, 0.25 * (i % 7), '1', 1, 'p-' || i, 'x' FROM n;"
      "COMMIT;",
      kComboCatalogue);
}

// Item codes run on through the catalogue: combo 0 takes P1, P2 and P3, combo 5 takes P16 to P18,
// and combo 999 ends on P3000. The modulo keeps codes within P1 to the catalogue's size, so each
// names a seeded product.
std::vector<mq::combos::ImportComboRow> combo_import_rows() {
  std::vector<mq::combos::ImportComboRow> rows(kComboRows);
  for (int i = 0; i < kComboRows; ++i) {
    rows[i].code = fmt::format("C{}", i);
    rows[i].name = fmt::format("Combo {}", i);
    rows[i].price = 7.5;
    rows[i].tax_percent = 15;
    for (int k = 0; k < 3; ++k) {
      rows[i].items.push_back({fmt::format("P{}", (i * 3 + k) % kComboCatalogue + 1), 1.0 + k, std::nullopt});
    }
  }
  return rows;
}

// Imported combos have negative remote ids and the catalogue positive ones, so the first delete
// spares the products. Setting the counter back to -1000 makes the next import hand out the same
// ids. WHERE 1 keeps SQLite from its shortcut of emptying a table without visiting its rows.
const char* const kClearCombos =
    "DELETE FROM products_local WHERE remote_id < 0; DELETE FROM combo_items_local WHERE 1; "
    "DELETE FROM combo_variants_local WHERE 1; "
    "UPDATE app_meta SET value = '-1000' WHERE key = 'next_local_product_id';";

// An import can succeed as a whole and still list errors for single rows, so the count and the
// empty error list are checked as well.
void run_combo_import(mq::db::Database& db, std::vector<mq::combos::ImportComboRow> rows) {
  auto result = mq::combos::import_combos(mq::RequestCtx::local(), db, std::move(rows));
  mq::bench::must(result.ok() && result->created == kComboRows && result->errors.empty(), "import_combos",
                  result.ok() ? fmt::format("{} created", result->created) : result.error().message);
}

void BM_ImportCombos1k(benchmark::State& state) {
  mq::bench::BenchDatabase shop("combos", combo_catalogue_sql());
  const auto rows = combo_import_rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The guard lives in its own block so that the lock is released before the import gets the
      // same database.
      auto g = shop.database->lock();
      mq::bench::must(g.conn().exec(kClearCombos).ok(), "clear");
    }
    // The import consumes its vector, so each pass needs a fresh copy, made while the clock is
    // stopped.
    auto copy = rows;
    state.ResumeTiming();
    run_combo_import(*shop.database, std::move(copy));
  }
}
BENCHMARK(BM_ImportCombos1k)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

// The rows one import wrote, written again combo by combo (its row, then its
// three items) in one transaction through plain prepared statements, with
// the search index held and the new combos indexed at once, as the import
// does. The ratio is the import's own cost: its lookups, prices, ids and a
// savepoint a row.
void BM_ImportCombos1kBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase shop("combos-base", combo_catalogue_sql());
  run_combo_import(*shop.database, combo_import_rows());
  shop.database.reset();
  sqlite3* raw = nullptr;
  mq::bench::must(sqlite3_open(shop.file().c_str(), &raw) == SQLITE_OK, "open baseline");
  sqlite3_exec(raw, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  // Ids count down from -1000, so descending order gives the combos as they were imported, -1000
  // first. Both tables must be read before the loop, whose first clear deletes these rows.
  mq::bench::WrittenRows combos(raw, "products_local", "INSERT", "remote_id DESC", "remote_id < 0");
  mq::bench::WrittenRows items(raw, "combo_items_local", "INSERT", "id");
  // The loop below finds items by position, which holds only with exactly three for each combo.
  mq::bench::must(combos.size() == static_cast<std::size_t>(kComboRows) &&
                      items.size() == static_cast<std::size_t>(3 * kComboRows), "rows read back");
  combos.prepare(raw);
  items.prepare(raw);
  // The ids of one round, lowest first: 1,000 combos span -1999 to -1000.
  const std::string index_new_rows = mq::bench::index_held_products_sql(-1000 - kComboRows + 1, -1000);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(raw, kClearCombos, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(raw, mq::bench::kBeginWithSearchIndexHeld, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < combos.size(); ++i) {
      combos.write(i);
      // Combo 2 owns items 6, 7 and 8.
      for (std::size_t k = 0; k < 3; ++k) items.write(3 * i + k);
    }
    // Runs before the COMMIT, so the rows and their index entries land in the same transaction.
    mq::bench::must(sqlite3_exec(raw, index_new_rows.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "index");
    mq::bench::must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  }
  // combos and items are destroyed only after this line. sqlite3_close_v2 lets the connection last
  // until its statements are finalized, where sqlite3_close would refuse with SQLITE_BUSY.
  sqlite3_close_v2(raw);
}
BENCHMARK(BM_ImportCombos1kBaseline)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(5));

}  // namespace
