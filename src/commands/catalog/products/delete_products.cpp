// Soft deletion of products: the row stays, inactive and dated. Stock, lots,
// price rows and past sales are left as they are.
#include <fmt/format.h>

#include "commands/catalog/products/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::products {

Result<void> delete_product(const RequestCtx& ctx, db::Database& db, DeleteProductRequest request) {
  // Needs no database, so an overlong device id is refused before the lock is taken.
  TRY(text::check_text_bounds({{"El identificador del equipo", request.device_id, text::kIdBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "products_delete"))) return Error{"No tienes permiso para eliminar productos."};
  const std::string now = time::now_rfc3339();
  if (TRY(read_current_empresa_id(ctx, c)) <= 0) return Error{"Sin sesion activa"};
  {
    const Error not_found{fmt::format("Producto ID {} no encontrado", request.remote_id)};
    // Looks for a live product first, so that a missing one gets a clear answer. A failed read, no
    // row and a NULL local_id all give that same "no encontrado".
    auto stmt = c.prepare(
        "SELECT local_id FROM products_local WHERE remote_id = ?1 AND is_active = 1 AND deleted_at IS NULL");
    if (!stmt.ok()) return not_found;
    stmt->bind(1, request.remote_id);
    auto row = stmt->step();
    if (!row.ok() || !*row || stmt->is_null(0)) return not_found;
  }
  // Filters on the id alone: the lookup above already required an active, undeleted row, and the
  // lock has been held since.
  auto update = TRY(c.prepare(
      "UPDATE products_local SET is_active = 0, deleted_at = ?1, updated_at = ?2, " MQ_PRODUCT_HELD_OVER_CLOUD_VERSION
      " WHERE remote_id = ?3"));
  update.bind(1, now).bind(2, now).bind(3, request.remote_id);
  auto updated = update.run();
  if (!updated.ok()) return db::db_error("Error eliminando producto", updated.error());
  return success();
}

// An id that matches nothing is reported, not treated as an error, while a database error on one
// id undoes the whole batch. With 5 active and 9 unknown, the list 5, 5, 9 gives a deleted_count
// of 1 and not_found_ids 5 and 9, because the second 5 is no longer active.
Result<BulkDeleteResult> delete_products_bulk(const RequestCtx& ctx, db::Database& db,
                                              DeleteProductsBulkRequest request) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "products_delete"))) return Error{"No tienes permiso para eliminar productos."};
  if (request.remote_ids.empty()) return Error{"No se seleccionó ningún producto."};
  if (TRY(read_current_empresa_id(ctx, c)) <= 0) return Error{"Sin sesion activa"};
  const std::string now = time::now_rfc3339();
  auto tx = TRY(g.savepoint("delete_products_bulk"));
  BulkDeleteResult result;
  for (const std::int64_t id : request.remote_ids) {
    auto update = TRY(c.prepare(
        "UPDATE products_local SET is_active = 0, deleted_at = ?1, updated_at = ?2, " MQ_PRODUCT_HELD_OVER_CLOUD_VERSION
        " WHERE remote_id = ?3 AND is_active = 1 AND deleted_at IS NULL"));
    update.bind(1, now).bind(2, now).bind(3, id);
    auto updated = update.run();
    if (!updated.ok()) return db::db_error(fmt::format("Error eliminando producto {}", id), updated.error());
    // changes() counts the UPDATE just run, so it has to be read before the next write on this
    // connection.
    if (c.changes() > 0) {
      ++result.deleted_count;
    } else {
      result.not_found_ids.push_back(id);
    }
  }
  // Until this commit none of the deletions is final, so the counts are answered only once it
  // succeeds.
  TRY(tx.commit("Error eliminando los productos"));
  return result;
}

}  // namespace mq::products
