// A client's deposit against an order: a store-credit deposit that names
// the order, so it raises the client's balance and is listed with it.
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/workshop/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::workshop {

// Neither the order's company nor its billing is looked at: a billed
// order takes deposits too.
Result<WorkOrderAdvanceReceipt> add_work_order_advance(const RequestCtx& ctx, db::Database& db,
                                                       std::string work_order_local_id,
                                                       std::int64_t payment_method_id, money::Money amount,
                                                       std::optional<std::string> notes) {
  TRY(text::check_text_bounds({{"El identificador de la orden", work_order_local_id, text::kIdBound},
                               {"Las notas del anticipo", text::bounded_view(notes), text::kNoteBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(enter_workshop(ctx, c, "work_orders_edit"));
  // Rounded to cents when it was read: a deposit that reads 0.00 moves no money.
  if (amount.cents <= 0) return Error{"El monto del anticipo debe ser mayor a 0."};
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  const std::string now = time::now_rfc3339();
  auto order = db::read_one(c, "SELECT client_local_id FROM work_orders_local WHERE local_id = ?1 AND deleted_at IS NULL",
                            {work_order_local_id}, [](const db::Stmt& s) { return db::read_opt_text(s, 0); });
  if (!order.ok() || !*order) return Error{"Orden de trabajo no encontrada."};
  const std::string client = TRY(advances::ensure_client_may_use_store_credit(c, **order));
  const payment_methods::MethodState method =
      TRY(payment_methods::require_active_payment_method(c, payment_method_id));
  if (payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) {
    return Error{"No se puede pagar un anticipo con Saldo a favor."};
  }
  const std::optional<std::string> box = TRY(cash_register::require_open_box(c, user_id, "registrar un anticipo"));
  // The balance is read inside the deposit's savepoint: a failed read keeps no deposit.
  auto tx = g.savepoint("add_work_order_advance");
  if (!tx.ok()) return db::db_error("Error registrando anticipo", tx.error());
  WorkOrderAdvanceReceipt receipt{sync_outbox::new_local_id(), 0};
  TRY(db::execute(c, "Error registrando anticipo",
                  "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                  "amount, payment_method_id, reference_kind, reference_local_id, box_id, user_id, date, notes, "
                  "created_at) VALUES (?1, ?2, 'client', ?3, 'deposit', ?4, ?5, 'work_order', ?6, ?7, ?8, ?9, ?10, ?9)",
                  receipt.local_id, empresa_id, client, amount, payment_method_id, work_order_local_id, box, user_id,
                  now, notes));
  receipt.new_balance = TRY(advances::advance_balance(c, "client", client));
  TRY(tx->commit("Error guardando el anticipo de la orden de trabajo"));
  return receipt;
}

}  // namespace mq::workshop
