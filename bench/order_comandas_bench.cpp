// print_order_commands for a 30-line order over four kitchen areas, sent to a
// printer that only keeps the bytes, against reading the same header and
// lines with bare SQLite. The ratio is what routing, rendering and the
// command's reads add to the rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_database.hpp"
#include "commands/printing/printer/records.hpp"
#include "commands/restaurant/order_comandas/order_comandas.hpp"
#include "commands/restaurant/order_comandas/records.hpp"
#include "platform/printers.hpp"

namespace {

// Taken modulo four, 30 lines split unevenly: areas 1 and 2 get eight each, areas 3 and 4 get
// seven.
constexpr int kKitchenBenchLines = 30;

// Keeps the size of every job; lists the four kitchen printers.
class KitchenBenchPrinters : public mq::platform::Printers {
 public:
  // Succeeds without touching a device, so no printer time enters the measurement. The sum is
  // never reset and grows over all iterations.
  mq::Result<void> print_raw_bytes(std::string_view, std::span<const std::uint8_t> data) override {
    bytes += data.size();
    return mq::success();
  }
  mq::Result<void> print_pdf_file(std::string_view, const std::filesystem::path&,
                                  std::optional<mq::platform::PageMedia>, std::chrono::milliseconds) override {
    return mq::Error{"no A4"};
  }
  mq::Result<std::vector<std::string>> list_printers() override {
    // These must equal the os_printer_name values in the seed, 'Area' || i without a space. The
    // logical printers are named with one, as in 'Area 1'.
    return std::vector<std::string>{"Area1", "Area2", "Area3", "Area4"};
  }
  mq::Result<std::optional<mq::platform::PaperFacts>> paper_facts(std::string_view) override {
    // A successful result holding an empty optional: nothing is known about the paper, which is
    // not an error.
    return std::optional<mq::platform::PaperFacts>{};
  }
  std::size_t bytes = 0;
};

std::string kitchen_order_seed() {
  // {0} becomes the line count in both generators that start at 0, so i runs from 0 to 29 and
  // products and order lines pair up through i + 1. Line i = 5 orders product 6, which belongs to
  // area 2, with quantity 1 + 5 % 3 = 3 and a note, as 5 is a multiple of 5. The mapping row then
  // leads from area 2 to printer Area2 in warehouse 2, the warehouse of the sale.
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 1, 'Sala', 2, 'x');"
      "INSERT INTO tables_local (remote_id, empresa_id, name, space_id, updated_at) VALUES (1, 1, 'Mesa 1', 1, 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
      "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) SELECT i, 1, 'Area ' || i, 'x' "
      "FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
      "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
      "updated_at) SELECT i, 'Area' || i, 2, 'comandas', 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO products_local (remote_id, empresa_id, name, local_id, impresora_logica_id, updated_at) "
      "SELECT i + 1, 1, 'Plato ' || i, 'p' || i, i % 4 + 1, 'x' FROM n;"
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, table_id, type_order, order_time, "
      "statut, date, created_at, updated_at) VALUES ('k1', 1, 7, 2, 0, 1, 'mesa', '2026-03-05T15:30:00Z', "
      "'Ordenado', 'x', 'x', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
      "total_price, nota_res, created_at, updated_at) SELECT 'kd' || i, 'k1', 1, i + 1, 1 + i % 3, 5, 5, 5, "
      "CASE WHEN i % 5 = 0 THEN 'sin sal' END, 'x', 'x' FROM n;"
      "COMMIT;",
      kKitchenBenchLines);
}

void BM_PrintOrderComandas30Lines(benchmark::State& state) {
  mq::bench::BenchDatabase shop("order-comandas", kitchen_order_seed());
  mq::platform::PrinterPort port;
  auto printers = std::make_unique<KitchenBenchPrinters>();
  // The address is taken before the move empties printers. Reading it after the loop relies on
  // port, declared outside the loop, still holding the object.
  auto* kept = printers.get();
  port.for_test_use(std::move(printers));
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto r = mq::order_comandas::print_order_comandas(ctx, *shop.database, port, "k1", std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt);
    // Four jobs means one per area, and an empty unrouted list means every line found a printer.
    // r.ok() comes first so that the value is read only when there is one; the message makes the
    // same choice. This check and its string are built on every pass and so are part of the
    // measured time.
    mq::bench::must(r.ok() && r->printed == 4 && r->unrouted.empty(), "print",
                    r.ok() ? std::to_string(r->printed) : r.error().message);
  }
  // Reading the total after the loop makes the stored sizes count as used, so the compiler can't
  // drop the additions.
  benchmark::DoNotOptimize(kept->bytes);
}
BENCHMARK(BM_PrintOrderComandas30Lines);

// The order's header and its lines with their product's area, bare.
void BM_PrintOrderComandas30LinesBaseline(benchmark::State& state) {
  // Filled from the same seed as the measured command, so both read identical rows.
  mq::bench::BenchDatabase shop("order-comandas-base", kitchen_order_seed());
  // The seed leaves product_name unset on the order lines, so COALESCE falls through to the
  // product's own name. Sorting by area puts the lines of one kitchen printer next to each other.
  mq::bench::RawStatements rows(
      shop.file(),
      {"SELECT s.type_order, s.order_time, t.name, sp.name, s.warehouse_id FROM sales s LEFT JOIN tables_local t "
       "ON t.remote_id = s.table_id LEFT JOIN spaces_local sp ON sp.remote_id = t.space_id WHERE s.local_id = 'k1'",
       "SELECT sd.quantity, COALESCE(sd.product_name, p.name), sd.nota_res, p.impresora_logica_id FROM sale_details sd "
       "LEFT JOIN products_local p ON p.remote_id = sd.product_id WHERE sd.sale_local_id = 'k1' "
       "ORDER BY p.impresora_logica_id"});
  for (auto _ : state) {
    // The count covers both statements: one header row plus 30 lines makes 31. A join that lost or
    // doubled a row would change it.
    const std::size_t n = rows.run();
    mq::bench::must(n == kKitchenBenchLines + 1, "baseline rows", std::to_string(n));
  }
}
BENCHMARK(BM_PrintOrderComandas30LinesBaseline);

}  // namespace
