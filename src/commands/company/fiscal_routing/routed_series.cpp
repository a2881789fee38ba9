// The series the warehouse routes use, for the sequence settings.
#include <algorithm>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fiscal_routing {

namespace {

// A route's codes as stored, before they are checked.
struct StoredSeries {
  std::optional<std::int64_t> rucadicional_id;
  std::string establecimiento_code;
  std::string pto_emision_code;
};
constexpr auto json_record(const StoredSeries*) { return json::record_of<StoredSeries>("StoredSeries"); }

Result<RoutedSeries> checked_series(const StoredSeries& stored) {
  RoutedSeries series;
  series.rucadicional_id = stored.rucadicional_id;
  series.establecimiento_code = TRY(normalize_fiscal_code(stored.establecimiento_code));
  series.pto_emision_code = TRY(normalize_fiscal_code(stored.pto_emision_code));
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
  auto stored = db::read_remaining_fitting_records<StoredSeries>(*stmt);
  if (!stored.ok()) return db::db_error(kContext, stored.error());
  std::vector<RoutedSeries> series;
  for (const auto& route : *stored) {
    auto checked = checked_series(route);
    if (!checked.ok()) continue;
    RoutedSeries& next = *checked;
    const bool seen = std::any_of(series.begin(), series.end(), [&](const RoutedSeries& s) {
      return s.rucadicional_id == next.rucadicional_id && s.establecimiento_code == next.establecimiento_code &&
             s.pto_emision_code == next.pto_emision_code;
    });
    if (!seen) series.push_back(std::move(next));
  }
  return series;
}

}  // namespace mq::fiscal_routing
