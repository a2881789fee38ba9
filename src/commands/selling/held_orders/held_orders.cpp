// Held carts: the page's cart and client texts are stored and given back
// byte for byte, never parsed. Nothing here reaches the outbox.
#include "commands/selling/held_orders/held_orders.hpp"
#include "commands/selling/held_orders/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::held_orders {

// A cart hidden from the user gets the same text as a missing one in the resume and delete bodies,
// so the answer does not reveal that another user's cart exists.
Result<void> require_held_cart_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view id) {
  if (!TRY(row_in_record_view(ctx, c, "held_orders", id, "id"))) return Error{"Orden en espera no encontrada"};
  return success();
}

// Everything that can refuse the request (text sizes, session, warehouse) runs before the first
// write. An update is then tried when the request names a cart, and an insert follows if no row
// was updated.
Result<HeldOrderSummary> hold_current_sale_on(const RequestCtx& ctx, db::Conn& c, const HoldOrderRequest& r) {
  // The client and the cart are the page's JSON documents, kept as they came.
  TRY(text::check_text_bounds({{"El nombre del cliente", text::bounded_view(r.client_name), text::kNameBound},
                               {"Los datos del cliente", text::bounded_view(r.client_json), text::kDocumentBound},
                               {"El carrito", r.cart_json, text::kDocumentBound}}));
  // Read once, so the stored row and the answer carry the same time.
  const std::string held_at = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  if (empresa_id == 0 || user_id == 0) return Error{"Sin sesion activa"};
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, r.warehouse_id));
  const bool quotation_mode = r.is_quotation_mode;
  std::int64_t id = 0;
  // An absent, zero or negative id skips the update and makes a new cart.
  if (r.id && *r.id > 0) {
    // Replacing a cart is a touch of it, asked on this connection too.
    TRY(require_held_cart_in_view(ctx, c, std::to_string(*r.id)));
    // The row's user is overwritten too, so a replaced cart belongs from then on to whoever held
    // it last.
    const int changed = TRY(db::execute(
        c, "Error actualizando venta en espera",
        "UPDATE held_orders SET warehouse_id = ?1, client_id = ?2, client_name = ?3, client_json = ?4, "
        "cart_json = ?5, discount = ?6, total = ?7, item_count = ?8, is_quotation_mode = ?9, held_at = ?10, "
        "user_id = ?11 WHERE id = ?12 AND empresa_id = ?13",
        r.warehouse_id, r.client_id, r.client_name, r.client_json, r.cart_json, r.discount, r.total, r.item_count,
        quotation_mode, held_at, user_id, *r.id, empresa_id));
    // `id` stays 0 when the update matched no row. If the page sends 7 and that cart is gone, the
    // insert below runs and the answer carries the new row's id instead of 7.
    if (changed > 0) id = *r.id;
  }
  if (id == 0) {
    TRY(db::execute(c, "Error guardando venta en espera",
                    "INSERT INTO held_orders (empresa_id, user_id, warehouse_id, client_id, client_name, "
                    "client_json, cart_json, discount, total, item_count, is_quotation_mode, held_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                    empresa_id, user_id, r.warehouse_id, r.client_id, r.client_name, r.client_json, r.cart_json,
                    r.discount, r.total, r.item_count, quotation_mode, held_at));
    // Must directly follow the insert on this same connection, because another insert in between
    // would change the value.
    id = c.last_insert_rowid();
  }
  return HeldOrderSummary{id, r.client_name, r.item_count, r.total.amount(), held_at, r.is_quotation_mode};
}

Result<std::vector<HeldOrderSummary>> held_orders_on(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  // Only the carts the kind's decision shows: the caller's own without `record_view`.
  const auto owner = TRY(record_view_owner(ctx, c));
  // A null owner switches the user filter off and shows all the company's carts, while an owner of
  // 5 leaves only the rows of user 5. The times are sorted as stored text.
  auto st = c.prepare(
      "SELECT id, client_name, item_count, total, held_at, is_quotation_mode FROM held_orders "
      "WHERE empresa_id = ?1 AND (?2 IS NULL OR user_id = ?2) ORDER BY held_at DESC");
  if (!st.ok()) return db::db_error("Error consultando held orders", st.error());
  st->bind(1, empresa_id).bind(2, owner);
  // A row that does not read is left out; a failing engine is answered.
  auto rows = db::read_remaining_fitting_records<HeldOrderSummary>(*st);
  if (!rows.ok()) return db::db_error("Error consultando held orders", rows.error());
  return rows;
}

// This only reads. The cart stays on hold after resuming until the delete command removes it.
Result<HeldOrderCart> resume_held_order_on(const RequestCtx& ctx, db::Conn& c, std::int64_t id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id == 0) return Error{"Sesion no valida al reanudar"};
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  // Asked before the read below, which filters by company and not by user.
  TRY(require_held_cart_in_view(ctx, c, std::to_string(id)));
  auto cart = db::read_record<HeldOrderCart>(
      c,
      "SELECT cart_json, client_id, client_name, client_json, warehouse_id, discount, is_quotation_mode "
      "FROM held_orders WHERE id = ?1 AND empresa_id = ?2",
      {id, empresa_id});
  // Two failures are told apart here: the outer result is a failing query, the inner empty value
  // is a query that found no row. The second can happen because the view check lets an unknown id
  // pass.
  if (!cart.ok()) return db::db_error("Error leyendo orden en espera", cart.error());
  if (!cart->has_value()) return Error{"Orden en espera no encontrada"};
  // Comes after the read because the warehouse is known only from the stored row. A cart whose
  // warehouse is refused is not given back and stays on hold.
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, (*cart)->warehouse_id));
  return std::move(**cart);
}

Result<void> delete_held_order_on(const RequestCtx& ctx, db::Conn& c, std::int64_t id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The delete filters by company alone, so this check is what keeps a user without the wider view
  // from removing another user's cart.
  TRY(require_held_cart_in_view(ctx, c, std::to_string(id)));
  // Success only for a cart it removed: an unknown one is not found.
  const int removed = TRY(db::execute(c, "Error eliminando held order",
                                      "DELETE FROM held_orders WHERE id = ?1 AND empresa_id = ?2", id, empresa_id));
  if (removed == 0) return Error{"Orden en espera no encontrada"};
  return success();
}

// The page's entry points only take the guard and pass its connection on. The guard is a local
// variable so that it outlives the whole body, and the body must not lock again.
Result<HeldOrderSummary> hold_current_sale(const RequestCtx& ctx, db::Database& db, HoldOrderRequest request) {
  auto guard = db.lock();
  return hold_current_sale_on(ctx, guard.conn(), request);
}

Result<std::vector<HeldOrderSummary>> get_held_orders(const RequestCtx& ctx, db::Database& db) {
  auto guard = TRY(db.read());
  return held_orders_on(ctx, guard.conn());
}

Result<HeldOrderCart> resume_held_order(const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  auto guard = TRY(db.read());
  return resume_held_order_on(ctx, guard.conn(), id);
}

Result<void> delete_held_order(const RequestCtx& ctx, db::Database& db, std::int64_t id) {
  auto guard = db.lock();
  return delete_held_order_on(ctx, guard.conn(), id);
}

}  // namespace mq::held_orders
