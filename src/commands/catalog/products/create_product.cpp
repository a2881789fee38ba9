// Creating a product from the product form: a provisional negative id from
// the desktop's counter, a new local id, the product row and its price rows,
// all in one savepoint, so a failed write leaves none of them. No outbox
// event: the product is announced by the catalogue sync.
#include <fmt/format.h>

#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/product_rules.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::products {

// Takes the lock and checks the permission, then leaves the rest to insert_product. The terminal
// step makes the same check and calls insert_product directly.
Result<ProductRecord> create_product(const RequestCtx& ctx, db::Database& db, ProductFormRequest request) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "products_add"))) return Error{"No tienes permiso para crear productos."};
  return insert_product(ctx, g, request);
}

// Expects the lock to be held and the permission already checked. All validation runs before the
// savepoint opens, so a refused form uses up no provisional id.
Result<ProductRecord> insert_product(const RequestCtx& ctx, db::Guard& g, const ProductFormRequest& request) {
  TRY(detail::product_text_bounds(request));
  db::Conn& c = g.conn();
  const std::string_view name = TRY(detail::checked_product_name(request.name));
  // The first entry gives the price even when it writes no price row.
  const double price = request.prices.empty() ? 0.0 : request.prices.front().price;
  if (price < 0) return Error{"El precio del producto no puede ser negativo"};
  const std::string local_id = sync_outbox::new_local_id();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesion activa"};
  const std::string_view code = text::trim_unicode_space(request.code);
  // Looked up under the same lock as the insert below, with both name and code trimmed, so spaces
  // around them do not hide a duplicate.
  if (TRY(detail::name_or_code_taken(c, empresa_id, std::nullopt, name, code))) {
    return Error{fmt::format("Ya existe un producto con el nombre '{}' o codigo '{}'", name, request.code)};
  }
  // The rate is copied into tax_percent beside the tax id and also returned in the record, so both
  // show the value read here.
  const double rate = TRY(detail::product_tax_rate(c, request.tax_id));
  // Provisional (negative) categories are not looked up.
  if (request.category_id && *request.category_id > 0) {
    // A positive category must exist for this company: 12 is looked up, while -4, created here and
    // not yet given a cloud id, goes straight through.
    const bool known = TRY(db::query_exists(c, "Error consultando categoría",
                                            "SELECT 1 FROM categories WHERE remote_id = ?1 AND empresa_id = ?2",
                                            *request.category_id, empresa_id));
    if (!known) return Error{fmt::format("Categoria ID {} no existe", *request.category_id)};
  }
  if (request.cost < 0) return Error{"El costo no puede ser negativo"};

  auto tx = TRY(g.savepoint("create_product"));
  // Inside the savepoint, so the id and the rows that use it are kept or undone together.
  const std::int64_t remote_id = TRY(take_provisional_product_id(c, now));
  std::optional<std::string> image_url;
  // An empty image text leaves image_url unset, the same as no image at all.
  if (request.image && !request.image->empty()) image_url = request.image;
  {
    // There are 32 columns but 28 placeholders, because sync_status, vender_sin_ajuste, is_active
    // and sync_version are literals. Numbers therefore fall behind column positions: name is
    // column 5 but ?4, active_ingredient is column 23 but ?21, and updated_at is column 29 but
    // ?25. A new column in the middle shifts every later bind.
    auto insert = TRY(c.prepare(
        "INSERT INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, codigo_aux, "
        "description, category_id, brand_id, type_product, unit_id, sale_unit_id, tax_id, tax_percent, "
        "tax_method, cost, unit_price, net_price, total_price, local_price, vender_sin_ajuste, "
        "active_ingredient, health_record, sinLote, is_active, last_seen_at, sync_version, updated_at, "
        "image_url, impresora_logica_id, stock_alert) VALUES (?1, ?2, ?3, 'local', ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, 'accepted', ?21, ?22, ?23, 1, ?24, "
        "'desktop.products.v1', ?25, ?26, ?27, ?28)"));
    // Some values fill several columns: the unit is also the sale unit (11 and 12), the first
    // price fills all four price columns (17 to 20), and the time is both last_seen_at and
    // updated_at (24 and 25). A first price of 12.5 is thus stored four times.
    insert.bind(1, remote_id)
        .bind(2, local_id)
        .bind(3, empresa_id)
        .bind(4, request.name)
        .bind(5, request.code)
        .bind(6, request.codigo_aux)
        .bind(7, request.note)
        .bind(8, request.category_id)
        .bind(9, request.brand_id)
        .bind(10, request.type_product)
        .bind(11, request.unit_id)
        .bind(12, request.unit_id)
        .bind(13, request.tax_id)
        .bind(14, rate)
        .bind(15, request.tax_method)
        .bind(16, request.cost)
        .bind(17, price)
        .bind(18, price)
        .bind(19, price)
        .bind(20, price)
        .bind(21, request.active_ingredient)
        .bind(22, request.health_record)
        .bind(23, request.sin_lote)
        .bind(24, now)
        .bind(25, now)
        .bind(26, image_url)
        .bind(27, request.impresora_logica_id)
        .bind(28, request.stock_alert);
    auto inserted = insert.run();
    if (!inserted.ok()) return db::db_error("DB insert", inserted.error());
  }
  // Opens a savepoint nested in this one. A failed price row takes back the other price rows
  // there, and returning before the commit below then takes back the product too.
  auto prices = save_product_prices(g, empresa_id, remote_id, request.prices, now);
  if (!prices.ok()) return db::db_error("Error guardando precios", prices.error());
  TRY(tx.commit("Error guardando el producto"));
  // Filled by position, so the order has to follow the fields of ProductRecord.
  return ProductRecord{local_id,           remote_id,      request.name,       request.code, request.cost,
                       price,              request.category_id, request.brand_id, request.unit_id,
                       request.tax_id,     rate,           request.tax_method, request.type_product};
}

}  // namespace mq::products
