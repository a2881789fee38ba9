// Later payments on a sale and the PedidosYa guard of money operations.
#include "commands/selling/sales/sale_payment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "cloud/device_id.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::sales {

namespace {

// The payment row and the sale's figures: all or nothing, so a failed sale
// update leaves no payment behind.
Result<std::string> record_sale_payment(const RequestCtx& ctx, db::Guard& g, std::string_view sale_local_id,
                                        std::int64_t payment_method_id, money::Money amount, money::Money change,
                                        const std::optional<std::string>& notes) {
  const std::string now = time::now_rfc3339();
  db::Conn& c = g.conn();
  // A terminal's session pays as its own user, into that user's box; this
  // desktop's page as its session row's.
  std::optional<std::int64_t> empresa_id;
  std::optional<std::int64_t> user_id;
  if (const auto* lan = ctx.lan_session()) {
    if (lan->empresa_id != 0) empresa_id = lan->empresa_id;
    user_id = lan->user_id;
  } else {
    empresa_id = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo la sesion",
        "SELECT empresa_id FROM auth_session WHERE id = 1 AND typeof(empresa_id) = 'integer'"));
    // A session row without a readable user still pays, as user 0.
    user_id = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo la sesion", "SELECT user_id FROM auth_session WHERE id = 1 AND typeof(user_id) = 'integer'"));
  }
  if (!empresa_id) return Error{"Sin sesion activa"};

  const std::int64_t balance = TRY(read_sale_owed(c, sale_local_id)).cents;
  // Rounded to cents when the request was read: a payment that reads 0.00 moves nothing.
  const std::int64_t amount_cents = amount.cents;
  if (amount_cents <= 0) return Error{"El monto del pago debe ser mayor a 0"};
  if (change.cents < 0) return Error{std::string(kNegativeChangeRefusal)};
  if (!money::at_most_with_allowance(amount_cents, balance)) {
    return Error{fmt::format("El monto excede el saldo pendiente: {}", money::format_cents(balance))};
  }

  // The box figures sort a payment by its method's kind: one without a
  // method row would count in none of them.
  const payment_methods::MethodState method = TRY(payment_methods::require_active_payment_method(c, payment_method_id));
  const bool store_credit = payment_methods::is_store_credit_tipo_pago(method.tipo_pago);
  if (store_credit && change.cents != 0) return Error{"Saldo a favor no admite vuelto"};
  // Under cash control money comes in through an open box, as on every other
  // payment road: a payment without one would fall into whichever box later
  // covers its time.
  TRY(cash_register::require_open_box(c, user_id.value_or(0), "registrar un pago"));

  const std::string payment_local_id = sync_outbox::new_local_id();
  const auto box = TRY(cash_register::current_open_box_ids(c, user_id.value_or(0)));
  auto tx = TRY(g.savepoint("sale_later_payment"));
  TRY(db::execute(c, "Error guardando pago",
                  "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                  "bank_account_id, montant, change_amount, notes, box_id, sync_status, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, ?10, 'local', ?5, ?5)",
                  payment_local_id, sale_local_id, *empresa_id, user_id.value_or(0), now, payment_method_id, amount,
                  change, notes, box.local_id));
  TRY(apply_sale_paid_change(c, sale_local_id, amount, now, "Error actualizando venta"));
  if (store_credit) {
    TRY(settle_payment_store_credit(c, PaymentCreditChange{.sale_local_id = sale_local_id,
                                                           .payment_local_id = payment_local_id,
                                                           .before = {},
                                                           .after = amount,
                                                           .empresa_id = *empresa_id,
                                                           .user_id = user_id.value_or(0),
                                                           .now = now}));
  }
  // Without its event the payment never reaches the cloud, and the next
  // pull of the sale would remove it as an orphan.
  LaterPayment event;
  event.payment_local_id = payment_local_id;
  event.sale_local_id = std::string(sale_local_id);
  event.sale_remote_id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la venta",
                                                           "SELECT remote_id FROM sales WHERE local_id = ?1",
                                                           sale_local_id));
  event.empresa_id = *empresa_id;
  event.user_id = user_id.value_or(0);
  event.device_id = TRY(cloud::current_device_id(c));
  event.date = now;
  event.occurred_at = now;
  event.payment_method_id = payment_method_id;
  event.amount = amount.amount();
  event.change = change.amount();
  event.notes = notes;
  event.box_local_id = box.local_id;
  event.box_remote_id = box.remote_id;
  TRY(write_payment_created_event(c, event));
  TRY(tx.commit("Error guardando pago"));
  return payment_local_id;
}

}  // namespace

Result<money::Money> payment_credit_held(db::Conn& c, std::int64_t payment_method_id, money::Money amount) {
  const payment_methods::MethodState method = TRY(payment_methods::payment_method_state(c, payment_method_id));
  if (!payment_methods::is_store_credit_tipo_pago(method.tipo_pago)) return money::Money{};
  return amount;
}

namespace {

// What one payment's own movements hold (?1 the payment), and what the
// sale's live payments' own movements hold (?1 the sale).
constexpr std::string_view kOnePaymentCredit = "(reference_kind = 'sale_payment' AND reference_local_id = ?1)";
constexpr std::string_view kLivePaymentsCredit =
    "(reference_kind = 'sale_payment' AND reference_local_id IN "
    "(SELECT local_id FROM payment_sales WHERE sale_local_id = ?1 AND deleted_at IS NULL))";

std::int64_t held_by(const std::vector<advances::HeldCredit>& held, std::string_view holder) {
  for (const advances::HeldCredit& h : held) {
    if (h.entity_local_id == holder) return h.cents;
  }
  return 0;
}

}  // namespace

Result<void> settle_payment_store_credit(db::Conn& c, const PaymentCreditChange& change) {
  if (change.after == change.before) return {};
  // Store credit belongs to the client whose credit paid, whoever the sale
  // is billed to by now: what this payment took is its holder's.
  const auto own = TRY(advances::credit_held(c, "client", kOnePaymentCredit, change.payment_local_id));
  advances::CreditUse use{.entity_type = "client",
                          .entity_local_id = {},
                          .amount = 0,
                          .reference_kind = "sale_payment",
                          .reference_local_id = change.payment_local_id,
                          .empresa_id = change.empresa_id,
                          .user_id = change.user_id,
                          .date = change.now};
  if (change.after > change.before) {
    std::optional<std::string> owner = TRY(db::query_value<std::string>(
        c, "Error leyendo la venta", "SELECT client_local_id FROM sales WHERE local_id = ?1", change.sale_local_id));
    for (const advances::HeldCredit& h : own) {
      if (h.cents > 0) {
        owner = h.entity_local_id;
        break;
      }
    }
    const std::string holder = TRY(advances::ensure_client_may_use_store_credit(c, owner));
    use.entity_local_id = holder;
    use.amount = money::from_cents(change.after.cents - change.before.cents);
    return advances::consume_advance_balance(c, use);
  }
  // The live store-credit payments keep what they hold; only the rest of
  // what the sale consumed is free to go back.
  const auto kept = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo saldo a favor",
      "SELECT COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps "
      "JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "WHERE ps.sale_local_id = ?1 AND ps.deleted_at IS NULL AND lower(pm.tipo_pago) = 'saldo_favor'",
      change.sale_local_id));
  const auto all = TRY(advances::credit_held(c, "client", kSaleCreditReferences, change.sale_local_id));
  std::int64_t held = 0;
  for (const advances::HeldCredit& h : all) held += h.cents;
  std::int64_t left = std::min(change.before.cents - change.after.cents, std::max<std::int64_t>(0, held - kept.value_or(0)));
  // First to whoever this payment took from; then to each holder what the
  // sale holds of theirs beyond the live payments' own takings.
  const auto live = TRY(advances::credit_held(c, "client", kLivePaymentsCredit, change.sale_local_id));
  std::map<std::string, std::int64_t> given;
  const auto give = [&](const std::string& holder, std::int64_t cents) -> Result<void> {
    cents = std::min(cents, left);
    if (cents <= 0) return {};
    use.entity_local_id = holder;
    use.amount = money::from_cents(cents);
    TRY(advances::give_back_advance_balance(c, use));
    given[holder] += cents;
    left -= cents;
    return {};
  };
  for (const advances::HeldCredit& h : own) TRY(give(h.entity_local_id, h.cents));
  for (const advances::HeldCredit& h : all) {
    TRY(give(h.entity_local_id, h.cents - held_by(live, h.entity_local_id) - given[h.entity_local_id]));
  }
  return {};
}

bool is_pedidosya_platform(std::string_view text) {
  return text::ascii_lower(text::trim_unicode_space(text)) == "pedidosya";
}

Result<void> load_sale_origin(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                              std::string_view refusal) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto origin = db::read_one(c, "SELECT origin FROM sales WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                             {std::string(sale_local_id), empresa_id},
                             [](const db::Stmt& s) { return db::read_opt_text(s, 0); });
  if (!origin.ok()) return db::db_error("No se pudo verificar el origen del pedido", origin.error());
  if (!*origin) return Error{"Venta no encontrada", ErrorKind::NotFound};
  if (is_pedidosya_platform(origin->value().value_or(""))) return Error{std::string(refusal)};
  return {};
}

Result<std::string> add_sale_payment_guarded(const RequestCtx& ctx, db::Guard& g, std::string_view sale_local_id,
                                             std::int64_t payment_method_id, money::Money amount, money::Money change,
                                             const std::optional<std::string>& notes) {
  TRY(text::check_text_bounds({{"La nota del pago", text::bounded_view(notes), text::kNoteBound}}));
  TRY(require_receivable_in_view(ctx, g.conn(), sale_local_id));
  TRY(load_sale_origin(ctx, g.conn(), sale_local_id,
                       "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."));
  return record_sale_payment(ctx, g, sale_local_id, payment_method_id, amount, change, notes);
}

Result<std::string> add_sale_payment(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                     std::int64_t payment_method_id, money::Money amount, money::Money change,
                                     std::optional<std::string> notes) {
  auto g = db.lock();
  return add_sale_payment_guarded(ctx, g, sale_local_id, payment_method_id, amount, change, notes);
}

}  // namespace mq::sales
