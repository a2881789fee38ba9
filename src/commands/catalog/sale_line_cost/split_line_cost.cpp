// The cost a line split off an earlier sale keeps: its source line's, scaled
// to the new quantity, rather than a cost computed again from today's
// catalogue.
#include <fmt/format.h>

#include "commands/catalog/products/products.hpp"
#include "commands/catalog/sale_line_cost/operations.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sale_line_cost {

namespace {

// A costed line of the source sale; a missing type reads as "".
struct SourceCostColumns {
  double unit_cost = 0;
  double line_cost = 0;
  double covered_quantity = 0;
  std::int64_t line_cost_includes_tax = 0;
  double tax_percent = 0;
  std::string type_product;
};
constexpr auto json_record(const SourceCostColumns*) { return json::record_of<SourceCostColumns>("SourceCostColumns"); }

}  // namespace

Result<std::optional<SplitLineCost>> split_source_line_cost(db::Conn& c, std::string_view source_sale_local_id,
                                                            std::int64_t empresa_id, std::int64_t product_id,
                                                            std::optional<std::int64_t> sale_unit_id,
                                                            double unit_price, double quantity) {
  auto stmt = TRY(c.prepare(
      "SELECT DISTINCT sd.unit_cost AS unit_cost, sd.line_cost AS line_cost, "
      "COALESCE(sd.line_cost_quantity, sd.quantity) AS covered_quantity, "
      "sd.line_cost_includes_tax AS line_cost_includes_tax, sd.tax_percent AS tax_percent, "
      "COALESCE(sd.type_product, p.type_product, '') AS type_product "
      "FROM sale_details sd LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id = sd.empresa_id "
      "WHERE sd.sale_local_id = ?1 AND sd.empresa_id = ?2 AND sd.product_id = ?3 "
      "AND (?4 IS NULL OR sd.sale_unit_id = ?4) AND sd.unit_price = ?5 AND sd.line_cost IS NOT NULL"));
  stmt.bind(1, source_sale_local_id).bind(2, empresa_id).bind(3, product_id).bind(4, sale_unit_id).bind(5, unit_price);
  std::optional<SplitLineCost> found;
  for (const auto& row : TRY((db::read_remaining_records<SourceCostColumns, db::ColumnKinds::Converted>(stmt)))) {
    const double covered = row.covered_quantity;
    const double source_cost = row.line_cost;
    const std::string& type = row.type_product;
    const SplitLineCost here{row.unit_cost,
                             round_cost_micros(covered > 0 ? quantity * source_cost / covered : source_cost),
                             row.tax_percent, row.line_cost_includes_tax != 0,
                             is_stock_product_type(type) || is_combo_product_type(type)};
    // The same dish added twice in different quantities is two combinations
    // of one cost: only costs that differ once scaled are ambiguous.
    if (found && !(found->unit_cost == here.unit_cost && found->line_cost == here.line_cost &&
                   found->tax_percent == here.tax_percent &&
                   found->line_cost_includes_tax == here.line_cost_includes_tax && found->is_stock == here.is_stock)) {
      return Error{"No se puede identificar el costo original de la línea repartida"};
    }
    found = here;
  }
  return found;
}

Error presentation_read_error(std::int64_t product_id, const Error& cause) {
  return Error{fmt::format("No se pudo resolver la presentación del producto {}: {}", product_id, cause.message),
               cause.kind};
}

}  // namespace mq::sale_line_cost
