// The combo form's writes: creating a combo with its recipe, replacing its
// row and recipe, and deleting it. Each is one savepoint: a failure anywhere
// leaves the combo row, its recipe and the provisional counter as they were.
#include "commands/catalog/combos/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/provisional_ids.hpp"

namespace mq::combos {

namespace {

struct ComboFormValues {
  std::string name;  // trimmed
  ComboPrices prices;
  double cost = 0;
  std::vector<RecipeItem> items;
  std::vector<RecipeVariant> variants;
};

Result<ComboFormValues> combo_form_values(db::Conn& c, const ComboInput& input, std::int64_t empresa_id) {
  ComboFormValues out;
  out.name = std::string(text::trim_unicode_space(input.name));
  if (out.name.empty()) return Error{"El nombre del combo es requerido"};
  out.prices = combo_prices(input.price, input.tax_percent, input.tax_method);
  for (const ComboItemInput& item : input.items) {
    out.items.push_back({item.product_id, item.quantity, item.unit_id});
  }
  for (const ComboVariantInput& variant : input.variants) {
    out.variants.push_back({variant.product_id, variant.quantity, variant.extra_price, variant.unit_id});
  }
  out.cost = TRY(combo_items_cost(c, out.items, empresa_id));
  return out;
}

// The refusal of a combo's text longer than its use allows.
Result<void> combo_text_bounds(const ComboInput& input) {
  return text::check_text_bounds({{"El nombre del combo", input.name, text::kProductNameBound},
                                  {"El código del combo", text::bounded_view(input.code), text::kCodeBound},
                                  {"El método de impuesto del combo", input.tax_method, text::kLabelBound}});
}

// After the combo row's update: none changed is an unknown combo; otherwise
// its old recipe goes, or the new one would stand beside it.
Result<void> drop_recipe_of_changed_combo(db::Conn& c, int changed, std::int64_t remote_id,
                                          std::string_view context) {
  if (changed == 0) return Error{"Combo no encontrado", ErrorKind::NotFound};
  return delete_combo_recipe(c, remote_id, context);
}

}  // namespace

Result<std::int64_t> create_combo(const RequestCtx& ctx, db::Database& db, ComboInput input) {
  TRY(combo_text_bounds(input));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  TRY(products::require_product_right(ctx, c, products::ProductRight::Add));
  const ComboFormValues form = TRY(combo_form_values(c, input, empresa_id));
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("create_combo"));
  const std::int64_t id = TRY(products::take_provisional_product_id(c, now));
  TRY(db::execute(c, "Error creando combo",
                  "INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, category_id, tax_id, "
                  "tax_percent, tax_method, cost, unit_price, net_price, total_price, image_url, impresora_logica_id, "
                  "is_active, updated_at) VALUES (?1, ?2, ?3, ?4, '7', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1, "
                  "?15)",
                  id, empresa_id, form.name, input.code, input.category_id, input.tax_id, input.tax_percent,
                  input.tax_method, form.cost, input.price, form.prices.net_price, form.prices.total_price,
                  input.image_url, input.impresora_logica_id, now));
  TRY(save_combo_recipe(c, id, form.items, form.variants, now));
  TRY(tx.commit("Error guardando el combo"));
  return id;
}

Result<void> update_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, ComboInput input) {
  TRY(combo_text_bounds(input));
  constexpr std::string_view kContext = "Error actualizando combo";
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  TRY(products::require_product_right(ctx, c, products::ProductRight::Edit));
  const ComboFormValues form = TRY(combo_form_values(c, input, empresa_id));
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("update_combo"));
  // Every column takes the form's value: an absent optional clears it. The
  // deleted flag is left alone. A combo the cloud sent is held by the
  // version the edit was made over, as a product edit is, recipe included.
  const int changed = TRY(db::execute(
      c, kContext,
      "UPDATE products_local SET name = ?1, code = ?2, category_id = ?3, tax_id = ?4, tax_percent = ?5, "
      "tax_method = ?6, cost = ?7, unit_price = ?8, net_price = ?9, total_price = ?10, image_url = ?11, "
      "impresora_logica_id = ?12, updated_at = ?13, " MQ_HELD_OVER_CLOUD_VERSION " WHERE remote_id = ?14 AND empresa_id = ?15 "
      "AND type_product IN ('combo','7','ComboProducto') AND (remote_id < 0 OR type_product = 'combo')",
      form.name, input.code, input.category_id, input.tax_id, input.tax_percent, input.tax_method, form.cost,
      input.price, form.prices.net_price, form.prices.total_price, input.image_url, input.impresora_logica_id, now,
      remote_id, empresa_id));
  TRY(drop_recipe_of_changed_combo(c, changed, remote_id, kContext));
  TRY(save_combo_recipe(c, remote_id, form.items, form.variants, now));
  TRY(tx.commit("Error guardando el combo"));
  return success();
}

Result<void> delete_combo(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id) {
  constexpr std::string_view kContext = "Error eliminando combo";
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  TRY(products::require_product_right(ctx, c, products::ProductRight::Delete));
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("delete_combo"));
  // The row stays, so get_combo still answers it; choice groups are the
  // cloud's and stay too. Held by its version mark, as an edit.
  const int changed = TRY(db::execute(
      c, kContext,
      "UPDATE products_local SET is_active = 0, deleted_at = ?1, updated_at = ?1, " MQ_HELD_OVER_CLOUD_VERSION
      " WHERE remote_id = ?2 "
      "AND empresa_id = ?3 AND type_product IN ('combo','7','ComboProducto') "
      "AND (remote_id < 0 OR type_product = 'combo')",
      now, remote_id, empresa_id));
  TRY(drop_recipe_of_changed_combo(c, changed, remote_id, kContext));
  TRY(tx.commit("Error eliminando el combo"));
  return success();
}

}  // namespace mq::combos
