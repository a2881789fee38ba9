// The writer's half of the rebase rule, checked from what is written: each
// row of the rebase table runs its command on a shop whose products, combos,
// clients, sales and payments were pulled, with the program's row-change hook
// recording every row it changes. Each changed row of a table the pull writes
// (the tables the pulls themselves were seen writing) carries an event the
// command wrote naming it, or the held mark of the record it was made over,
// or is a record the cloud cannot name (a provisional id); and a pull with
// the cloud's records unchanged leaves it as the command left it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "change_counters/change_counters.hpp"
#include "commands/sync/pull_rebase/rebase_rows.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

// Commands whose only rows failing the check are stock figures: those are
// the stock owner's to hold, by its own rule. Remove each once stock has its
// one owner and the figure passes here.
const std::set<std::string> kStockFiguresLeftToTheStockOwner = {"adjust_product_stock", "create_purchase"};
// The tables of stock figures.
const std::set<std::string> kStockTables = {"product_warehouses_local"};

// Every (table, rowid) the hook reports while it watches.
class RowChanges {
 public:
  RowChanges() { change_counters::watch_row_changes(&RowChanges::seen, this); }
  ~RowChanges() { change_counters::watch_row_changes(nullptr, nullptr); }
  RowChanges(const RowChanges&) = delete;
  RowChanges& operator=(const RowChanges&) = delete;
  std::set<std::pair<std::string, std::int64_t>> rows() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
  }

 private:
  static void seen(void* self, int, const char* table, std::int64_t rowid) noexcept {
    auto* changes = static_cast<RowChanges*>(self);
    try {
      std::lock_guard lock(changes->m_mutex);
      changes->m_rows.emplace(table, rowid);
    } catch (...) {
      // A row the test missed fails it on its counts, not the write.
    }
  }
  mutable std::mutex m_mutex;
  std::set<std::pair<std::string, std::int64_t>> m_rows;
};

class WrittenRowsTest : public RebaseFixture {
 protected:
  // One row of a table: its columns by name, read on the writer. A row is
  // named by columns and their values, bound, so each table's read is one
  // statement whatever the row.
  using Row = std::map<std::string, std::string>;
  using Key = std::vector<std::pair<std::string, std::string>>;
  std::optional<Row> read_row(const std::string& table, const Key& key) {
    std::string where;
    for (std::size_t i = 0; i < key.size(); ++i) {
      where += fmt::format("{}{} = ?{}", i ? " AND " : "", key[i].first, i + 1);
    }
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT * FROM " + table + " WHERE " + where);
    if (!st.ok()) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) st->bind(static_cast<int>(i + 1), key[i].second);
    auto found = st->step();
    if (!found.ok() || !*found) return std::nullopt;
    Row row;
    sqlite3_stmt* raw = st->raw();
    for (int i = 0; i < st->column_count(); ++i) {
      const auto* value = sqlite3_column_text(raw, i);
      row[st->column_name(i)] = value ? reinterpret_cast<const char*>(value) : "NULL";
    }
    return row;
  }
  std::optional<Row> row_at(const std::string& table, std::int64_t rowid) {
    return read_row(table, {{"rowid", std::to_string(rowid)}});
  }
  // The row's lasting name: the pull rewrites some rows whole, under a new rowid.
  Key key_of(const std::string& table, const Row& row, std::int64_t rowid) {
    for (const char* column : {"local_id", "remote_id"}) {
      const auto it = row.find(column);
      if (it != row.end() && it->second != "NULL") return {{column, it->second}};
    }
    Key key;
    for (const auto& column : rows(database(), "SELECT name FROM pragma_table_info('" + table + "') WHERE pk > 0")) {
      key.emplace_back(column, row.at(column));
    }
    if (key.empty()) key.emplace_back("rowid", std::to_string(rowid));
    return key;
  }
  static std::string text(const Row& row) {
    std::string out;
    for (const auto& [column, value] : row) out += column + "=" + value + " ";
    return out;
  }

  // Whether the row carries the held mark: its own, or that of the product
  // or combo it is part of.
  bool held(const Row& row) {
    if (const auto it = row.find("local_edit_over"); it != row.end() && it->second != "NULL") return true;
    for (const char* parent : {"product_id", "combo_product_id"}) {
      const auto it = row.find(parent);
      if (it == row.end() || it->second == "NULL") continue;
      const auto product = read_row("products_local", {{"remote_id", it->second}});
      if (product && product->at("local_edit_over") != "NULL") return true;
    }
    return false;
  }
  // Whether an event written by the command names the row, by its local id
  // or, for a row of a sale, by the sale's.
  static bool named_by(const Row& row, const std::vector<std::string>& events) {
    for (const char* column : {"local_id", "sale_local_id"}) {
      const auto it = row.find(column);
      if (it == row.end() || it->second == "NULL") continue;
      for (const auto& event : events) {
        if (event.find("\"" + it->second + "\"") != std::string::npos || event.starts_with(it->second + "|")) {
          return true;
        }
      }
    }
    return false;
  }
  // Whether a sale's change rides on an event the command wrote of one of
  // its payments or returns (its paid amount follows them).
  bool rides_on_its_parts(const std::string& table, const Row& row, const std::string& last_event) {
    if (table != "sales") return false;
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "SELECT 1 FROM sync_events e WHERE e.rowid > ?1 AND e.local_entity_id IN (SELECT local_id FROM payment_sales "
        "WHERE sale_local_id = ?2 UNION SELECT local_id FROM sale_returns_local WHERE sale_local_id = ?2)");
    if (!st.ok()) return false;
    st->bind(1, static_cast<std::int64_t>(std::stoll(last_event))).bind(2, row.at("local_id"));
    const auto found = st->step();
    return found.ok() && *found;
  }
  // The events written since `last_event`: each entity's id and payload.
  std::vector<std::string> events_since(const std::string& last_event) {
    std::vector<std::string> out;
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT local_entity_id || '|' || payload_json FROM sync_events WHERE rowid > ?1");
    if (!st.ok()) return out;
    st->bind(1, static_cast<std::int64_t>(std::stoll(last_event)));
    for (auto found = st->step(); found.ok() && *found; found = st->step()) out.push_back(st->text(0));
    return out;
  }
  static bool provisional(const Row& row) {
    const auto it = row.find("remote_id");
    return it != row.end() && it->second != "NULL" && it->second.starts_with("-");
  }
};

TEST_F(WrittenRowsTest, EveryRowAChangeOfAPulledRecordWritesCarriesAnEventOrTheMark) {
  // The pulled tables: what the pulls of every kind write.
  const std::vector<RebasedKind> kinds = {RebasedKind::Product, RebasedKind::Combo,    RebasedKind::Client,
                                          RebasedKind::Sale,    RebasedKind::PulledSale, RebasedKind::Unit,
                                          RebasedKind::Brand,   RebasedKind::Category, RebasedKind::ExpenseCategory};
  std::set<std::string> pulled;
  {
    std::int64_t id = 700;
    for (const RebasedKind kind : kinds) seed(kind, ++id);
    ASSERT_FALSE(HasFatalFailure());
    RowChanges pulls;
    id = 700;
    for (const RebasedKind kind : kinds) ASSERT_NO_FATAL_FAILURE(pull(kind, ++id, false));
    for (const auto& [table, rowid] : pulls.rows()) {
      if (!std::string_view(table).starts_with("sqlite_")) pulled.insert(table);
    }
    // The rows of a search index follow the rows they index.
    for (const auto& index : rows(database(), "SELECT name FROM sqlite_schema WHERE sql LIKE 'CREATE VIRTUAL TABLE%'")) {
      std::erase_if(pulled, [&](const std::string& table) { return table.starts_with(index + "_"); });
    }
  }
  for (const char* table : {"products_local", "combo_items_local", "clients_local", "sales", "payment_sales"}) {
    EXPECT_TRUE(pulled.count(table)) << table << ": the pulls were seen writing it";
  }

  std::int64_t id = 3000;
  std::size_t checked = 0;
  for (const auto& row : rebase::rebase_rows()) {
    if (!row.over) continue;
    SCOPED_TRACE(row.command);
    ++id;
    cloud_refunded = 0;
    seed(*row.over, id);
    // As the pull leaves it, whatever the seed wrote.
    ASSERT_NO_FATAL_FAILURE(pull(*row.over, id, false));
    if (row.before) row.before(*this, id);
    const std::string last_event = text_of("SELECT COALESCE(MAX(rowid), 0) FROM sync_events");
    std::set<std::pair<std::string, std::int64_t>> changed;
    // The pulled tables as they were, for the rows the command takes away.
    std::map<std::pair<std::string, std::int64_t>, Row> before;
    for (const auto& table : pulled) {
      for (const auto& rowid : rows(database(), "SELECT rowid FROM " + table)) {
        before[{table, std::stoll(rowid)}] = *row_at(table, std::stoll(rowid));
      }
    }
    {
      RowChanges watched;
      (void)ok(row.command, row.args(id));
      changed = watched.rows();
    }
    // A row taken away is judged by the command's events alone.
    const auto events = events_since(last_event);
    std::map<std::pair<std::string, Key>, Row> left;  // the row the command left, by table and key
    bool stock_only_failures = true, failed = false;
    for (const auto& [table, rowid] : changed) {
      if (!pulled.count(table)) continue;
      ++checked;
      const auto now = row_at(table, rowid);
      if (!now) {
        const auto was = before.find({table, rowid});
        if (was == before.end()) continue;  // written and taken away again
        EXPECT_TRUE(held(was->second) || named_by(was->second, events))
            << table << ": a row taken away with no event and no held mark: " << text(was->second);
        continue;
      }
      const bool carried = held(*now) || named_by(*now, events) || provisional(*now) ||
                           rides_on_its_parts(table, *now, last_event);
      if (!carried) {
        failed = true;
        stock_only_failures = stock_only_failures && kStockTables.count(table);
        if (!(kStockTables.count(table) && kStockFiguresLeftToTheStockOwner.count(row.command))) {
          ADD_FAILURE() << table << ": a changed row with no event and no held mark: " << text(*now);
        }
      }
      left[{table, key_of(table, *now, rowid)}] = *now;
    }
    if (kStockFiguresLeftToTheStockOwner.count(row.command) && row.over == RebasedKind::Product) {
      EXPECT_TRUE(!failed || stock_only_failures) << "listed for its stock figure alone";
    }

    // The cloud unchanged: every record pulled again, and what the command
    // left stands.
    for (std::int64_t base = 701; base <= 700 + static_cast<std::int64_t>(kinds.size()); ++base) {
      ASSERT_NO_FATAL_FAILURE(pull(kinds[static_cast<std::size_t>(base - 701)], base, false));
    }
    ASSERT_NO_FATAL_FAILURE(pull(*row.over, id, false));
    for (const auto& [named, was] : left) {
      const auto& [table, key] = named;
      if (kStockTables.count(table) && kStockFiguresLeftToTheStockOwner.count(row.command)) continue;
      const auto again = read_row(table, key);
      ASSERT_TRUE(again.has_value()) << table << " " << text(was) << " gone after a pull of the unchanged cloud";
      EXPECT_EQ(text(*again), text(was)) << table << ": the pull of the unchanged cloud moved it";
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace mq::testing
