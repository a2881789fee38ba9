// Loading and rendering a 60-line sale ticket with a cached logo, against
// reading the same rows with bare SQLite statements; and a first logo
// conversion against a cached one. Compare each pair as a ratio.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_database.hpp"
#include "commands/selling/ticket/ticket.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "escpos/logo.hpp"
#include "image/image.hpp"

namespace {

namespace fs = std::filesystem;

// Aborts on a false condition, so a failed setup or load cannot end up as a timing. `detail`
// carries the error's message where there is one.
void ticket_bench_must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "sale ticket bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// A 400 × 200 logo with shapes and a gradient, as a PNG.
std::vector<std::uint8_t> bench_logo_png() {
  // Four bytes a pixel, 320,000 in all, stored row by row and zero at first.
  mq::image::Rgba img{400, 200, std::vector<std::uint8_t>(400 * 200 * 4)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      // The offset of a pixel's first byte: x = 3, y = 2 gives (2 × 400 + 3) × 4 = 3212.
      std::uint8_t* px = img.pixels.data() + (y * 400 + x) * 4;
      // A disc of radius 70 around (100, 100). The edge itself is outside: at (170, 100) the
      // distance squared is 4900, which is not below 4900.
      const bool mark = (x - 100) * (x - 100) + (y - 100) * (y - 100) < 70 * 70;
      // Dividing by 399, the last x, makes the gradient span the full range: 0 at the left, 127 at
      // x = 200 after rounding down, 255 at the right.
      px[0] = mark ? 10 : static_cast<std::uint8_t>(x * 255 / 399);
      px[1] = mark ? 10 : static_cast<std::uint8_t>(y * 255 / 199);
      px[2] = 128;
      // Set to opaque explicitly, as the buffer's zeros would make every pixel transparent.
      px[3] = 255;
    }
  }
  auto png = mq::image::encode_png(img);
  ticket_bench_must(png.ok(), "png");
  return png.value();
}

// Owns a temporary directory with one seeded sale. Each benchmark that uses it builds its own
// before the loop, so neither the seeding nor the logo's encoding is timed.
class TicketBenchDatabase {
 public:
  TicketBenchDatabase() : m_dir(fs::temp_directory_path() / fmt::format("mq-ticket-bench-{}", ::getpid())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_migrated_database(m_dir);
    logo = bench_logo_png();
    std::string sql =
        "BEGIN;"
        "INSERT INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, phone, email, address, "
        "updated_at) VALUES (1, '1790000000001', 'Tienda SA', 'Tienda', 'data:image/png;base64," +
        mq::text::base64_encode(logo) +
        "', '022', 't@x', 'Quito', 'x');"
        "INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, updated_at, mostrar_logo) VALUES (1, 1, 'x', 1);"
        "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, receipt_type, grand_total, "
        "paid_amount, remote_ref, date, created_at, updated_at) VALUES ('bench-sale', 1, 3, 1, 0, '00', 300, 300, "
        "'00042', '2026-03-05T15:30:00Z', 'x', 'x');"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
        "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
        "total_price, tax_percent, product_name, remote_id, created_at, updated_at) SELECT 'l' || i, 'bench-sale', 1, "
        "0, 1 + i % 3, 5, 5, 5 * (1 + i % 3), 15, 'Producto ' || i, 100 + i, printf('2026-03-05T15:%02d:00Z', i), "
        "'x' FROM n;"
        "COMMIT;";
    auto g = db->lock();
    auto done = g.conn().exec(sql);
    ticket_bench_must(done.ok(), "fill", done.ok() ? "" : done.error().message);
  }
  ~TicketBenchDatabase() {
    // Closes the database before its files are removed. Members are destroyed only after this
    // body, so without the reset the directory would go while the file was still open.
    db.reset();
    fs::remove_all(m_dir);
  }
  // The name has to match the file that open_migrated_database makes. sqlite3_open creates a file
  // that is not there, so another name would open an empty database instead of failing.
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;
  std::vector<std::uint8_t> logo;

 private:
  fs::path m_dir;
};

void BM_SaleTicket60LinesCachedLogo(benchmark::State& state) {
  TicketBenchDatabase data;
  const auto geometry = mq::escpos::plain_geometry(80);
  for (auto _ : state) {
    auto guard = data.db->lock();
    auto ticket = mq::ticket::load_sale_ticket_data(guard, "bench-sale");
    // The logo is demanded as well, because a ticket rendered without it would do less work and
    // look faster.
    ticket_bench_must(ticket.ok() && ticket->logo_bytes.has_value(), "ticket");
    benchmark::DoNotOptimize(mq::ticket::render_sale_ticket_escpos(*ticket, geometry));
  }
}
BENCHMARK(BM_SaleTicket60LinesCachedLogo);

void BM_SaleTicket60LinesBaseline(benchmark::State& state) {
  TicketBenchDatabase data;
  sqlite3* raw = nullptr;
  ticket_bench_must(sqlite3_open(data.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  sqlite3_stmt* header = nullptr;
  sqlite3_stmt* lines = nullptr;
  sqlite3_prepare_v2(raw, "SELECT date, receipt_type, remote_ref, grand_total, paid_amount FROM sales WHERE local_id = ?1",
                     -1, &header, nullptr);
  sqlite3_prepare_v2(raw,
                     "SELECT product_name, quantity, unit_price, total_price, tax_percent, remote_id, parent_remote_id "
                     "FROM sale_details WHERE sale_local_id = ?1 ORDER BY created_at",
                     -1, &lines, nullptr);
  for (auto _ : state) {
    double total = 0;
    // Column 3 is grand_total in the header and total_price in the lines, which makes 300 + 5 ×
    // 120 = 900. The sum only keeps the reads from being dropped.
    for (sqlite3_stmt* st : {header, lines}) {
      sqlite3_bind_text(st, 1, "bench-sale", -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_double(st, 3);
      // Needed before the next pass binds again; SQLite rejects a bind on a statement still in
      // use.
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(total);
  }
  // Both statements are finalized first, as the connection will not close with one open.
  sqlite3_finalize(header);
  sqlite3_finalize(lines);
  sqlite3_close(raw);
}
BENCHMARK(BM_SaleTicket60LinesBaseline);

void BM_LogoRasterFirstConversion(benchmark::State& state) {
  const auto logo = bench_logo_png();
  for (auto _ : state) {
    // Emptying the cache inside the loop makes every pass convert the logo afresh; the clearing is
    // part of the time.
    mq::escpos::for_test_clear_logo_cache();
    benchmark::DoNotOptimize(mq::escpos::escpos_logo_raster(logo, 576));
  }
}
BENCHMARK(BM_LogoRasterFirstConversion);

void BM_LogoRasterCached(benchmark::State& state) {
  const auto logo = bench_logo_png();
  // Starts from an empty cache and converts once, untimed. The loop then asks with the same bytes
  // and the same width, 576, so it measures the cached path from its first pass.
  mq::escpos::for_test_clear_logo_cache();
  (void)mq::escpos::escpos_logo_raster(logo, 576);
  for (auto _ : state) benchmark::DoNotOptimize(mq::escpos::escpos_logo_raster(logo, 576));
}
BENCHMARK(BM_LogoRasterCached);

}  // namespace
