// Later payments on stored purchases, one or a batch: each books at most the
// open balance, raises the paid amount and sets the state again; a batch is
// stored whole or not at all.
#include <algorithm>

#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::purchases {

namespace {

struct PayablePurchase {
  double grand_total = 0;
  double paid_amount = 0;
  std::optional<std::string> supplier_local_id;
  std::optional<std::string> invoice_number;
  std::optional<std::string> supplier_name;
};
constexpr auto json_record(const PayablePurchase*) { return json::record_of<PayablePurchase>("PayablePurchase"); }

// The live purchase of the company; none when absent or unreadable.
Result<std::optional<PayablePurchase>> payable_purchase(db::Conn& c, std::int64_t empresa_id,
                                                       const std::string& local_id) {
  auto found = db::read_record<PayablePurchase>(
      c,
      "SELECT p.grand_total AS grand_total, p.paid_amount AS paid_amount, p.supplier_local_id AS supplier_local_id, "
      "p.invoice_number AS invoice_number, s.name AS supplier_name FROM purchases_local p "
      "LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
      "WHERE p.local_id = ?1 AND p.empresa_id = ?2 AND p.deleted_at IS NULL",
      {local_id, empresa_id});
  if (!found.ok()) return db::db_error("Error leyendo compra", found.error());
  return std::move(*found);
}

// What is still owed, in cents and never below zero; none when a stored
// figure has no cents.
std::optional<std::int64_t> open_balance_cents(const PayablePurchase& p) {
  const auto owed = money::sum_cents({p.grand_total, -p.paid_amount});
  if (!owed) return std::nullopt;
  return std::max<std::int64_t>(*owed, 0);
}

Result<double> open_balance(const PayablePurchase& p) {
  const auto cents = open_balance_cents(p);
  if (!cents) return Error{"El saldo de la compra no es un importe válido."};
  return money::from_cents(*cents);
}

struct PaymentBooking {
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::optional<std::string> box_id;
  std::string now;
};

Result<PurchasePaymentResult> book_payable_payment(db::Conn& c, const PaymentBooking& b,
                                                   const PayablePaymentRequest& request,
                                                   const PayablePurchase& purchase, double applied) {
  // Summed in cents: what was paid and what is booked, each by the money rule.
  const auto before = money::money_of(purchase.paid_amount);
  const auto booked = money::money_of(applied);
  money::Money new_paid;
  if (!before || !booked || __builtin_add_overflow(before->cents, booked->cents, &new_paid.cents)) {
    return Error{"Los importes de la compra no son válidos."};
  }
  PurchasePaymentResult out{sync_outbox::new_local_id(),
                            request.purchase_local_id,
                            purchase.supplier_name.value_or("\u2014"),
                            purchase.invoice_number,
                            request.date,
                            applied,
                            request.payment_method_id,
                            request.bank_account_id,
                            new_paid.amount(),
                            purchase.grand_total,
                            ""};
  // A payment may name no method; one it names must be usable.
  if (request.payment_method_id) TRY(payment_methods::require_active_payment_method(c, *request.payment_method_id));
  TRY(db::execute(c, "Error guardando pago",
                  "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, box_id, date, "
                  "payment_method_id, bank_account_id, montant, notes, sync_status, created_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'local', ?10)",
                  out.payment_local_id, request.purchase_local_id, b.empresa_id, b.box_id, request.date,
                  request.payment_method_id, request.bank_account_id, applied, request.notes, b.now));
  if (request.payment_method_id) {
    const std::string kind = TRY(purchase_method_tipo_pago(c, *request.payment_method_id));
    if (payment_methods::is_store_credit_tipo_pago(kind)) {
      const std::string supplier = TRY(advances::ensure_supplier_exists(c, purchase.supplier_local_id));
      TRY(advances::consume_advance_balance(c, advances::CreditUse{.entity_type = "supplier",
                                                                   .entity_local_id = supplier,
                                                                   .amount = applied,
                                                                   .reference_kind = "purchase_payment",
                                                                   .reference_local_id = out.payment_local_id,
                                                                   .empresa_id = b.empresa_id,
                                                                   .user_id = b.user_id,
                                                                   .date = b.now}));
    }
  }
  out.new_statut = TRY(set_purchase_paid_amount(c, request.purchase_local_id, new_paid, b.now, "Error guardando lo pagado de la compra"));
  return out;
}

// Asked after the session, so nobody still hears that no session is open.
// The refusal of a later payment's text longer than its use allows.
Result<void> payable_text_bounds(const PayablePaymentRequest& r) {
  return text::check_text_bounds({{"El identificador de la compra", r.purchase_local_id, text::kIdBound},
                                  {"La fecha del pago", r.date, text::kLabelBound},
                                  {"La nota del pago", text::bounded_view(r.notes), text::kNoteBound}});
}

Result<void> require_payment_right(const RequestCtx& ctx, db::Conn& c) {
  if (!TRY(has_permission(ctx, c, "payment_purchases_add"))) return Error{"No tienes permiso para registrar pagos de compras."};
  return success();
}

}  // namespace

Result<void> payable_payment_first(const RequestCtx& ctx, db::Conn& c) {
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return Error{"Sin sesion activa"};
  TRY(require_payment_right(ctx, c));
  TRY(cash_register::require_open_box(c, TRY(read_current_user_id(ctx, c)), "registrar el pago de una compra"));
  return success();
}

Result<PurchasePaymentResult> register_payable_payment(const RequestCtx& ctx, db::Database& db,
                                                       PayablePaymentRequest request) {
  // Whole cents already: an amount that rounds to 0.00 is no payment.
  if (request.amount.cents <= 0) return Error{"El monto debe ser mayor a 0"};
  TRY(payable_text_bounds(request));
  auto g = db.lock();
  db::Conn& c = g.conn();
  PaymentBooking b{TRY(read_current_empresa_id(ctx, c)), TRY(read_current_user_id(ctx, c)), std::nullopt, time::now_rfc3339()};
  // Without a company no purchase of it can be found: say so, as the batch does.
  if (b.empresa_id == 0) return Error{"Sin sesion activa"};
  TRY(require_payment_right(ctx, c));
  b.box_id = TRY(cash_register::require_open_box(c, b.user_id, "registrar el pago de una compra"));
  const auto purchase = TRY(payable_purchase(c, b.empresa_id, request.purchase_local_id));
  if (!purchase) return Error{"Compra no encontrada"};
  // Only the open balance is booked; a paid purchase gets a payment of 0.
  const double applied = std::min(request.amount.amount(), TRY(open_balance(*purchase)));
  auto tx = TRY(g.savepoint("register_payable_payment"));
  auto result = TRY(book_payable_payment(c, b, request, *purchase, applied));
  TRY(tx.commit("Error guardando el pago"));
  return result;
}

Result<std::vector<PurchasePaymentResult>> register_batch_payable_payments(const RequestCtx& ctx, db::Database& db,
                                                                           BatchPayablePaymentRequest request) {
  for (const auto& payment : request.payments) TRY(payable_text_bounds(payment));
  TRY(text::check_text_bounds({{"El identificador del equipo", text::bounded_view(request.device_id), text::kIdBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  PaymentBooking b{TRY(read_current_empresa_id(ctx, c)), 0, std::nullopt, time::now_rfc3339()};
  if (b.empresa_id == 0) return Error{"Sin sesion activa"};
  TRY(require_payment_right(ctx, c));
  if (request.payments.empty()) return Error{"No se enviaron pagos para registrar"};
  b.user_id = TRY(read_current_user_id(ctx, c));
  b.box_id = TRY(cash_register::require_open_box(c, b.user_id, "registrar el pago de una compra"));
  auto tx = TRY(g.savepoint("register_batch_payable_payments"));
  std::vector<PurchasePaymentResult> results;
  for (const auto& payment : request.payments) {
    if (payment.amount.cents <= 0) return Error{"El monto de cada pago debe ser mayor a 0"};
    // Read inside the transaction: it sees the batch's earlier payments.
    const auto purchase = TRY(payable_purchase(c, b.empresa_id, payment.purchase_local_id));
    if (!purchase) return Error{"Compra no encontrada: " + payment.purchase_local_id};
    const double balance = TRY(open_balance(*purchase));
    // In cents: an amount equal to the balance is taken, a cent more is not.
    if (payment.amount.cents > *open_balance_cents(*purchase)) {
      return Error{fmt::format("El monto excede el saldo pendiente para la compra {}: {}", payment.purchase_local_id,
                               money::format_money(balance))};
    }
    results.push_back(TRY(book_payable_payment(c, b, payment, *purchase, std::min(payment.amount.amount(), balance))));
  }
  TRY(tx.commit("Error guardando los pagos"));
  return results;
}

}  // namespace mq::purchases
