// A bill split into accounts: the accounts checked together before any is
// paid (their store credit shares each client's balance), and the source
// order cut down to what the paid accounts did not take, in one transaction
// that also cancels the source once nothing is left of it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/cash/advances/advances.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::restaurant {

namespace {

// Puts the account's name in front of the message, so a refusal among several accounts tells which
// one caused it.
Error account_error(const SplitPreflightAccount& a, const Error& e) {
  return Error{a.account_name + ": " + e.message};
}

// Store credit already assigned to each client by the accounts seen so far.
using StoreCreditTally = std::map<std::string, std::int64_t>;

// Adds each store credit payment to the client's running sum before comparing it with the balance,
// so accounts of one client are judged together. With a balance of 100.00 and two accounts paying
// 60.00 each, the first passes at 6000 cents and the second fails at 12000.
Result<void> check_account_store_credit(db::Conn& c, const SplitPreflightAccount& a, StoreCreditTally& tally) {
  for (const sales::PaymentItem& p : a.payments) {
    const auto kind = TRY(db::query_value<std::string>(
        c, "Error leyendo método de pago",
        "SELECT COALESCE(tipo_pago, '') FROM payment_methods_local WHERE remote_id = ?1", p.payment_method_id));
    // A payment method with no local row is passed over like one that is not store credit.
    if (!kind || !payment_methods::is_store_credit_tipo_pago(*kind)) continue;
    if (p.change.cents != 0) return Error{"Saldo a favor no admite vuelto"};
    const std::string client = TRY(advances::ensure_client_may_use_store_credit(c, a.client_local_id));
    // A reference into the map: a client seen for the first time starts at 0, and the addition
    // stays for the next accounts.
    std::int64_t& assigned = tally[client];
    // On overflow the sum is pinned to the maximum; a wrapped negative sum would pass the
    // comparison below.
    if (__builtin_add_overflow(assigned, p.amount.cents, &assigned)) assigned = std::numeric_limits<std::int64_t>::max();
    const double balance = TRY(advances::advance_balance(c, "client", client));
    // A balance that cannot be turned into cents counts as 0, so any positive amount is refused.
    if (assigned > money::to_cents(balance).value_or(0)) {
      return Error{"Saldo a favor insuficiente: disponible " + money::format_money(balance)};
    }
  }
  return {};
}

// Store credit comes last, so an account refused for its amounts or its fiscal route adds nothing
// to the tally. The fiscal route is resolved only for receipt type "01".
Result<void> check_split_account(db::Conn& c, std::int64_t empresa_id, const SplitPreflightAccount& a,
                                 StoreCreditTally& tally) {
  TRY(validate_payment_amounts(a.payments, a.grand_total));
  if (a.receipt_type == "01") {
    TRY(fiscal_routing::resolve_sale_fiscal_route(c, empresa_id, a.warehouse_id, a.rucadicional_id));
  }
  return check_account_store_credit(c, a, tally);
}

// Keeps on the source what the line gives up to the paid accounts (all of
// it above `kept`), so their lines still count against what the source held.
Result<void> record_split_taken(db::Conn& c, const std::string& order, const std::string& line, double kept,
                                std::string_view failure) {
  // Must run before the line is changed or deleted, because the amount given up is computed from
  // its stored quantity: a line of 5 with 2 kept appends an entry of 3. When the line gives up
  // nothing, or belongs to another order, no row matches and the list stays as it was.
  TRY(db::execute(c, failure,
                  "UPDATE sales SET split_taken_json = json_insert(COALESCE(split_taken_json, '[]'), '$[#]',"
                  " json_object('product_id', d.product_id, 'sale_unit_id', d.sale_unit_id, 'quantity',"
                  " d.quantity - ?3)) FROM sale_details d WHERE sales.local_id = ?1 AND d.local_id = ?2"
                  " AND d.sale_local_id = ?1 AND d.quantity > ?3",
                  order, line, kept));
  return {};
}

}  // namespace

// Works on a read connection and stops at the first account that fails. The single tally must span
// the whole loop, or each account would be measured against the full balance.
Result<void> prevalidate_restaurant_split(const RequestCtx& ctx, db::Database& db,
                                          std::vector<SplitPreflightAccount> accounts) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(order_company(ctx, c));
  TRY(cash_register::require_open_box(c, TRY(read_current_user_id(ctx, c)), "realizar una venta"));
  StoreCreditTally tally;
  for (const SplitPreflightAccount& a : accounts) {
    // An account whose payment is recognised as a replay is skipped whole, so its store credit is
    // not counted again. Without a sale id there is nothing to look up, and the account is checked
    // as new.
    if (a.sale_local_id && TRY(check_payment_replay(c, *a.sale_local_id, a.payments, empresa_id))) continue;
    if (auto checked = check_split_account(c, empresa_id, a, tally); !checked.ok()) {
      return account_error(a, checked.error());
    }
  }
  return {};
}

// Cuts the lines first, then derives the totals from what is left, and either cancels the order or
// stores the new totals. Identifier bounds are checked before the database lock is taken.
Result<SplitReductionResult> reduce_order_after_split(const RequestCtx& ctx, db::Database& db,
                                                      ReduceOrderAfterSplitRequest request) {
  TRY(text::check_ids_bound("El identificador de la línea", request.removed_detail_ids));
  for (const auto& [line, quantity] : request.keep_quantities) {
    TRY(text::check_text_bounds({{"El identificador de la línea", line, text::kIdBound}}));
  }
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(order_company(ctx, c));
  TRY(check_order_right(ctx, c, kCheckoutRight));
  const std::string now = time::now_rfc3339();
  const std::string& order = request.sale_local_id;
  auto tx = TRY(g.savepoint("reduce_order_after_split"));
  TRY(sales::load_sale_origin(ctx, c, order, "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa."));
  const auto empresa = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la orden", "SELECT empresa_id FROM sales WHERE local_id = ?1 AND deleted_at IS NULL", order));
  const auto statut = TRY(db::query_value<std::string>(
      c, "Error leyendo la orden", "SELECT COALESCE(statut, '') FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      order));
  // COALESCE turns a null status into an empty string, so an empty result here means the order is
  // missing or deleted; a null status is refused by the next check instead.
  if (!empresa || !statut) return Error{"Orden no encontrada"};
  if (*statut != "pendiente" && *statut != "Ordenado") {
    return Error{"La orden ya fue cobrada o anulada: no se puede dividir"};
  }
  const std::int64_t empresa_id = *empresa;

  for (const std::string& id : request.removed_detail_ids) {
    // Keeping 0 records the line's full quantity, and has to happen while the row still exists. An
    // id listed twice finds no row the second time, so it is not recorded twice.
    TRY(record_split_taken(c, order, id, 0, "Error quitando linea cobrada"));
    TRY(db::execute(c, "Error quitando linea cobrada",
                    "DELETE FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2", id, order));
  }
  for (const auto& [id, q] : request.keep_quantities) {
    // What an account took comes off the source; nothing is added to it.
    const auto stored = TRY(db::query_value<double>(
        c, "Error ajustando linea repartida",
        "SELECT quantity FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2", id, order));
    // NaN needs its own test because comparing it with the stored quantity is false, which would
    // let it through.
    if (std::isnan(q) || (stored && q > *stored)) {
      return Error{"Una cuenta dividida no puede aumentar un plato de la orden de origen."};
    }
    // Clamping stops a negative quantity from recording more than the line held: with 3 stored and
    // -1 asked, 3 is recorded and not 4.
    TRY(record_split_taken(c, order, id, std::max(q, 0.0), "Error ajustando linea repartida"));
    TRY(keep_quantity(c, order, empresa_id, id, q, now, "Error ajustando linea repartida"));
  }
  const auto sums = order_line_sums(c, order);
  if (!sums.ok()) return db::db_error("Error actualizando el saldo de la orden", sums.error());

  if (sums->lines == 0) {
    TRY(cancel_order_in(ctx, c, order));
    TRY(tx.commit("Error guardando la división de la cuenta"));
    return SplitReductionResult{true, money::Money{}, 0};
  }
  const auto shipping = TRY(db::query_value<std::int64_t>(
      c, "Error actualizando el saldo de la orden",
      "SELECT money_cents(COALESCE(shipping, 0)) FROM sales WHERE local_id = ?1", order));
  // Shipping is not part of the line sums and is added back here: lines of 2500 cents with 300 of
  // shipping give 2800.
  const money::Money grand_total = money::money_of_cents(sums->total.cents + shipping.value_or(0));
  // An order that was 'Ordenado' also goes back to 'pendiente' here.
  TRY(db::execute(c, "Error actualizando el saldo de la orden",
                  "UPDATE sales SET sub_total = ?1, tax_net = ?2, grand_total = ?3, statut = 'pendiente', "
                  "is_multiple_account = 1, updated_at = ?4 WHERE local_id = ?5",
                  sums->net, sums->tax, grand_total, now, order));
  // What its own payments paid stays paid on what is left of it.
  TRY(keep_order_payments(c, order, now, "Error actualizando el saldo de la orden"));
  TRY(refresh_order_accounting_buckets(c, order));
  TRY(enqueue_order_updated_event(ctx, c, order, empresa_id, now));
  TRY(tx.commit("Error guardando la división de la cuenta"));
  return SplitReductionResult{false, grand_total, sums->lines};
}

}  // namespace mq::restaurant
