#include <fmt/format.h>

#include "db/schema_scripts.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::warehouse_catalog {

Result<void> ensure_warehouse_catalog_tables(db::Conn& c) {
  auto sql = db::schema_script("/schema/warehouse_catalog.sql");
  auto r = sql.ok() ? c.exec(*sql) : Result<void>(sql.error());
  if (!r.ok()) return Error{fmt::format("No se pudo preparar el catálogo de almacenes: {}", r.error().message)};
  return success();
}

}  // namespace mq::warehouse_catalog
