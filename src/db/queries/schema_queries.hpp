// Questions about the database itself and its size, and the box ordinal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

Result<bool> table_exists(Conn& c, std::string_view table);

// The first row of the integrity check: "ok" for a sound database.
Result<std::string> integrity_check_result(Conn& c);
Result<std::int64_t> count_sales(Conn& c);
Result<std::int64_t> count_products(Conn& c);
Result<std::int64_t> count_clients(Conn& c);

// The number of boxes created up to and including this one, over every
// company and user, ordered by the creation-time text; 0 for a box that does
// not exist.
Result<std::int64_t> box_ordinal(Conn& c, std::string_view box_local_id);

}  // namespace mq::db
