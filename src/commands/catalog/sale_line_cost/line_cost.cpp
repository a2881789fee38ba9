/*
 * Works out what one sold line costs. A unit cost given as zero or more wins; otherwise the
 * catalogue's cost is used, converted by the sale unit's operator when the line is sold in a unit
 * other than the product's own. resolve_product_unit_cost reads the tax setting and, if needed,
 * the catalogue row, then hands both to resolve_product_unit_cost_with, which also serves a caller
 * that already holds them. A product or unit that is not found is logged and the costing goes on,
 * while a failed read is returned as an error.
 */
#include <string>

#include "commands/catalog/products/products.hpp"
#include "commands/catalog/sale_line_cost/operations.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "core/db/conn.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::sale_line_cost {

namespace {

constexpr std::string_view kLineCostLogTarget = "app_lib::commands::sale_line_cost";

// Folds only A to Z, so the bytes of accented letters must be equal as they stand.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An absent or deleted product gives an empty optional rather than an error, which lets the caller
// cost it at 0 and still stop on a failed read. A NULL cost reads as 0.
Result<std::optional<CatalogueCost>> catalogue_cost(db::Conn& c, std::int64_t empresa_id, std::int64_t product_id) {
  const auto fail = [&](const Error& e) {
    return Error{"No se pudo resolver el costo del producto " + std::to_string(product_id) + ": " + e.message};
  };
  auto st = c.prepare("SELECT unit_id, COALESCE(cost,0) FROM products_local "
                      "WHERE remote_id=?1 AND empresa_id=?2 AND deleted_at IS NULL");
  if (!st.ok()) return fail(st.error());
  st->bind(1, product_id).bind(2, empresa_id);
  auto row = st->step();
  if (!row.ok()) return fail(row.error());
  if (!*row) return std::optional<CatalogueCost>{};
  return std::optional<CatalogueCost>{CatalogueCost{st->opt_int64(0), st->real(1)}};
}

struct UnitOperator {
  std::string op;
  double value = 0;
};

// A row whose operator or value is NULL cannot be read: an error, as any
// other failure of the statement.
Result<std::optional<UnitOperator>> sale_unit_operator(db::Conn& c, std::int64_t empresa_id, std::int64_t product_id,
                                                        std::int64_t unit_id) {
  const auto fail = [&](std::string_view message) {
    return Error{"No se pudo resolver la presentación del producto " + std::to_string(product_id) + ": " +
                 std::string(message)};
  };
  auto st = c.prepare("SELECT operator, operator_value FROM units_local "
                      "WHERE remote_id=?1 AND empresa_id=?2 AND deleted_at IS NULL");
  if (!st.ok()) return fail(st.error().message);
  st->bind(1, unit_id).bind(2, empresa_id);
  auto row = st->step();
  if (!row.ok()) return fail(row.error().message);
  if (!*row) return std::optional<UnitOperator>{};
  if (st->is_null(0) || st->is_null(1)) return fail("operador o factor de la presentación vacío");
  return std::optional<UnitOperator>{UnitOperator{st->text(0), st->real(1)}};
}

}  // namespace

// The type is trimmed first, then the codes are compared exactly and the words without regard to
// ASCII case: " Pieza " is not costed. Combos are refused here too; a caller that wants them
// costed has to ask for them separately, as resolve_product_unit_cost_with does.
bool is_costed_product_type(std::string_view type_product) {
  const std::string_view type = text::trim_unicode_space(type_product);
  if (is_service_product_type(type) || is_combo_product_type(type)) return false;
  if (type == "8" || type == "10" || type == "11") return false;
  for (std::string_view word : {"part", "pieza", "parte", "custom", "productbilling", "product billing"}) {
    if (equals_ascii_nocase(type, word)) return false;
  }
  return true;
}

Result<bool> costs_include_tax(db::Conn& c, std::int64_t empresa_id) {
  const auto includes_tax = bootstrap::read_include_tax_in_cost(c, empresa_id);
  if (!includes_tax.ok()) return db::db_error("Error leyendo la configuración de costos", includes_tax.error());
  return *includes_tax;
}

Result<LineCost> resolve_product_unit_cost(db::Conn& c, std::int64_t empresa_id, std::int64_t product_id,
                                           std::optional<std::int64_t> sale_unit_id,
                                           std::optional<double> unit_cost, double quantity, double tax_percent,
                                           std::string_view type_product) {
  const bool includes_tax = TRY(costs_include_tax(c, empresa_id));
  std::optional<CatalogueCost> catalogue;
  // A given cost needs nothing of the catalogue.
  if (!(unit_cost && *unit_cost >= 0)) catalogue = TRY(catalogue_cost(c, empresa_id, product_id));
  return resolve_product_unit_cost_with(c, includes_tax, empresa_id, product_id, catalogue, sale_unit_id, unit_cost,
                                        quantity, tax_percent, type_product);
}

// An empty `catalogue` means that the product is absent, and the line then costs 0 with a warning.
// A caller that skips the lookup must therefore have a unit cost of zero or more to pass.
Result<LineCost> resolve_product_unit_cost_with(db::Conn& c, bool includes_tax, std::int64_t empresa_id,
                                                std::int64_t product_id,
                                                const std::optional<CatalogueCost>& catalogue,
                                                std::optional<std::int64_t> sale_unit_id,
                                                std::optional<double> unit_cost, double quantity,
                                                double tax_percent, std::string_view type_product) {
  double cost = 0;
  // Zero counts as a given cost. A negative one or NaN fails the comparison and falls back to the
  // catalogue.
  if (unit_cost && *unit_cost >= 0) {
    cost = *unit_cost;
  } else {
    const std::optional<CatalogueCost>& product = catalogue;
    if (!product) {
      log::warn(kLineCostLogTarget, "Producto {} ausente del catálogo de empresa {}: se vende con costo 0", product_id,
                empresa_id);
    } else {
      cost = product->cost;
      // Both sides are optionals: a product without a unit differs from whatever sale unit is
      // given, so its conversion is looked up too.
      if (sale_unit_id && product->unit_id != sale_unit_id) {
        const auto unit = TRY(sale_unit_operator(c, empresa_id, product_id, *sale_unit_id));
        if (!unit) {
          log::warn(kLineCostLogTarget,
                    "Presentación {} ausente o borrada del producto {}, empresa {}: se usa el costo del catálogo sin "
                    "convertir",
                    *sale_unit_id, product_id, empresa_id);
        } else if (unit->op.size() == 1 && unit->value > 0) {
          // A catalogue cost of 2.5 becomes 30 with "*" and 12, or 0.25 with "/" and 10. The
          // factor was tested to be above zero, so the division is never by zero; another operator
          // or factor leaves the cost as it was.
          if (unit->op == "*") cost *= unit->value;
          if (unit->op == "/") cost /= unit->value;
        }
      }
    }
  }
  const bool costed = is_costed_product_type(type_product) || is_combo_product_type(type_product);
  // Only the line's total is rounded, the unit cost goes out in full: 3 units at 0.3333333 make
  // 0.9999999, stored as 1.
  return LineCost{cost, round_cost_micros(quantity * cost), tax_percent, includes_tax, costed};
}

}  // namespace mq::sale_line_cost
