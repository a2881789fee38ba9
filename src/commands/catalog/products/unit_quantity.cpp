// A quantity given in a sale unit, brought to the product's own unit: what
// sales, returns and work orders take from or give back to stock.
#include "commands/catalog/products/products.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::products {

namespace {

struct SaleUnitConversion {
  std::string op;
  double factor = 0;
};
constexpr auto json_record(const SaleUnitConversion*) {
  return json::record_of<SaleUnitConversion>("SaleUnitConversion");
}

constexpr std::string_view kUnitQuantityContext = "Error leyendo catálogo";

}  // namespace

Result<double> unit_quantity_factor(db::Conn& c, std::int64_t product_id, std::optional<std::int64_t> sale_unit_id,
                                    double quantity) {
  if (!sale_unit_id) return quantity;
  const auto own_unit = TRY(db::query_value<std::int64_t>(
      c, kUnitQuantityContext, "SELECT unit_id FROM products_local WHERE remote_id = ?1", product_id));
  if (own_unit == sale_unit_id) return quantity;
  auto unit = db::read_record<SaleUnitConversion, db::ColumnKinds::Converted>(
      c,
      "SELECT COALESCE(operator, '*') AS op, COALESCE(operator_value, 1) AS factor FROM units_local "
      "WHERE remote_id = ?1",
      {*sale_unit_id});
  if (!unit.ok()) return db::db_error(kUnitQuantityContext, unit.error());
  if (!*unit) return quantity;
  const double factor = (*unit)->factor;
  if (factor <= 0) return quantity;
  return (*unit)->op == "/" ? quantity / factor : quantity * factor;
}

}  // namespace mq::products
