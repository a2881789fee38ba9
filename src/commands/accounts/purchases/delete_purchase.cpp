// Deleting a purchase: its goods lines' stock taken back out of its
// warehouse (never below 0), the supplier's store credit it and its payments
// consumed given back, and the purchase marked deleted, all or nothing. Lots,
// costs and payment rows stay as they are; the payments of a deleted
// purchase count in no box.
#include "commands/accounts/purchases/operations.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::purchases {

namespace {

struct DeletedPurchaseLine {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::int64_t is_service = 0;
  std::optional<std::int64_t> purchase_unit_id;
  std::optional<double> stock_quantity;
};
constexpr auto json_record(const DeletedPurchaseLine*) {
  return json::record_of<DeletedPurchaseLine>("DeletedPurchaseLine");
}

// The store-credit movements of a purchase (?1): its own and its payments'.
constexpr std::string_view kPurchaseCreditReferences =
    "(reference_kind = 'purchase' AND reference_local_id = ?1) "
    "OR (reference_kind = 'purchase_payment' AND reference_local_id IN "
    "(SELECT local_id FROM payment_purchases_local WHERE purchase_local_id = ?1))";

// The boxes the payments of the purchase ?1 came out of, with their methods.
constexpr std::string_view kPurchaseCashBoxesSql =
    "SELECT pp.box_id, m.tipo_pago FROM payment_purchases_local pp "
    "JOIN payment_methods_local m ON m.remote_id = pp.payment_method_id "
    "WHERE pp.purchase_local_id = ?1 AND pp.box_id IS NOT NULL";

}  // namespace

Result<void> delete_purchase(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                             std::string local_id) {
  auto g = db.lock();
  return delete_purchase_on(ctx, g, holds, local_id);
}

Result<void> delete_purchase_on(const RequestCtx& ctx, db::Guard& g, const inventory::OpenOrderHolds& holds,
                                const std::string& local_id) {
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Purchases_delete"))) return Error{"No tienes permiso para eliminar compras."};
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  std::int64_t warehouse_id = 0;
  {
    auto st = c.prepare(
        "SELECT warehouse_id FROM purchases_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL");
    if (!st.ok()) return db::db_error("Error leyendo compra", st.error());
    st->bind(1, local_id).bind(2, empresa_id);
    auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo compra", row.error());
    if (!*row || st->column_type(0) != db::ColType::Integer) return Error{"Compra no encontrada"};
    warehouse_id = st->int64(0);
  }
  // The cash it paid out of a box that is closed stays paid out of it.
  TRY(cash_register::refuse_counted_cash(c, empresa_id, kPurchaseCashBoxesSql, local_id));
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, warehouse_id));

  auto tx = TRY(g.savepoint("delete_purchase"));
  // Every line is read, or the deletion stops: a line left unread would keep
  // its stock while the purchase is gone.
  const auto lines = db::read_records<DeletedPurchaseLine>(
      c,
      "SELECT product_id, quantity, is_service, purchase_unit_id, stock_quantity FROM purchase_details_local "
      "WHERE purchase_local_id = ?1",
      {local_id});
  if (!lines.ok()) return db::db_error("Error leyendo las líneas de la compra", lines.error());
  // A purchase stocked before its stock went to the cloud, or while the shop
  // did not sync, was never counted there: taking it back out is not either.
  const bool purchase_told = TRY(db::query_exists(
      c, "Error leyendo los movimientos de la compra",
      "SELECT 1 FROM stock_movements_local WHERE made_by_id = ?1 AND made_by = 'purchase' AND carried_by IS NOT NULL",
      local_id));
  for (const auto& line : *lines) {
    if (line.product_id == 0 || line.is_service != 0) continue;
    // What the line stocked; a line stored before that was kept, by its unit as it stands.
    const double quantity =
        line.stock_quantity ? *line.stock_quantity
                            : TRY(purchase_qty_in_base_units(c, line.product_id, line.purchase_unit_id, line.quantity));
    // Taken back only while it is on the shelf beyond what open orders hold:
    // goods sold since would otherwise be counted twice out. A product that
    // keeps no stock row here has nothing to take.
    const auto kept = TRY(db::query_value<double>(
        c, "Error leyendo inventario",
        "SELECT qte FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2 AND empresa_id = ?3",
        line.product_id, warehouse_id, empresa_id));
    const inventory::TakeLimit limit = kept ? inventory::TakeLimit{&holds, empresa_id, "a retirar"} : inventory::TakeLimit{};
    TRY(inventory::take_stock(
        c, inventory::StockPlace{warehouse_id, line.product_id, empresa_id},
        inventory::StockCause{.made_by = "purchase_delete", .local_id = local_id, .cloud_never_told = !purchase_told},
        quantity, now, limit, std::optional<std::optional<double>>(kept)));
  }
  // What the purchase and its payments still hold of the supplier's credit
  // goes back against the purchase.
  TRY(advances::give_back_held_credit(c,
                                      advances::CreditUse{.entity_type = "supplier",
                                                          .entity_local_id = {},
                                                          .amount = 0,
                                                          .reference_kind = "purchase",
                                                          .reference_local_id = local_id,
                                                          .empresa_id = empresa_id,
                                                          .user_id = user_id,
                                                          .date = now},
                                      kPurchaseCreditReferences));
  TRY(db::execute(c, "Error eliminando compra",
                  "UPDATE purchases_local SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2", now, local_id));
  TRY(tx.commit("Error eliminando la compra"));
  return {};
}

}  // namespace mq::purchases
