// Editing a live product: the main columns, the fields the form sent, and
// the price rows when the form sent a list, in one savepoint: a failed write
// leaves the product and its prices as they were. An edit of a cloud product
// keeps the cloud version it was made over (none known: ''), so the pull
// keeps the edit until the cloud's record changes.
#include <fmt/format.h>

#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/product_rules.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::products {

namespace {

// One of the fields an edit changes only when the form sends it.
template <class V>
Result<void> set_if_present(db::Conn& c, std::string_view sql, const std::optional<V>& value, std::string_view now,
                            std::int64_t remote_id) {
  // The statement must number its parameters this way: ?1 the value, ?2 the time, ?3 the remote
  // id. An absent value runs no statement, so the column and updated_at both stay as they are.
  if (!value) return success();
  TRY(db::execute(c, "Error actualizando producto", sql, *value, now, remote_id));
  return success();
}

// The statement that writes the main columns neither repeats this live test nor looks at how many
// rows it changed, so this check is what stops an edit of a deleted, inactive or unknown product.
// A failed prepare or step gets the same sentence as a count of 0.
Result<void> require_live_product(db::Conn& c, std::int64_t remote_id) {
  const Error not_found{fmt::format("Producto ID {} no encontrado", remote_id)};
  auto stmt = c.prepare(
      "SELECT COUNT(*) FROM products_local WHERE remote_id = ?1 AND is_active = 1 AND deleted_at IS NULL");
  if (!stmt.ok()) return not_found;
  stmt->bind(1, remote_id);
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->int64(0) == 0) return not_found;
  return {};
}

// One form value can fill several columns: unit_id also becomes sale_unit_id, and price goes to
// unit_price, net_price, total_price and local_price. A price of 25 is stored as 25 in all four,
// whatever the tax rate.
Result<void> update_product_columns(db::Conn& c, const UpdateProductRequest& request, double rate,
                                    const std::string& now) {
  // The macro is pasted between string literals, so it must itself expand to a literal holding SET
  // assignments. Parameters ?1 to ?20 are all bound below; a new column needs its own number and
  // its own bind.
  auto update = TRY(c.prepare(
      "UPDATE products_local SET name=?1, code=?2, codigo_aux=?3, description=?4, category_id=?5, "
      "brand_id=?6, type_product=?7, unit_id=?8, sale_unit_id=?9, tax_id=?10, tax_percent=?11, "
      "tax_method=?12, cost=?13, unit_price=?14, net_price=?15, total_price=?16, local_price=?17, "
      "impresora_logica_id=?18, updated_at=?19, " MQ_PRODUCT_HELD_OVER_CLOUD_VERSION " WHERE remote_id=?20"));
  update.bind(1, request.name)
      .bind(2, request.code)
      .bind(3, request.codigo_aux)
      .bind(4, request.note)
      .bind(5, request.category_id)
      .bind(6, request.brand_id)
      .bind(7, request.type_product)
      .bind(8, request.unit_id)
      .bind(9, request.unit_id)
      .bind(10, request.tax_id)
      .bind(11, rate)
      .bind(12, request.tax_method)
      .bind(13, request.cost)
      .bind(14, request.price)
      .bind(15, request.price)
      .bind(16, request.price)
      .bind(17, request.price)
      .bind(18, request.impresora_logica_id)
      .bind(19, now)
      .bind(20, request.remote_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error("Error actualizando producto", updated.error());
  return {};
}

// The fields written only when the form sent them.
Result<void> update_sent_fields(db::Conn& c, const UpdateProductRequest& request, const std::string& now) {
  TRY(set_if_present(c, "UPDATE products_local SET sinLote = ?1, updated_at = ?2 WHERE remote_id = ?3",
                     request.sin_lote, now, request.remote_id));
  TRY(set_if_present(c, "UPDATE products_local SET active_ingredient = ?1, updated_at = ?2 WHERE remote_id = ?3",
                     request.active_ingredient, now, request.remote_id));
  TRY(set_if_present(c, "UPDATE products_local SET health_record = ?1, updated_at = ?2 WHERE remote_id = ?3",
                     request.health_record, now, request.remote_id));
  // Three cases: no image sent leaves the column alone, an empty one goes on as an absent value,
  // and a filled one is stored. set_if_present would write the empty text itself, which is why
  // this field has its own branch.
  if (request.image) {
    // An empty image clears the stored one.
    std::optional<std::string> image_url;
    if (!request.image->empty()) image_url = request.image;
    TRY(db::execute(c, "Error actualizando producto",
                    "UPDATE products_local SET image_url = ?1, updated_at = ?2 WHERE remote_id = ?3", image_url, now,
                    request.remote_id));
  }
  return {};
}

// The local id is answered only when stored as text.
Result<std::string> saved_product_local_id(db::Conn& c, std::int64_t remote_id) {
  // Stays empty, as a success, when the row is missing or its local_id is not text. Only a failed
  // prepare or step is an error.
  std::string local_id;
  constexpr std::string_view kContext = "Error leyendo el producto guardado";
  auto stmt = c.prepare("SELECT local_id FROM products_local WHERE remote_id = ?1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, remote_id);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (*row && stmt->column_type(0) == db::ColType::Text) local_id = stmt->text(0);
  return local_id;
}

}  // namespace

// The lock is taken first and handed on, so the permission check and the whole edit run under one
// guard. edit_product checks no permission itself; whoever calls it directly must have done so.
Result<ProductRecord> update_product(const RequestCtx& ctx, db::Database& db, UpdateProductRequest request) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "products_edit"))) return Error{"No tienes permiso para editar productos."};
  return edit_product(ctx, g, request);
}

// All refusals of the request come before the savepoint is opened: text lengths, name, price,
// session, live product, duplicates and tax rate. The caller brings the guard already held.
Result<ProductRecord> edit_product(const RequestCtx& ctx, db::Guard& g, const UpdateProductRequest& request) {
  TRY(detail::product_text_bounds(request));
  db::Conn& c = g.conn();
  const std::string_view name = TRY(detail::checked_product_name(request.name));
  // Zero passes; only a price below it is refused.
  if (request.price < 0) return Error{"El precio del producto no puede ser negativo"};
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesion activa"};
  TRY(require_live_product(c, request.remote_id));
  // The trimmed code serves only the duplicate search. The message, the stored row and the
  // returned record use request.code as sent.
  const std::string_view code = text::trim_unicode_space(request.code);
  if (TRY(detail::name_or_code_taken(c, empresa_id, request.remote_id, name, code))) {
    return Error{fmt::format("Ya existe otro producto con el nombre '{}' o codigo '{}'", name, request.code)};
  }
  // Read once and used twice, for tax_percent in the row and for the rate in the returned record,
  // so the two agree.
  const double rate = TRY(detail::product_tax_rate(c, request.tax_id));

  // From here on an early return leaves tx uncommitted, and that is what undoes the writes already
  // made. A new write belongs between this line and the commit.
  auto tx = TRY(g.savepoint("update_product"));
  TRY(update_product_columns(c, request, rate, now));
  TRY(update_sent_fields(c, request, now));
  // No list leaves the stored prices alone; a sent list replaces them as a whole. An empty list
  // therefore still deletes the stored rows.
  if (request.prices) {
    TRY(db::execute(c, "Error actualizando precios", "DELETE FROM product_prices_local WHERE product_id = ?1",
                    request.remote_id));
    auto saved = save_product_prices(g, empresa_id, request.remote_id, *request.prices, now);
    if (!saved.ok()) return db::db_error("Error actualizando precios", saved.error());
  }
  // Read before the commit, so a failure to read the id undoes the edit too instead of reporting
  // an error over a saved change.
  const std::string local_id = TRY(saved_product_local_id(c, request.remote_id));
  TRY(tx.commit("Error guardando el producto"));
  // Built from the request and the rate rather than read back; only the local id comes from the
  // row.
  return ProductRecord{local_id,           request.remote_id,   request.name,     request.code,
                       request.cost,       request.price,       request.category_id, request.brand_id,
                       request.unit_id,    request.tax_id,      rate,             request.tax_method,
                       request.type_product};
}

}  // namespace mq::products
