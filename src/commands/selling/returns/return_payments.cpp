// Refund payments of a return made after its creation.
#include "commands/selling/returns/return_payments.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/returnable.hpp"
#include "commands/selling/returns/returns.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "cloud/device_id.hpp"
#include "core/version.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::returns {

namespace {

// The store-credit movements of a refund payment point to it by this kind;
// stored in the ledger: never rename.
constexpr std::string_view kStoreCreditRefund = "sale_return_payment";

// Ends in a space and without a WHERE, so each reader appends its own filter; the single read and
// the list then decode the same columns into SaleReturnPaymentRow. The LEFT JOINs keep a payment
// whose method, bank account or user has no local row: only its name comes back null.
constexpr std::string_view kRefundPaymentSelect =
    "SELECT p.local_id, p.remote_id, p.sale_return_local_id, p.date, p.ref AS ref_, p.payment_method_id, "
    "pm.name AS payment_method_name, p.bank_account_id, ba.nombre AS bank_account_name, p.montant, p.\"change\", "
    "p.notes, du.name AS user_name, p.box_id, p.sync_status, p.created_at FROM payment_sale_returns_local p "
    "LEFT JOIN payment_methods_local pm ON pm.remote_id = p.payment_method_id "
    "LEFT JOIN bank_accounts_local ba ON ba.remote_id = p.bank_account_id "
    "LEFT JOIN desktop_users du ON du.remote_id = p.user_id ";

// One refund payment by its local id and company. Built by appending: the
// compiler misjudges the bounds of a concatenated temporary here.
std::string refund_payment_by_id_sql() {
  std::string sql(kRefundPaymentSelect);
  // There is no filter on `deleted_at`, and there must be none: queue_refund_revision reads a
  // payment just marked removed through this statement. With such a filter each removal from an
  // announced return would end in "Pago no encontrado".
  sql += "WHERE p.local_id = ?1 AND p.empresa_id = ?2";
  return sql;
}

// The sum the return's paid amount and state are recomputed from, in cents.
// Read honestly: an absorbed 0 would store a wrong paid amount.
Result<std::int64_t> live_refund_total(db::Conn& c, std::string_view sale_return_local_id, std::int64_t empresa_id) {
  // Each amount becomes whole cents before the sum, so no fractions build up: 10.10 and 5.05 add
  // up as 1010 + 505 = 1515. Rows marked removed are left out, so callers must read this after
  // their own insert or removal to see its effect.
  const auto sum = TRY(db::query_value<std::int64_t>(
      c, kReturnReadError,
      "SELECT COALESCE(SUM(money_cents(montant)), 0) FROM payment_sale_returns_local "
      "WHERE sale_return_local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      sale_return_local_id, empresa_id));
  // A failed read has already left through TRY, so a 0 answered here means no live payments and
  // not an error.
  return sum.value_or(0);
}

// The return's total in cents; a stored total without cents is refused.
Result<std::int64_t> return_total_cents(double grand_total) {
  const auto cents = money::to_cents(grand_total);
  if (!cents) return Error{"El total de la devolución no es válido."};
  return *cents;
}

// What adding and removing a refund both need of the return: the total for the limit and the
// state, the warehouse for the permission to move goods in it, and the sale whose paid amount
// changes. Both statements that fill it select exactly these three columns.
struct ReturnToRefund {
  double grand_total = 0;
  std::int64_t warehouse_id = 0;
  std::string sale_local_id;
};
constexpr auto json_record(const ReturnToRefund*) { return json::record_of<ReturnToRefund>("ReturnToRefund"); }

// In cents; `sale_paid_taken` is none for a refund stored before refunds
// recorded what they took off the sale.
struct RefundPaymentToRemove {
  std::string sale_return_local_id;
  // Whole cents here, because the query wraps the column in money_cents; the `montant` of
  // SaleReturnPaymentRow is a decimal amount.
  std::int64_t montant = 0;
  // None and 0 differ: 0 says the refund took nothing off the sale and gives nothing back, while
  // none makes the removal work the figure out.
  std::optional<std::int64_t> sale_paid_taken;
};
constexpr auto json_record(const RefundPaymentToRemove*) {
  return json::record_of<RefundPaymentToRemove>("RefundPaymentToRemove");
}

// A removed refund takes back the store credit it gave; refused when the
// client has spent it meanwhile. A refund stored before refunds gave store
// credit holds none and takes nothing.
Result<void> take_back_refund_credit(db::Conn& c, std::string_view payment_local_id, std::int64_t empresa_id,
                                     std::int64_t user_id, std::string_view now) {
  // Finds the credit by the same kind and payment id that refund_into_store_credit writes, so the
  // two must change together. A refund paid by another method matches nothing, the loop does not
  // run and the removal goes on.
  const auto held = TRY(advances::credit_held(
      c, "client", fmt::format("reference_kind = '{}' AND reference_local_id = ?1", kStoreCreditRefund),
      payment_local_id));
  for (const advances::HeldCredit& credit : held) {
    // The held figure is negated to get the amount to consume: cents of -2500 pass on as 25.00.
    // The first refusal ends the loop, and the caller's uncommitted savepoint undoes whatever came
    // before it.
    TRY(advances::consume_advance_balance(c, advances::CreditUse{.entity_type = "client",
                                                                 .entity_local_id = credit.entity_local_id,
                                                                 .amount = money::from_cents(-credit.cents),
                                                                 .reference_kind = kStoreCreditRefund,
                                                                 .reference_local_id = payment_local_id,
                                                                 .empresa_id = empresa_id,
                                                                 .user_id = user_id,
                                                                 .date = now}));
  }
  return {};
}

// A refund added or removed after its return's creation event was written
// changes what the cloud books for the return and its sale: it rides on the
// return's revision event, which follows that creation, naming the refund
// and the return's refunds as they stand. Stored and matched by the push:
// never rename.
constexpr std::string_view kReturnRevision = "sale_return.sri_updated";

// The return as it stands after its paid amount was recomputed. The optional fields may be NULL in
// the table and travel as JSON null; the paid amount and state are coalesced in the query and so
// have a value.
struct RefundRevisionFacts {
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> sri_state, doc_name, clave_acceso, numero_autorizacion, fecha_autorizacion, infofactura;
  std::optional<std::int64_t> sri_secuencial;
  double paid_amount = 0;
  std::string payment_statut;
};
constexpr auto json_record(const RefundRevisionFacts*) {
  return json::record_of<RefundRevisionFacts>("RefundRevisionFacts");
}

// Keeps the key in the payload with a null value, so an event has the same keys whether or not the
// return has these figures yet.
json::Json optional_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// Call it last, inside the caller's savepoint: it reads the payment, the live list and the
// return's paid amount back from the tables, so an earlier call would send old figures. An error
// here also undoes the payment, so a change to an announced return is not stored without its
// event.
Result<void> queue_refund_revision(const RequestCtx& ctx, db::Conn& c, std::string_view return_local_id,
                                   std::string_view refund_local_id, std::string_view action, std::int64_t empresa_id,
                                   const std::string& now) {
  // A return the cloud will never hear of has nothing to revise.
  const bool announced = TRY(db::query_exists(
      c, kReturnReadError,
      "SELECT 1 FROM sync_events WHERE local_entity_id = ?1 AND empresa_id = ?2 AND type = 'sale_return.created' "
      "AND status NOT IN ('failed_permanent', 'dismissed', 'skipped')",
      return_local_id, empresa_id));
  // Success and not an error: the caller goes on and commits the payment, only without an event.
  if (!announced) return {};
  // Soft-deleted returns are read too, since remove_sale_return_payment still takes payments back
  // from them.
  auto facts = db::read_record<RefundRevisionFacts, db::ColumnKinds::Converted>(
      c,
      "SELECT remote_id, sri_state, doc_name, clave_acceso, numero_autorizacion, fecha_autorizacion, infofactura, "
      "sri_secuencial, COALESCE(paid_amount, 0) AS paid_amount, COALESCE(payment_statut, '') AS payment_statut "
      "FROM sale_returns_local WHERE local_id = ?1 AND empresa_id = ?2",
      {std::string(return_local_id), empresa_id});
  if (!facts.ok()) return db::db_error(kReturnReadError, facts.error());
  if (!*facts) return Error{"Devolución no encontrada"};
  const RefundRevisionFacts& f = **facts;
  auto refund = db::read_record<SaleReturnPaymentRow>(c, refund_payment_by_id_sql(),
                                                      {std::string(refund_local_id), empresa_id});
  if (!refund.ok()) return db::db_error(kReturnReadError, refund.error());
  if (!*refund) return Error{"Pago no encontrado"};
  // Only live payments are listed: after an add the refund stands both in `refund` and in
  // `refunds`, after a removal only in `refund`. The loader also applies the view rule, so a user
  // it refuses gets the error here and the whole change is undone.
  const auto refunds = TRY(load_sale_return_payments(ctx, c, return_local_id));
  const std::string device = TRY(cloud::current_device_id(c));

  json::Json changed = json::encode(**refund);
  // Added on top of the row's own fields; the callers pass "created" or "deleted", which tells the
  // two kinds of revision apart under one event type.
  changed["action"] = action;
  json::Json live = json::Json::array();
  for (const SaleReturnPaymentRow& row : refunds) live.push_back(json::encode(row));
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(ctx, c));
  payload["clave_acceso"] = optional_json(f.clave_acceso);
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device}};
  payload["doc_name"] = optional_json(f.doc_name);
  payload["fecha_autorizacion"] = optional_json(f.fecha_autorizacion);
  payload["infofactura"] = optional_json(f.infofactura);
  payload["local_id"] = return_local_id;
  payload["numero_autorizacion"] = optional_json(f.numero_autorizacion);
  payload["paid_amount"] = f.paid_amount;
  payload["payment_statut"] = f.payment_statut;
  payload["refund"] = std::move(changed);
  payload["refunds"] = std::move(live);
  payload["remote_id"] = f.remote_id ? json::Json(*f.remote_id) : json::Json(nullptr);
  payload["sri_secuencial"] = f.sri_secuencial ? json::Json(*f.sri_secuencial) : json::Json(nullptr);
  payload["sri_state"] = optional_json(f.sri_state);
  // The event is written through the caller's connection, so it commits or rolls back together
  // with the payment it tells of.
  auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kReturnRevision, .local_entity_id = return_local_id,
                               .occurred_at = now, .event_id = {}, .device_id = device},
      payload);
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return {};
}

}  // namespace

Result<std::int64_t> refund_take_from_sale(db::Conn& c, std::string_view sale_local_id, std::int64_t empresa_id,
                                           std::int64_t refund_cents) {
  const auto paid = TRY(db::query_value<std::int64_t>(
      c, kReturnReadError, "SELECT money_cents(paid_amount) FROM sales WHERE local_id = ?1 AND empresa_id = ?2",
      sale_local_id, empresa_id));
  // With no such sale in this company there is no paid amount to lower, so the take is 0 and the
  // caller skips the sale's update.
  if (!paid) return std::int64_t{0};
  return *paid - std::max<std::int64_t>(0, *paid - refund_cents);
}

// Gives the client the refunded amount as store credit, but only when the payment method is of the
// store credit kind; for other methods it succeeds without writing.
Result<void> refund_into_store_credit(db::Conn& c, const RefundPayment& refund) {
  const auto method = TRY(payment_methods::payment_method_state(c, refund.payment_method_id));
  if (!payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) return {};
  // The holder is the client of the returned sale. The value may be absent, and the next call
  // decides whether that client can hold credit; its error stops the refund.
  const auto client = TRY(db::query_value<std::string>(c, kReturnReadError,
                                                       "SELECT client_local_id FROM sales WHERE local_id = ?1",
                                                       refund.sale_local_id));
  const std::string holder = TRY(advances::ensure_client_may_use_store_credit(c, client));
  // Tied to the payment's local id under the refund kind, which is the only link by which a later
  // removal finds this credit again.
  return advances::give_back_advance_balance(c, advances::CreditUse{.entity_type = "client",
                                                                    .entity_local_id = holder,
                                                                    .amount = refund.amount,
                                                                    .reference_kind = kStoreCreditRefund,
                                                                    .reference_local_id = refund.payment_local_id,
                                                                    .empresa_id = refund.empresa_id,
                                                                    .user_id = refund.user_id,
                                                                    .date = refund.now});
}

// The test against the total comes first, so a return with a total of 0 is "paid" even with
// nothing refunded. For a total of 5750 cents, 5750 and 5751 give "paid", 2000 gives "partial" and
// 0 gives "unpaid".
const char* refund_payment_state(std::int64_t paid_cents, std::int64_t total_cents) {
  if (paid_cents >= total_cents) return "paid";
  if (paid_cents > 0) return "partial";
  return "unpaid";
}

namespace {

// Used for adding only: a soft-deleted return takes no new refund, while the removal reads its
// return without that filter.
Result<ReturnToRefund> load_return_to_refund(db::Conn& c, const std::string& sale_return_local_id,
                                             std::int64_t empresa_id) {
  auto found = db::read_record<ReturnToRefund>(
      c,
      "SELECT grand_total, warehouse_id, sale_local_id "
      "FROM sale_returns_local WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      {sale_return_local_id, empresa_id});
  if (!found.ok()) return db::db_error("Devolución no encontrada", found.error());
  // An unknown id, another company's return and a deleted one all get this same answer.
  if (!*found) return Error{"Devolución no encontrada"};
  return std::move(**found);
}

// The refund fits what is still owed on the return; answers the return's total.
Result<std::int64_t> check_refund_fits(db::Conn& c, const AddSaleReturnPaymentRequest& request,
                                       const ReturnToRefund& ret, std::int64_t empresa_id) {
  // Rounded to cents when the request was read: a refund that reads 0.00 moves nothing.
  const std::int64_t amount_cents = request.amount.cents;
  if (amount_cents <= 0) return Error{"El monto del pago debe ser mayor a 0"};
  const std::int64_t total = TRY(return_total_cents(ret.grand_total));
  // The live payments, not the stored paid amount: the one cent of tolerance
  // is for the whole of them, never once more for each payment.
  const std::int64_t already = TRY(live_refund_total(c, request.sale_return_local_id, empresa_id));
  // Used only in the message. The floor matters when the allowance is used up: with a total of
  // 10000 and 10001 refunded it shows 0.00 and not -0.01.
  const std::int64_t pending = std::max<std::int64_t>(total - already, 0);
  std::int64_t after = 0;
  // The overflow test comes first, so `after` is compared only when it holds a true sum. With a
  // total of 10000 and 6000 already refunded, 4000 fits, 4001 fits by the one cent allowed and
  // 4002 is refused.
  if (__builtin_add_overflow(already, amount_cents, &after) || !money::at_most_with_allowance(after, total)) {
    return Error{fmt::format("El monto (${}) supera el saldo pendiente de la devolución (${})",
                             money::format_cents(amount_cents), money::format_cents(pending))};
  }
  return total;
}

// The next number after the highest one in use. The text from the fifth character on is cast to a
// number: "PAG-000041" gives 41, so the answer is "PAG-000042". Removed payments and those of
// other companies count too, so a removed refund's number is not given again. Call it in the same
// savepoint as the insert, before it.
Result<std::string> next_refund_ref(db::Conn& c) {
  // References made at a return's creation (PAG-DR-…) read as 0 here and
  // take no part in this sequence.
  const auto next = TRY(db::query_value<std::int64_t>(
      c, "Error guardando pago",
      "SELECT COALESCE(MAX(CAST(substr(ref, 5) AS INTEGER)), 0) + 1 FROM payment_sale_returns_local "
      "WHERE ref IS NOT NULL"));
  // Six digits is a minimum width: number 1000000 prints in full. Comparing as numbers and not as
  // text keeps the sequence right past that point.
  return fmt::format("PAG-{:06d}", next.value_or(1));
}

// The return's paid amount and state from its live payments.
Result<void> update_return_paid(db::Conn& c, const AddSaleReturnPaymentRequest& request, std::int64_t empresa_id,
                                std::int64_t total, const std::string& now) {
  // Read after the insert, so the new payment is counted. The sum replaces the stored paid amount
  // instead of adding to it, so an earlier difference does not carry on.
  const std::int64_t paid = TRY(live_refund_total(c, request.sale_return_local_id, empresa_id));
  // The return also takes on the method and bank account of this latest refund. A removal leaves
  // those two columns as they are and updates only the amount and the state.
  TRY(db::execute(c, "Error actualizando devolución",
                  "UPDATE sale_returns_local SET paid_amount = ?1, payment_statut = ?2, refund_payment_method_id = ?3, "
                  "refund_bank_account_id = ?4, updated_at = ?5 WHERE local_id = ?6 AND empresa_id = ?7",
                  money::from_cents(paid), refund_payment_state(paid, total), request.payment_method_id,
                  request.bank_account_id, now, request.sale_return_local_id, empresa_id));
  return {};
}

// The names are only shown: a failed look-up leaves them absent.
SaleReturnPaymentRow refund_payment_names(db::Conn& c, const std::string& local_id, std::int64_t empresa_id) {
  auto stored = db::read_record<SaleReturnPaymentRow>(c, refund_payment_by_id_sql(), {local_id, empresa_id});
  SaleReturnPaymentRow row;
  // A read error and a missing row are treated alike: the row comes back empty and the caller
  // fills in the rest from the values it wrote.
  if (stored.ok() && *stored) {
    row.payment_method_name = (*stored)->payment_method_name;
    row.bank_account_name = (*stored)->bank_account_name;
    row.user_name = (*stored)->user_name;
  }
  return row;
}

}  // namespace

// Checks first, then the writes: the payment, the store credit, the return, the sale, the event.
// Some refusals, such as a client who may not hold store credit, come only after the insert;
// returning before the commit leaves nothing of it. The caller holds the guard for the whole call.
Result<SaleReturnPaymentRow> record_sale_return_payment(const RequestCtx& ctx, db::Guard& g,
                                                        const AddSaleReturnPaymentRequest& request,
                                                        std::optional<std::int64_t> acting_user) {
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Sale_Returns_add"))) return Error{"No tienes permiso para registrar devoluciones."};
  auto tx = TRY(g.savepoint("sale_return_payment"));
  // One moment for the whole operation: the default date, the row's stamps, the credit, the
  // return, the sale and the event all carry it.
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A given user is checked for the warehouse, must have the open box and is stored on the
  // payment. The permission above and the actor named in the event still come from the session.
  std::int64_t user_id = acting_user.value_or(0);
  if (!acting_user) user_id = TRY(read_current_user_id(ctx, c));

  const ReturnToRefund ret = TRY(load_return_to_refund(c, request.sale_return_local_id, empresa_id));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, ret.warehouse_id));
  const std::int64_t total = TRY(check_refund_fits(c, request, ret, empresa_id));
  const std::int64_t amount_cents = request.amount.cents;
  const double amount = request.amount.amount();
  TRY(payment_methods::require_active_payment_method(c, request.payment_method_id));
  // Asked for with every payment method, not just cash. The box is stored on the payment, and the
  // removal later looks at it to see whether the cash was already counted.
  const auto box_id = TRY(cash_register::require_open_box(c, user_id, "registrar un pago de devolución"));

  const std::string local_id = sync_outbox::new_local_id();
  const std::string ref = TRY(next_refund_ref(c));
  const std::string date = request.date.value_or(now);
  // Worked out before the sale changes and stored with the payment, so a removal can give back
  // exactly this much. For a 50.00 refund on a sale with 30.00 paid it stores 30.00, not 50.00.
  const std::int64_t taken = TRY(refund_take_from_sale(c, ret.sale_local_id, empresa_id, amount_cents));

  TRY(db::execute(c, "Error guardando pago",
                  "INSERT INTO payment_sale_returns_local (local_id, remote_id, sale_return_local_id, empresa_id, "
                  "user_id, warehouse_id, date, ref, payment_method_id, bank_account_id, montant, \"change\", notes, "
                  "box_id, sync_status, created_at, updated_at, sale_paid_taken) "
                  "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, 'local', ?13, ?13, ?14)",
                  local_id, request.sale_return_local_id, empresa_id, user_id, ret.warehouse_id, date, ref,
                  request.payment_method_id, request.bank_account_id, amount, request.notes, box_id, now,
                  money::from_cents(taken)));
  // After the insert, since the credit refers to the payment's local id.
  TRY(refund_into_store_credit(c, RefundPayment{.sale_local_id = ret.sale_local_id,
                                                .payment_local_id = local_id,
                                                .payment_method_id = request.payment_method_id,
                                                .amount = amount,
                                                .empresa_id = empresa_id,
                                                .user_id = user_id,
                                                .now = now}));
  TRY(update_return_paid(c, request, empresa_id, total, now));
  // Negative because the refund lowers the sale's paid amount; the removal passes the same figure
  // with a plus sign. A take of 0 leaves the sale untouched.
  if (taken != 0) {
    TRY(sales::apply_sale_paid_change(c, ret.sale_local_id, money::Money{-taken}, now, "Error actualizando venta"));
  }

  TRY(queue_refund_revision(ctx, c, request.sale_return_local_id, local_id, "created", empresa_id, now));
  SaleReturnPaymentRow row = refund_payment_names(c, local_id, empresa_id);
  TRY(tx.commit("Error guardando el pago de la devolución"));
  // Filled from the values just written, so the answer matches the stored row even when the
  // look-up of names gave nothing.
  row.local_id = local_id;
  row.sale_return_local_id = request.sale_return_local_id;
  row.date = date;
  row.ref = ref;
  row.payment_method_id = request.payment_method_id;
  row.bank_account_id = request.bank_account_id;
  row.montant = amount;
  row.change = 0;
  row.notes = request.notes;
  row.box_id = box_id;
  row.sync_status = "local";
  row.created_at = now;
  return row;
}

// Who may see a return: its own user, even without `Sale_Returns_view`; anyone else needs both
// that permission and `record_view`. It refuses only a return it found. The commands' own
// statements filter by company.
Result<void> require_return_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Nobody's company holds no return: the command answers it as unknown.
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return success();
  const auto owner = TRY(db::query_value<std::int64_t>(c, "Error leyendo la devolución",
                                                       "SELECT user_id FROM sale_returns_local WHERE local_id = ?1",
                                                       std::string(local_id)));
  // An unknown return passes here: saying that it does not exist is left to the caller.
  if (!owner) return success();
  const bool own = *owner == TRY(read_current_user_id(ctx, c));
  if (!TRY(has_permission(ctx, c, "Sale_Returns_view"))) {
    if (own) return success();
    return Error{"No tienes permiso para ver devoluciones."};
  }
  // Someone else's return is answered with the same words as an unknown one, so the reply does not
  // tell that it exists.
  if (!own && !TRY(has_permission(ctx, c, "record_view"))) return Error{"Devolución no encontrada"};
  return success();
}

// For callers that hold no connection yet: it opens a read of its own for the check. Code already
// inside a guard uses the overload above with its connection.
Result<void> require_return_in_view(const RequestCtx& ctx, db::Database& db, std::string_view local_id) {
  auto g = TRY(db.read());
  return require_return_in_view(ctx, g.conn(), local_id);
}

Result<std::vector<SaleReturnPaymentRow>> load_sale_return_payments(const RequestCtx& ctx, db::Conn& c,
                                                                    std::string_view sale_return_local_id) {
  // The check lets an unknown id through, so listing the payments of a return that does not exist
  // gives an empty list and not an error.
  TRY(require_return_in_view(ctx, c, sale_return_local_id));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto stmt = c.prepare(std::string(kRefundPaymentSelect) +
                        "WHERE p.sale_return_local_id = ?1 AND p.empresa_id = ?2 AND p.deleted_at IS NULL "
                        "ORDER BY p.date DESC, p.created_at DESC");
  if (!stmt.ok()) return db::db_error("Error consultando pagos de devolución", stmt.error());
  stmt->bind(1, sale_return_local_id).bind(2, empresa_id);
  auto rows = db::read_remaining_fitting_records<SaleReturnPaymentRow>(*stmt);
  if (!rows.ok()) return db::db_error("Error procesando pagos", rows.error());
  return rows;
}

// Undoes what record_sale_return_payment did, in an order that matters: the row is marked removed
// first, then the credit is taken back, and only then is the return's sum read, so that it no
// longer counts this payment.
Result<void> remove_sale_return_payment(const RequestCtx& ctx, db::Guard& g, std::string_view payment_local_id) {
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Sale_Returns_delete"))) return Error{"No tienes permiso para eliminar devoluciones."};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.savepoint("sale_return_payment_removal"));
  const std::string now = time::now_rfc3339();

  // Only a live payment is found. A second removal of the same one ends in "Pago no encontrado",
  // so the sale does not get its amount back twice.
  auto payment = db::read_record<RefundPaymentToRemove>(c,
                                                        "SELECT sale_return_local_id, money_cents(montant) AS "
                                                        "montant, money_cents(sale_paid_taken) AS sale_paid_taken "
                                                        "FROM payment_sale_returns_local WHERE local_id = ?1 AND "
                                                        "empresa_id = ?2 AND deleted_at IS NULL",
                                                        {std::string(payment_local_id), empresa_id});
  if (!payment.ok()) return db::db_error("Pago no encontrado", payment.error());
  if (!*payment) return Error{"Pago no encontrado"};
  const RefundPaymentToRemove& removed = **payment;
  // A cash refund a closed box paid out stays paid out of it.
  TRY(cash_register::refuse_counted_cash(
      c, empresa_id,
      "SELECT p.box_id, m.tipo_pago FROM payment_sale_returns_local p JOIN payment_methods_local m ON m.remote_id = "
      "p.payment_method_id WHERE p.local_id = ?1 AND p.deleted_at IS NULL AND p.box_id IS NOT NULL",
      payment_local_id));

  // A soft-deleted return still takes its payments back.
  auto found = db::read_record<ReturnToRefund>(c,
                                               "SELECT grand_total, warehouse_id, sale_local_id "
                                               "FROM sale_returns_local WHERE local_id = ?1 AND empresa_id = ?2",
                                               {removed.sale_return_local_id, empresa_id});
  if (!found.ok()) return db::db_error("Devolución asociada no encontrada", found.error());
  if (!*found) return Error{"Devolución asociada no encontrada"};
  const ReturnToRefund& ret = **found;
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  TRY(warehouse_catalog::ensure_transactional_warehouse(c, empresa_id, user_id, ret.warehouse_id));

  // The row stays in the table: its reference still counts for the next number, and the revision
  // event reads it once more below.
  TRY(db::execute(c, "Error eliminando pago",
                  "UPDATE payment_sale_returns_local SET deleted_at = ?1, updated_at = ?1 "
                  "WHERE local_id = ?2 AND empresa_id = ?3",
                  now, payment_local_id, empresa_id));
  // If the client has already spent the credit, the error returned here also undoes the mark set
  // just above.
  TRY(take_back_refund_credit(c, payment_local_id, empresa_id, user_id, now));
  const std::int64_t paid = TRY(live_refund_total(c, removed.sale_return_local_id, empresa_id));
  const std::int64_t total = TRY(return_total_cents(ret.grand_total));
  TRY(db::execute(c, "Error actualizando devolución",
                  "UPDATE sale_returns_local SET paid_amount = ?1, payment_statut = ?2, updated_at = ?3 "
                  "WHERE local_id = ?4 AND empresa_id = ?5",
                  money::from_cents(paid), refund_payment_state(paid, total), now, removed.sale_return_local_id,
                  empresa_id));
  // A refund stored before refunds recorded their take gives back at most
  // its amount and never lifts the sale's paid amount above its total: more
  // than that it cannot have taken.
  const auto given_back = TRY(db::query_value<std::int64_t>(
      c, "Error actualizando venta",
      "SELECT COALESCE(?1, MIN(?2, MAX(0, money_cents(grand_total) - money_cents(paid_amount)))) FROM sales "
      "WHERE local_id = ?3 AND empresa_id = ?4",
      removed.sale_paid_taken, removed.montant, ret.sale_local_id, empresa_id));
  // No value means that the sale was not found in this company; the payment is still removed and
  // only the sale's update is left out.
  if (given_back && *given_back != 0) {
    TRY(sales::apply_sale_paid_change(c, ret.sale_local_id, money::Money{*given_back}, now,
                                      "Error actualizando venta"));
  }
  TRY(queue_refund_revision(ctx, c, removed.sale_return_local_id, payment_local_id, "deleted", empresa_id, now));
  TRY(tx.commit("Error eliminando el pago de la devolución"));
  return {};
}

// Takes the lock and records the refund in the name of the session's user. Code that already holds
// a guard, or acts for another user, calls record_sale_return_payment directly.
Result<SaleReturnPaymentRow> add_sale_return_payment(const RequestCtx& ctx, db::Database& db,
                                                     AddSaleReturnPaymentRequest request) {
  auto g = db.lock();
  return record_sale_return_payment(ctx, g, request, std::nullopt);
}

Result<std::vector<SaleReturnPaymentRow>> get_sale_return_payments(const RequestCtx& ctx, db::Database& db,
                                                                   std::string sale_return_local_id) {
  auto g = TRY(db.read());
  return load_sale_return_payments(ctx, g.conn(), sale_return_local_id);
}

Result<void> delete_sale_return_payment(const RequestCtx& ctx, db::Database& db, std::string payment_local_id) {
  auto g = db.lock();
  return remove_sale_return_payment(ctx, g, payment_local_id);
}

}  // namespace mq::returns
