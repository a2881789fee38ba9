// The RIDE of a 30-line invoice made into a PDF (data, layout, rendering,
// file read, base64) against a plain headless Chromium print of the same
// HTML file. Compare the two as a ratio: the gap is what the RIDE adds
// around the browser.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "bench_database.hpp"
#include "commands/fiscal/ride/operations.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// The value of a step the benchmark cannot go on without.
template <class T>
T ride_bench_value(mq::Result<T> r, const char* what) {
  // A failed step ends the process with abort, so a timing is never reported for a document that
  // was not made.
  if (!r.ok()) {
    std::fprintf(stderr, "ride pdf bench: %s: %s\n", what, r.error().message.c_str());
    std::abort();
  }
  // For Result<void> this branch is discarded and nothing is returned. Otherwise the value is
  // moved out of `r`, which was taken by value, so the caller owns it even when the argument was a
  // temporary.
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}

// One headless Chromium print of an HTML file, with a fresh profile.
mq::Result<void> ride_bench_chromium_print(const fs::path& html_file, const fs::path& pdf, const fs::path& profile) {
  // Removing the profile makes each print start cold, and since the caller's loop is timed, the
  // removal counts too. On the first print there is no such directory, which remove_all does not
  // treat as an error.
  fs::remove_all(profile);
  const std::vector<std::string> args = {"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--no-first-run", "--disable-quic",
                                         "--user-data-dir=" + profile.string(), "--print-to-pdf=" + pdf.string(),
                                         "file://" + html_file.string()};
  auto status = mq::platform::run_program("chromium", args);
  // Two failures are told apart: the program could not be run, or it ran and ended with a code
  // other than 0. Both reach the caller as an error, and ride_bench_value aborts on it.
  if (!status.ok()) return std::move(status).error();
  if (*status != 0) return mq::Error{fmt::format("chromium terminó con {}", *status)};
  return {};
}

class RideBenchSetup {
 public:
  // The process id in the name keeps two runs at the same time out of each other's files. A
  // directory left by an earlier process with the same id is cleared first.
  RideBenchSetup() : dir(fs::temp_directory_path() / fmt::format("mq-ride-bench-{}", ::getpid())) {
    fs::remove_all(dir);
    // The runtime directory must exist before the variable points to it. The variable is set for
    // the whole process, so programs started later inherit it as well.
    fs::create_directories(dir / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    db = mq::bench::open_migrated_database(dir);
    // `c` belongs to the guard, which holds the lock until the constructor ends.
    auto guard = db->lock();
    auto& c = guard.conn();
    std::string sql =
        "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, address, updated_at) VALUES "
        "(1, '1790011223001', 'Comercial Andina S.A.', 'Andina', 'Av. Amazonas N34', 'x');"
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, sub_total, tax_net, grand_total, "
        "paid_amount, doc_name, clave_acceso, date, created_at, updated_at) VALUES ('bench-sale', 7, 3, 1, 0, 300, "
        "45, 345, 345, '001-001-000000123', '0503202601179001122300120010010000001231234567811', "
        "'2026-03-05T15:30:00Z', 'x', 'x');";
    for (int n = 0; n < 30; ++n) {
      sql += fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
                         "total, total_price, tax_percent, product_name, product_code, created_at, updated_at) VALUES "
                         "('bench-line-{0}', 'bench-sale', 7, 0, 2, 5, 10, 10, 15, 'Producto de prueba {0}', 'P{0}', "
                         "'2026-03-05T15:30:{0:02}Z', 'x');",
                         n);
    }
    ride_bench_value(c.exec(sql), "fixture");
  }
  ~RideBenchSetup() { fs::remove_all(dir); }

  fs::path dir;
  std::unique_ptr<mq::db::Database> db;
};

// Built at the first call and shared by both benchmarks, so they work on the same sale. Each calls
// it before its loop, which keeps the seeding out of the timings.
RideBenchSetup& ride_bench_setup() {
  static RideBenchSetup setup;
  return setup;
}

void BM_RidePdfThroughChromium(benchmark::State& state) {
  auto& s = ride_bench_setup();
  // The program's engine: without a window it renders through the browser
  // fallback, as the headless program does.
  static mq::a4::A4Engine engine;
  const mq::ride::RidePdfRenderer render = mq::ride::a4_engine_renderer(engine);
  for (auto _ : state) {
    // This call takes the database itself and no guard is held around it, unlike build_ride_html
    // below, which is given a locked connection.
    const auto pdf =
        ride_bench_value(mq::ride::generate_ride_pdf_base64(mq::RequestCtx::local(), *s.db, "bench-sale", render), "ride");
    benchmark::DoNotOptimize(pdf.size());
  }
}
// A fixed count stops the library from choosing its own number of passes, each of which makes a
// whole PDF.
BENCHMARK(BM_RidePdfThroughChromium)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(3));

void BM_RidePlainChromiumPrint(benchmark::State& state) {
  auto& s = ride_bench_setup();
  const auto html_file = s.dir / "plain.html";
  {
    // The lock ends with this block, before the timed loop. The stream is a temporary that is
    // flushed and closed at the end of its statement, so the browser finds the complete file.
    auto guard = s.db->lock();
    std::ofstream(html_file, std::ios::binary)
        << ride_bench_value(mq::ride::build_ride_html(mq::RequestCtx::local(), guard.conn(), "bench-sale"), "html");
  }
  for (auto _ : state) {
    ride_bench_value(ride_bench_chromium_print(html_file, s.dir / "plain.pdf", s.dir / "profile"), "chromium");
  }
}
BENCHMARK(BM_RidePlainChromiumPrint)->Unit(benchmark::kMillisecond)->Iterations(mq::bench::iterations(3));

}  // namespace
