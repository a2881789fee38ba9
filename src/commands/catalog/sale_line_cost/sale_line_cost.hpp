// The economic cost of a sold line: the unit cost in the unit it was sold
// in, the cost of the whole line, and whether the company keeps its product
// costs with tax included. Sale creation resolves every line with it before
// storing the sale. Every function reads on the caller's connection, under
// its lock; none writes. The cost reports' SQL functions come from here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::startup {
class StartupSteps;
}

namespace mq::sale_line_cost {

struct LineCost {
  double unit_cost = 0;
  double line_cost = 0;
  double tax_percent = 0;
  bool includes_tax = false;
  bool is_costed = false;
};

// Whether a product type counts as goods: not a service, not a combo, not
// one of the billing-only types ("8", "10", "11", part, custom, product
// billing ...). The empty type counts as goods.
bool is_costed_product_type(std::string_view type_product);

// A given unit cost of 0 or more is taken as it is; otherwise the catalogue
// cost of the company's live product, converted to the sale unit. A product
// or sale unit missing from the catalogue is logged and costs 0 or stays
// unconverted; a database failure is an error naming the product. The line
// cost is quantity times unit cost, to six decimals.
Result<LineCost> resolve_product_unit_cost(db::Conn& c, std::int64_t empresa_id, std::int64_t product_id,
                                           std::optional<std::int64_t> sale_unit_id,
                                           std::optional<double> unit_cost, double quantity, double tax_percent,
                                           std::string_view type_product);
// Whether the company's costs include VAT, as every line cost above reads it:
// for a caller costing many lines, which reads it once and gives it below.
Result<bool> costs_include_tax(db::Conn& c, std::int64_t empresa_id);
// The company's live product as the costing reads it: its own unit and its
// cost (0 when NULL). None when the product is not a live one of the company.
struct CatalogueCost {
  std::optional<std::int64_t> unit_id;
  double cost = 0;
};
// The same as resolve_product_unit_cost, for a caller that read the product's
// `catalogue` row itself (with the rest of what it needs of the product).
Result<LineCost> resolve_product_unit_cost_with(db::Conn& c, bool includes_tax, std::int64_t empresa_id,
                                                std::int64_t product_id,
                                                const std::optional<CatalogueCost>& catalogue,
                                                std::optional<std::int64_t> sale_unit_id,
                                                std::optional<double> unit_cost, double quantity,
                                                double tax_percent, std::string_view type_product);

// The cost a line split off an earlier sale carries over from its source line.
struct SplitLineCost {
  double unit_cost = 0;
  double line_cost = 0;  // scaled to the new line's quantity
  double tax_percent = 0;
  bool line_cost_includes_tax = false;
  bool is_stock = false;
};
// nullopt when no source line has a stored cost; an error when several
// differing costs match, since picking one would misstate the margin. Runs on
// the caller's locked connection.
Result<std::optional<SplitLineCost>> split_source_line_cost(db::Conn& c, std::string_view source_sale_local_id,
                                                            std::int64_t empresa_id, std::int64_t product_id,
                                                            std::optional<std::int64_t> sale_unit_id,
                                                            double unit_price, double quantity);

// A stored line's cost facts, taken before a pulled sale replaces its lines
// so the new lines keep the costs (and the returns) of the lines they continue.
struct StoredLineCost {
  std::optional<std::int64_t> remote_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  double unit_price = 0;
  double unit_cost = 0;
  std::optional<double> line_cost;
  double line_cost_quantity = 0;  // the line's quantity when none is stored
  std::optional<bool> line_cost_includes_tax;
  std::string local_id;
};
// The sale's current lines; empty on a database without stored line costs.
// Answers the database's own text on failure.
Result<std::vector<StoredLineCost>> backfill_sale_line_costs(db::Conn& c, std::int64_t empresa_id,
                                                             std::string_view sale_local_id);
// For one line just inserted from the cloud: keeps the cost the cloud sent,
// or else the cost of the replaced line it continues (matched entries leave
// `pool`, so none serves twice), and re-points the sale's returns from that
// line to the new one. Writes on the caller's connection inside its
// transaction; answers the database's own text on failure.
Result<void> apply_pulled_line_costs(std::vector<StoredLineCost>& pool, db::Conn& c, std::int64_t empresa_id,
                                     std::string_view sale_local_id, std::string_view line_local_id,
                                     const json::Json& pulled_line);

// Has every connection the program opens get the cost reports' SQL functions,
// sale_is_service(type) and sale_economic_cost(...eleven line values).
void register_sale_line_cost_sql_functions(startup::StartupSteps& steps);

}  // namespace mq::sale_line_cost
