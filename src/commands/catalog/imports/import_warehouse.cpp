// The warehouse imports put their stock into.
#include <utility>
#include <vector>

#include "commands/catalog/imports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::imports {

namespace {

Result<std::vector<std::pair<std::int64_t, bool>>> transactional_warehouses(db::Conn& c, std::int64_t empresa_id) {
  auto stmt = TRY(c.prepare("SELECT remote_id,is_default FROM warehouses WHERE empresa_id=?1 AND is_transactional=1"));
  stmt.bind(1, empresa_id);
  // Each entry is the warehouse id and whether it is marked as default.
  std::vector<std::pair<std::int64_t, bool>> listed;
  while (TRY(stmt.step())) listed.emplace_back(stmt.int64(0), stmt.int64(1) != 0);
  return listed;
}

}  // namespace

Result<std::int64_t> resolve_import_warehouse(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  if (empresa_id < 1 || user_id < 1) return Error{"Sin sesión activa"};
  auto read = transactional_warehouses(c, empresa_id);
  if (!read.ok()) return db::db_error("Error leyendo las bodegas de la empresa", read.error());
  const auto& listed = *read;
  std::vector<std::pair<std::int64_t, bool>> kept;
  // Warehouses the user may not use are dropped before defaults are counted, so a refused default
  // neither wins nor makes the choice ambiguous.
  for (const auto& warehouse : listed) {
    auto usable = warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, warehouse.first);
    if (usable.ok()) {
      kept.push_back(warehouse);
    } else if (usable.error().kind != ErrorKind::Other) {
      // Only a refusal leaves a warehouse out; an unreadable one could be
      // the one the stock belongs in.
      return db::db_error("Error consultando almacenes", usable.error());
    }
  }
  std::optional<std::int64_t> chosen;
  int defaults = 0;
  for (const auto& [id, is_default] : kept) {
    if (!is_default) continue;
    ++defaults;
    // Holds the last default seen, which is meaningful only when exactly one was counted.
    chosen = id;
  }
  // With 3 as default and 5 not, the answer is 3. If 3 is refused, 5 is the only one left and is
  // chosen. If both are defaults, or neither is, no rule applies and the user is asked to select
  // one.
  if (defaults == 1) return *chosen;
  if (kept.size() == 1) return kept.front().first;
  return Error{"Selecciona un almacén autorizado; no hay un almacén predeterminado inequívoco."};
}

}  // namespace mq::imports
