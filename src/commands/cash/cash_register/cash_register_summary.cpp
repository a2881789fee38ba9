// The live figures of the acting user's open box, recomputed from the rows at
// every request up to the moment of the request.
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::cash_register {

Result<CashRegisterSummary> cash_register_summary(const RequestCtx& ctx, db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t user_id = TRY(current_box_user_id(ctx, c));
  const auto box = TRY(find_open_box(c, user_id));
  if (!box) return Error{"No hay caja abierta"};
  const BoxPeriod p{box->local_id, box->opened_at, time::now_rfc3339(), user_id};

  CashRegisterSummary s;
  s.sales_count = TRY(count_box_sales(c, p));
  s.total_sales = TRY(sum_box_sales_total(c, p));
  s.cash_sales = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Cash));
  s.transfer_sales = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Transfer));
  s.card_sales = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Card));
  s.prior_sales_cash_collections = TRY(sum_box_cash_from_earlier_sales(c, p));
  s.credit_sales = TRY(sum_box_credit_sales(c, p));
  s.total_ingresos = TRY(sum_box_movements(c, p.box, kMovementIn));
  s.total_retiros = TRY(sum_box_movements(c, p.box, kMovementOut));
  s.cash_expenses = TRY(sum_box_expenses(c, p));
  s.cash_purchase_payments = TRY(sum_box_purchase_payments(c, p));
  s.cash_refunds = TRY(sum_box_returns(c, p));
  s.cash_advance_deposits = TRY(sum_box_advances(c, p));
  return s;
}

}  // namespace mq::cash_register
