// The writer's half of the rebase rule, judged from what is written: every
// row a command changes in a table the pull writes carries an event the
// command wrote (or rewrote) naming it, or the held mark of the record it
// was made over, or is a record the cloud cannot name yet (a provisional
// id). The row-change hook tells which rows a command changed; the rebase
// table's test and the sweep over every writing command both judge here.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "change_counters/change_counters.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {

// The tables the pulls write, search indexes apart: the rebase table's test
// checks this against what the pulls of every kind are seen writing.
inline const std::set<std::string> kPulledTables = {
    "brands",          "categories",       "clients_local",  "combo_items_local",        "expense_categories_local",
    "payment_sales",   "product_prices_local", "products_local", "product_warehouses_local", "sales",
    "units_local"};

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
  // Of them, the rows inserted.
  std::set<std::pair<std::string, std::int64_t>> inserted() const {
    std::lock_guard lock(m_mutex);
    return m_inserted;
  }

 private:
  static void seen(void* self, int op, const char* table, std::int64_t rowid) noexcept {
    auto* changes = static_cast<RowChanges*>(self);
    try {
      std::lock_guard lock(changes->m_mutex);
      changes->m_rows.emplace(table, rowid);
      if (op == SQLITE_INSERT) changes->m_inserted.emplace(table, rowid);
    } catch (...) {
      // A row the test missed fails it on its counts, not the write.
    }
  }
  mutable std::mutex m_mutex;
  std::set<std::pair<std::string, std::int64_t>> m_rows;
  std::set<std::pair<std::string, std::int64_t>> m_inserted;
};

// One command's changes judged over the pulled tables of one database.
class WrittenRowsJudge {
 public:
  // One row of a table: its columns by name, read on the writer.
  using Row = std::map<std::string, std::string>;
  using Key = std::vector<std::pair<std::string, std::string>>;
  using Changed = std::set<std::pair<std::string, std::int64_t>>;
  struct Verdict {
    std::vector<std::string> faults;
    // The rows the command left, by table and lasting key.
    std::map<std::pair<std::string, Key>, Row> left;
    std::size_t checked = 0;  // changed rows of pulled tables
    std::size_t stock_places = 0;  // of them, stock figures judged through the pull
  };

  explicit WrittenRowsJudge(db::Database& database) : m_database(database) {}

  // Before the command: the pulled tables as they are, for the rows the
  // command changes or takes away.
  void take_before() {
    m_before.clear();
    m_refunds_not_in_cloud.clear();
    for (const auto& table : kPulledTables) {
      for (const auto& rowid : rows(m_database, "SELECT rowid FROM " + table)) {
        m_before[{table, std::stoll(rowid)}] = *row_at(table, std::stoll(rowid));
      }
    }
    auto guard = m_database.lock();
    for (const auto& [where, row] : m_before) {
      if (where.first != "sales") continue;
      const auto refunds =
          pull_rebase::unacknowledged_refunds(guard.conn(), std::stoll(row.at("empresa_id")), row.at("local_id"));
      ASSERT_TRUE(refunds.ok()) << refunds.error().message;
      if (refunds->cents != 0) m_refunds_not_in_cloud[row.at("local_id")] = refunds->cents;
    }
  }

  // `inserted`: of the changed rows, those the command inserted.
  Verdict judge(const Changed& changed, const Changed& inserted = {}) {
    m_inserted = &inserted;
    Verdict verdict;
    const auto events = events_among(changed);
    for (const auto& [table, rowid] : changed) {
      if (!kPulledTables.count(table)) continue;
      ++verdict.checked;
      const auto was = m_before.find({table, rowid});
      const auto now = row_at(table, rowid);
      if (!now) {
        // Taken away: judged by the command's events alone.
        if (was == m_before.end()) continue;  // written and taken away again
        if (!held(was->second) && !named_by(was->second, events)) {
          verdict.faults.push_back(table + ": a row taken away with no event and no held mark: " + text(was->second));
        }
        continue;
      }
      verdict.left[{table, key_of(table, *now, rowid)}] = *now;
      if (table == "product_warehouses_local") {
        ++verdict.stock_places;
        if (auto fault = stock_fault(was == m_before.end() ? nullptr : &was->second, *now, changed)) {
          verdict.faults.push_back(table + ": " + *fault);
        }
        continue;
      }
      // A new record of the till's own, which the cloud holds under no id
      // yet: no pull writes over it.
      if (was == m_before.end() && own_new_record(*now)) continue;
      if (was != m_before.end() && kitchen_held(table, was->second, *now)) continue;
      if (held(*now) || named_by(*now, events) || provisional(*now) || rides_on_its_parts(table, *now, events)) continue;
      if (was != m_before.end() && stands_through_unchanged_pull(table, was->second, *now)) continue;
      verdict.faults.push_back(table + ": a changed row with no event and no held mark: " +
                               (was == m_before.end() ? "new " + text(*now) : changes(was->second, *now)));
    }
    return verdict;
  }

  std::optional<Row> read_row(const std::string& table, const Key& key) {
    std::string where;
    for (std::size_t i = 0; i < key.size(); ++i) {
      where += fmt::format("{}{} = ?{}", i ? " AND " : "", key[i].first, i + 1);
    }
    auto guard = m_database.lock();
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

  // The columns that changed, each as it was and as it is.
  static std::string changes(const Row& was, const Row& now) {
    std::string out;
    for (const auto& [column, value] : now) {
      const auto before = was.find(column);
      if (before == was.end() || before->second != value) {
        out += column + ": " + (before == was.end() ? "-" : before->second) + " -> " + value + " ";
      }
    }
    return out;
  }
  static std::string text(const Row& row) {
    std::string out;
    for (const auto& [column, value] : row) out += column + "=" + value + " ";
    return out;
  }

 private:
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
    for (const auto& column : rows(m_database, "SELECT name FROM pragma_table_info('" + table + "') WHERE pk > 0")) {
      key.emplace_back(column, row.at(column));
    }
    if (key.empty()) key.emplace_back("rowid", std::to_string(rowid));
    return key;
  }
  // A stock figure rides on the stock's ledger: the movements the command
  // recorded for its product and warehouse add up to what the figure moved,
  // each naming the outbox event that carries it, which exists. What is
  // wrong, if anything.
  std::optional<std::string> stock_fault(const Row* was, const Row& now, const Changed& changed) {
    const auto figure = [](const Row* row) {
      if (row == nullptr) return 0.0;
      const auto qte = row->find("qte");
      return qte == row->end() || qte->second == "NULL" ? 0.0 : std::stod(qte->second);
    };
    const double moved = figure(&now) - figure(was);
    double recorded = 0, never_told = 0;
    std::string uncarried;
    for (const auto& [table, rowid] : changed) {
      if (table != "stock_movements_local") continue;
      const auto movement = row_at(table, rowid);
      if (!movement || movement->at("product_id") != now.at("product_id") ||
          movement->at("warehouse_id") != now.at("warehouse_id")) {
        continue;
      }
      recorded += std::stod(movement->at("delta"));
      const auto event = movement->at("carried_by") == "NULL"
                             ? std::nullopt
                             : read_row("sync_events", {{"local_entity_id", movement->at("event_entity")},
                                                        {"type", movement->at("carried_by")}});
      if (event) continue;
      if (gives_back_untold(*movement)) {
        never_told += std::stod(movement->at("delta"));
      } else {
        uncarried += text(*movement);
      }
    }
    if (std::fabs(recorded - moved) > 1e-9) {
      return fmt::format("a stock figure moved by {} with {} in the ledger: {}", moved, recorded,
                         was == nullptr ? "new " + text(now) : changes(*was, now));
    }
    if (!uncarried.empty()) return "a stock movement no event carries: " + uncarried;
    for (const PushOutcome outcome : {PushOutcome::Answered, PushOutcome::Refused, PushOutcome::AnswerLost}) {
      const auto laid = stock_after_unchanged_pull(figure(was), never_told, now, changed, outcome);
      if (!laid || std::fabs(*laid - figure(&now)) > 1e-9) {
        return fmt::format("after the push {} and a pull of the cloud's copy the stock reads {}, not {}: {}",
                           outcome_name(outcome), laid ? fmt::format("{}", *laid) : std::string("nothing"),
                           figure(&now), text(now));
      }
    }
    return std::nullopt;
  }
  // How the push of the command's events ended, as the outbox keeps it: the
  // cloud counted them and said so; refused them for good; or counted them
  // and the answer never came (sent, still open).
  enum class PushOutcome { Answered, Refused, AnswerLost };
  static const char* outcome_name(PushOutcome outcome) {
    switch (outcome) {
      case PushOutcome::Answered: return "answered";
      case PushOutcome::Refused: return "refused";
      case PushOutcome::AnswerLost: return "answered but lost";
    }
    return "";
  }
  // A change no event carries may undo, by its maker's word, one the cloud
  // was never told of, which only a record made before the command can
  // have made: the cloud's count never lost what it gives back. A record
  // the command made has told the cloud of all it moved.
  bool gives_back_untold(const Row& movement) {
    const std::string& record = movement.at("made_by_id");
    if (record == "NULL") return false;
    for (const auto& [table, rowid] : m_inserted ? *m_inserted : Changed{}) {
      const auto row = row_at(table, rowid);
      if (row && row->count("local_id") && row->at("local_id") == record) return false;
    }
    return true;
  }
  // The place's figure after the push ended so and a pull laid the cloud's
  // copy of it: the figure before the command, moved by the command when the
  // cloud counted it, and by what it gave back of changes the cloud never
  // counted. Every earlier change of the shop is acknowledged first. Run
  // and rolled back.
  std::optional<double> stock_after_unchanged_pull(double before, double never_told, const Row& now,
                                                   const Changed& changed, PushOutcome outcome) {
    std::string written = "0";
    for (const auto& [table, rowid] : changed) {
      if (table == "sync_events") written += "," + std::to_string(rowid);
    }
    const char* status = outcome == PushOutcome::Answered  ? "applied"
                         : outcome == PushOutcome::Refused ? "failed_permanent"
                                                           : "pending";
    const double cloud = outcome == PushOutcome::Refused ? before + never_told : std::stod(now.at("qte"));
    auto guard = m_database.lock();
    auto tx = guard.savepoint("stock_unchanged_pull");
    if (!tx.ok()) return std::nullopt;
    db::Conn& c = guard.conn();
    if (!db::execute(c, "", "UPDATE sync_events SET status = 'applied' WHERE rowid NOT IN (" + written + ")").ok() ||
        !db::execute(c, "", fmt::format("UPDATE sync_events SET status = '{}', sent_at_least_once = 1, attempts = 1 "
                                        "WHERE rowid IN ({})", status, written)).ok()) {
      return std::nullopt;
    }
    const json::Json copy{{"product_id", std::stoll(now.at("product_id"))},
                          {"warehouse_id", std::stoll(now.at("warehouse_id"))}, {"qte", cloud}};
    const json::Json changes{{"product_warehouses", {{"created", json::Json::array({copy})}}}};
    if (!pull_sync::apply_pulled_product_warehouses(c, changes, "2099-01-01T00:00:00+00:00").ok()) return std::nullopt;
    const auto laid = db::query_value<double>(
        c, "", "SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2",
        static_cast<std::int64_t>(std::stoll(now.at("product_id"))),
        static_cast<std::int64_t>(std::stoll(now.at("warehouse_id"))));
    if (!laid.ok() || !*laid) return std::nullopt;
    return **laid;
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
  // Whether what changed of an order is only its kitchen state, held by the
  // cloud's kitchen word it was made over (the kitchen state is the shop's:
  // the orders pull leaves it while the cloud's word is unchanged).
  static bool kitchen_held(const std::string& table, const Row& was, const Row& now) {
    if (table != "sales" || now.at("kitchen_edit_over") == "NULL") return false;
    static const std::set<std::string> kKitchen = {"kitchen_status", "is_cooking", "kitchen_edit_over", "updated_at"};
    for (const auto& [column, value] : now) {
      if (was.at(column) != value && !kKitchen.count(column)) return false;
    }
    return true;
  }
  // The events the command wrote or rewrote: each entity's id and payload.
  std::vector<std::pair<std::string, std::string>> events_among(const Changed& changed) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [table, rowid] : changed) {
      if (table != "sync_events") continue;
      if (const auto event = row_at(table, rowid)) out.emplace_back(event->at("local_entity_id"), event->at("payload_json"));
    }
    return out;
  }
  // Whether an event the command wrote names the row, by its local id or,
  // for a row of a sale, by the sale's.
  static bool named_by(const Row& row, const std::vector<std::pair<std::string, std::string>>& events) {
    for (const char* column : {"local_id", "sale_local_id"}) {
      const auto it = row.find(column);
      if (it == row.end() || it->second == "NULL") continue;
      for (const auto& [entity, payload] : events) {
        if (entity == it->second || payload.find("\"" + it->second + "\"") != std::string::npos) return true;
      }
    }
    return false;
  }
  // Whether a sale's change rides on an event the command wrote of one of
  // its payments or returns (its paid amount follows them).
  bool rides_on_its_parts(const std::string& table, const Row& row,
                          const std::vector<std::pair<std::string, std::string>>& events) {
    if (table != "sales" || events.empty()) return false;
    const std::string sale = row.at("local_id");
    auto guard = m_database.lock();
    auto st = guard.conn().prepare(
        "SELECT local_id FROM payment_sales WHERE sale_local_id = ?1 UNION SELECT local_id FROM sale_returns_local "
        "WHERE sale_local_id = ?1");
    if (!st.ok()) return false;
    st->bind(1, sale);
    std::set<std::string> parts;
    for (auto found = st->step(); found.ok() && *found; found = st->step()) parts.insert(st->text(0));
    for (const auto& [entity, payload] : events) {
      if (parts.count(entity)) return true;
    }
    return false;
  }
  // Whether the sales pull, given the cloud's copy of the sale as it was
  // before the command, leaves every column the command changed as the
  // command left it: the pull is run, read and rolled back. A restaurant
  // order is also the orders pull's (an open one whole, a prepaid one's
  // kitchen state on its close), which this does not run, so it is judged
  // by its events alone.
  bool stands_through_unchanged_pull(const std::string& table, const Row& was, const Row& now) {
    if (table != "sales" || was.at("remote_id") == "NULL") return false;
    const auto column = [&](const char* name) {
      const auto found = now.find(name);
      return found == now.end() ? std::string("NULL") : found->second;
    };
    if (column("statut") == "Ordenado" || column("statut") == "pendiente") return false;
    if (column("restaurant_payment_flow") != "NULL" && !column("restaurant_payment_flow").empty()) return false;
    const json::Json copy = cloud_copy_of_sale(was);
    auto guard = m_database.lock();
    auto tx = guard.savepoint("unchanged_pull");
    if (!tx.ok()) return false;
    const auto applied = pull_sales_page::apply_single_sale(guard.conn(), copy, std::stoll(was.at("empresa_id")),
                                                            "2099-01-01T00:00:00+00:00");
    if (applied.kind != pull_sync::PulledSaleKind::Ready) return false;
    auto st = guard.conn().prepare("SELECT * FROM sales WHERE local_id = ?1");
    if (!st.ok()) return false;
    st->bind(1, now.at("local_id"));
    const auto found = st->step();
    if (!found.ok() || !*found) return false;
    for (int i = 0; i < st->column_count(); ++i) {
      const std::string column = st->column_name(i);
      if (column == "updated_at" || column == "sync_status" || was.at(column) == now.at(column)) continue;
      const auto* value = sqlite3_column_text(st->raw(), i);
      if ((value ? reinterpret_cast<const char*>(value) : "NULL") != now.at(column)) return false;
    }
    return true;
  }
  // The sale as the cloud was last told of it: the row as it was, with its
  // live payments as they were and no lines (the pull then keeps the lines).
  json::Json cloud_copy_of_sale(const Row& was) const {
    const auto text = [&](const char* column) {
      const auto found = was.find(column);
      const std::string value = found == was.end() ? "NULL" : found->second;
      return value == "NULL" ? json::Json(nullptr) : json::Json(value);
    };
    const auto number = [&](const char* column) {
      const auto found = was.find(column);
      const std::string value = found == was.end() ? "NULL" : found->second;
      return value == "NULL" ? json::Json(nullptr) : json::Json(std::stod(value));
    };
    json::Json copy = json::Json::object();
    copy["remote_id"] = std::stoll(was.at("remote_id"));
    for (const char* column : {"user_id", "warehouse_id", "client_id"}) copy[column] = std::stoll(was.at(column));
    for (const char* column : {"sub_total", "tax_net", "grand_total", "tax_rate", "discount", "shipping",
                               "paid_amount", "pharmacy_savings"}) {
      copy[column] = number(column);
    }
    for (const char* column : {"date", "receipt_type", "notes", "calculation_snapshot_json", "remote_ref", "doc_name",
                               "sri_state", "infofactura", "clave_acceso", "numero_autorizacion", "fecha_autorizacion",
                               "payment_statut"}) {
      copy[column] = text(column);
    }
    // The cloud's paid amount holds no refund it has not acknowledged.
    if (const auto refunds = m_refunds_not_in_cloud.find(was.at("local_id")); refunds != m_refunds_not_in_cloud.end()) {
      copy["paid_amount"] = std::stod(was.at("paid_amount")) + static_cast<double>(refunds->second) / 100.0;
    }
    copy["details"] = json::Json::array();
    copy["deleted_payment_ids"] = json::Json::array();
    json::Json payments = json::Json::array();
    for (const auto& [where, payment] : m_before) {
      if (where.first != "payment_sales" || payment.at("sale_local_id") != was.at("local_id")) continue;
      if (payment.at("deleted_at") != "NULL" || payment.at("remote_id") == "NULL") continue;
      payments.push_back({{"remote_id", std::stoll(payment.at("remote_id"))},
                          {"montant", std::stod(payment.at("montant"))},
                          {"payment_method_id", std::stoll(payment.at("payment_method_id"))},
                          {"date", payment.at("date")}});
    }
    copy["payments"] = std::move(payments);
    return copy;
  }
  // No cloud id of its own, or part of a record under a provisional one.
  static bool own_new_record(const Row& row) {
    if (const auto it = row.find("remote_id"); it != row.end() && it->second == "NULL") return true;
    for (const char* parent : {"product_id", "combo_product_id"}) {
      const auto it = row.find(parent);
      if (it != row.end() && it->second.starts_with("-")) return true;
    }
    return false;
  }
  static bool provisional(const Row& row) {
    const auto it = row.find("remote_id");
    return it != row.end() && it->second != "NULL" && it->second.starts_with("-");
  }

  db::Database& m_database;
  const Changed* m_inserted = nullptr;
  std::map<std::pair<std::string, std::int64_t>, Row> m_before;
  // By sale, in cents: what refunds took off here that the cloud's copy lacks.
  std::map<std::string, std::int64_t> m_refunds_not_in_cloud;
};

}  // namespace mq::testing
