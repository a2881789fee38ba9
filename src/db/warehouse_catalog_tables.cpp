/*
 * Runs the catalogue's schema script on the connection and puts the same opening sentence on
 * either failure, loading the script or executing it.
 */
#include "db/warehouse_catalog_tables.hpp"

#include "core/failure/failure.hpp"
#include "db/schema_scripts.hpp"

namespace mq::db {

Result<void> ensure_warehouse_catalog_tables(Conn& c) {
  auto sql = schema_script("/schema/warehouse_catalog.sql");
  auto r = sql.ok() ? c.exec(*sql) : Result<void>(sql.error());
  if (!r.ok()) return failure_in("No se pudo preparar el catálogo de almacenes", std::move(r).error());
  return success();
}

}  // namespace mq::db
