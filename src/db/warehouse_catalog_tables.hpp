// The warehouse catalogue's tables, a step of the schema creation.
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// Creates the membership and snapshot tables when missing; the error is
// "No se pudo preparar el catálogo de almacenes: " and the engine's sentence.
Result<void> ensure_warehouse_catalog_tables(Conn& c);

}  // namespace mq::db
