// The series the warehouse routes use, for the sequence settings.
#include <algorithm>

#include "commands/fiscal_routing/fiscal_routing.hpp"
#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"

namespace mq::fiscal_routing {

// Lists the distinct series of a company's active warehouse routes, in the order the rows first
// give them. Two routes that share 001, 002 and the same rucadicional_id yield one entry. A
// database error fails the whole listing, while a single unusable row is skipped.
Result<std::vector<RoutedSeries>> list_routed_series(db::Conn& c, std::int64_t empresa_id) {
  constexpr std::string_view kContext = "No se pudo listar las rutas fiscales";
  auto stmt = c.prepare(
      "SELECT rucadicional_id, establecimiento_code, pto_emision_code FROM fiscal_warehouse_routing_local "
      "WHERE empresa_id = ?1 AND is_active = 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, empresa_id);
  std::vector<RoutedSeries> series;
  while (true) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) break;
    auto ruc = db::read_opt_int(*stmt, 0);
    auto estab = db::read_text(*stmt, 1);
    auto pto = db::read_text(*stmt, 2);
    // A value that cannot be read, or below a code that cannot be normalised, costs only its own
    // row.
    if (!ruc.ok() || !estab.ok() || !pto.ok()) continue;
    auto estab_code = normalize_fiscal_code(*estab);
    auto pto_code = normalize_fiscal_code(*pto);
    if (!estab_code.ok() || !pto_code.ok()) continue;
    RoutedSeries next{*ruc, std::move(estab_code).value(), std::move(pto_code).value()};
    // Compares codes after normalising, so different spellings of one series merge. Two absent
    // rucadicional_id values count as equal, unlike NULLs in SQL.
    const bool seen = std::any_of(series.begin(), series.end(), [&](const RoutedSeries& s) {
      return s.rucadicional_id == next.rucadicional_id && s.establecimiento_code == next.establecimiento_code &&
             s.pto_emision_code == next.pto_emision_code;
    });
    if (!seen) series.push_back(std::move(next));
  }
  return series;
}

}  // namespace mq::fiscal_routing
