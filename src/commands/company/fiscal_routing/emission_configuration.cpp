// The settings screen's read and save of the emission mode and the fiscal
// route of every warehouse. These run on this desktop only; the company is
// the local sign-in's.
#include <map>
#include <set>

#include "commands/company/company/company.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fiscal_routing {

namespace {

// The company comes from the single sign-in row, not from the request. A failed query, a missing
// row and a sign-in without a company all end in the same message.
Result<std::int64_t> local_company(db::Conn& c) {
  auto company = db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!company.ok() || !*company) return Error{"No hay una empresa local configurada."};
  return **company;
}

// Every warehouse of the company, transactional or not, ascending; a row
// that cannot be read is left out.
Result<std::set<std::int64_t>> company_warehouses(db::Conn& c, std::int64_t empresa_id) {
  auto stmt = c.prepare("SELECT remote_id FROM warehouses WHERE empresa_id = ?1 ORDER BY remote_id");
  if (!stmt.ok()) return db::db_error("No se pudieron leer las bodegas", stmt.error());
  stmt->bind(1, empresa_id);
  auto ids = db::readable_rows(*stmt, [](const db::Stmt& s) { return db::read_int(s, 0); });
  if (!ids.ok()) return db::db_error("No se pudieron listar las bodegas", ids.error());
  // The set serves two checks in checked_routes: whether a route's warehouse belongs to the
  // company, and how many routes are needed. A warehouse left out as unreadable is therefore not
  // required, and a route naming it is refused.
  return std::set<std::int64_t>(ids->begin(), ids->end());
}

// A route that has passed the checks, with its codes already normalised, ready to be inserted as
// it stands.
struct KeptRoute {
  std::string emisor_type;
  std::int64_t emisor_id = 0;
  // Set only for a "rucadicional" issuer, and then equal to emisor_id; for "sridata" it stays
  // empty.
  std::optional<std::int64_t> rucadicional_id;
  std::string establecimiento_code;
  std::string pto_emision_code;
  // Blank text becomes empty here, so a missing address has one form only.
  std::optional<std::string> dir_establecimiento;
};

// The routes of a "warehouse" configuration, checked in the order given and
// keyed by warehouse: exactly one valid route for every company warehouse.
Result<std::map<std::int64_t, KeptRoute>> checked_routes(db::Conn& c, const std::set<std::int64_t>& warehouses,
                                                         const std::vector<FiscalWarehouseRouteInput>& routes) {
  // Without this test, no warehouses and no routes would pass the size comparison at the end, and
  // the warehouse mode would be saved with no route at all.
  if (warehouses.empty()) return Error{"Crea al menos una bodega antes de configurar emisión por almacén."};
  std::map<std::int64_t, KeptRoute> kept;
  for (const auto& route : routes) {
    if (!warehouses.contains(route.warehouse_id)) {
      return Error{"Una bodega de la ruta fiscal no pertenece a esta empresa."};
    }
    // A repeated warehouse is refused rather than the later route replacing the earlier one.
    if (kept.contains(route.warehouse_id)) return Error{"Cada bodega solo puede tener una ruta fiscal."};
    if (route.emisor_type != "sridata" && route.emisor_type != "rucadicional") {
      return Error{"El tipo de emisor de una bodega es inválido."};
    }
    TRY(ensure_issuer_allowed(c, route.emisor_type, route.emisor_id));
    KeptRoute next;
    next.establecimiento_code = TRY(normalize_fiscal_code(route.establecimiento_code));
    next.pto_emision_code = TRY(normalize_fiscal_code(route.pto_emision_code));
    next.emisor_type = route.emisor_type;
    next.emisor_id = route.emisor_id;
    if (route.emisor_type == "rucadicional") next.rucadicional_id = route.emisor_id;
    next.dir_establecimiento = non_blank_text(route.dir_establecimiento);
    kept.emplace(route.warehouse_id, std::move(next));
  }
  // Each kept key is a company warehouse and occurs once, so equal sizes prove that none is
  // missing. With warehouses 3, 5 and 8 and routes for 3 and 5, the sizes are 2 and 3 and the save
  // is refused.
  if (kept.size() != warehouses.size()) {
    return Error{"Configura una serie fiscal para cada bodega antes de activar este modo."};
  }
  return kept;
}

}  // namespace

// Gives the mode together with the company's warehouses and their active routes, both read under
// one guard.
Result<FiscalEmissionConfiguration> get_fiscal_emission_configuration(db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  const std::int64_t empresa_id = TRY(local_company(c));
  // The LEFT JOIN keeps a warehouse that has no route yet, with empty route columns, so that the
  // screen can offer it. The is_active test belongs to the join for the same reason: in the WHERE
  // clause it would drop those warehouses.
  auto stmt = c.prepare(
      "SELECT w.remote_id AS warehouse_id, w.name AS warehouse_name, fr.emisor_type, fr.emisor_id, "
      "fr.rucadicional_id, fr.establecimiento_id, fr.ptoemision_id, fr.establecimiento_code, fr.pto_emision_code, fr.dir_establecimiento FROM warehouses w "
      "LEFT JOIN fiscal_warehouse_routing_local fr ON fr.warehouse_id = w.remote_id AND fr.empresa_id = w.empresa_id "
      "AND fr.is_active = 1 WHERE w.empresa_id = ?1 ORDER BY w.remote_id");
  if (!stmt.ok()) return db::db_error("No se pudo leer la configuración fiscal", stmt.error());
  stmt->bind(1, empresa_id);
  auto routes = db::read_remaining_fitting_records<FiscalWarehouseRoute>(*stmt);
  if (!routes.ok()) return db::db_error("No se pudo listar las rutas fiscales", routes.error());
  FiscalEmissionConfiguration config;
  config.warehouse_routes = std::move(routes).value();
  config.invoice_emission_mode = TRY(invoice_emission_mode(c, empresa_id));
  return config;
}

// Replaces the company's mode and its whole set of routes. The permission, the mode and the routes
// are all checked before the transaction begins, so a refused configuration changes nothing, and
// the database guard is held from the first check to the commit.
Result<void> save_fiscal_emission_configuration(const RequestCtx& ctx, db::Database& db,
                                                FiscalEmissionConfigurationInput config) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::int64_t empresa_id = TRY(local_company(c));
  TRY(company::require_setting_system(ctx, c));
  const std::string_view requested = text::trim_unicode_space(config.invoice_emission_mode);
  // An unknown mode is refused here, before parse_emission_mode sees the text, so a misspelt mode
  // is reported instead of being left to the parser.
  if (requested != kModeRucSelector && requested != kModeWarehouse) {
    return Error{"El modo de emisión fiscal es inválido."};
  }
  const std::string mode = parse_emission_mode(config.invoice_emission_mode);
  const std::set<std::int64_t> warehouses = TRY(company_warehouses(c, empresa_id));
  std::map<std::int64_t, KeptRoute> routes;
  // In the other mode the routes sent along are neither checked nor stored; the map stays empty.
  if (mode == kModeWarehouse) routes = TRY(checked_routes(c, warehouses, config.warehouse_routes));

  const std::string now = time::now_rfc3339();
  // The write lock is taken at the start of the transaction, not at the first write. Mode and
  // routes share the transaction, so the warehouse mode cannot be stored without its routes.
  auto begun = guard.begin_immediate();
  if (!begun.ok()) return db::db_error("No se pudo iniciar el guardado fiscal", begun.error());
  db::Tx tx = std::move(begun).value();
  // A company has one settings row, updated in place when it exists; the conflict clause needs
  // empresa_id to be unique.
  TRY(db::execute(c, "No se pudo guardar el modo fiscal",
                  "INSERT INTO fiscal_emission_settings_local (empresa_id, invoice_emission_mode, source, updated_at) "
                  "VALUES (?1, ?2, 'local', ?3) ON CONFLICT(empresa_id) DO UPDATE SET "
                  "invoice_emission_mode = excluded.invoice_emission_mode, source = excluded.source, "
                  "updated_at = excluded.updated_at",
                  empresa_id, mode, now));
  // The old routes go first, so a warehouse dropped from the configuration leaves no route behind
  // and the inserts do not meet earlier rows. After a switch to the selector mode, no routes
  // remain.
  TRY(db::execute(c, "No se pudieron reemplazar las rutas fiscales",
                  "DELETE FROM fiscal_warehouse_routing_local WHERE empresa_id = ?1", empresa_id));
  // Every route gets the same timestamp as the mode. The insert leaves out establecimiento_id and
  // ptoemision_id, which the read also selects, so a route saved here has the column defaults for
  // them.
  for (const auto& [warehouse_id, route] : routes) {
    TRY(db::execute(c, "No se pudo guardar una ruta fiscal",
                    "INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
                    "rucadicional_id, establecimiento_code, pto_emision_code, dir_establecimiento, is_active, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9)",
                    warehouse_id, empresa_id, route.emisor_type, route.emisor_id, route.rucadicional_id,
                    route.establecimiento_code, route.pto_emision_code, route.dir_establecimiento, now));
  }
  TRY(tx.commit("No se pudo confirmar la configuración fiscal"));
  return success();
}

}  // namespace mq::fiscal_routing
