// The payments made at the counter when a sale is created: each row, the
// store credit it consumes (the sale's row was written with what they pay).
#include <fmt/format.h>

#include "commands/cash/advances/advances.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/sales/sale_creation.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sales {

namespace {

// The id and date come from the payment item, while `created_at` and `updated_at` both take
// `w.now`, so a payment's date can differ from the moment its row was written.
Result<void> insert_sale_payment(db::Conn& c, const SaleWrite& w, const PaymentItem& p,
                                 const cash_register::OpenBoxIds& box) {
  TRY(db::execute(c, "Error guardando pago",
                  "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                  "bank_account_id, montant, change_amount, notes, nota_pago, payment_group, "
                  "payphone_client_transaction_id, box_id, sync_status, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'local', ?15, ?15)",
                  p.local_id, w.sale_local_id, w.empresa_id, w.acting_user, p.date, p.payment_method_id,
                  p.bank_account_id, p.amount, p.change, p.notes, p.nota_pago, p.payment_group,
                  p.payphone_client_transaction_id, box.local_id, w.now));
  return {};
}

// The use is filed under the sale's id as kind "sale", not under the payment's as in
// `settle_payment_store_credit`. Lowering such a payment later therefore finds no "sale_payment"
// movement from here and relies on what the sale as a whole holds.
Result<void> pay_with_store_credit(db::Conn& c, const SaleWrite& w, const SaleItem& sale, const PaymentItem& p) {
  if (p.change.cents != 0) return Error{"Saldo a favor no admite vuelto"};
  const std::string client = TRY(advances::ensure_client_may_use_store_credit(c, sale.client_local_id));
  return advances::consume_advance_balance(
      c, advances::CreditUse{.entity_type = "client", .entity_local_id = client, .amount = p.amount.amount(),
                             .reference_kind = "sale", .reference_local_id = w.sale_local_id,
                             .empresa_id = w.empresa_id, .user_id = w.acting_user, .date = w.now});
}

}  // namespace

// Opens no savepoint: if the second payment fails, the first one's row and credit use are already
// written, so the caller has to roll back. An empty list succeeds and writes nothing.
Result<void> write_sale_payments(db::Conn& c, const SaleWrite& w, const SaleItem& sale,
                                 const std::vector<PaymentItem>& payments, const cash_register::OpenBoxIds& box) {
  for (const PaymentItem& p : payments) {
    // Checked before the insert, so a refused method stops the loop with no row for this payment.
    const payment_methods::MethodState method =
        TRY(payment_methods::require_active_payment_method(c, p.payment_method_id));
    TRY(insert_sale_payment(c, w, p, box));
    // With 10.00 in cash and 5.00 of store credit, two rows are inserted but only the 5.00 is
    // consumed.
    if (payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) TRY(pay_with_store_credit(c, w, sale, p));
  }
  return {};
}

}  // namespace mq::sales
