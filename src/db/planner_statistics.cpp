#include "db/planner_statistics.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db {
namespace {

// The rows of a shop of a hundred thousand products and two hundred
// thousand sales; every other table is taken as a thousand rows.
struct TableShape {
  std::string_view table;
  std::int64_t rows;
};

constexpr std::int64_t kOtherTableRows = 1000;

constexpr TableShape kShopShape[] = {
    {"products_local", 100000},
    {"product_warehouses_local", 100000},
    {"product_prices_local", 100000},
    {"product_last_sales", 100000},
    {"product_dates_local", 50000},
    {"products_search_held", 100000},
    {"warehouse_catalog_membership", 100000},
    {"clients_local", 20000},
    {"sales", 200000},
    {"sale_details", 1000000},
    {"payment_sales", 200000},
    {"sale_documents", 200000},
    {"sale_request_digests", 200000},
    {"fiscal_response_receipts", 100000},
    {"sync_events", 1000000},
    {"remote_mappings", 200000},
    {"journal_entries_local", 200000},
    {"journal_entry_details_local", 1000000},
    {"purchases_local", 20000},
    {"purchase_details_local", 100000},
    {"payment_purchases_local", 20000},
    {"expenses_local", 20000},
    {"quotations", 20000},
    {"quotation_details", 100000},
    {"sale_returns_local", 10000},
    {"sale_return_details_local", 30000},
    {"payment_sale_returns_local", 10000},
    {"stock_adjustments_local", 20000},
    {"stock_movements_local", 1000000},
    {"box_cash_movements", 50000},
    {"cash_managements_local", 20000},
    {"advance_transactions_local", 20000},
    {"print_events_local", 100000},
    {"error_log_local", 10000},
};

std::int64_t table_rows(std::string_view table) {
  for (const TableShape& shape : kShopShape) {
    if (shape.table == table) return shape.rows;
  }
  return kOtherTableRows;
}

// How much a column of an index narrows the rows its earlier columns leave.
enum class Narrowing {
  None,      // one value in a shop's file (its company), or nearly every row's (deleted_at is NULL)
  Quarter,   // a state or kind among a few
  Selective  // an id, a code, a date, a name
};

Narrowing narrowing_of(std::string_view column) {
  constexpr std::string_view kOneValue[] = {"empresa_id", "company_id", "deleted_at", "is_active", "active",
                                            "device_id"};
  for (std::string_view name : kOneValue) {
    if (column == name) return Narrowing::None;
  }
  constexpr std::string_view kFewValues[] = {"status", "statut", "state", "type", "kind", "type_order",
                                             "receipt_type", "payment_statut", "sri_state", "estado"};
  for (std::string_view name : kFewValues) {
    if (column == name) return Narrowing::Quarter;
  }
  if (column.ends_with("_status") || column.ends_with("_state") || column.starts_with("is_")) return Narrowing::Quarter;
  return Narrowing::Selective;
}

// One index as the schema names it: its key columns ("" for an expression).
struct IndexShape {
  std::string table;
  std::string name;
  bool unique = false;
  bool partial = false;
  std::vector<std::string> columns;
};

// "rows r1 r2 ...": the index's entries, then for each prefix of its key
// columns the entries sharing one value of it. A partial index holds a
// tenth of its table; a selective column leaves ten entries, a second one a
// fifth of those; the whole key of a unique index leaves one.
std::string index_stat(const IndexShape& index, std::int64_t table_rows) {
  const std::int64_t entries = index.partial ? std::max<std::int64_t>(table_rows / 10, 1) : table_rows;
  std::string stat = std::to_string(entries);
  std::int64_t left = entries;
  bool narrowed = false;
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    switch (narrowing_of(index.columns[i])) {
      case Narrowing::None:
        break;
      case Narrowing::Quarter:
        left = std::max<std::int64_t>(left / 4, 1);
        break;
      case Narrowing::Selective:
        left = narrowed ? std::max<std::int64_t>(left / 5, 1) : std::min<std::int64_t>(left, 10);
        narrowed = true;
        break;
    }
    if (index.unique && i + 1 == index.columns.size()) left = 1;
    stat += ' ' + std::to_string(left);
  }
  return stat;
}

// Every ordinary table but SQLite's own, with its indexes and their key
// columns, in one reading of the schema.
// One key column of one index of a table (no index: a table alone).
struct SchemaShapeRow {
  std::string table_name;
  std::optional<std::string> index_name;
  std::optional<std::int64_t> is_unique;
  std::optional<std::int64_t> is_partial;
  std::optional<std::string> column_name;
};
constexpr auto json_record(const SchemaShapeRow*) { return json::record_of<SchemaShapeRow>("SchemaShapeRow"); }

// A stored row of the planner's statistics.
struct StoredStatRow {
  std::string tbl;
  std::optional<std::string> idx;
  std::string stat;
};
constexpr auto json_record(const StoredStatRow*) { return json::record_of<StoredStatRow>("StoredStatRow"); }

constexpr std::string_view kSchemaShape =
    "SELECT t.name AS table_name, il.name AS index_name, il.\"unique\" AS is_unique, il.partial AS is_partial, "
    "ii.name AS column_name "
    "FROM sqlite_schema t LEFT JOIN pragma_index_list(t.name) il LEFT JOIN pragma_index_info(il.name) ii "
    "WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
    "AND t.sql NOT LIKE 'CREATE VIRTUAL TABLE%' "
    "ORDER BY t.name, il.name, ii.seqno";

constexpr std::string_view kStatisticsContext = "Error guardando las estadísticas del planificador";

// The statistics table as ANALYZE would make it, without analysing
// anything: its name is reserved to the engine unless the schema is
// writable, for this one statement (set outside SQL, so no failed step can
// leave it writable).
Result<void> create_statistics_table(Conn& c) {
  if (sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr) != SQLITE_OK) {
    return db_error(c, kStatisticsContext);
  }
  auto created = c.exec("CREATE TABLE IF NOT EXISTS sqlite_stat1(tbl,idx,stat)");
  const int closed = sqlite3_db_config(c.raw(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
  TRY(std::move(created));
  if (closed != SQLITE_OK) return db_error(c, kStatisticsContext);
  return success();
}

// The rows follow from the schema alone (its names, uniqueness, partial
// indexes and key columns), so they are worked out once per schema text and
// kept: every start of the program, and every reopening of a file, asks for
// them, and working them out reads every table's index lists.
std::vector<StatisticsRow> shape_statistics(const std::vector<SchemaShapeRow>& shape) {
  std::vector<std::string> tables;
  std::vector<IndexShape> indexes;
  for (const SchemaShapeRow& row : shape) {
    const std::string& table = row.table_name;
    if (tables.empty() || tables.back() != table) tables.push_back(table);
    if (!row.index_name) continue;
    const std::string& index = *row.index_name;
    if (indexes.empty() || indexes.back().table != table || indexes.back().name != index) {
      indexes.push_back(IndexShape{table, index, row.is_unique.value_or(0) != 0, row.is_partial.value_or(0) != 0, {}});
    }
    indexes.back().columns.push_back(row.column_name.value_or(std::string()));
  }
  std::vector<StatisticsRow> rows;
  rows.reserve(tables.size() + indexes.size());
  for (const std::string& table : tables) rows.push_back(StatisticsRow{table, "", std::to_string(table_rows(table))});
  for (const IndexShape& index : indexes) {
    rows.push_back(StatisticsRow{index.table, index.name, index_stat(index, table_rows(index.table))});
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Every row of the schema in one text: what the rows above follow from.
constexpr std::string_view kSchemaText =
    "SELECT group_concat(type || char(30) || name || char(30) || tbl_name || char(30) || coalesce(sql, ''), "
    "char(31)) AS schema_text FROM sqlite_schema";

struct SchemaTextRow {
  std::optional<std::string> schema_text;
};
constexpr auto json_record(const SchemaTextRow*) { return json::record_of<SchemaTextRow>("SchemaTextRow"); }

// Whether the file's schema is still the kept text, asked of the engine:
// the text is compared where it is rather than read out at every start.
constexpr std::string_view kSchemaTextIs =
    "SELECT coalesce(group_concat(type || char(30) || name || char(30) || tbl_name || char(30) || "
    "coalesce(sql, ''), char(31)), '') = ?1 AS same FROM sqlite_schema";

struct SameRow {
  bool same = false;
};
constexpr auto json_record(const SameRow*) { return json::record_of<SameRow>("SameRow"); }

// The rows as one text, each value as SQLite's quote() writes it, a row a
// line: the form the stored rows are compared in (kStoredRowsAre).
std::string quoted_rows(const std::vector<StatisticsRow>& rows) {
  std::string out;
  const auto quoted = [&out](std::string_view value) {
    out += '\'';
    for (const char ch : value) {
      if (ch == '\'') out += '\'';
      out += ch;
    }
    out += '\'';
  };
  for (const StatisticsRow& row : rows) {
    if (!out.empty()) out += '\n';
    quoted(row.table);
    out += ',';
    quoted(row.index);
    out += ',';
    quoted(row.stat);
  }
  return out;
}

// sqlite_stat1 in the same form, in the order the rows compare in, against
// the wanted rows' text. Each value quoted makes the text stand for one list
// of rows only, so "same" means those rows exactly.
constexpr std::string_view kStoredRowsAre =
    "SELECT coalesce((SELECT group_concat(quote(tbl) || ',' || quote(coalesce(idx, '')) || ',' || quote(stat), "
    "char(10)) FROM (SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, coalesce(idx, ''), stat)), '') = ?1 "
    "AS same";

struct KeptShopStatistics {
  std::mutex mutex;
  std::string schema_text;
  std::vector<StatisticsRow> rows;
  std::string quoted;  // quoted_rows(rows)
};
KeptShopStatistics& kept_shop_statistics() {
  static KeptShopStatistics kept;
  return kept;
}

// The shop's rows for the file's schema and their quoted text, worked out
// anew only for a schema other than the kept one.
Result<std::pair<std::vector<StatisticsRow>, std::string>> worked_out_statistics(Conn& c) {
  KeptShopStatistics& kept = kept_shop_statistics();
  std::string kept_text;
  {
    std::lock_guard lock(kept.mutex);
    if (!kept.rows.empty()) kept_text = kept.schema_text;
  }
  if (!kept_text.empty()) {
    const auto same = TRY(read_record<SameRow>(c, kSchemaTextIs, {kept_text}));
    std::lock_guard lock(kept.mutex);
    if (same && same->same && kept.schema_text == kept_text) return std::pair{kept.rows, kept.quoted};
  }
  auto texts = TRY(read_records<SchemaTextRow>(c, kSchemaText, {}));
  std::string text = texts.empty() ? std::string() : texts.front().schema_text.value_or(std::string());
  auto rows = shape_statistics(TRY(read_records<SchemaShapeRow>(c, kSchemaShape, {})));
  std::string quoted = quoted_rows(rows);
  std::lock_guard lock(kept.mutex);
  kept.schema_text = std::move(text);
  kept.rows = rows;
  kept.quoted = quoted;
  return std::pair{std::move(rows), std::move(quoted)};
}

Result<bool> statistics_table_exists(Conn& c) {
  auto exists = TRY(c.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sqlite_stat1'"));
  return exists.step();
}

// Whether sqlite_stat1 holds exactly the rows of `quoted`; false without the
// table.
Result<bool> stored_statistics_are(Conn& c, const std::string& quoted) {
  if (!TRY(statistics_table_exists(c))) return false;
  const auto same = TRY(read_record<SameRow>(c, kStoredRowsAre, {quoted}));
  return same && same->same;
}

}  // namespace

Result<std::vector<StatisticsRow>> shop_statistics(Conn& c) { return TRY(worked_out_statistics(c)).first; }

Result<std::vector<StatisticsRow>> stored_statistics(Conn& c) {
  std::vector<StatisticsRow> rows;
  if (!TRY(statistics_table_exists(c))) return rows;
  // In the order the rows compare in, so that sorting them is a check.
  for (auto& row : TRY(read_records<StoredStatRow>(
           c, "SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, coalesce(idx, ''), stat", {}))) {
    rows.push_back(StatisticsRow{std::move(row.tbl), row.idx.value_or(std::string()), std::move(row.stat)});
  }
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  return rows;
}

Result<void> replace_statistics(Conn& c, const std::vector<StatisticsRow>& rows) {
  {
    auto tx = TRY(savepoint_in(c, "shop_statistics"));
    TRY(create_statistics_table(c));
    TRY(c.exec("DELETE FROM sqlite_stat1"));
    for (const StatisticsRow& row : rows) {
      auto insert = TRY(c.prepare("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?1, NULLIF(?2, ''), ?3)"));
      insert.bind(1, row.table).bind(2, row.index).bind(3, row.stat);
      TRY(insert.run());
    }
    TRY(tx.commit(kStatisticsContext));
  }
  // The connection reads its schema anew, the statistics with it, and plans
  // with them from its next statement; the program's other connections are
  // opened again (Database::renew_read_connections).
  return c.exec("PRAGMA writable_schema = RESET");
}

Result<bool> install_shop_statistics(Conn& c) {
  const auto [wanted, quoted] = TRY(worked_out_statistics(c));
  // Most starts find the rows in place: the engine compares them whole, and
  // only a file that holds others is read row by row.
  if (TRY(stored_statistics_are(c, quoted))) return false;
  if (TRY(stored_statistics(c)) == wanted) return false;
  TRY(replace_statistics(c, wanted));
  return true;
}

}  // namespace mq::db
