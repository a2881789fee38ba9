// What the files of the line costing share and no other unit calls: the
// precision of stored costs, the cost a split line carries over, and the SQL
// cost functions behind the startup registration.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "core/result.hpp"

namespace mq::sale_line_cost {

// A cost brought to six decimals, halves away from zero: stored line costs
// keep that precision, so a cost read back compares equal to a cost made now.
inline double round_cost_micros(double value) { return std::round(value * 1'000'000.0) / 1'000'000.0; }

// The failure to read a product's sale-unit conversion, as the line costing
// words it.
Error presentation_read_error(std::int64_t product_id, const Error& cause);

// sale_is_service and sale_economic_cost, for the cost reports' SQL.
Result<void> register_sale_cost_functions(db::Conn& c);

}  // namespace mq::sale_line_cost
