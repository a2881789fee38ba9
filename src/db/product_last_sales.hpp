// The kept latest sale of each product (schema/product_last_sales.sql), a
// step of the schema creation.
#pragma once

#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// The SQL expression for the moment of the text `x` names, as the script's
// {{moment(x)}}: a julian day to the second, NULL for a text that is no
// plain moment (and for any other value).
std::string sale_moment_sql(std::string_view x);

// Creates the table and its triggers, and fills it again from the live
// sales and lines.
Result<void> keep_product_last_sales(Conn& c);

}  // namespace mq::db
