// The cost a line split off an earlier sale keeps: its source line's, scaled
// to the new quantity, rather than a cost computed again from today's
// catalogue.
#include <fmt/format.h>

#include "commands/products/products.hpp"
#include "commands/sale_line_cost/operations.hpp"
#include "core/db/conn.hpp"

namespace mq::sale_line_cost {

Result<std::optional<SplitLineCost>> split_source_line_cost(db::Conn& c, std::string_view source_sale_local_id,
                                                            std::int64_t empresa_id, std::int64_t product_id,
                                                            std::optional<std::int64_t> sale_unit_id,
                                                            double unit_price, double quantity) {
  auto stmt = TRY(c.prepare(
      "SELECT DISTINCT sd.unit_cost, sd.line_cost, COALESCE(sd.line_cost_quantity, sd.quantity), "
      "sd.line_cost_includes_tax, sd.tax_percent, COALESCE(sd.type_product, p.type_product, '') "
      "FROM sale_details sd LEFT JOIN products_local p ON p.remote_id = sd.product_id AND p.empresa_id = sd.empresa_id "
      "WHERE sd.sale_local_id = ?1 AND sd.empresa_id = ?2 AND sd.product_id = ?3 "
      "AND (?4 IS NULL OR sd.sale_unit_id = ?4) AND sd.unit_price = ?5 AND sd.line_cost IS NOT NULL"));
  stmt.bind(1, source_sale_local_id).bind(2, empresa_id).bind(3, product_id).bind(4, sale_unit_id).bind(5, unit_price);
  std::optional<SplitLineCost> found;
  while (TRY(stmt.step())) {
    const double covered = stmt.real(2);
    const double source_cost = stmt.real(1);
    const std::string type = stmt.text(5);
    const SplitLineCost here{stmt.real(0),
                             round_cost_micros(covered > 0 ? quantity * source_cost / covered : source_cost),
                             stmt.real(4), stmt.int64(3) != 0,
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
