// The shop the sale benchmarks sell in: user 7 signed in with cash control
// on and an open box, a cash method, and 10,000 products with stock in
// warehouse 2; and its sales of 10 lines, paid in cash.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "bench_database.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/json/encode.hpp"

namespace mq::bench {

inline const int kSaleShopProducts = sized(10'000, 200);
constexpr int kSaleLines = 10;

// User 7 signed in with cash control on and an open box, a cash method, and
// 10,000 products with stock in warehouse 2: a billion of each, which no run
// sells out and the stock's quantity bound admits.
inline std::string sale_bench_seed() {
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
      "SELECT remote_id, 2, 1, 1e9, 'x' FROM products_local WHERE remote_id > 100000;"
      "COMMIT;",
      kSaleShopProducts);
}

// `orders` open restaurant orders of 10 lines each in warehouse 2, one unit
// of a product of the shop a line, as a restaurant's file holds them while
// its tables eat.
inline std::string open_orders_seed(int orders) {
  return fmt::format(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, receipt_type, sri_state, "
      "origin_device_id, sub_total, tax_net, grand_total, tax_rate, discount, shipping, paid_amount, "
      "payment_statut, calculation_snapshot_json, pharmacy_savings, invoice_emission_mode, establecimiento_code, "
      "pto_emision_code, remote_ref, sync_status, statut, created_at, updated_at) "
      "SELECT 'order-' || i, 1, 7, 2, 0, '2025-03-01T08:00:00-05:00', '00', 'CREADA', "
      "'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 20.0, 0.0, 20.0, 0.0, 0.0, 0.0, 0.0, 'unpaid', '{{}}', 0, "
      "'ruc_selector', '001', '001', 'M' || i, 'local', 'Ordenado', '2025-03-01T08:00:00-05:00', "
      "'2025-03-01T08:00:00-05:00' FROM n WHERE {0} > 0;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}), "
      "l(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM l WHERE j < {2} - 1) "
      "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, "
      "unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_percent, tax_method, discount, "
      "discount_method, discount_net, discount_distributed, individual_discount_on_subtotal, created_at, updated_at) "
      "SELECT 'order-' || i || '-' || j, 'order-' || i, 1, 100001 + (i * 13 + j * 101) % {1}, 1.0, 2.0, 2.0, 1.5, "
      "2.0, 2.0, 0.0, 0.0, '1', 0.0, '2', 0.0, 0.0, 0.0, '2025-03-01T08:00:00-05:00', '2025-03-01T08:00:00-05:00' "
      "FROM n, l WHERE {0} > 0;"
      "COMMIT;",
      orders, kSaleShopProducts, kSaleLines);
}

inline std::int64_t bench_product(std::int64_t sale, int line) { return 100001 + (sale * 37 + line * 997) % kSaleShopProducts; }

inline mq::sales::CreateSaleRequest bench_sale(std::int64_t n) {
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

// The page's call of sale `n`, as the sale screen posts it.
inline std::string sale_call(std::int64_t n) {
  return R"({"cmd":"create_sale","args":{"request":)" + mq::json::encode_text(bench_sale(n)) + "}}";
}

}  // namespace mq::bench
