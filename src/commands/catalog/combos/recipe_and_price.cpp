// What the combo form and the combo import share: the session's company, the
// price rule, the recipe's cost and the recipe writer.
#include <cmath>

#include "commands/catalog/combos/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::combos {

namespace {

// Five decimals, halves away from zero.
double round_to_five_decimals(double value) { return std::round(value * 100000) / 100000; }

}  // namespace

Result<std::int64_t> combo_session_empresa_id(const RequestCtx& ctx, db::Conn& c) {
  // A terminal's request is answered from its own session alone. It returns before the
  // auth_session read, so it never borrows the company of whoever is signed in on the desktop.
  if (const LanSessionContext* lan = ctx.lan_session()) {
    if (lan->empresa_id == 0) return Error{"Sin sesion activa"};
    return lan->empresa_id;
  }
  auto row = db::query_row(c, "SELECT empresa_id FROM auth_session WHERE id = 1");
  // NotFound falls through to the same answer as nobody signed in. Any other failure is reported
  // as a database error, so a broken read does not look like a missing session.
  if (!row.ok() && row.error().kind != ErrorKind::NotFound) return db::db_error("Error leyendo la sesión", row.error());
  if (row.ok()) {
    if (auto id = db::read_int(*row, 0); id.ok()) return *id;
  }
  return Error{"Sin sesion activa"};
}

ComboPrices combo_prices(double price, double tax_percent, std::string_view tax_method) {
  const double factor = tax_percent / 100 + 1;
  // Only the derived price is rounded; the typed one is returned untouched. At 19 percent the
  // factor is 1.19: a price of 119 gives net 100 and total 119 under method "2", and net 119 and
  // total 141.61 otherwise. The rate test sends a zero or negative rate to the second return
  // whatever the method.
  if (tax_method == "2" && tax_percent > 0) return {round_to_five_decimals(price / factor), price};
  return {price, round_to_five_decimals(factor * price)};
}

Result<double> combo_items_cost(db::Conn& c, const std::vector<RecipeItem>& items, std::int64_t empresa_id) {
  double sum = 0;
  for (const RecipeItem& item : items) {
    const auto cost = TRY(db::query_value<double>(c, "Error leyendo el costo del componente",
                                                  "SELECT cost FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2",
                                                  item.product_id, empresa_id));
    // The skip comes before the unit factor is asked for, so the unit of an item without a cost
    // cannot fail the sum.
    if (!cost) continue;
    // The quantity the sale takes from stock, in the product's own unit.
    sum += *cost * TRY(products::unit_quantity_factor(c, item.product_id, item.unit_id, item.quantity));
  }
  // Rounding waits for the full sum so that small parts are not lost: three parts of 0.000004 make
  // 0.000012 and give 0.00001, while rounding each one first would give 0.
  return round_to_five_decimals(sum);
}

// This only adds rows. To replace a recipe, delete_combo_recipe must run first, or the old rows
// stay beside the new ones.
Result<void> save_combo_recipe(db::Conn& c, std::int64_t combo_id, const std::vector<RecipeItem>& items,
                               const std::vector<RecipeVariant>& variants, std::string_view now) {
  for (const RecipeItem& item : items) {
    TRY(db::execute(c, "Error guardando receta",
                    "INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    combo_id, item.product_id, item.quantity, item.unit_id, now));
  }
  for (const RecipeVariant& variant : variants) {
    TRY(db::execute(c, "Error guardando variante",
                    "INSERT INTO combo_variants_local (combo_product_id, product_id, quantity, extra_price, unit_id, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    combo_id, variant.product_id, variant.quantity, variant.extra_price, variant.unit_id, now));
  }
  return success();
}

Result<void> delete_combo_recipe(db::Conn& c, std::int64_t combo_id, std::string_view context) {
  // These are two statements, so a failure of the second leaves the items already deleted until
  // the caller rolls back. A combo without recipe rows is no error.
  TRY(db::execute(c, context, "DELETE FROM combo_items_local WHERE combo_product_id = ?1", combo_id));
  TRY(db::execute(c, context, "DELETE FROM combo_variants_local WHERE combo_product_id = ?1", combo_id));
  return success();
}

Result<std::vector<ComboVariantDetail>> load_combo_variants(db::Conn& c, std::int64_t combo_id) {
  // The left join keeps a variant whose product has no local row: it is named 'Producto' and has
  // no base unit.
  auto rows = db::read_fitting_records<ComboVariantDetail>(
      c,
      "SELECT cv.id AS id, cv.combo_product_variant_id AS combo_product_variant_id, cv.product_id AS product_id, "
      "COALESCE(p.name, 'Producto') AS product_name, cv.quantity AS quantity, cv.extra_price AS extra_price, "
      "cv.unit_id AS unit_id, p.unit_id AS base_unit_id FROM combo_variants_local cv "
      "LEFT JOIN products_local p ON p.remote_id = cv.product_id WHERE cv.combo_product_id = ?1 ORDER BY cv.id",
      {combo_id});
  if (!rows.ok()) return db::db_error("Error leyendo las variantes del combo", rows.error());
  return rows;
}

}  // namespace mq::combos
