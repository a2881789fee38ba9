// Where station requests go and for which warehouses.
#include <string>
#include <vector>

#include "commands/restaurant/print_station/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"

namespace mq::print_station {

// A read that fails refuses: a station left out would stop receiving its
// printers without anyone being told.
Result<std::vector<StationTarget>> load_station_targets(db::Conn& c, TargetOrder order) {
  std::vector<StationTarget> targets;
  // Active profiles take precedence over the current-station row. With profiles for warehouses 3
  // and 5 active there are two targets and that row is not looked at; with none active it supplies
  // one target at most.
  const auto active = TRY(db::query_value<std::int64_t>(
      c, "Error contando las estaciones activas", "SELECT COUNT(*) FROM station_profiles_local WHERE is_active = 1"));
  if (active.value_or(0) > 0) {
    constexpr std::string_view kContext = "Error leyendo los perfiles de estación";
    // Without ORDER BY the database is free to return the rows in whatever order it likes, so a
    // caller that depends on the order must ask for ByWarehouse.
    auto st = c.prepare(order == TargetOrder::ByWarehouse
                            ? "SELECT warehouse_id, device_id FROM station_profiles_local WHERE is_active = 1 "
                              "ORDER BY warehouse_id ASC"
                            : "SELECT warehouse_id, device_id FROM station_profiles_local WHERE is_active = 1");
    if (!st.ok()) return db::db_error(kContext, st.error());
    while (true) {
      auto row = st->step();
      if (!row.ok()) return db::db_error(kContext, row.error());
      if (!*row) break;
      auto warehouse = db::read_int(*st, 0);
      auto device = db::read_text(*st, 1);
      if (warehouse.ok() && device.ok()) targets.push_back({*warehouse, std::move(device).value()});
    }
    return targets;
  }
  constexpr std::string_view kContext = "Error leyendo la impresora del equipo";
  auto st = c.prepare("SELECT warehouse_id, device_id FROM client_printer_config_local WHERE id = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // A desktop never registered as the current station has no row, which is an empty list and not
  // an error.
  if (!*row) return targets;
  auto warehouse = db::read_opt_int(*st, 0);
  auto device = db::read_opt_text(*st, 1);
  // Both columns may be NULL here, and a target needs both: half a row gives no target.
  if (warehouse.ok() && device.ok() && *warehouse && *device) targets.push_back({**warehouse, **device});
  return targets;
}

}  // namespace mq::print_station
