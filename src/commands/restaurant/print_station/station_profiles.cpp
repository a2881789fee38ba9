// The station profiles this desktop keeps: their list and deactivation.
#include <string>
#include <vector>

#include "commands/restaurant/print_station/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::print_station {

Result<std::vector<StationProfile>> list_station_profiles(db::Database& db) {
  auto g = TRY(db.read());
  // The LEFT JOIN keeps a profile whose warehouse is not known locally, with no name. IS, unlike
  // =, also matches a NULL company with a NULL one. Active profiles come first, then by warehouse.
  auto st = g.conn().prepare(
      "SELECT p.id AS id, p.empresa_id AS empresa_id, p.warehouse_id AS warehouse_id, w.name AS warehouse_name, "
      "p.device_id AS device_id, p.codigo_estacion AS codigo_estacion, p.is_active != 0 AS is_active, "
      "p.last_published_at AS last_published_at, p.updated_at AS updated_at FROM station_profiles_local p "
      "LEFT JOIN warehouses w ON w.remote_id = p.warehouse_id AND w.empresa_id IS p.empresa_id "
      "ORDER BY p.is_active DESC, p.warehouse_id ASC");
  constexpr std::string_view kContext = "Error leyendo los perfiles de estación";
  if (!st.ok()) return db::db_error(kContext, st.error());
  auto profiles = db::read_remaining_fitting_records<StationProfile>(*st);
  if (!profiles.ok()) return db::db_error(kContext, profiles.error());
  return profiles;
}

Result<void> deactivate_station_profile(db::Database& db, std::int64_t warehouseId) {
  auto g = db.lock();
  // The row is kept and only switched off, so its code and credential remain and a later
  // registration can revive it. The match is by warehouse alone, whatever the device. A warehouse
  // without a profile updates no row and still succeeds.
  TRY(db::execute(g.conn(), "Error desactivando perfil",
                  "UPDATE station_profiles_local SET is_active = 0, updated_at = ?1 WHERE warehouse_id = ?2",
                  time::now_rfc3339(), warehouseId));
  return success();
}

}  // namespace mq::print_station
