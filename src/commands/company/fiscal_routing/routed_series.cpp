// The series the warehouse routes use, for the sequence settings.
#include <algorithm>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"

namespace mq::fiscal_routing {

namespace {

Result<RoutedSeries> read_routed_series(const db::Stmt& s) {
  RoutedSeries series;
  series.rucadicional_id = TRY(db::read_opt_int(s, 0));
  const std::string estab = TRY(db::read_text(s, 1));
  const std::string pto = TRY(db::read_text(s, 2));
  series.establecimiento_code = TRY(normalize_fiscal_code(estab));
  series.pto_emision_code = TRY(normalize_fiscal_code(pto));
  return series;
}

}  // namespace

Result<std::vector<RoutedSeries>> list_routed_series(db::Conn& c, std::int64_t empresa_id) {
  constexpr std::string_view kContext = "No se pudo listar las rutas fiscales";
  auto stmt = c.prepare(
      "SELECT rucadicional_id, establecimiento_code, pto_emision_code FROM fiscal_warehouse_routing_local "
      "WHERE empresa_id = ?1 AND is_active = 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, empresa_id);
  // Routes that cannot be read or carry invalid codes are left out.
  auto routes = db::readable_rows(*stmt, read_routed_series);
  if (!routes.ok()) return db::db_error(kContext, routes.error());
  std::vector<RoutedSeries> series;
  for (auto& next : *routes) {
    const bool seen = std::any_of(series.begin(), series.end(), [&](const RoutedSeries& s) {
      return s.rucadicional_id == next.rucadicional_id && s.establecimiento_code == next.establecimiento_code &&
             s.pto_emision_code == next.pto_emision_code;
    });
    if (!seen) series.push_back(std::move(next));
  }
  return series;
}

}  // namespace mq::fiscal_routing
