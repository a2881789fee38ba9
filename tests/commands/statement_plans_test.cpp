// Every statement the program prepares has the same plan on a tiny file and
// on a large shop's, because both plan with the program's own statistics;
// and none scans a table whole where an index would serve it. The
// statements are those a run of the whole suite stepped (the list
// scripts/gather-statements writes), with those of the hot commands (the
// push pass, the reports and the dashboard of a month, the open orders, the
// sale lists, the invoice queue, the product search) recorded live on the
// large file. The planner reads nothing of the data but sqlite_stat1 (this
// SQLite keeps no sqlite_stat4), so some thousands of rows stand for a shop.
// A statement that does not plan fails, and those a till waits on keep the
// plans pinned in pinned_statement_plans.hpp.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/reports/reports/report_fixture.hpp"
#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"
#include "db/planner_statistics.hpp"
#include "pinned_statement_plans.hpp"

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

// The list again, without the statements dropped, escaped as the recorder
// writes it.
void write_gathered_statements(const std::set<std::string>& statements, const std::set<std::string>& dropped) {
  std::ofstream out(std::string(MQ_SOURCE_DIR) + "/tests/commands/prepared_statements.txt");
  for (const std::string& sql : statements) {
    if (dropped.contains(sql)) continue;
    std::string line;
    for (const char ch : sql) line += ch == '\\' ? "\\\\" : ch == '\n' ? "\\n" : ch == '\r' ? "\\r" : std::string(1, ch);
    out << line << '\n';
  }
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

// Every statement any connection steps while it lives, the writer's and the
// read connections' (opened anew, so each is traced from its start).
class SteppedStatements {
 public:
  explicit SteppedStatements(db::Database& db) : m_db(db) {
    {
      std::lock_guard lock(mutex());
      current() = this;
    }
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_opened));
    m_db.renew_read_connections();
    auto g = m_db.lock();
    sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &keep, nullptr);
  }
  ~SteppedStatements() {
    {
      auto g = m_db.lock();
      sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&trace_opened));
    m_db.renew_read_connections();
    std::lock_guard lock(mutex());
    current() = nullptr;
  }
  SteppedStatements(const SteppedStatements&) = delete;
  SteppedStatements& operator=(const SteppedStatements&) = delete;

  // What was stepped since the last take, and a fresh start.
  std::set<std::string> take() {
    std::lock_guard lock(mutex());
    return std::exchange(m_statements, {});
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static SteppedStatements*& current() {
    static SteppedStatements* instance = nullptr;
    return instance;
  }
  static int keep(unsigned, void*, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    std::lock_guard lock(mutex());
    if (sql != nullptr && current() != nullptr) current()->m_statements.insert(sql);
    return 0;
  }
  static int trace_opened(sqlite3* conn, const char**, const struct sqlite3_api_routines*) {
    sqlite3_trace_v2(conn, SQLITE_TRACE_STMT, &keep, nullptr);
    return SQLITE_OK;
  }

  db::Database& m_db;
  std::set<std::string> m_statements;
};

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

// The plan as SQLite's shell shows it, a line a step, each indented under
// the step it belongs to; none when the statement cannot be prepared.
std::optional<std::string> plan_tree(sqlite3* raw, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::map<int, int> depth_of{{0, -1}};
  std::string tree;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int depth = depth_of[sqlite3_column_int(stmt, 1)] + 1;
    depth_of[sqlite3_column_int(stmt, 0)] = depth;
    tree += std::string(2 * static_cast<std::size_t>(depth), ' ') +
            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + "\n";
  }
  sqlite3_finalize(stmt);
  return tree;
}

// The table's entries, to paste over pinned_statement_plans.hpp's.
std::string pinned_entries(const std::map<std::pair<std::string, std::string>, std::string>& plans) {
  std::string out;
  for (const auto& [key, plan] : plans) {
    out += "    {\"" + key.first + "\",\n     R\"~(" + key.second + ")~\",\n     R\"~(" + plan + ")~\"},\n";
  }
  return out;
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

  // The tiny file migrated, the fixture's grown to a shop and started again.
  void grow_shop(testing::MigratedDbFile& tiny) {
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

  }

  // The tables and indexes a command made on first use on the shop's file,
  // made on the tiny one too, so both plan the statements that read them.
  void make_first_use_tables(testing::MigratedDbFile& tiny) {
    const auto made = mq::testing::rows(database(), "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND type IN ('table', "
                                       "'index') AND name NOT LIKE 'sqlite_%' ORDER BY type = 'index', rowid");
    std::set<std::string> there;
    for (const std::string& sql : mq::testing::rows(tiny.db(), "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL")) {
      there.insert(sql);
    }
    for (const std::string& sql : made) {
      if (!there.contains(sql)) mq::testing::exec(tiny.db(), sql);
    }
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
  grow_shop(tiny);
  ASSERT_FALSE(HasFatalFailure());

  std::set<std::string> statements = gathered_statements();
  const std::size_t gathered = statements.size();
  {
    SteppedStatements stepped(database());
    run_hot_commands();
    statements.merge(stepped.take());
  }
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
  make_first_use_tables(tiny);
  std::map<std::string, std::string> large_plans;
  std::set<std::string> unplanned;
  for (const std::string& sql : statements) {
    if (!planned(sql)) continue;
    const auto on_large = plan_on(raw(), sql);
    const auto on_tiny = plan_on(tiny_raw, sql);
    if (!on_large || !on_tiny) {
      ADD_FAILURE() << "does not plan on the " << (on_large ? "tiny file" : on_tiny ? "large file" : "program's schema")
                    << ":\n" << sql;
      if (!on_large && !on_tiny) unplanned.insert(sql);
      continue;
    }
    EXPECT_EQ(*on_large, *on_tiny) << sql;
    large_plans.emplace(sql, *on_large);
  }
  // scripts/gather-statements drops the statements of the suite's own
  // scratch tables, which no file of the program's schema plans.
  if (const char* prune = std::getenv("MQ_PRUNE_STATEMENTS"); prune != nullptr && *prune != '\0') {
    write_gathered_statements(gathered_statements(), unplanned);
  }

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

// The statements a till waits on, road by road, keep the plans pinned for
// them, on the tiny file as on the shop's; a statement of these roads that
// does not plan, or that no entry pins, fails. With MQ_PIN_PLANS=<file> the
// entries as planned now are written there, to be read and pasted.
TEST_F(StatementPlansTest, TheTillsStatementsKeepTheirPinnedPlansOnATinyAndALargeFile) {
  testing::MigratedDbFile tiny;
  grow_shop(tiny);
  ASSERT_FALSE(HasFatalFailure());
  open_box();
  // A product kept by lots, a combo of two others and a client with store
  // credit, for the sales a till makes besides a plain cash one.
  exec("UPDATE products_local SET sinLote = 0 WHERE remote_id = 1020");
  add_lot("pin-lot", 1020, "2027-05-01", 40);
  add_product({.id = 5001, .name = "Combo", .type = "7"});
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES "
       "(5001, 1021, 2, 'x'), (5001, 1022, 1, 'x')");
  add_deposit("cl7", 5);
  const json::Json none;
  const std::vector<std::pair<std::string, std::function<void()>>> roads = {
      {"sale",
       [&] {
         std::vector<json::Json> lines;
         for (int i = 0; i < 10; ++i) {
           lines.push_back(line(("pin-l" + std::to_string(i)).c_str(), 1005 + i, 1, 1));
         }
         call("create_sale", sale_request("pin-sale", lines, {payment("pin-p", kCash, 10)}));
       }},
      {"sale",
       [&] {
         json::Json promoted = line("pin-c3", 1023, 2, 1);
         promoted["promotion_local_id"] = "pin-promo";
         promoted["promotion_name"] = "2x1";
         // Owed in part (credit), paid in part by the client's store credit.
         json::Json request = sale_request("pin-client-sale",
                                           {line("pin-c1", 1020, 1, 1), line("pin-c2", 5001, 1, 3), promoted},
                                           {payment("pin-c-credit", kStoreCredit, 2), payment("pin-c-cash", kCash, 1)});
         request["request"]["sale"]["client_local_id"] = "cl7";
         call("create_sale", request);
       }},
      {"search",
       [&] {
         for (const json::Json& search : {json::Json("lapiz"), json::Json("cuaderno grande"), json::Json("")}) {
           call("fetch_products", {{"warehouseId", kWarehouse}, {"page", 1}, {"perPage", 20}, {"search", search},
                                   {"categoryId", none}, {"brandId", none}, {"taxId", none}, {"typeProduct", none},
                                   {"excludeServiceCombo", none}, {"excludeRawMaterial", none},
                                   {"hideOutOfStock", none}});
         }
         call("find_product_by_exact_code", {{"warehouseId", kWarehouse}, {"code", "C123"}});
         call("resolve_product_code_match", {{"warehouseId", kWarehouse}, {"code", "C12"}});
       }},
      {"box",
       [&] {
         call("cash_register_status");
         call("get_box_report", {{"boxLocalId", "b1"}});
       }},
      {"pull page",
       [&] {
         EXPECT_EQ(pull_sales_page({{{"remote_id", 4}, {"details", json::Json::array()},
                                     {"payments", json::Json::array()}}}),
                   1);
       }},
      {"push",
       [&] {
         serve_model();
         call("sync_pending_events");
       }},
  };
  std::vector<std::pair<std::string, std::set<std::string>>> stepped_by_road;
  {
    SteppedStatements stepped(database());
    for (const auto& [road, run] : roads) {
      run();
      stepped_by_road.emplace_back(road, stepped.take());
    }
  }
  make_first_use_tables(tiny);
  ASSERT_FALSE(HasFailure());

  // One entry a statement, named after the first road that steps it.
  std::map<std::string, std::string> pinned;
  std::map<std::pair<std::string, std::string>, std::string> planned_now;
  std::set<std::string> stepped_now;
  for (const PinnedPlan& entry : kPinnedPlans) pinned.emplace(entry.sql, entry.plan);
  sqlite3* tiny_raw = nullptr;
  {
    auto g = tiny.lock();
    tiny_raw = g.conn().raw();
  }
  for (const auto& [road, statements] : stepped_by_road) {
    for (const std::string& sql : statements) {
      // The error log's writer stores what it is given on a connection and
      // at a time of its own: nobody waits for it.
      if (!planned(sql) || sql.find("error_log_local") != std::string::npos) continue;
      const auto on_large = plan_tree(raw(), sql);
      const auto on_tiny = plan_tree(tiny_raw, sql);
      if (!on_large || !on_tiny) {
        ADD_FAILURE() << road << ": does not plan on the " << (on_large ? "tiny" : "large") << " file:\n" << sql;
        continue;
      }
      // An insert of values reads no table: nothing to pin.
      if (on_large->empty()) continue;
      EXPECT_EQ(*on_tiny, *on_large) << road << ":\n" << sql;
      if (!stepped_now.insert(sql).second) continue;
      planned_now.emplace(std::pair{road, sql}, *on_large);
      const auto entry = pinned.find(sql);
      if (entry == pinned.end()) {
        ADD_FAILURE() << road << ": a statement without a pinned plan:\n"
                      << pinned_entries({{{road, sql}, *on_large}});
      } else {
        EXPECT_EQ(*on_large, entry->second) << road << ":\n" << sql;
      }
    }
  }
  for (const auto& [sql, plan] : pinned) {
    EXPECT_TRUE(stepped_now.contains(sql)) << "a pinned statement no longer stepped:\n" << sql;
  }
  if (const char* out = std::getenv("MQ_PIN_PLANS"); out != nullptr && *out != '\0') {
    std::ofstream(out) << pinned_entries(planned_now);
  }
}

}  // namespace
}  // namespace mq::testing
