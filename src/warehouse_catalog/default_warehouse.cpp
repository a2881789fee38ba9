// The default warehouse: chosen by the user, or resolved from what the
// company's boxes and documents use, and the first warehouse of a company.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/query.hpp"
#include "db/queries/schema_queries.hpp"
#include "warehouse_catalog/transactional_check.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::warehouse_catalog {

namespace {

// Tables whose rows name a warehouse, in the order they are consulted.
constexpr std::string_view kUsageTables[] = {
    "sales",          "product_warehouses_local", "purchases_local",   "boxes_local", "stock_adjustments_local",
    "sale_returns_local", "quotations",           "work_orders_local", "expenses_local",
};

struct Listed {
  std::int64_t id = 0;
  bool is_default = false;
};

Result<std::vector<Listed>> transactional_warehouses_of(db::Conn& c, std::int64_t empresa_id) {
  auto stmt = TRY(c.prepare(
      "SELECT remote_id,is_default FROM warehouses WHERE empresa_id=?1 AND is_transactional=1 ORDER BY remote_id"));
  stmt.bind(1, empresa_id);
  std::vector<Listed> out;
  while (TRY(stmt.step())) out.push_back({stmt.int64(0), stmt.int64(1) != 0});
  return out;
}

Result<std::vector<Listed>> transactional_warehouses(db::Conn& c, std::int64_t empresa_id) {
  auto listed = transactional_warehouses_of(c, empresa_id);
  if (!listed.ok()) return db::db_error("Error leyendo las bodegas de la empresa", listed.error());
  return listed;
}

bool listed(const std::vector<Listed>& list, std::int64_t id) {
  return std::any_of(list.begin(), list.end(), [id](const Listed& w) { return w.id == id; });
}

// The integer ids the statement yields that are in the list, appended to `out`.
Result<void> collect_listed(db::Stmt& stmt, const std::vector<Listed>& list, std::vector<std::int64_t>& out) {
  while (TRY(stmt.step())) {
    if (stmt.column_type(0) != db::ColType::Integer) continue;
    const auto id = stmt.int64(0);
    if (listed(list, id)) out.push_back(id);
  }
  return success();
}

void sort_unique(std::vector<std::int64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

Result<std::vector<std::int64_t>> open_box_warehouses(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id,
                                                      const std::vector<Listed>& list) {
  auto stmt = TRY(c.prepare(
      "SELECT DISTINCT warehouse_id FROM boxes_local WHERE empresa_id=?1 AND (?2=0 OR user_id=?2) "
      "AND status=0 AND closed_at IS NULL AND deleted_at IS NULL"));
  stmt.bind(1, empresa_id).bind(2, user_id);
  std::vector<std::int64_t> ids;
  TRY(collect_listed(stmt, list, ids));
  sort_unique(ids);
  return ids;
}

Result<std::vector<std::int64_t>> used_warehouses(db::Conn& c, std::int64_t empresa_id,
                                                  const std::vector<Listed>& list) {
  std::vector<std::int64_t> ids;
  for (auto table : kUsageTables) {
    if (!TRY(db::table_exists(c, table))) continue;
    // Deleted rows count too: the warehouse was used all the same. The table
    // name comes from the fixed list above.
    auto stmt = TRY(c.prepare(fmt::format("SELECT DISTINCT warehouse_id FROM {} WHERE empresa_id=?1 AND ?2=0", table)));
    stmt.bind(1, empresa_id).bind(2, std::int64_t{0});
    TRY(collect_listed(stmt, list, ids));
  }
  sort_unique(ids);
  return ids;
}

Result<void> record_default(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id) {
  TRY(db::execute(c, "Error guardando la bodega predeterminada",
                  "UPDATE warehouses SET is_default=CASE WHEN remote_id=?2 THEN 1 ELSE 0 END "
                  "WHERE empresa_id=?1 AND is_transactional=1",
                  empresa_id, warehouse_id));
  return success();
}

// Steps 3 to 8 of the resolution, inside the caller's transaction.
Result<std::optional<std::int64_t>> choose_default(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id) {
  const auto list = TRY(transactional_warehouses(c, empresa_id));
  std::vector<std::int64_t> defaults;
  for (const auto& w : list) {
    if (w.is_default) defaults.push_back(w.id);
  }
  if (defaults.size() == 1) return defaults.front();
  if (list.size() == 1) return list.front().id;

  if (TRY(db::table_exists(c, "boxes_local"))) {
    const auto mine = TRY(open_box_warehouses(c, empresa_id, user_id, list));
    if (mine.size() == 1) {
      // Recorded only when every open box of the company agrees.
      const auto everyone = TRY(open_box_warehouses(c, empresa_id, 0, list));
      if (everyone.size() == 1) {
        TRY(record_default(c, empresa_id, mine.front()));
      }
      return mine.front();
    }
  }

  const auto used = TRY(used_warehouses(c, empresa_id, list));
  std::optional<std::int64_t> choice;
  if (used.empty()) {
    if (!list.empty()) choice = list.front().id;
  } else if (used.size() == 1) {
    choice = used.front();
  }
  if (choice) {
    TRY(record_default(c, empresa_id, *choice));
  }
  return choice;
}

}  // namespace

Result<void> set_default_warehouse(db::Guard& g, std::int64_t empresa_id, std::int64_t warehouse_id) {
  if (empresa_id < 1) return Error{"No hay empresa local registrada."};
  auto tx = TRY(g.savepoint("set_default_warehouse"));
  if (!TRY(detail::is_transactional_warehouse(g.conn(), empresa_id, warehouse_id))) {
    return Error{"El almacén no está disponible para esta empresa."};
  }
  TRY(record_default(g.conn(), empresa_id, warehouse_id));
  return tx.commit("Error guardando la bodega predeterminada");
}

Result<std::optional<std::int64_t>> resolve_default_warehouse(db::Guard& g, std::int64_t empresa_id,
                                                              std::int64_t user_id) {
  if (empresa_id < 1) return Error{"No hay empresa local registrada."};
  auto tx = TRY(g.savepoint("resolve_default_warehouse"));
  const auto choice = TRY(choose_default(g.conn(), empresa_id, user_id));
  TRY(tx.commit("Error guardando la bodega predeterminada"));
  return choice;
}

Result<void> ensure_company_warehouses(db::Guard& g, std::int64_t empresa_id, std::int64_t user_id,
                                       std::string_view name, std::string_view now) {
  if (empresa_id < 1) return Error{"No hay empresa local registrada."};
  auto tx = TRY(g.savepoint("ensure_company_warehouses"));
  auto& c = g.conn();
  if (!TRY(db::query_exists(
      c, "Error buscando la empresa local", "SELECT 1 FROM companies WHERE remote_id=?1", empresa_id))) {
    return Error{"La empresa local no coincide con la sesión."};
  }
  if (!TRY(db::query_exists(
      c, "Error buscando las bodegas de la empresa", "SELECT 1 FROM warehouses WHERE empresa_id=?1", empresa_id))) {
    // The id is one above the highest of every company: warehouse ids are
    // the cloud's, unique across companies.
    TRY(db::execute(c, "Error creando la bodega de la empresa",
                    "INSERT INTO warehouses(remote_id,empresa_id,name,is_default,is_transactional,updated_at) "
                    "SELECT COALESCE(MAX(remote_id),0)+1,?1,?2,1,1,?3 FROM warehouses",
                    empresa_id, name, now));
  }
  TRY(resolve_default_warehouse(g, empresa_id, user_id));
  return tx.commit("Error guardando las bodegas de la empresa");
}

}  // namespace mq::warehouse_catalog
