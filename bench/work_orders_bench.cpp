// The workshop's two reads against plain SQLite running the same statements:
// a searched page of fetch_work_orders over 50,000 orders, and get_work_order
// of an order with 100 lines. A ratio that grows with the orders or the lines
// means a per-row cost the plain statements do not pay.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench_database.hpp"
#include "commands/selling/workshop/operations.hpp"

namespace {

// Both sizes are multiples of the 5,000 seeded vehicles, so the orders spread evenly over them:
// ten per vehicle at 50,000, one at 5,000. The search below needs at least 25 matches and finds
// 1,000 or 100 of them. A much smaller count would leave its page short.
const int kBenchWorkOrders = mq::bench::sized(50'000, 5'000);

// 5,000 vehicles, 1,000 clients, one order in ten naming its client by local
// id; order "wo-big" has 100 lines, two deposits and a photo.
std::string work_orders_seed() {
  // Each recursive CTE starts at 0 and stops once i reaches its limit, so `i < 999` gives 1,000
  // rows, c0 to c999. Orders get numbers 1 to {0}, and wo-big takes {0} + 1. Order wo11 has only
  // client_id 11, found through remote_id, while wo10 also carries 'c10'. Every order with
  // client_id 0 has a local id too, since no lookup by remote id accepts 0. The lines' created_at
  // is zero-padded (t000 to t099) because it sorts as text: unpadded, t10 would come before t2.
  return fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, "
      "type_company_json) VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b', '[\"talleres\"]');"
      "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('work_orders_view', 1);"
      "INSERT INTO work_order_statuses_local (local_id, empresa_id, name, color, position, is_default, created_at, "
      "updated_at) VALUES ('st-1', 1, 'Pendiente', '#6b7280', 0, 1, 't', 't');"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
      "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
      "INSERT INTO vehicles_local (local_id, empresa_id, client_id, plate, brand, model, created_at, updated_at) "
      "SELECT 'v' || i, 1, i % 1000, printf('ABC%04d', i), 'Kia', 'Rio', 't', 't' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
      "INSERT INTO work_orders_local (local_id, empresa_id, number, client_id, client_local_id, vehicle_local_id, "
      "status_local_id, warehouse_id, user_id, grand_total, start_date, created_at, updated_at) "
      "SELECT 'wo' || i, 1, i + 1, i % 1000, CASE WHEN i % 10 = 0 THEN 'c' || (i % 1000) END, 'v' || (i % 5000), "
      "'st-1', 2, 7, 10, '2025-01-01T00:00:00Z', 't', 't' FROM n;"
      "INSERT INTO work_orders_local (local_id, empresa_id, number, client_id, client_local_id, vehicle_local_id, "
      "status_local_id, warehouse_id, user_id, start_date, created_at, updated_at) VALUES ('wo-big', 1, {0} + 1, 0, "
      "'c1', 'v1', 'st-1', 2, 7, 't', 't', 't');"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
      "INSERT INTO work_order_details_local (local_id, work_order_local_id, empresa_id, product_id, type_product, "
      "product_name, quantity, unit_price, total, stock_deducted_qty, created_at, updated_at) "
      "SELECT 'l' || i, 'wo-big', 1, i + 1, '4', 'Repuesto ' || i, 1, 5, 5, 1, printf('t%03d', i), 't' FROM n;"
      "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
      "payment_method_id, reference_kind, reference_local_id, date, created_at) VALUES "
      "('a1', 1, 'client', 'c1', 'deposit', 5, 1, 'work_order', 'wo-big', 't', 't1'), "
      "('a2', 1, 'client', 'c1', 'deposit', 5, 1, 'work_order', 'wo-big', 't', 't2');"
      "INSERT INTO work_order_images_local (local_id, work_order_local_id, empresa_id, image_data, created_at) "
      "VALUES ('i1', 'wo-big', 1, 'data:image/png;base64,AA==', 't');"
      "COMMIT;",
      kBenchWorkOrders);
}

// Kept apart from the WHERE text because the page statement puts its status join between the two;
// the trailing space keeps the joined words separate. The client join's two branches exclude each
// other: a local id wins when present, and remote_id is tried only without one and with client_id
// above 0. As the seed's ids are unique, no order is doubled and the count stays right. LEFT JOIN
// keeps orders that lack a vehicle or client.
constexpr const char* kBenchWorkOrderListFrom =
    "FROM work_orders_local w LEFT JOIN vehicles_local v ON v.local_id = w.vehicle_local_id "
    "LEFT JOIN clients_local cl ON (w.client_local_id IS NOT NULL AND cl.local_id = w.client_local_id) "
    "OR (w.client_local_id IS NULL AND w.client_id > 0 AND cl.remote_id = w.client_id) ";
// Only plates can match here: numbers are digits and names read 'Cliente N'. '%ABC12%' takes
// ABC1200 to ABC1299, so 100 vehicles and, at 50,000 orders, 1,000 orders. The leading % rules out
// an index seek on the searched text. Each `0 = 0 OR` stands for a filter left unset, keeping the
// condition's shape while letting every row through.
constexpr const char* kBenchWorkOrderListWhere =
    "WHERE w.empresa_id = 1 AND w.deleted_at IS NULL "
    "AND (CAST(w.number AS TEXT) LIKE '%ABC12%' OR v.plate LIKE '%ABC12%' OR COALESCE(cl.name,'') LIKE '%ABC12%') "
    "AND (0 = 0 OR w.status_local_id = '') AND (0 = 0 OR w.start_date >= '') "
    "AND (0 = 0 OR w.start_date <= '') AND (0 = 0 OR w.sale_local_id IS NULL) ";

void BM_WorkOrdersSearch50k(benchmark::State& state) {
  // Filling the database happens before the loop, outside the measured time.
  mq::bench::BenchDatabase orders("work-orders-list", work_orders_seed());
  const auto ctx = mq::RequestCtx::local();
  mq::workshop::WorkOrderFilters filters;
  // Must stay the same text as in kBenchWorkOrderListWhere, or the two benchmarks would search for
  // different rows.
  filters.search = "ABC12";
  for (auto _ : state) {
    auto page = mq::workshop::fetch_work_orders(ctx, *orders.database, filters);
    // A full page proves that the search found its rows, so that a fast failure or an empty answer
    // is not timed as a result. The message argument is built on every pass, also when the check
    // holds, and must test ok() itself before it touches the page.
    mq::bench::must(page.ok() && page->orders.size() == 25, "list",
                    page.ok() ? std::to_string(page->orders.size()) : page.error().message);
    benchmark::DoNotOptimize(page->total);
  }
}
BENCHMARK(BM_WorkOrdersSearch50k);

void BM_WorkOrdersSearch50kBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase orders("work-orders-list-base", work_orders_seed());
  // The count runs over the same joins and conditions as the page but leaves out the status join,
  // which only supplies a name and a colour. Order numbers are unique, so the descending sort has
  // no ties: at 50,000 orders the page holds numbers 46300 down to 46276.
  mq::bench::RawStatements statements(
      orders.file(),
      {fmt::format("SELECT COUNT(*) {}{}", kBenchWorkOrderListFrom, kBenchWorkOrderListWhere),
       fmt::format("SELECT w.local_id, w.number, COALESCE(v.plate,''), "
                   "TRIM(COALESCE(v.brand,'') || ' ' || COALESCE(v.model,'')), COALESCE(cl.name,''), "
                   "w.status_local_id, COALESCE(st.name,''), st.color, w.grand_total, w.start_date, w.end_date, "
                   "w.sale_local_id {}LEFT JOIN work_order_statuses_local st ON st.local_id = w.status_local_id "
                   "{}ORDER BY w.number DESC LIMIT 25 OFFSET 0",
                   kBenchWorkOrderListFrom, kBenchWorkOrderListWhere)});
  for (auto _ : state) benchmark::DoNotOptimize(statements.run());
}
BENCHMARK(BM_WorkOrdersSearch50kBaseline);

void BM_WorkOrder100Lines(benchmark::State& state) {
  mq::bench::BenchDatabase orders("work-order-read", work_orders_seed());
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto order = mq::workshop::get_work_order(ctx, *orders.database, "wo-big");
    // The seed gives wo-big the lines l0 to l99; any other count means that a different amount of
    // work is being timed.
    mq::bench::must(order.ok() && order->lines.size() == 100, "read",
                    order.ok() ? std::to_string(order->lines.size()) : order.error().message);
    benchmark::DoNotOptimize(order->lines.data());
  }
}
BENCHMARK(BM_WorkOrder100Lines);

// The record's statements: gate, permission, header, names, lists, vehicle.
void BM_WorkOrder100LinesBaseline(benchmark::State& state) {
  mq::bench::BenchDatabase orders("work-order-read-base", work_orders_seed());
  // The literals 'st-1', 'c1', 0 and 'v1' are what the header statement returns for wo-big, so a
  // change to that order in the seed must be repeated here. The vehicle statement also counts the
  // open orders of v1: ten ordinary ones plus wo-big, 11 in all at 50,000 orders. That part
  // depends on the size of the orders table, not on the 100 lines. Deposits are LEFT JOINed to
  // their payment method, so both are returned even if no method matches.
  mq::bench::RawStatements statements(
      orders.file(),
      {"SELECT COALESCE(type_company_json, '[]') FROM auth_session WHERE id = 1",
       "SELECT enabled FROM permissions WHERE name = 'work_orders_view'",
       "SELECT empresa_id FROM auth_session WHERE id = 1",
       "SELECT number, client_id, client_local_id, vehicle_local_id, warehouse_id, technician_user_id, mileage_in, "
       "problem_description, diagnosis, notes, sub_total, tax_net, discount, grand_total, status_local_id, "
       "start_date, end_date, sale_local_id FROM work_orders_local WHERE local_id = 'wo-big' AND deleted_at IS NULL",
       "SELECT name FROM work_order_statuses_local WHERE local_id = 'st-1'",
       "SELECT c.name FROM clients_local c WHERE ('c1' IS NOT NULL AND c.local_id = 'c1') "
       "OR ('c1' IS NULL AND 0 > 0 AND c.remote_id = 0) LIMIT 1",
       "SELECT local_id, product_id, sale_unit_id, type_product, product_name, product_code, quantity, unit_price, "
       "unit_cost, tax_percent, tax_method, discount, discount_method, total, stock_deducted_qty "
       "FROM work_order_details_local WHERE work_order_local_id = 'wo-big' ORDER BY created_at, rowid",
       "SELECT a.local_id, a.amount, a.date, pm.name, a.notes FROM advance_transactions_local a "
       "LEFT JOIN payment_methods_local pm ON pm.remote_id = a.payment_method_id WHERE a.kind = 'deposit' "
       "AND a.reference_kind = 'work_order' AND a.reference_local_id = 'wo-big' ORDER BY a.created_at, a.rowid",
       "SELECT local_id, image_data, caption, created_at FROM work_order_images_local "
       "WHERE work_order_local_id = 'wo-big' AND deleted_at IS NULL ORDER BY created_at, rowid",
       "SELECT v.local_id, (SELECT cl.name FROM clients_local cl WHERE (v.client_local_id IS NOT NULL AND "
       "cl.local_id = v.client_local_id) OR (v.client_local_id IS NULL AND v.client_id > 0 AND cl.remote_id = "
       "v.client_id) LIMIT 1), v.plate, (SELECT COUNT(*) FROM work_orders_local w WHERE w.vehicle_local_id = "
       "v.local_id AND w.deleted_at IS NULL AND w.sale_local_id IS NULL), v.created_at FROM vehicles_local v "
       "WHERE v.local_id = 'v1' AND v.deleted_at IS NULL"});
  for (auto _ : state) benchmark::DoNotOptimize(statements.run());
}
BENCHMARK(BM_WorkOrder100LinesBaseline);

}  // namespace
