// Money received later against sales that still owe, one payment or a
// grouped collection. Each payment is one savepoint: its row, the store
// credit it uses, the sale's new figures and its outbox event.
#include <fmt/format.h>

#include <algorithm>

#include "cloud/device_id.hpp"
#include "commands/accounts/receivables/operations.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::receivables {
namespace {

// Both collection commands hand this text to `sales::load_sale_origin` as the refusal for such a
// sale.
constexpr std::string_view kPedidosYaPaymentRefusal = "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa.";

// The road changes only the wording of refusals: in a batch they name the sale, since the caller
// could not otherwise tell which payment of the list failed.
enum class PaymentRoad { Single, Batch };

// What every payment of one command shares.
struct PaymentSession {
  // Filled once by `open_payment_session` and then passed as const, so all the payments of a batch
  // carry the same user, box, device and time.
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  cash_register::OpenBoxIds box;
  std::string device_id;
  std::string now;
};

// `grand_total` and `retention_amount` go to the answer and `remote_id` to the event. The limit of
// a payment is not worked out from these doubles; `check_receivable_amount` reads it in cents.
struct OwingSale {
  double paid_amount = 0;
  double grand_total = 0;
  double retention_amount = 0;
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> client_local_id;
};
constexpr auto json_record(const OwingSale*) { return json::record_of<OwingSale>("OwingSale"); }

// Keeps three outcomes apart: an error for a failed read, an empty optional for a sale that is
// missing or deleted, and the row itself. The caller words the last two cases by its road.
Result<std::optional<OwingSale>> read_owing_sale(db::Conn& c, const std::string& sale_local_id) {
  auto st = c.prepare(
      "SELECT paid_amount, grand_total, COALESCE(retention_amount, 0) AS retention_amount, remote_id, client_local_id "
      "FROM sales "
      "WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!st.ok()) return std::move(st).error();
  st->bind(1, sale_local_id);
  if (!TRY(st->step())) return std::optional<OwingSale>{};
  // The extra parentheses are needed because the comma between the template arguments would
  // otherwise split the argument of the `TRY` macro.
  return std::optional<OwingSale>{TRY((db::read_current_record<OwingSale, db::ColumnKinds::Converted>(*st)))};
}

// The name and reference the answer shows; a failed read is no failure.
void fill_sale_client(db::Conn& c, ReceivablePaymentResult& out) {
  // Set before the query so that each early return below leaves a usable name. `out.sale_local_id`
  // must already be filled, as the lookup is made by it.
  out.client_name = "CONSUMIDOR FINAL";
  auto st = c.prepare(
      "SELECT COALESCE(c.name, 'CONSUMIDOR FINAL'), s.remote_ref FROM sales s LEFT JOIN clients_local c "
      "ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) WHERE s.local_id = ?1 LIMIT 1");
  if (!st.ok()) return;
  st->bind(1, out.sale_local_id);
  auto row = st->step();
  if (!row.ok() || !*row) return;
  out.client_name = st->text(0);
  out.remote_ref = st->opt_text(1);
}

Result<void> use_store_credit(db::Conn& c, const PaymentSession& session, const ReceivablePaymentRequest& request,
                              const std::string& payment_local_id) {
  // Change would hand out money for credit, so any amount of it other than zero is refused before
  // the credit is touched.
  if (request.change.cents != 0) return Error{"Saldo a favor no admite vuelto"};
  // The payment is new, so it had used no credit before and now uses its whole amount. The
  // settlement is tied to the payment's local id, the same one its row was stored under.
  return sales::settle_payment_store_credit(c, sales::PaymentCreditChange{.sale_local_id = request.sale_local_id,
                                                                         .payment_local_id = payment_local_id,
                                                                         .before = {},
                                                                         .after = request.amount,
                                                                         .empresa_id = session.empresa_id,
                                                                         .user_id = session.user_id,
                                                                         .now = session.now});
}

// What the sale still owes, the sales unit's one figure, compared in cents:
// an amount equal to it is taken, a cent over is not.
Result<void> check_receivable_amount(db::Conn& c, const ReceivablePaymentRequest& request, bool batch) {
  // The balance is read afresh for each payment, so a later payment of a batch is measured against
  // what the earlier ones left owing.
  const std::int64_t balance_cents = TRY(sales::read_sale_owed(c, request.sale_local_id)).cents;
  const double balance = money::from_cents(balance_cents);
  // The amount is whole cents already: one that rounds to 0.00 is no payment.
  if (request.amount.cents <= 0) return Error{"El monto del cobro debe ser mayor a 0"};
  if (request.change.cents < 0) return Error{std::string(sales::kNegativeChangeRefusal)};
  // Only the amount is held against the balance; the change plays no part. With 5000 cents owed,
  // 5000 passes and 5001 is refused.
  if (request.amount.cents > balance_cents) {
    if (batch) {
      return Error{fmt::format("El monto excede el saldo pendiente para la venta {}: {}", request.sale_local_id,
                               money::format_money(balance))};
    }
    return Error{"El monto excede el saldo pendiente: " + money::format_money(balance)};
  }
  return {};
}

Result<void> insert_receivable_payment(db::Conn& c, const PaymentSession& session,
                                       const ReceivablePaymentRequest& request,
                                       const std::optional<std::string>& group, const std::string& payment_local_id) {
  // `date` is the one the request gives, while both timestamps take the session's time through the
  // shared `?15`. The row keeps only the local id of the box; the remote one travels in the event.
  // A single payment without a group stores none.
  TRY(db::execute(c, "Error registrando pago",
                  "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                  "bank_account_id, montant, change_amount, notes, nota_pago, payment_group, "
                  "payphone_client_transaction_id, box_id, sync_status, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'local', ?15, ?15)",
                  payment_local_id, request.sale_local_id, session.empresa_id, session.user_id, request.date,
                  request.payment_method_id, request.bank_account_id, request.amount, request.change, request.notes,
                  request.nota_pago, group, request.payphone_client_transaction_id, session.box.local_id,
                  session.now));
  return {};
}

// Only copies values and writes nothing. The event must tell the same story as the inserted row,
// so a field added to one usually belongs in the other too.
sales::LaterPayment later_payment_event(const PaymentSession& session, const ReceivablePaymentRequest& request,
                                        const std::optional<std::string>& group, const OwingSale& sale,
                                        const std::string& payment_local_id) {
  sales::LaterPayment event;
  event.payment_local_id = payment_local_id;
  event.sale_local_id = request.sale_local_id;
  event.sale_remote_id = sale.remote_id;
  event.empresa_id = session.empresa_id;
  event.user_id = session.user_id;
  // This is the id read from the local database when the command starts, not the `device_id` that
  // came in the request.
  event.device_id = session.device_id;
  event.date = request.date;
  // The time of recording, which can differ from `date` when a collection is entered for another
  // day.
  event.occurred_at = session.now;
  event.payment_method_id = request.payment_method_id;
  event.bank_account_id = request.bank_account_id;
  event.amount = request.amount.amount();
  event.change = request.change.amount();
  event.notes = request.notes;
  event.nota_pago = request.nota_pago;
  event.payment_group = group;
  event.payphone_client_transaction_id = request.payphone_client_transaction_id;
  event.box_local_id = session.box.local_id;
  event.box_remote_id = session.box.remote_id;
  return event;
}

ReceivablePaymentResult receivable_payment_result(const ReceivablePaymentRequest& request, const OwingSale& sale,
                                                  const sales::SalePaidState& paid,
                                                  const std::string& payment_local_id) {
  ReceivablePaymentResult out;
  out.payment_local_id = payment_local_id;
  out.sale_local_id = request.sale_local_id;
  out.date = request.date;
  out.amount = request.amount.amount();
  out.change = request.change.amount();
  out.payment_method_id = request.payment_method_id;
  out.bank_account_id = request.bank_account_id;
  // The paid amount and state are those returned by the update of the sale, because `sale` was
  // read before this payment was applied.
  out.new_paid = paid.paid_amount.amount();
  out.grand_total = sale.grand_total;
  out.retention_amount = sale.retention_amount;
  out.new_statut = paid.payment_statut;
  return out;
}

// Refusals about the sale, the amount or the method come before the savepoint opens, so they have
// nothing to undo. After that the order is the row, the store credit, the sale's figures, the
// event and the commit. Both commands go through here, so a rule added here holds for single and
// grouped collections alike.
Result<ReceivablePaymentResult> record_receivable_payment(db::Conn& c, const PaymentSession& session,
                                                          const ReceivablePaymentRequest& request,
                                                          const std::optional<std::string>& group, PaymentRoad road) {
  const bool batch = road == PaymentRoad::Batch;
  const auto found = read_owing_sale(c, request.sale_local_id);
  if (!found.ok()) return db::db_error("Error leyendo venta", found.error());
  if (!*found) {
    return Error{batch ? "Venta no encontrada: " + request.sale_local_id : std::string("Venta no encontrada")};
  }
  const OwingSale& sale = **found;
  TRY(check_receivable_amount(c, request, batch));
  // A grouped collection names its methods like a single payment: one the box
  // cannot sort would count in no kind.
  const payment_methods::MethodState method =
      TRY(payment_methods::require_active_payment_method(c, request.payment_method_id));

  // Leaving through a `TRY` before the commit drops this savepoint with what was written in it. In
  // a batch it sits inside the savepoint of the whole list.
  auto tx = TRY(db::savepoint_in(c, "receivable_payment"));
  // Made before the first write, because the row, the store credit and the event all refer to the
  // payment by this id.
  const std::string payment_local_id = sync_outbox::new_local_id();
  TRY(insert_receivable_payment(c, session, request, group, payment_local_id));
  // Other methods skip this step. It follows the insert, so the payment row that the credit points
  // to is already there.
  if (payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) {
    TRY(use_store_credit(c, session, request, payment_local_id));
  }
  // Money is summed in cents: 40 + 49.99 is 89.99, not its binary neighbour.
  const sales::SalePaidState paid = TRY(sales::apply_sale_paid_change(
      c, request.sale_local_id, request.amount, session.now, "Error actualizando saldo de venta"));
  // Written inside the savepoint, so no payment is kept without its event and no event goes out
  // for a payment that was undone.
  TRY(sales::write_payment_created_event(c, later_payment_event(session, request, group, sale, payment_local_id)));
  TRY(tx.commit("Error guardando el abono"));

  // The answer is put together after the commit, and filling in the client cannot fail, so a
  // recorded payment is not reported as an error for want of a name. In a batch the outer
  // savepoint can still take it back.
  ReceivablePaymentResult out = receivable_payment_result(request, sale, paid, payment_local_id);
  fill_sale_client(c, out);
  return out;
}

// The company, user, cash control and box every payment of the command uses.
Result<PaymentSession> open_payment_session(const RequestCtx& ctx, db::Conn& c, std::string device_id,
                                            std::string_view cash_action) {
  // The checks run from the broadest to the narrowest: the company, then the user, then that
  // user's open box. The device id is passed in because the commands read it before anything else
  // on the connection.
  PaymentSession session;
  session.device_id = std::move(device_id);
  // Taken once per command, so every row, update and event of a batch shares one timestamp.
  session.now = time::now_rfc3339();
  session.empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (session.empresa_id == 0) return Error{"Sin sesion activa"};
  session.user_id = TRY(read_current_user_id(ctx, c));
  // Must come before the box ids are read: it refuses when no box is open, so the next line can
  // count on one.
  TRY(cash_register::require_open_box(c, session.user_id, cash_action));
  session.box = TRY(cash_register::current_open_box_ids(c, session.user_id));
  return session;
}

// The refusal of a collection's text longer than its use allows.
Result<void> collection_text_bounds(const ReceivablePaymentRequest& r) {
  using text::bounded_view;
  // Optional texts go through `bounded_view` so that they can be checked in the same list as the
  // required ones. Both notes share a label, so the refusal reads the same for either.
  return text::check_text_bounds({
      {"El identificador de la venta", r.sale_local_id, text::kIdBound},
      {"La nota del cobro", bounded_view(r.notes), text::kNoteBound},
      {"La nota del cobro", bounded_view(r.nota_pago), text::kNoteBound},
      {"El grupo del cobro", bounded_view(r.payment_group), text::kIdBound},
      {"La transacción del cobro", bounded_view(r.payphone_client_transaction_id), text::kIdBound},
      {"La fecha del cobro", r.date, text::kLabelBound},
      {"El identificador del equipo", r.device_id, text::kIdBound},
  });
}

}  // namespace

Result<ReceivablePaymentResult> register_receivable_payment(const RequestCtx& ctx, db::Database& db,
                                                            ReceivablePaymentRequest request) {
  // Runs before the lock is taken, so an overlong text is refused without holding up other users
  // of the database.
  TRY(collection_text_bounds(request));
  auto g = db.lock();
  db::Conn& c = g.conn();
  std::string device_id = TRY(cloud::current_device_id(c));
  // Without a company no sale of it can be found: say so, not that the sale is missing.
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return Error{"Sin sesion activa"};
  // The origin itself is not kept; the call is made for its refusal. It runs before the session
  // opens, so a sale closed elsewhere is reported ahead of a missing cash box.
  TRY(sales::load_sale_origin(ctx, c, request.sale_local_id, kPedidosYaPaymentRefusal));
  const PaymentSession session = TRY(open_payment_session(ctx, c, std::move(device_id), "registrar un cobro"));
  // A single payment keeps the group the request brought, if any, while a batch makes its own.
  return record_receivable_payment(c, session, request, request.payment_group, PaymentRoad::Single);
}

// An empty list still needs a company, a user and an open box; it then records nothing and answers
// an empty list.
Result<std::vector<ReceivablePaymentResult>> register_batch_payments(const RequestCtx& ctx, db::Database& db,
                                                                     BatchPaymentRequest request) {
  for (const auto& payment : request.payments) TRY(collection_text_bounds(payment));
  TRY(text::check_text_bounds({{"El identificador del equipo", request.device_id, text::kIdBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  std::string device_id = TRY(cloud::current_device_id(c));
  const PaymentSession session = TRY(open_payment_session(ctx, c, std::move(device_id), "registrar cobros"));
  // All the origins are checked before the first payment is written, so one sale that must be
  // closed elsewhere refuses the list up front.
  for (const ReceivablePaymentRequest& payment : request.payments) {
    TRY(sales::load_sale_origin(ctx, c, payment.sale_local_id, kPedidosYaPaymentRefusal));
  }
  // One new id serves the whole list, and a `payment_group` sent inside a payment is not used.
  const std::optional<std::string> group = sync_outbox::new_local_id();
  std::vector<ReceivablePaymentResult> out;
  out.reserve(request.payments.size());
  // One collection is one transaction: each payment reads the sale as the
  // ones before it left it, and a failing one takes the whole list back.
  auto tx = TRY(g.savepoint("receivable_batch"));
  for (const ReceivablePaymentRequest& payment : request.payments) {
    // Results are added in the order of the request, so a caller can match them by position.
    out.push_back(TRY(record_receivable_payment(c, session, payment, group, PaymentRoad::Batch)));
  }
  // Until this commit the payments are kept only within the outer savepoint, even though each has
  // already committed its own.
  TRY(tx.commit("Error guardando los abonos"));
  return out;
}

}  // namespace mq::receivables
