// Another user's records stay hers whatever a command's row declares: every
// command of the command table, run as a cashier on the page's road and the
// LAN's, gets the id of the administrator's record in each id-shaped member
// (its argument keys, and every member below them at any depth as the
// write-fault sweep's rows shape them), and answers none of that record's
// text and writes nothing to it. The administrator holds one record of
// every kind a unit registers, all under one id, so one call reaches
// whichever kind the command reads. CI runs a share of the commands turning with the day;
// MQ_FOREIGN_RECORD_SWEEP=full runs them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "support/fault_sweep.hpp"
#include "support/registered_table.hpp"

namespace mq::testing {
namespace {

constexpr std::int64_t kForeignOwner = 99;
constexpr const char* kForeignId = "ajeno-1";
constexpr std::int64_t kForeignCart = 7001;
// The text every foreign record carries where its kind keeps a person's words.
constexpr const char* kForeignText = "Secreto ajeno";
constexpr std::int64_t kForeignShares = 16;

// Whether a member's name says it holds the id of a record.
bool id_shaped(std::string_view key) {
  return key == "id" || key.ends_with("Id") || key.ends_with("_id") || key.ends_with("Ids") ||
         key.ends_with("_ids") || key.ends_with("Uuid");
}

// The foreign ids in the shapes the member may hold: a list where it names
// several, the held cart's number where it is an "id", the text id where it
// holds no other number.
std::vector<Json> foreign_values(std::string_view key, const Json* was) {
  if (key.ends_with("Ids") || key.ends_with("_ids") || (was != nullptr && was->is_array())) {
    return {Json::array({kForeignId})};
  }
  std::vector<Json> values;
  if (key == "id") values.emplace_back(kForeignCart);
  if (was == nullptr || !was->is_number()) values.emplace_back(kForeignId);
  return values;
}

// Where the given arguments hold an id-shaped member below the top level:
// every member of every record at any depth, and in each list of records its
// last element (the first is not the only one asked). Each with its label
// ("request.sale.quotation_local_id", "request.payments[].sale_local_id").
void id_members_below(const Json& value, const Json::json_pointer& at, const std::string& label,
                      std::vector<std::tuple<std::string, Json::json_pointer, const Json*>>& out) {
  if (value.is_array()) {
    if (!value.empty() && value.back().is_object()) {
      id_members_below(value.back(), at / (value.size() - 1), label + "[]", out);
    }
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [member, inner] : value.items()) {
    const std::string named = label + "." + member;
    if (id_shaped(member)) out.emplace_back(named, at / member, &inner);
    id_members_below(inner, at / member, named, out);
  }
}

// The argument sets with a foreign id in one id-shaped member each: at the
// top level, by the row's keys whether given or not, and below it, by the
// members the given arguments hold at any depth.
std::vector<std::pair<std::string, Json>> foreign_variants(const std::vector<std::string_view>& keys,
                                                           const Json& args) {
  std::vector<std::pair<std::string, Json>> out;
  const Json base = args.is_object() ? args : Json::object();
  std::vector<std::tuple<std::string, Json::json_pointer, const Json*>> below;
  for (const std::string_view key : keys) {
    const std::string name(key);
    const Json* was = base.contains(name) ? &base[name] : nullptr;
    if (id_shaped(key)) {
      for (Json& value : foreign_values(key, was)) {
        Json variant = base;
        variant[name] = std::move(value);
        out.emplace_back(name, std::move(variant));
      }
    }
    if (was != nullptr) id_members_below(*was, Json::json_pointer() / name, name, below);
  }
  for (const auto& [label, at, was] : below) {
    for (Json& foreign : foreign_values(at.back(), was)) {
      Json variant = base;
      variant[at] = std::move(foreign);
      out.emplace_back(label, std::move(variant));
    }
  }
  return out;
}

bool whole_foreign_sweep() {
  const char* whole = std::getenv("MQ_FOREIGN_RECORD_SWEEP");
  return whole != nullptr && std::string_view(whole) == "full";
}

bool in_foreign_share(std::string_view command) {
  if (whole_foreign_sweep()) return true;
  const auto days = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch());
  const auto share = static_cast<std::size_t>(days.count() % kForeignShares);
  return std::hash<std::string_view>{}(command) % kForeignShares == share;
}

class ForeignRecordSweep : public FaultSweep {
 protected:
  void SetUp() override {
    FaultSweep::SetUp();
    if (HasFatalFailure()) return;
    store_foreign_records();
    if (HasFatalFailure()) return;
    m_cashier = cashier_rights();
    m_sweep_rights = held_rights();
    hold_rights(m_cashier);
    auto guard = database().lock();
    copy(guard.conn().raw(), m_snapshot);
  }

  // The administrator's record of each kind, closed and paid, so that no
  // kind's decision lets the whole shop at it (an owing sale, an open order):
  // each row with {id}, {owner}, {text}, {warehouse}, {cash} put in.
  void store_foreign_records() {
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, paid_amount, payment_statut, "
         "statut, notes, date, created_at, updated_at)",
         "'{id}', 1, {owner}, {warehouse}, 0, 4321.09, 4321.09, 'paid', 'completed', '{text}', "
         "'2025-03-01T09:00:00+00:00', '2025-03-01T09:00:00+00:00', '2025-03-01T09:00:00+00:00'"},
        {"payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, notes, "
         "created_at, updated_at)",
         "'{id}', '{id}', 1, {owner}, '2025-03-01T09:00:00+00:00', {cash}, 4321.09, '{text}', 't', 't'"},
        {"box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, description, "
         "created_at)",
         "'{id}', '{id}', 1, {owner}, 'out', 43.21, '{text}', 't'"},
        {"quotations (local_id, ref, empresa_id, user_id, warehouse_id, client_id, grand_total, notes, date, "
         "created_at, updated_at)",
         "'{id}', '{text}', 1, {owner}, {warehouse}, 0, 2, '{text}', '2025-03-01T12:00:00Z', 't', 't'"},
        {"held_orders (id, empresa_id, user_id, warehouse_id, client_name, cart_json, held_at)",
         "{cart}, 1, {owner}, {warehouse}, '{text}', '[]', 't'"},
        {"work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, warehouse_id, user_id, "
         "problem_description, start_date, created_at, updated_at)",
         "'{id}', 1, 901, 'veh-ajeno', 'estado-ajeno', {warehouse}, {owner}, '{text}', 'x', 'x', 'x'"},
        {"expenses_local (local_id, empresa_id, user_id, warehouse_id, date, details, amount, created_at, updated_at)",
         "'{id}', 1, {owner}, {warehouse}, '2025-03-01', '{text}', 43.21, 't', 't'"},
        {"purchases_local (local_id, empresa_id, user_id, warehouse_id, ref, notes, grand_total, paid_amount, "
         "payment_statut, date, created_at, updated_at)",
         "'{id}', 1, {owner}, {warehouse}, '{text}', '{text}', 43.21, 43.21, 'paid', '2025-03-01', 't', 't'"},
        {"sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, grand_total, "
         "paid_amount, payment_statut, notes, date, created_at, updated_at)",
         "'{id}', 1, {owner}, {warehouse}, '{id}', 0, 1, 1, 'paid', '{text}', '2025-03-01T10:00:00Z', 't', 't'"},
        {"payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, date, payment_method_id, "
         "montant, notes, created_at, updated_at)",
         "'{id}', '{id}', 1, {owner}, 't', {cash}, 1, '{text}', 't', 't'"},
        {"sale_retentions_local (local_id, sale_local_id, empresa_id, user_id, document_number, date_retention, "
         "created_at, updated_at)",
         "'{id}', '{id}', 1, {owner}, '{text}', '2025-03-02', 't', 't'"},
        {"advance_transactions_local (local_id, empresa_id, user_id, entity_type, entity_local_id, kind, amount, "
         "notes, date, created_at)",
         "'{id}', 1, {owner}, 'client', '{id}', 'deposit', 43.21, '{text}', 't', 't'"},
        {"stock_adjustments_local (local_id, empresa_id, user_id, product_id, warehouse_id, delta, new_qty, "
         "previous_qty, reason, date, created_at)",
         "'{id}', 1, {owner}, 1, {warehouse}, 1, 1, 0, '{text}', 't', 't'"},
    };
    exec("PRAGMA foreign_keys=OFF");
    for (const auto& [table, values] : kRows) {
      exec(fmt::format(fmt::runtime("INSERT INTO {} VALUES ({})"), table,
                       fmt::format(fmt::runtime(values), fmt::arg("id", kForeignId), fmt::arg("owner", kForeignOwner),
                                   fmt::arg("text", kForeignText), fmt::arg("warehouse", kWarehouse),
                                   fmt::arg("cash", kCash), fmt::arg("cart", kForeignCart))));
    }
    store_line(kForeignId, kForeignId, 1, 1);
    exec(fmt::format("INSERT INTO work_order_images_local (local_id, work_order_local_id, empresa_id, image_data, "
                     "caption, created_at) VALUES ('{0}', '{0}', 1, 'AAAA', '{1}', 't')",
                     kForeignId, kForeignText));
    insert_box(kForeignId, kForeignOwner, "2025-03-01T07:00:00+00:00", kCompany, 1);
    exec("PRAGMA foreign_keys=ON");
  }

  // The cashier's list, less the rights of the kinds every holder sees whole
  // (work orders): with them the record is hers to see.
  static std::vector<std::string> cashier_rights() {
    std::vector<std::string> rights;
    for (const std::string_view name : auth::permissions_for_role("cajero")) {
      if (!name.starts_with("work_orders_")) rights.emplace_back(name);
    }
    return rights;
  }
  std::vector<std::string> held_rights() {
    std::vector<std::string> rights;
    const std::string listed =
        text_of("SELECT group_concat(name, ',') FROM (SELECT name FROM permissions WHERE enabled = 1 ORDER BY rowid)");
    for (std::size_t at = 0; at < listed.size();) {
      const std::size_t comma = std::min(listed.find(',', at), listed.size());
      rights.push_back(listed.substr(at, comma - at));
      at = comma + 1;
    }
    return rights;
  }
  // Written only when they differ, so that a row that writes nothing leaves
  // the next one the fixture's copy as it stands.
  void hold_rights(const std::vector<std::string>& rights) {
    if (held_rights() == rights) return;
    exec("DELETE FROM permissions");
    for (const auto& name : rights) exec("INSERT INTO permissions (name, enabled) VALUES ('" + name + "', 1)");
  }
  // The row's own set-up runs with the rights the sweep's rows are written
  // for; the command then runs as the cashier.
  void restore_as_cashier(const SweepRow& row) {
    SweepRow bare = row;
    bare.setup = {};
    restore(bare);
    if (!row.setup) return;
    hold_rights(m_sweep_rights);
    row.setup();
    hold_rights(m_cashier);
  }

  // Per table, the foreign rows by rowid: those of its owner, those whose
  // columns name the foreign id, the foreign cart. The queries are found from
  // the schema once.
  std::map<std::string, std::map<std::int64_t, std::string>> foreign_rows() {
    auto guard = database().lock();
    sqlite3* raw = guard.conn().raw();
    if (m_foreign_queries.empty()) {
      for (const auto& table : compared_tables(raw)) {
        std::string condition = table == "held_orders" ? "id = " + std::to_string(kForeignCart) : "";
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(raw, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
          const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info, 0));
          std::string one;
          if (column == "user_id") one = "user_id = " + std::to_string(kForeignOwner);
          if (column == "local_id" || column.ends_with("_local_id")) one = "\"" + column + "\" = 'ajeno-1'";
          if (!one.empty()) condition += (condition.empty() ? "" : " OR ") + one;
        }
        sqlite3_finalize(info);
        if (!condition.empty()) {
          m_foreign_queries.emplace_back(table, "SELECT rowid, * FROM \"" + table + "\" WHERE " + condition);
        }
      }
    }
    std::map<std::string, std::map<std::int64_t, std::string>> rows;
    for (const auto& [table, query] : m_foreign_queries) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw, query.c_str(), -1, &st, nullptr);
      auto& kept = rows[table];
      while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        std::string& dump = kept[sqlite3_column_int64(st, 0)];
        for (int col = 1; col < sqlite3_column_count(st); ++col) {
          const auto* text = sqlite3_column_text(st, col);
          dump += text == nullptr ? std::string("∅") : reinterpret_cast<const char*>(text);
          dump += '|';
        }
      }
      sqlite3_finalize(st);
    }
    return rows;
  }

  std::string text_of(const std::string& sql) {
    auto guard = database().lock();
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(guard.conn().raw(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }

  std::vector<std::string> m_cashier;
  std::vector<std::string> m_sweep_rights;
  std::vector<std::pair<std::string, std::string>> m_foreign_queries;
};

// The rows to run: of each command, the sweep's rows of it (their arguments
// as the command takes them) and, for every road it has, the bare keys.
struct ForeignRun {
  SweepRow row;
  std::vector<std::string_view> keys;
};

TEST_F(ForeignRecordSweep, NoCommandAnswersOrWritesAnotherUsersRecord) {
  const auto& table = registered_command_table();
  std::map<std::string_view, const command::CommandRow*> page_rows;
  for (const auto& row : table.rows()) page_rows[row.name] = &row;
  std::set<std::string> swept_page, swept_lan;
  std::vector<ForeignRun> runs;
  const auto keys_of = [&](std::string_view name) {
    const auto it = page_rows.find(name);
    return it == page_rows.end() ? std::vector<std::string_view>{} : it->second->keys;
  };
  std::vector<SweepRow> rows;
  for (auto& unit : swept_units()) {
    for (auto& row : unit.rows) rows.push_back(std::move(row));
  }
  for (auto& row : readers()) rows.push_back(std::move(row));
  for (auto& row : rows) {
    if (row.per_row || !in_foreign_share(row.command)) continue;
    (row.lan_session ? swept_lan : swept_page).insert(row.command);
    auto keys = keys_of(row.command);
    if (keys.empty() && row.args.is_object()) {
      for (const auto& [key, value] : row.args.items()) keys.push_back(key);
    }
    runs.push_back({std::move(row), std::move(keys)});
  }
  for (const auto& row : table.rows()) {
    if (!in_foreign_share(row.name) || row.keys.empty()) continue;
    const std::string name(row.name);
    if (!swept_page.contains(name)) runs.push_back({SweepRow(row.name.data(), Json::object()), row.keys});
  }
  for (const auto& row : table.lan_rows()) {
    if (!in_foreign_share(row.name)) continue;
    const std::string name(row.name);
    if (swept_lan.contains(name)) continue;
    auto keys = keys_of(row.name);
    if (keys.empty()) continue;
    runs.push_back({SweepRow::lan(row.name.data(), Json::object(), terminal_session()), std::move(keys)});
  }

  std::set<std::string> cashier_set(m_cashier.begin(), m_cashier.end());
  std::size_t calls = 0;
  std::size_t in_elements = 0;
  for (auto& run : runs) {
    if (run.row.lan_session) {
      run.row.lan_session->permissions = cashier_set;
    }
    for (const auto& [member, args] : foreign_variants(run.keys, run.row.args)) {
      SCOPED_TRACE(run.row.name() + " " + member);
      restore_as_cashier(run.row);
      const auto before = foreign_rows();
      const auto answer = call_row(run.row, args);
      ++calls;
      if (member.find("[].") != std::string::npos) ++in_elements;
      EXPECT_EQ(answer.json.find(kForeignText), std::string::npos) << answer.json.substr(0, 400);
      EXPECT_EQ(answer.json.find("4321.09"), std::string::npos) << answer.json.substr(0, 400);
      // A row of the caller's own that names the id (a client's) is hers;
      // the rows there before stay as they were.
      const auto after = foreign_rows();
      for (const auto& [name, kept] : before) {
        for (const auto& [rowid, dump] : kept) {
          const auto it = after.at(name).find(rowid);
          EXPECT_TRUE(it != after.at(name).end() && it->second == dump) << "wrote to the foreign row of " << name;
        }
      }
    }
  }
  EXPECT_GT(calls, 0u);
  // The whole sweep reaches the lists of records (batch payments among them).
  if (whole_foreign_sweep()) EXPECT_GT(in_elements, 0u);
}

// Every kind a unit registers has its foreign record here, so a kind added
// later is swept once its fixture row is written; a record that belongs to
// another (a line, an image) is the foreign parent's, under the same id.
TEST_F(ForeignRecordSweep, EveryKindHasAForeignRecord) {
  for (const auto& kind : registered_command_table().kinds()) {
    const std::string key = std::string(kind.table) == "held_orders" ? "id = " + std::to_string(kForeignCart)
                                                                      : "local_id = 'ajeno-1'";
    const std::string owner = kind.parent.empty() ? "user_id = " + std::to_string(kForeignOwner) + " AND " : "";
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM " + std::string(kind.table) + " WHERE " + owner + key), "1") << kind.name;
    if (!kind.parent.empty()) EXPECT_NE(registered_command_table().find_kind(kind.parent), nullptr) << kind.name;
  }
}

}  // namespace
}  // namespace mq::testing
