// What a sale has been paid: the one rule of its payment state and the one
// writer of `sales.paid_amount` and `payment_statut`. Every command that
// records, corrects, removes or refunds a payment of a sale, and every pull
// that brings one, writes the two columns here, so the state never depends on
// which command wrote it last.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "commands/selling/sales/sales.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sales {

namespace {

// What was withheld and what live refunds took off the paid amount both count
// as covered: a refund pays back goods that came back, so it leaves what is
// owed where it was. A refund stored before refunds recorded their take
// counts its amount.
struct StoredPaidFigures {
  money::Money grand_total;
  money::Money paid_amount;
  money::Money retention_amount;
  std::int64_t refunds_taken = 0;  // cents
};
constexpr auto json_record(const StoredPaidFigures*) { return json::record_of<StoredPaidFigures>("StoredPaidFigures"); }

Result<StoredPaidFigures> read_paid_figures(db::Conn& c, std::string_view sale_local_id) {
  auto found = db::read_record<StoredPaidFigures>(
      c,
      fmt::format("SELECT s.grand_total AS grand_total, s.paid_amount AS paid_amount, "
                  "COALESCE(s.retention_amount, 0) AS retention_amount, {} AS refunds_taken "
                  "FROM sales s WHERE s.local_id = ?1",
                  kSaleRefundsTakenCentsSql),
      {std::string(sale_local_id)});
  if (!found.ok()) return db::db_error("Error leyendo venta", found.error());
  if (!*found) return Error{"Venta no encontrada", ErrorKind::NotFound};
  return **found;
}

Result<SalePaidState> write_paid(db::Conn& c, std::string_view sale_local_id, money::Money paid,
                                 std::string state, std::string_view now, std::string_view context) {
  TRY(db::execute(c, context, "UPDATE sales SET paid_amount = ?1, payment_statut = ?2, updated_at = ?3 WHERE local_id = ?4",
                  paid, state, now, sale_local_id));
  return SalePaidState{paid, std::move(state)};
}

Result<SalePaidState> write_by_rule(db::Conn& c, std::string_view sale_local_id, const StoredPaidFigures& sale,
                                    money::Money paid, std::string_view now, std::string_view context) {
  paid.cents = std::max<std::int64_t>(paid.cents, 0);
  money::Money covered;
  if (__builtin_add_overflow(paid.cents, sale.retention_amount.cents, &covered.cents) ||
      __builtin_add_overflow(covered.cents, sale.refunds_taken, &covered.cents)) {
    return Error{"Los importes guardados de la venta no son válidos."};
  }
  return write_paid(c, sale_local_id, paid, std::string(sale_payment_state(sale.grand_total, covered)), now,
                    context);
}

// The sale's payments came down below what its refunds took of them (the
// undo of a correction made before the return): what a refund took of money
// no longer paid was never taken. The refunds' recorded shares come down by
// `excess` cents, newest refund first, none below 0, so the paid amount stays
// the live payments less what the live refunds took, in whatever order the
// steps ran, and removing a refund later gives back only its share.
struct RefundShare {
  std::string local_id;
  std::int64_t share = 0;  // cents
};
constexpr auto json_record(const RefundShare*) { return json::record_of<RefundShare>("RefundShare"); }

Result<void> lower_refund_shares(db::Conn& c, std::string_view sale_local_id, std::int64_t excess,
                                 std::string_view context) {
  const auto refunds = db::read_records<RefundShare>(
      c,
      "SELECT p.local_id AS local_id, money_cents(COALESCE(p.sale_paid_taken, p.montant)) AS share "
      "FROM payment_sale_returns_local p JOIN sale_returns_local r ON r.local_id = p.sale_return_local_id "
      "WHERE r.sale_local_id = ?1 AND p.deleted_at IS NULL ORDER BY p.created_at DESC, p.rowid DESC",
      {std::string(sale_local_id)});
  if (!refunds.ok()) return db::db_error("Error leyendo venta", refunds.error());
  for (const RefundShare& refund : *refunds) {
    if (excess <= 0) break;
    if (refund.share <= 0) continue;
    const std::int64_t cut = std::min(refund.share, excess);
    TRY(db::execute(c, context, "UPDATE payment_sale_returns_local SET sale_paid_taken = ?1 WHERE local_id = ?2",
                    money::from_cents(refund.share - cut), refund.local_id));
    excess -= cut;
  }
  return {};
}

}  // namespace


Result<money::Money> read_sale_owed(db::Conn& c, std::string_view sale_local_id) {
  auto st = c.prepare(fmt::format("SELECT {} FROM sales s WHERE s.local_id = ?1", sale_owed_cents_sql()));
  if (!st.ok()) return db::db_error("Error leyendo venta", st.error());
  st->bind(1, sale_local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo venta", row.error());
  if (!*row) return Error{"Venta no encontrada", ErrorKind::NotFound};
  return money::money_of_cents(st->int64(0));
}

std::string_view sale_payment_state(money::Money grand_total, money::Money covered) {
  if (covered.cents <= 0) return "unpaid";
  if (covered >= grand_total) return "paid";
  return "partial";
}

Result<SalePaidState> apply_sale_paid_change(db::Conn& c, std::string_view sale_local_id, money::Money delta,
                                             std::string_view now, std::string_view context) {
  StoredPaidFigures sale = TRY(read_paid_figures(c, sale_local_id));
  money::Money paid;
  if (__builtin_add_overflow(sale.paid_amount.cents, delta.cents, &paid.cents)) {
    return Error{"Los importes guardados de la venta no son válidos."};
  }
  if (paid.cents < 0 && sale.refunds_taken > 0) {
    TRY(lower_refund_shares(c, sale_local_id, std::min(-paid.cents, sale.refunds_taken), context));
    sale = TRY(read_paid_figures(c, sale_local_id));
  }
  return write_by_rule(c, sale_local_id, sale, paid, now, context);
}

Result<SalePaidState> set_sale_paid_amount(db::Conn& c, std::string_view sale_local_id, money::Money paid,
                                           std::string_view now, std::string_view context) {
  const StoredPaidFigures sale = TRY(read_paid_figures(c, sale_local_id));
  return write_by_rule(c, sale_local_id, sale, paid, now, context);
}

SalePaidState new_sale_paid_state(money::Money grand_total, money::Money paid) {
  paid.cents = std::max<std::int64_t>(paid.cents, 0);
  return SalePaidState{paid, std::string(sale_payment_state(grand_total, paid))};
}

Result<SalePaidState> mirror_cloud_sale_paid(db::Conn& c, std::string_view sale_local_id,
                                             std::optional<money::Money> paid, std::string_view cloud_state,
                                             std::string_view now, std::string_view context) {
  const StoredPaidFigures sale = TRY(read_paid_figures(c, sale_local_id));
  if (!paid) return write_paid(c, sale_local_id, sale.paid_amount, std::string(cloud_state), now, context);
  paid->cents = std::max<std::int64_t>(0, std::min(paid->cents, sale.grand_total.cents));
  return write_paid(c, sale_local_id, *paid, std::string(cloud_state), now, context);
}

}  // namespace mq::sales
