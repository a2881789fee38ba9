// What went through one cash box during its period, one statement a figure,
// and the cash the box should hold. The close, the box list, the summary and
// the reports use these same sums (read_box_figures), so a figure means the
// same everywhere.
#include <fmt/format.h>

#include "commands/cash/cash_register/box_report_reads.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"

namespace mq::cash_register {

namespace {

// The payments of the box whose method is of the kind, with an optional
// further condition on the sale. The kind's name is built in, never input.
std::string box_payments_sql(PaymentKinds kind, std::string_view sale_condition) {
  return fmt::format(
      "SELECT COALESCE(SUM(money_cents(ps.montant, 'payment_sales')), 0) FROM payment_sales ps "
      "JOIN sales s ON ps.sale_local_id = s.local_id "
      "JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id "
      "WHERE payment_kind(pm.tipo_pago) = '{}' AND {} AND s.deleted_at IS NULL{}",
      payment_methods::payment_kind_name(kind), kBoxPaymentFilter, sale_condition);
}

// The statements answer a sum of money_cents; the amount those cents make is
// given back. One amount of a statement over the whole period (?1 to ?4).
Result<double> period_amount(db::Conn& c, std::string_view context, std::string_view sql, const BoxPeriod& p) {
  const auto cents = TRY(db::query_value<std::int64_t>(c, context, sql, p.box, p.opened, p.end, p.owner));
  return money::from_cents(cents.value_or(0));
}

// One amount of a statement over the box and its window only (?1 to ?3):
// these rows are not filtered by user.
Result<double> window_amount(db::Conn& c, std::string_view context, std::string_view sql, const BoxPeriod& p) {
  const auto cents = TRY(db::query_value<std::int64_t>(c, context, sql, p.box, p.opened, p.end));
  return money::from_cents(cents.value_or(0));
}

}  // namespace

Result<std::int32_t> count_box_sales(db::Conn& c, const BoxPeriod& p) {
  const auto count = TRY(db::query_value<std::int32_t>(
      c, "Error contando las ventas de la caja",
      fmt::format("SELECT COUNT(*) FROM sales s WHERE {} AND {}", kBoxSalesFilter, kCountedAsSale), p.box, p.opened,
      p.end, p.owner));
  return count.value_or(0);
}

Result<double> sum_box_sales_total(db::Conn& c, const BoxPeriod& p) {
  return period_amount(c, "Error sumando las ventas de la caja",
                       fmt::format("SELECT COALESCE(SUM(money_cents(s.grand_total, 'sales')), 0) FROM sales s "
                                   "WHERE {} AND {}",
                                   kBoxSalesFilter, kCountedAsSale),
                       p);
}

Result<double> sum_box_payments_of_kinds(db::Conn& c, const BoxPeriod& p, PaymentKinds kinds) {
  return period_amount(c, "Error sumando los cobros de la caja", box_payments_sql(kinds, ""), p);
}

// A sale dated before the box opened; or an order the box took money on
// before it was paid: still open, or paid once the box had closed, when it
// became a sale of the payer's box. Either way it is no sale of this box, so
// a payment in a later box never turns this box's collection into its own.
constexpr std::string_view kEarlierSaleCondition =
    " AND (s.date < ?2 OR s.date > ?3 OR s.statut IN ('Ordenado', 'pendiente'))";

Result<double> sum_box_cash_from_earlier_sales(db::Conn& c, const BoxPeriod& p) {
  return period_amount(c, "Error sumando los cobros de la caja", box_payments_sql(PaymentKinds::Cash, kEarlierSaleCondition),
                       p);
}

Result<double> sum_box_credit_sales(db::Conn& c, const BoxPeriod& p) {
  return period_amount(
      c, "Error sumando las ventas a crédito de la caja",
      fmt::format("SELECT COALESCE(SUM(MAX(0, money_cents(s.grand_total, 'sales') - COALESCE((SELECT "
                  "SUM(money_cents(ps.montant, 'payment_sales')) FROM payment_sales ps WHERE ps.sale_local_id = s.local_id AND {}), 0))), 0) FROM sales s WHERE {} "
                  "AND {}",
                  kBoxPaymentFilter, kBoxSalesFilter, kCountedAsSale),
      p);
}

Result<double> sum_box_expenses(db::Conn& c, const BoxPeriod& p) {
  return window_amount(
      c, "Error sumando los gastos de la caja",
      "SELECT COALESCE(SUM(money_cents(e.amount, 'expenses_local')), 0) FROM expenses_local e "
      "LEFT JOIN payment_methods_local pm ON e.metodo_pago_id = pm.remote_id "
      "WHERE e.deleted_at IS NULL "
      "AND (e.box_id = ?1 OR (e.box_id IS NULL AND e.created_at >= ?2 AND e.created_at <= ?3)) "
      "AND ((pm.remote_id IS NOT NULL AND payment_kind(pm.tipo_pago) = 'cash') "
      "OR (pm.remote_id IS NULL AND payment_kind(e.metodo_pago) = 'cash'))",
      p);
}

Result<double> sum_box_purchase_payments(db::Conn& c, const BoxPeriod& p) {
  // A deleted purchase paid nothing out, as the payments of a deleted sale
  // took nothing in.
  return window_amount(c, "Error sumando los pagos de compras de la caja",
                       "SELECT COALESCE(SUM(money_cents(pp.montant, 'payment_purchases_local')), 0) "
                       "FROM payment_purchases_local pp "
                       "JOIN payment_methods_local pm ON pp.payment_method_id = pm.remote_id "
                       "JOIN purchases_local pu ON pu.local_id = pp.purchase_local_id AND pu.deleted_at IS NULL "
                       "WHERE (pp.box_id = ?1 OR (pp.box_id IS NULL AND pp.created_at >= ?2 AND pp.created_at <= ?3)) "
                       "AND payment_kind(pm.tipo_pago) = 'cash'",
                       p);
}

Result<double> sum_box_returns(db::Conn& c, const BoxPeriod& p) {
  return window_amount(c, "Error sumando las devoluciones de la caja",
                       fmt::format(fmt::runtime(kBoxCashRefundsSql), "?1",
                                   "rp.created_at >= ?2 AND rp.created_at <= ?3"),
                       p);
}

Result<double> sum_box_advances(db::Conn& c, const BoxPeriod& p) {
  return window_amount(c, "Error sumando los anticipos de la caja",
                       "SELECT COALESCE(SUM(money_cents(at.amount, 'advance_transactions_local')), 0) "
                       "FROM advance_transactions_local at "
                       "JOIN payment_methods_local pm ON at.payment_method_id = pm.remote_id "
                       "WHERE at.kind = 'deposit' "
                       "AND (at.box_id = ?1 OR (at.box_id IS NULL AND at.created_at >= ?2 AND at.created_at <= ?3)) "
                       "AND payment_kind(pm.tipo_pago) = 'cash'",
                       p);
}

Result<double> sum_box_movements(db::Conn& c, std::string_view box, std::string_view movement_type) {
  const auto cents = TRY(db::query_value<std::int64_t>(
      c, "Error sumando los movimientos de la caja",
      "SELECT COALESCE(SUM(money_cents(amount, 'box_cash_movements')), 0) FROM box_cash_movements "
      "WHERE movement_type = ?2 "
      "AND box_local_id = ?1",
      box, movement_type));
  return money::from_cents(cents.value_or(0));
}

Result<BoxCashTerms> read_box_cash_terms(db::Conn& c, const BoxPeriod& p) {
  BoxCashTerms t;
  t.cash_payments = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Cash));
  t.ingresos = TRY(sum_box_movements(c, p.box, kMovementIn));
  t.retiros = TRY(sum_box_movements(c, p.box, kMovementOut));
  t.advance_deposits = TRY(sum_box_advances(c, p));
  t.expenses = TRY(sum_box_expenses(c, p));
  t.purchase_payments = TRY(sum_box_purchase_payments(c, p));
  t.returns = TRY(sum_box_returns(c, p));
  return t;
}

Result<double> expected_box_cash(double opening_amount, const BoxCashTerms& t) {
  const auto cents = money::sum_cents({opening_amount, t.cash_payments, t.ingresos, -t.retiros, t.advance_deposits,
                                       -t.expenses, -t.purchase_payments, -t.returns});
  if (!cents) return Error{"El efectivo esperado de la caja no es un importe válido."};
  return money::from_cents(*cents);
}

Result<BoxFigures> read_box_figures(db::Conn& c, const BoxPeriod& p, double opening_amount) {
  BoxFigures f;
  f.sales_count = TRY(count_box_sales(c, p));
  f.total_sales = TRY(sum_box_sales_total(c, p));
  f.transfer_sales = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Transfer));
  f.card_sales = TRY(sum_box_payments_of_kinds(c, p, PaymentKinds::Card));
  f.prior_sales_cash_collections = TRY(sum_box_cash_from_earlier_sales(c, p));
  f.credit_sales = TRY(sum_box_credit_sales(c, p));
  f.terms = TRY(read_box_cash_terms(c, p));
  f.expected_close = TRY(expected_box_cash(opening_amount, f.terms));
  return f;
}

Result<double> box_close_difference(double closing_amount, double expected) {
  const auto cents = money::sum_cents({closing_amount, -expected});
  if (!cents) return Error{"La diferencia de la caja no es un importe válido."};
  return money::from_cents(*cents);
}

}  // namespace mq::cash_register
