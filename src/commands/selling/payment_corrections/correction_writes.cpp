// Editing and deleting a sale payment: the rules again inside the write
// transaction, the payment row, the sale's paid amount and state, the
// journal entry kept aside on a delete, and the correction's outbox event,
// all in one transaction.
#include <fmt/format.h>

#include <algorithm>

#include "cloud/device_id.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/payment_corrections/operations.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::payment_corrections {
namespace {

// Stored in outbox rows and matched by the push and the undo of a refused
// correction: never rename.
constexpr std::string_view kPaymentUpdated = "payment.updated";
constexpr std::string_view kPaymentDeleted = "payment.deleted";

// An absent value is written as an explicit null, so the key stays in the event and "no bank
// account" can be told from a field that was not sent.
json::Json optional_value(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

json::Json optional_value(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The correctable values of a payment, as a correction event carries them.
json::Json payment_values(std::int64_t method_id, const std::optional<std::int64_t>& bank_account_id, double montant,
                          double change_amount, const std::optional<std::string>& notes,
                          const std::optional<std::string>& nota_pago) {
  // The old and the new values are both built here, which gives `before` and `changes` the same
  // keys. A field added for one side is then present on the other, as a field by field comparison
  // or undo needs.
  json::Json values = json::Json::object();
  values["bank_account_id"] = optional_value(bank_account_id);
  values["change_amount"] = change_amount;
  values["montant"] = montant;
  values["nota_pago"] = optional_value(nota_pago);
  values["notes"] = optional_value(notes);
  values["payment_method_id"] = method_id;
  return values;
}

// Takes the record loaded before the UPDATE. That copy is not refreshed afterwards, so it still
// holds the old values when the event is written.
json::Json values_before(const SalePaymentRecord& p) {
  return payment_values(p.payment_method_id, p.bank_account_id, p.montant, p.change_amount, p.notes, p.nota_pago);
}

// The cloud learns of a correction only through this event; the undo of a
// refused one reads its `before` and `changes`. The cloud finds the payment
// by `remote_id`, its own id, whenever the row holds one: a payment the pull
// brought is named here "remote-pay-<id>", which the cloud never saw. Else
// `local_id` is the id the cloud was sent, with the payment or its sale.
Result<void> write_correction_event(db::Conn& c, const SalePaymentRecord& payment, std::string_view type,
                                    json::Json changes, std::string_view now) {
  const std::string device_id = TRY(cloud::current_device_id(c));
  // The sale's own remote id may be missing; it is then sent as null next to sale_local_id. The
  // query does not filter on deleted_at, so a deleted sale is still found.
  const auto sale_remote_id = TRY(db::query_value<std::int64_t>(
      c, "No se pudo leer la venta del pago", "SELECT remote_id FROM sales WHERE local_id = ?1 AND empresa_id = ?2",
      payment.sale_local_id, payment.empresa_id));
  json::Json body = json::Json::object();
  body["before"] = values_before(payment);
  // A delete passes nullptr, which becomes a JSON null, and the key is left out altogether. Only
  // an update carries `changes`.
  if (!changes.is_null()) body["changes"] = std::move(changes);
  body["local_id"] = payment.local_id;
  body["remote_id"] = optional_value(payment.remote_id);
  body["sale_local_id"] = payment.sale_local_id;
  body["sale_remote_id"] = optional_value(sale_remote_id);
  json::Json payload = json::Json::object();
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  payload["payment"] = std::move(body);
  sync_outbox::OutboxEvent event;
  event.empresa_id = payment.empresa_id;
  event.type = type;
  event.local_entity_id = payment.local_id;
  event.occurred_at = now;
  event.device_id = device_id;
  // A failure here has to reach the caller: it then returns before the commit in run_correction,
  // so a correction is not saved without its event.
  auto stored = sync_outbox::write_outbox_event(c, event, payload);
  if (!stored.ok()) return db::db_error("No se pudo registrar la corrección para la nube", stored.error());
  return success();
}

// Turns a block into an ordinary error. Only the message survives; the code serves callers that
// ask for the eligibility itself.
Result<void> refuse_blocked(const RequestCtx& ctx, db::Conn& c, const SalePaymentRecord& payment,
                            CorrectionKind kind, std::optional<std::int64_t> new_method,
                            std::optional<double> new_amount) {
  if (auto block = TRY(payment_correction_eligibility(ctx, c, payment, kind, new_method, new_amount))) {
    return Error{std::move(block->message)};
  }
  return success();
}

// The payment is read again here, inside the transaction, and permission and rules are judged on
// that reading. The row stays in the table and only gets its deletion time, while the sale, the
// store credit and the journal are adjusted to match.
Result<SalePaymentCorrectionResult> soft_delete_sale_payment(const RequestCtx& ctx, db::Conn& c,
                                                             std::string_view payment_local_id,
                                                             std::int64_t empresa_id) {
  const SalePaymentRecord payment = TRY(load_sale_payment(c, payment_local_id, empresa_id));
  const std::int64_t acting_user =
      TRY(ensure_payment_correction_permission(ctx, c, payment.user_id, CorrectionKind::Delete));
  TRY(refuse_blocked(ctx, c, payment, CorrectionKind::Delete, std::nullopt, std::nullopt));
  const std::string now = time::now_rfc3339();
  // One timestamp serves deleted_at, updated_at, the sale, the credit movement and the event, so
  // all traces of this delete carry the same moment. The deleted_at condition keeps an earlier
  // deletion time from being overwritten.
  TRY(db::execute(c, "No se pudo eliminar el pago",
                  "UPDATE payment_sales SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2 AND empresa_id = ?3 "
                  "AND deleted_at IS NULL",
                  now, payment.local_id, empresa_id));
  // Deleting is a change down to 0: a payment of 25.00 gives 0 - 2500 = -2500 cents for the sale's
  // paid amount.
  const money::Money removed = TRY(payment_amount_change(payment.montant, 0));
  const SalePaidChange sale = TRY(recompute_sale_payment_status(c, empresa_id, payment.sale_local_id, removed, now,
                                                                DeletedSales::Excluded));
  // The method stays the same and the amount falls to 0, so whatever store credit the payment held
  // is settled against nothing held.
  TRY(move_payment_store_credit(c, PaymentHoldChange{.sale_local_id = payment.sale_local_id,
                                                     .payment_local_id = payment.local_id,
                                                     .before = {payment.payment_method_id, payment.montant},
                                                     .after = {payment.payment_method_id, 0},
                                                     .empresa_id = empresa_id,
                                                     .user_id = acting_user,
                                                     .now = now}));
  // The copy has to come first, since after the delete there is no entry left to copy. The entry
  // is removed only when the backup reports true, and a failed backup ends the whole correction.
  if (TRY(backup_payment_journal_entry(c, empresa_id, payment.local_id, now))) {
    TRY(delete_payment_journal_entry(c, payment.local_id));
  }
  TRY(write_correction_event(c, payment, kPaymentDeleted, nullptr, now));
  return SalePaymentCorrectionResult{payment.local_id, payment.sale_local_id, sale.new_paid, sale.new_statut};
}

// Compares exactly, so it expects the lowercase, trimmed text that payment_method_kind returns.
// "trasferencia" is listed as a spelling of its own: dropping it would make edits of payments with
// that kind lose their bank account.
bool is_bank_kind(std::string_view kind) {
  return kind == "tarjeta" || kind == "transfer" || kind == "transferencia" || kind == "trasferencia" ||
         kind == "pasarela";
}

// Everything that can refuse the edit comes before the first write: permission, amount, rules,
// method and the sale's open balance. The writes then follow in the order payment, sale, store
// credit, event.
Result<SalePaymentCorrectionResult> apply_sale_payment_update(const RequestCtx& ctx, db::Conn& c,
                                                              const UpdateSalePaymentRequest& request,
                                                              std::int64_t empresa_id) {
  const SalePaymentRecord payment = TRY(load_sale_payment(c, request.payment_local_id, empresa_id));
  const std::int64_t acting_user =
      TRY(ensure_payment_correction_permission(ctx, c, payment.user_id, CorrectionKind::Edit));
  // Whole cents already: an amount that rounds to 0.00 is no payment.
  if (request.amount.cents <= 0) return Error{"El monto del pago debe ser mayor a 0."};
  const double amount = request.amount.amount();
  // The requested method and amount are passed on, unlike in a delete. This is what lets an edit
  // of the notes alone through when the box is already closed.
  TRY(refuse_blocked(ctx, c, payment, CorrectionKind::Edit, request.payment_method_id, amount));

  auto method = c.prepare("SELECT is_active, COALESCE(is_payphone, 0) FROM payment_methods_local WHERE remote_id = ?1");
  if (!method.ok()) return Error{"No se pudo leer el método de pago: " + method.error().message};
  method->bind(1, request.payment_method_id);
  auto found = method->step();
  if (!found.ok()) return Error{"No se pudo leer el método de pago: " + found.error().message};
  if (!*found) return Error{"El método de pago no existe o está inactivo."};
  // The limits on the method apply to a switch, not to keeping it. A payment whose method has
  // since become inactive can still have its amount or notes corrected, but no payment can be
  // moved to that method.
  const bool changes_method = request.payment_method_id != payment.payment_method_id;
  const bool active = method->int64(0) != 0;
  const bool gateway = method->int64(1) != 0;
  if (!active && changes_method) return Error{"El método de pago no existe o está inactivo."};
  const std::string kind = TRY(payment_method_kind(c, request.payment_method_id));
  // Store credit, platform and gateway methods cannot be chosen as a new method. A payment that
  // already has such a kind is not stopped here as long as the method stays.
  if (changes_method && is_store_credit_kind(kind)) return Error{"No se puede cambiar un pago a saldo a favor."};
  if (changes_method && (gateway || payment_methods::is_plataforma_payment(kind))) {
    return Error{"No se puede cambiar un cobro a un método de plataforma o pasarela."};
  }

  const auto facts = TRY(load_sale_correction_facts(c, payment.sale_local_id, empresa_id));
  if (!facts || facts->deleted) return Error{"La venta del pago no está disponible."};
  // The old amount is added back because paid_amount already includes it. With a total of 100, no
  // returns, 60 paid, this payment at 20 and 5 retained, the new amount may reach 100 - 0 - 60 +
  // 20 - 5 = 55. Leaving out the 20 would refuse even an unchanged payment on a fully paid sale.
  const auto open = money::sum_cents({facts->grand_total, -facts->returns_total, -facts->paid_amount, payment.montant,
                                      -facts->retention_amount});
  // The sum is empty when it cannot be given in cents; the edit is then refused instead of being
  // measured against a wrong balance.
  if (!open) return Error{"La venta del pago no está disponible."};
  // An overpaid sale would give a negative balance. It is raised to 0, so that the comparison and
  // the amount shown in the message stay sensible.
  const std::int64_t available_cents = std::max<std::int64_t>(*open, 0);
  const double available = money::from_cents(available_cents);
  if (!money::at_most_with_allowance(request.amount.cents, available_cents)) {
    return Error{fmt::format("El monto supera el saldo de la venta ({}).", money::format_money(available))};
  }
  // Only bank kinds keep the account that was sent. Switching from a transfer to cash clears it,
  // even if the request still carries the old one.
  const std::optional<std::int64_t> bank_account =
      is_bank_kind(kind) ? request.bank_account_id : std::optional<std::int64_t>{};
  const bool cash = kind == "cash" || kind == "efectivo";
  // Change exists only for cash, and a negative figure becomes 0. For a card payment a requested
  // change of 5.00 is stored as 0.00.
  const double change = cash ? std::max(request.change, money::Money{}).amount() : 0.0;

  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "No se pudo corregir el pago",
                  "UPDATE payment_sales SET payment_method_id = ?1, bank_account_id = ?2, montant = ?3, "
                  "change_amount = ?4, notes = ?5, nota_pago = ?6, updated_at = ?7 WHERE local_id = ?8 AND "
                  "empresa_id = ?9",
                  request.payment_method_id, bank_account, amount, change, request.notes, request.nota_pago, now,
                  payment.local_id, empresa_id));
  // The sale gets the difference, not the new amount: from 20.00 to 35.00 it moves by +15.00. An
  // edit of the notes alone gives 0, and the steps below still run.
  const money::Money change_of_amount = TRY(payment_amount_change(payment.montant, amount));
  const SalePaidChange sale = TRY(recompute_sale_payment_status(c, empresa_id, payment.sale_local_id,
                                                                change_of_amount, now, DeletedSales::Excluded));
  // Both sides name their own method, because a switch away from store credit changes what is held
  // even when the amount stays the same.
  TRY(move_payment_store_credit(c, PaymentHoldChange{.sale_local_id = payment.sale_local_id,
                                                     .payment_local_id = payment.local_id,
                                                     .before = {payment.payment_method_id, payment.montant},
                                                     .after = {request.payment_method_id, amount},
                                                     .empresa_id = empresa_id,
                                                     .user_id = acting_user,
                                                     .now = now}));
  // The event carries the values as stored, not as requested: the bank account after the kind
  // check and the change after the cash rule. The cloud would otherwise receive figures that
  // differ from the local row.
  TRY(write_correction_event(
      c, payment, kPaymentUpdated,
      payment_values(request.payment_method_id, bank_account, amount, change, request.notes, request.nota_pago), now));
  return SalePaymentCorrectionResult{payment.local_id, payment.sale_local_id, sale.new_paid, sale.new_statut};
}

// The checks that need no write lock, then the body in one transaction (or
// in the caller's, which then decides).
template <class Body>
Result<SalePaymentCorrectionResult> run_correction(const RequestCtx& ctx, db::Database& db,
                                                   std::string_view payment_local_id, Body&& body) {
  // The guard lives until the function returns, so the checks, the body and the commit all run on
  // the same locked connection.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Company 0 means that nobody is signed in. It has to stop here, before it is used as a filter
  // in the queries below.
  if (empresa_id == 0) return Error{"Sin sesión activa"};
  // Loaded only to learn the sale. The body does not receive this record and reads the payment
  // again within the transaction.
  const SalePaymentRecord payment = TRY(load_sale_payment(c, payment_local_id, empresa_id));
  TRY(ensure_sale_not_platform_collected(ctx, c, empresa_id, payment.sale_local_id));
  auto tx = g.begin_unless_inside();
  if (!tx.ok()) return Error{"No se pudo iniciar la corrección: " + tx.error().message};
  // An error in the body returns from here before the commit is reached, so none of its steps is
  // committed by this function.
  SalePaymentCorrectionResult result = TRY(body(c, empresa_id));
  TRY(tx->commit("No se pudo guardar la corrección"));
  return result;
}

}  // namespace

Result<money::Money> payment_amount_change(double before, double after) {
  const auto from = money::to_cents(before);
  const auto to = money::to_cents(after);
  money::Money delta;
  if (!from || !to || __builtin_sub_overflow(*to, *from, &delta.cents)) {
    return Error{"La venta del pago no está disponible."};
  }
  return delta;
}

// Each side is first turned into the credit it holds under its own method, and the settlement
// receives both figures, not their difference. If either amount cannot be expressed as money,
// nothing is settled.
Result<void> move_payment_store_credit(db::Conn& c, const PaymentHoldChange& change) {
  const auto held = [&c](const PaymentHold& hold) -> Result<money::Money> {
    const auto amount = money::money_of(hold.montant);
    if (!amount) return Error{"La venta del pago no está disponible."};
    return sales::payment_credit_held(c, hold.payment_method_id, *amount);
  };
  return sales::settle_payment_store_credit(c, sales::PaymentCreditChange{.sale_local_id = change.sale_local_id,
                                                                         .payment_local_id = change.payment_local_id,
                                                                         .before = TRY(held(change.before)),
                                                                         .after = TRY(held(change.after)),
                                                                         .empresa_id = change.empresa_id,
                                                                         .user_id = change.user_id,
                                                                         .now = change.now});
}

// The caller supplies the signed difference; the payments are not added up again here. It must
// therefore be called exactly once for each changed payment, with the delta of that change, or the
// sale drifts away from its payments.
Result<SalePaidChange> recompute_sale_payment_status(db::Conn& c, std::int64_t empresa_id,
                                                     std::string_view sale_local_id, money::Money delta,
                                                     std::string_view now, DeletedSales deleted) {
  // With DeletedSales::Included the third parameter is true and the deleted_at test no longer
  // matters. Both corrections in these files pass Excluded, so a deleted sale stops them. A failed
  // read and a missing sale give the same refusal.
  const auto found = db::query_exists(c, "Error buscando la venta del pago",
                                      "SELECT 1 FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND "
                                      "(?3 OR deleted_at IS NULL)",
                                      sale_local_id, empresa_id, deleted == DeletedSales::Included);
  if (!found.ok() || !*found) return Error{"La venta del pago no está disponible."};
  const sales::SalePaidState paid = TRY(
      sales::apply_sale_paid_change(c, sale_local_id, delta, now, "No se pudo actualizar el saldo de la venta"));
  return SalePaidChange{paid.paid_amount.amount(), paid.payment_statut};
}

// The id is taken by value and outlives the call, so the view handed to run_correction and the
// reference captured by the lambda stay valid: the body runs before this function returns.
Result<SalePaymentCorrectionResult> delete_sale_payment(const RequestCtx& ctx, db::Database& db,
                                                        std::string payment_local_id) {
  return run_correction(ctx, db, payment_local_id, [&](db::Conn& c, std::int64_t empresa_id) {
    return soft_delete_sale_payment(ctx, c, payment_local_id, empresa_id);
  });
}

// The request is owned here for the same reason. The body only reads it, and its payment id serves
// both for the early checks and for the second load inside the transaction.
Result<SalePaymentCorrectionResult> update_sale_payment(const RequestCtx& ctx, db::Database& db,
                                                        UpdateSalePaymentRequest request) {
  return run_correction(ctx, db, request.payment_local_id, [&](db::Conn& c, std::int64_t empresa_id) {
    return apply_sale_payment_update(ctx, c, request, empresa_id);
  });
}

}  // namespace mq::payment_corrections
