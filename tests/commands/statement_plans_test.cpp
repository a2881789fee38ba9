// Every statement the program prepares has the same plan on a tiny file and
// on a large shop's, because both plan with the program's own statistics;
// and none scans a table whole where an index would serve it. The
// statements are those a run of the whole suite stepped (the list
// scripts/gather-statements writes), with those of the hot commands (the
// push pass, the reports and the dashboard of a month, the open orders, the
// sale lists, the invoice queue, the product search) recorded live on the
// large file. The planner reads nothing of the data but sqlite_stat1 (this
// SQLite keeps no sqlite_stat4), so some thousands of rows stand for a shop.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/reports/reports/report_fixture.hpp"
#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"
#include "db/planner_statistics.hpp"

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

// The suite's statements, one a line as the recorder escapes them.
std::set<std::string> gathered_statements() {
  std::set<std::string> statements;
  std::ifstream in(std::string(MQ_SOURCE_DIR) + "/tests/commands/prepared_statements.txt");
  EXPECT_TRUE(in.good());
  for (std::string line; std::getline(in, line);) {
    std::string sql;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        sql += line[i];
        continue;
      }
      const char next = line[++i];
      sql += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    statements.insert(std::move(sql));
  }
  return statements;
}

// Statements without a plan of their own: transaction control, settings,
// schema changes, and the statements of triggers ("-- ...").
bool planned(const std::string& sql) {
  for (const char* skipped : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE", "PRAGMA", "ANALYZE", "--",
                              "CREATE", "DROP", "ALTER", "VACUUM", "ATTACH", "DETACH", "REINDEX"}) {
    if (sql.starts_with(skipped)) return false;
  }
  return true;
}

int keep_stepped_statement(unsigned, void* context, void* stmt, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql != nullptr) static_cast<std::set<std::string>*>(context)->insert(sql);
  return 0;
}

// The plan's lines ("<id> <parent> <detail>"), or none when the statement
// cannot be prepared on this file (it reads a temporary table of its
// command, or another file's tables).
std::optional<std::string> plan_on(sqlite3* raw, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::string plan;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    plan += std::to_string(sqlite3_column_int(stmt, 0)) + " " + std::to_string(sqlite3_column_int(stmt, 1)) + " " +
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + "\n";
  }
  sqlite3_finalize(stmt);
  return plan;
}

// The names a plan reads whole ("SCAN s", "SCAN s USING COVERING INDEX i")
// or searches ("SEARCH s USING INDEX i (...)"), each with how often: one
// alias may name two tables in two parts of a statement.
std::map<std::string, int> plan_names(const std::string& plan, const std::string& verb) {
  std::map<std::string, int> names;
  std::istringstream lines(plan);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(verb + " ");
    if (at == std::string::npos) continue;
    const std::size_t start = at + verb.size() + 1;
    ++names[line.substr(start, line.find(' ', start) - start)];
  }
  return names;
}

// The statements that read a table whole by design, each with its reason.
struct WholeReadByDesign {
  std::string_view reason;
  bool (*matches)(std::string_view sql);
};
constexpr WholeReadByDesign kWholeReadsByDesign[] = {
    {"a period whose ends are no calendar days has no raw bounds: its exact local-day test reads every row of the "
     "period's table, however the tables are joined",
     [](std::string_view sql) {
       return sql.find("local_day(") != std::string_view::npos &&
              sql.find(") BETWEEN ?2 AND ?3") != std::string_view::npos &&
              sql.find(" >= ?98 AND ") == std::string_view::npos;
     }},
    {"a kitchen order's printers: a shop's few printer mappings and logical printers, read whole to route it",
     [](std::string_view sql) {
       return sql.find("FROM printer_mappings_local pm JOIN logical_printers_local lp") != std::string_view::npos;
     }},
};

const WholeReadByDesign* whole_read_by_design(std::string_view sql) {
  for (const WholeReadByDesign& entry : kWholeReadsByDesign) {
    if (entry.matches(sql)) return &entry;
  }
  return nullptr;
}

// The shop's rows with every narrowing column as selective as a unique key:
// a name the shop's figures scan more often than these, which search it, is
// read whole although an index serves it. A column the shop takes as one value (its company)
// stays so: an index on it serves nothing.
std::vector<db::StatisticsRow> every_index_selective(std::vector<db::StatisticsRow> rows) {
  for (db::StatisticsRow& row : rows) {
    std::istringstream in(row.stat);
    std::string stat;
    long long previous = -1;
    for (long long figure = 0; in >> figure;) {
      const long long kept = previous < 0 || figure == previous ? figure : 1;
      stat += (stat.empty() ? "" : " ") + std::to_string(kept);
      previous = figure;
    }
    row.stat = stat;
  }
  return rows;
}

class StatementPlansTest : public PushFixture {
 protected:
  void SetUp() override {
    PushFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"dashboard_view", "reports_view", "sales_view", "view_cost"});
  }

  sqlite3* raw() {
    auto g = database().lock();
    return g.conn().raw();
  }

  std::vector<db::StatisticsRow> stored(db::Database& db) {
    auto g = db.lock();
    return db::stored_statistics(g.conn()).value();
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

TEST_F(StatementPlansTest, EveryStatementHasOnePlanOnATinyAndALargeFileAndReadsNoTableWholeWhereAnIndexServes) {
  testing::MigratedDbFile tiny;
  ASSERT_TRUE(db::migrate(tiny.db()).ok());
  // A brand and a category created here, whose products the push moves to
  // the cloud's ids, wait first in the outbox.
  exec("BEGIN;" + shop_rows(1, 3000) +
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
       "COMMIT;");
  ASSERT_FALSE(HasFailure());
  // The grown file's next start.
  ASSERT_TRUE(db::migrate(database()).ok());

  std::set<std::string> statements = gathered_statements();
  const std::size_t gathered = statements.size();
  sqlite3_trace_v2(raw(), SQLITE_TRACE_STMT, &keep_stepped_statement, &statements);
  run_hot_commands();
  sqlite3_trace_v2(raw(), 0, nullptr, nullptr);
  ASSERT_GT(statements.size(), gathered) << "the hot commands' statements";

  // Both files hold the shop's rows, and the planner of each plans with them.
  const auto shop = stored(tiny.db());
  {
    auto g = tiny.lock();
    ASSERT_EQ(shop, db::shop_statistics(g.conn()).value());
  }
  ASSERT_EQ(stored(database()), shop);

  sqlite3* tiny_raw = nullptr;
  {
    auto g = tiny.lock();
    tiny_raw = g.conn().raw();
  }
  std::map<std::string, std::string> large_plans;
  std::size_t compared = 0;
  for (const std::string& sql : statements) {
    if (!planned(sql)) continue;
    // A table a command makes on first use is on the large file alone.
    const auto on_large = plan_on(raw(), sql);
    const auto on_tiny = plan_on(tiny_raw, sql);
    if (!on_large || !on_tiny) continue;
    EXPECT_EQ(*on_large, *on_tiny) << sql;
    large_plans.emplace(sql, *on_large);
    ++compared;
  }
  EXPECT_GT(compared, gathered / 2);

  {
    auto g = database().lock();
    ASSERT_TRUE(db::replace_statistics(g.conn(), every_index_selective(shop)).ok());
  }
  std::set<std::string_view> by_design_used;
  for (const auto& [sql, plan] : large_plans) {
    // A plan that reads nothing whole has nothing to check here.
    if (plan.find("SCAN ") == std::string::npos) continue;
    const auto selective = plan_on(raw(), sql);
    ASSERT_TRUE(selective.has_value()) << sql;
    // A subquery's rows read back ("CO-ROUTINE x", "MATERIALIZE x") are no table.
    const auto made = plan_names(plan, "CO-ROUTINE"), materialized = plan_names(plan, "MATERIALIZE");
    const auto selective_scans = plan_names(*selective, "SCAN"), selective_searches = plan_names(*selective, "SEARCH");
    for (const auto& [name, scans] : plan_names(plan, "SCAN")) {
      if (made.contains(name) || materialized.contains(name)) continue;
      // Read whole as often with the selective figures: no index serves it.
      const auto still = selective_scans.find(name);
      if (!selective_searches.contains(name) || (still != selective_scans.end() && still->second >= scans)) continue;
      if (const WholeReadByDesign* by_design = whole_read_by_design(sql)) {
        by_design_used.insert(by_design->reason);
        continue;
      }
      ADD_FAILURE() << name << " is read whole where an index serves it:\n" << sql << "\n" << plan
                    << "with selective figures:\n" << *selective;
    }
  }
  // An entry no statement needs any more goes.
  for (const WholeReadByDesign& entry : kWholeReadsByDesign) {
    EXPECT_TRUE(by_design_used.contains(entry.reason)) << entry.reason;
  }

  // Another program's ANALYZE of the grown file: the next start puts the
  // shop's rows back, and with them every plan.
  {
    std::string path;
    {
      auto g = database().lock();
      path = g.conn().file_name();
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);
  }
  ASSERT_NE(stored(database()), shop);
  ASSERT_TRUE(db::migrate(database()).ok());
  {
    auto g = database().lock();
    ASSERT_EQ(db::stored_statistics(g.conn()).value(), db::shop_statistics(g.conn()).value());
  }
  for (const auto& [sql, plan] : large_plans) EXPECT_EQ(plan_on(raw(), sql), plan) << sql;
}

}  // namespace
}  // namespace mq::testing
