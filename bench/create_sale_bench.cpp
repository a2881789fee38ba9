// create_sale of a 10-line cash sale (cash control on, an open box) in a
// catalogue of 10,000 products, against plain SQLite writing the same rows
// (header, lines, stock, payment, outbox row, reference counter, the
// request's digest row) in one transaction.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "bench_database.hpp"
#include "commands/selling/sales/operations.hpp"

namespace {

const int kCatalogue = mq::bench::sized(10'000, 200);
constexpr int kSaleLines = 10;

using mq::bench::must;

// User 7 signed in with cash control on and an open box, a cash method, and
// 10,000 products with stock in warehouse 2.
std::string sale_bench_seed() {
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "INSERT INTO app_meta (key, value, updated_at) VALUES ('device_id', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'x') "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value;"
      "INSERT OR REPLACE INTO warehouses (remote_id, empresa_id, name, is_default, is_transactional, updated_at) "
      "VALUES (2, 1, 'Bodega', 1, 1, 'x');"
      "UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1;"
      "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, status, "
      "sync_status, created_at) VALUES ('box-bench', 1, 7, 2, 0, '2025-03-01T08:00:00+00:00', 0, 'synced', 'x');"
      "INSERT OR REPLACE INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
      "billing_method_code, is_active, updated_at) VALUES (31, 1, 'Efectivo', 'efectivo', '01', '01', 1, 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT OR REPLACE INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, cost, "
      "tax_id, tax_percent, sinLote, updated_at) SELECT 100000 + i, 'b' || i, 1, 'Producto ' || i, 'B' || i, '1', "
      "1.5, 4, 15, 1, 'x' FROM n;"
      "INSERT OR REPLACE INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
      "SELECT remote_id, 2, 1, 1e12, 'x' FROM products_local WHERE remote_id > 100000;"
      "COMMIT;",
      kCatalogue);
}

std::int64_t bench_product(std::int64_t sale, int line) { return 100001 + (sale * 37 + line * 997) % kCatalogue; }

mq::sales::CreateSaleRequest bench_sale(std::int64_t n) {
  mq::sales::CreateSaleRequest request;
  request.device_id = "bench";
  request.sale.local_id = fmt::format("bench-{}", n);
  request.sale.date = "2025-03-01T09:00:00-05:00";
  request.sale.warehouse_id = 2;
  request.sale.receipt_type = "00";
  request.sale.grand_total = mq::money::money_of_cents(kSaleLines * 200);
  request.sale.calculation_snapshot_json = "{}";
  for (int i = 0; i < kSaleLines; ++i) {
    mq::sales::SaleDetailItem line;
    line.local_id = fmt::format("bench-{}-{}", n, i);
    line.product_id = bench_product(n, i);
    line.quantity = 1;
    line.unit_price = line.unit_price_for_backend = 2;
    line.subtotal = line.total_price = mq::money::money_of_cents(200);
    // Appended, not assigned: GCC 12 warns (wrongly) on assigning a short
    // literal to a fresh string here.
    line.discount_method.push_back('2');
    line.tax_method.push_back('1');
    request.details.push_back(line);
  }
  mq::sales::PaymentItem cash;
  cash.local_id = fmt::format("bench-{}-p", n);
  cash.date = request.sale.date;
  cash.payment_method_id = 31;
  cash.amount = mq::money::money_of_cents(kSaleLines * 200);
  request.payments.push_back(cash);
  return request;
}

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

void BM_CreateSale10Lines10kProductsBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase shop("create-sale-base", sale_bench_seed());
  sqlite3* raw = nullptr;
  must(sqlite3_open(shop.file().c_str(), &raw) == SQLITE_OK, "baseline open");
  const auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    must(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) == SQLITE_OK, "baseline prepare", sql);
    return st;
  };
  sqlite3_stmt* header = prepare(
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, receipt_type, grand_total, "
      "paid_amount, payment_statut, calculation_snapshot_json, remote_ref, sync_status, created_at, updated_at) "
      "VALUES (?1, 1, 7, 2, 0, 'd', '00', 20, 20, 'paid', '{}', ?2, 'local', 'y', 'y')");
  sqlite3_stmt* line = prepare(
      "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, unit_cost, "
      "total, total_price, line_cost, line_cost_quantity, line_cost_includes_tax, created_at, updated_at) "
      "VALUES (?1, ?2, 1, ?3, 1, 2, 1.5, 2, 2, 1.5, 1, 0, 'y', 'y')");
  sqlite3_stmt* stock = prepare(
      "UPDATE product_warehouses_local SET qte = MAX(0, qte - 1), updated_at = 'y' WHERE product_id = ?1 AND "
      "warehouse_id = 2");
  sqlite3_stmt* pay = prepare(
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
      "change_amount, box_id, sync_status, created_at, updated_at) "
      "VALUES (?1, ?2, 1, 7, 'd', 31, 20, 0, 'box-bench', 'local', 'y', 'y')");
  sqlite3_stmt* event = prepare(
      "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
      "payload_json, status, attempts, created_at, updated_at) "
      "VALUES (?1, 1, 'bench', ?1, 'sale.created', 'y', 'h', '{}', 'pending', 0, 'y', 'y')");
  sqlite3_stmt* counter = prepare(
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', ?1, 'y')");
  sqlite3_stmt* digest = prepare(
      "INSERT OR REPLACE INTO sale_request_digests (sale_local_id, request_sha256, answer_json) VALUES (?1, 'h', '{}')");
  const auto run = [](sqlite3_stmt* st) {
    must(sqlite3_step(st) == SQLITE_DONE, "baseline step");
    sqlite3_reset(st);
  };
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = fmt::format("base-{}", ++n);
    const std::string ref = fmt::format("{:05d}", n);
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(header, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(header, 2, ref.c_str(), -1, SQLITE_TRANSIENT);
    run(header);
    for (int i = 0; i < kSaleLines; ++i) {
      const std::string line_id = fmt::format("{}-{}", id, i);
      sqlite3_bind_text(line, 1, line_id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 2, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(line, 3, bench_product(n, i));
      run(line);
      sqlite3_bind_int64(stock, 1, bench_product(n, i));
      run(stock);
    }
    sqlite3_bind_text(pay, 1, (id + "-p").c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(pay, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    run(pay);
    sqlite3_bind_text(event, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    run(event);
    sqlite3_bind_text(counter, 1, std::to_string(n + 1).c_str(), -1, SQLITE_TRANSIENT);
    run(counter);
    sqlite3_bind_text(digest, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    run(digest);
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "baseline commit");
  }
  for (auto* st : {header, line, stock, pay, event, counter, digest}) sqlite3_finalize(st);
  sqlite3_close(raw);
}
BENCHMARK(BM_CreateSale10Lines10kProductsBaseline);

}  // namespace
