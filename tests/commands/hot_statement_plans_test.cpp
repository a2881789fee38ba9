// The plans of the hot statements do not depend on how fresh the planner's
// statistics are. The hot commands (the push pass, the reports and the
// dashboard of a month, the open orders, the sale lists, the invoice queue,
// the product search) run on a shop-shaped file while every statement they
// step is recorded; each one's plan is then asked with the statistics of
// the same file when it was tiny and with fresh ones, and the two must be
// equal. The planner reads nothing else of the data (no sqlite_stat4), so a
// file of some thousands of rows stands for a larger one.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commands/reports/reports/report_fixture.hpp"
#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/db/conn.hpp"

namespace mq::testing {
namespace {

// Rows numbered first..last of each table the hot commands read, in the
// proportions of a shop: per number one product with stock, two sales of
// three lines and a payment each over two years, an outbox event per sale
// (half of them still pending), a client, and now and then an expense, a
// purchase, an invoice still waiting for the SRI and an open table order.
std::string shop_rows(int first, int last) {
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < " + std::to_string(last) + ") ";
  return n +
         "INSERT INTO products_local (remote_id, empresa_id, name, code, cost, unit_price, stock_alert, is_active, "
         "updated_at) SELECT 1000 + i, 1, CASE i % 5 WHEN 0 THEN 'Lapiz ' WHEN 1 THEN 'Cuaderno ' ELSE 'Articulo ' "
         "END || i, 'C' || i, i % 7 + 0.25, i % 7 + 1, 10, 1, 'x' FROM n;" +
         n + "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
         "SELECT 1000 + i, 2, 1, i % 40, 'x' FROM n;" +
         n +
         "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
         "SELECT 'cl' || i, 1000 + i, 1, 'Cliente ' || i, 'x' FROM n;" +
         n + ", k(j) AS (VALUES (0), (1)) " +
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, sub_total, "
         "tax_net, tax_rate, paid_amount, payment_statut, date, created_at, updated_at, receipt_type, sri_state, "
         "sri_secuencial, "
         "statut, table_id, type_order, remote_id) "
         "SELECT 's' || i || '-' || j, 1, 7 + i % 3, 2, 1000 + i % 500, 3, 2.75, 0.25, 15, "
         "CASE WHEN i % 20 = 0 THEN 1 ELSE 3 END, CASE WHEN i % 20 = 0 THEN 'partial' ELSE 'paid' END, "
         "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 7919 % 63000000) || ' seconds'), 'x', 'x', "
         "CASE WHEN i % 5 = 0 THEN '01' ELSE '00' END, CASE WHEN i % 5 = 0 AND i % 50 <> 0 THEN 'AUTORIZADO' "
         "ELSE 'PENDIENTE' END, CASE WHEN i % 5 = 0 THEN i END, CASE WHEN i % 400 = 0 AND j = 0 THEN 'Ordenado' ELSE 'completed' "
         "END, CASE WHEN i % 400 = 0 AND j = 0 THEN 1 END, CASE WHEN i % 400 = 0 AND j = 0 THEN 'mesa' END, "
         "CASE WHEN i % 3 <> 0 THEN 2 * i + j END FROM n, k;" +
         "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, product_name, quantity, "
         "unit_price, unit_cost, total, total_price, created_at, updated_at) "
         "SELECT s.local_id || '-' || k.j, s.local_id, 1, 1000 + (s.rowid * 3 + k.j) % (" + std::to_string(last) +
         ") + 1, 'Producto', 1, 1, 0.5, 1, 1, 'x', 'x' FROM sales s, (SELECT 0 AS j UNION ALL SELECT 1 UNION ALL SELECT 2) k "
         "WHERE s.local_id NOT IN (SELECT sale_local_id FROM sale_details) AND s.local_id LIKE 's%';" +
         "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
         "created_at, updated_at) SELECT 'p' || local_id, local_id, 1, date, 31, 3, 'x', 'x' FROM sales "
         "WHERE local_id LIKE 's%' AND 'p' || local_id NOT IN (SELECT local_id FROM payment_sales);" +
         "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
         "payload_hash, payload_json, status, attempts, created_at, updated_at) "
         "SELECT 'ev-' || local_id, 1, 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', local_id, "
         "'sale.created', "
         "'2026-04-01T00:00:00Z', 'h', '{}', CASE WHEN rowid % 2 = 0 THEN 'applied' ELSE 'pending' END, 0, "
         "'2026-04-01T00:00:00Z', 'u' FROM sales WHERE local_id LIKE 's%' "
         "AND 'ev-' || local_id NOT IN (SELECT event_id FROM sync_events);" +
         n +
         "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, date, details, amount, "
         "created_at, updated_at) SELECT 'e' || i, 1, 7, 2, printf('2024-%02d-%02d', 1 + i % 12, 1 + i % 28), "
         "'g', 2, 'x', 'x' FROM n WHERE i % 10 = 0;" +
         n +
         "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, grand_total, "
         "paid_amount, payment_statut, created_at, updated_at) SELECT 'c' || i, 1, 7, 2, "
         "printf('2024-%02d-%02d', 1 + i % 12, 1 + i % 28), 50, 50, 'paid', 'x', 'x' FROM n WHERE i % 20 = 0;";
}

struct Recorded {
  std::mutex mutex;
  std::set<std::string> statements;
};

int record_hot_statement(unsigned, void* context, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql == nullptr) return 0;
  const std::string text(sql);
  // Transaction control and the statements of triggers ("-- ...") have no plan of their own.
  for (const char* skipped : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "PRAGMA", "ANALYZE", "--"}) {
    if (text.starts_with(skipped)) return 0;
  }
  auto& recorded = *static_cast<Recorded*>(context);
  std::lock_guard lock(recorded.mutex);
  recorded.statements.insert(text);
  return 0;
}

class HotStatementPlansTest : public PushFixture {
 protected:
  void SetUp() override {
    PushFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"dashboard_view", "reports_view", "sales_view", "view_cost"});
  }

  // The statistics as they are now, kept in a temporary table of that name.
  void keep_statistics(const std::string& copy) {
    exec("CREATE TEMP TABLE " + copy + " AS SELECT * FROM main.sqlite_stat1");
  }
  void load_statistics(const std::string& copy) {
    exec("DELETE FROM main.sqlite_stat1; INSERT INTO main.sqlite_stat1 SELECT * FROM " + copy +
         "; ANALYZE sqlite_schema");
  }

  // The plan's lines, or "" when the statement cannot be prepared any more
  // (it read a temporary table of its command).
  std::string plan_of(const std::string& sql) {
    auto g = database().lock();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(g.conn().raw(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return "";
    }
    std::string plan;
    while (sqlite3_step(raw) == SQLITE_ROW) {
      plan += std::to_string(sqlite3_column_int(raw, 0)) + " " + std::to_string(sqlite3_column_int(raw, 1)) + " " +
              reinterpret_cast<const char*>(sqlite3_column_text(raw, 3)) + "\n";
    }
    sqlite3_finalize(raw);
    return plan;
  }

  // Each hot command answers, so its statements all ran.
  void call(std::string name, json::Json args = json::Json::object()) {
    const auto answer = PushFixture::call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": " << answer.json;
  }
  void run_hot_commands() {
    for (const char* type : kEveryReportType) {
      call("run_report", {{"reportType", type}, {"from", "2024-06-01"}, {"to", "2024-06-30"}});
    }
    call("get_dashboard_report", {{"dateFrom", "2024-06-01"}, {"dateTo", "2024-06-30"}});
    call("fetch_active_orders");
    const json::Json none;
    for (const auto& [page, search, from, status] :
         {std::tuple{1, json::Json(""), none, none}, {2, json::Json(""), json::Json("2024-06-01"), none},
          {1, json::Json("Cliente 7"), none, json::Json("partial")}}) {
      call("get_sales", {{"page", page}, {"perPage", 20}, {"search", search}, {"sortBy", "date"}, {"sortOrder", "desc"},
                         {"dateFrom", from}, {"dateTo", from.is_null() ? none : json::Json("2024-06-30")},
                         {"paymentStatus", status}, {"receiptType", none}, {"userFilter", none}});
    }
    call("invoice_queue_count");
    call("process_invoice_queue");
    for (const json::Json& search : {json::Json("lapiz"), json::Json("cuaderno grande"), json::Json("C123"),
                                     json::Json("zz"), json::Json("")}) {
      call("fetch_products", {{"warehouseId", kWarehouse}, {"page", search == "" ? 3 : 1}, {"perPage", 20},
                              {"search", search}, {"categoryId", none}, {"brandId", none}, {"taxId", none},
                              {"typeProduct", none}, {"excludeServiceCombo", none}, {"excludeRawMaterial", none},
                              {"hideOutOfStock", none}});
    }
    serve_model();
    call("sync_pending_events");
  }
};

TEST_F(HotStatementPlansTest, EachHotStatementHasThePlanOfFreshStatisticsUnderThoseOfATinyFile) {
  exec("BEGIN;" + shop_rows(1, 3) + "COMMIT; ANALYZE;");
  keep_statistics("tiny_statistics");
  // A brand and a category created here, whose products the push moves to
  // the cloud's ids, wait first in the outbox.
  exec("BEGIN;" + shop_rows(4, 3000) +
       "INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (-9, 1, 'Nueva', 'x');"
       "INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (-8, 1, 'Nueva', 'x');"
       "UPDATE products_local SET brand_id = -9 WHERE remote_id % 300 = 0;"
       "UPDATE products_local SET category_id = -8 WHERE remote_id % 300 = 1;"
       "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, attempts, created_at, updated_at) VALUES "
       "('ev-brand', 1, 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'marca-nueva', 'brand.created', 'o', 'h', "
       "'{\"local_brand_id\":-9}', 'pending', 0, '2026-03-01T00:00:00Z', 'u'), "
       "('ev-category', 1, 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'categoria-nueva', 'category.created', 'o', 'h', "
       "'{\"local_category_id\":-8}', 'pending', 0, '2026-03-01T00:00:01Z', 'u');"
       "COMMIT; ANALYZE;");
  ASSERT_FALSE(HasFailure());

  Recorded recorded;
  {
    auto g = database().lock();
    sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &record_hot_statement, &recorded);
  }
  run_hot_commands();
  {
    auto g = database().lock();
    sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
  }

  std::vector<std::string> with_fresh;
  for (const auto& sql : recorded.statements) with_fresh.push_back(plan_of(sql));
  load_statistics("tiny_statistics");
  std::size_t i = 0;
  for (const auto& sql : recorded.statements) {
    EXPECT_EQ(plan_of(sql), with_fresh[i]) << sql;
    ++i;
  }
}

}  // namespace
}  // namespace mq::testing
