// The payment-state rule of purchases and the writer of their paid amount, the unit conversions of purchase
// lines and the paging and search rules of the unit's lists.
#include <algorithm>
#include <limits>

#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::purchases {

namespace {

// Turns a quantity in the purchase unit into base units: multiplied by `value`, or divided by it
// when `is_division` is set. The defaults, times 1, change nothing.
struct PurchaseUnitFactor {
  bool is_division = false;
  double value = 1;
};

// The factor of the purchase unit against the product's base unit; none when
// nothing is to be converted. Units made on this desktop have negative ids
// and convert like the cloud's, as a sale of the same unit does.
Result<std::optional<PurchaseUnitFactor>> purchase_unit_factor(db::Conn& c, std::int64_t product_id,
                                                               std::optional<std::int64_t> purchase_unit_id) {
  if (!purchase_unit_id) return std::optional<PurchaseUnitFactor>{};
  const auto own_unit = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo unidad del producto", "SELECT unit_id FROM products_local WHERE remote_id = ?1", product_id));
  // Same unit on both sides, so no conversion. A product that is not found does not end here: the
  // purchase unit's own factor is still looked up below.
  if (own_unit && *own_unit == *purchase_unit_id) return std::optional<PurchaseUnitFactor>{};
  auto st = c.prepare(
      "SELECT COALESCE(operator, '*'), COALESCE(operator_value, 1) FROM units_local WHERE remote_id = ?1");
  if (!st.ok()) return db::db_error("Error leyendo unidad de compra", st.error());
  st->bind(1, *purchase_unit_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo unidad de compra", row.error());
  if (!*row) return std::optional<PurchaseUnitFactor>{};
  const double value = st->real(1);
  // Zero and negative factors count as no conversion. Past this line the value is above zero,
  // which the two functions below rely on when they divide by it.
  if (!(value > 0)) return std::optional<PurchaseUnitFactor>{};
  // Only "/" divides; every other operator text is taken as multiplication.
  return std::optional<PurchaseUnitFactor>{PurchaseUnitFactor{st->text(0) == "/", value}};
}

}  // namespace

std::string_view purchase_payment_status(money::Money paid, money::Money total) {
  // This test comes first, so a purchase with a total of 0.00 and nothing paid is "unpaid", not
  // "paid". Against a total of 10000 cents, 0 gives "unpaid", 9999 "partial" and 10000 or more
  // "paid".
  if (paid.cents <= 0) return "unpaid";
  if (paid < total) return "partial";
  return "paid";
}

Result<std::string> set_purchase_paid_amount(db::Conn& c, std::string_view purchase_local_id, money::Money paid,
                                             std::string_view now, std::string_view context) {
  const auto total = TRY(db::query_value<money::Money>(
      c, context, "SELECT grand_total FROM purchases_local WHERE local_id = ?1", purchase_local_id));
  if (!total) return Error{"Compra no encontrada", ErrorKind::NotFound};
  // The floor is applied before the state is worked out, so the stored amount and state agree:
  // -500 cents is written as 0 with "unpaid".
  paid.cents = std::max<std::int64_t>(paid.cents, 0);
  std::string status(purchase_payment_status(paid, *total));
  TRY(db::execute(c, context,
                  "UPDATE purchases_local SET paid_amount = ?1, payment_statut = ?2, updated_at = ?3 WHERE local_id = ?4",
                  paid, status, now, purchase_local_id));
  return status;
}

Result<double> purchase_qty_in_base_units(db::Conn& c, std::int64_t product_id,
                                          std::optional<std::int64_t> purchase_unit_id, double quantity) {
  const auto factor = TRY(purchase_unit_factor(c, product_id, purchase_unit_id));
  if (!factor) return quantity;
  // With a unit of "*" and 12, a quantity of 3 becomes 36 base units; with "/" and 1000, 500
  // becomes 0.5.
  return factor->is_division ? quantity / factor->value : quantity * factor->value;
}

Result<double> purchase_cost_per_base_unit(db::Conn& c, std::int64_t product_id,
                                           std::optional<std::int64_t> purchase_unit_id, double cost) {
  const auto factor = TRY(purchase_unit_factor(c, product_id, purchase_unit_id));
  if (!factor) return cost;
  // The operations are swapped against the quantity's, so that quantity times cost stays the same.
  // With "*" and 12, 3 units at 24 become 36 at 2, and both make 72.
  return factor->is_division ? cost * factor->value : cost / factor->value;
}

Result<std::string> purchase_method_tipo_pago(db::Conn& c, std::int64_t payment_method_id) {
  const auto kind = TRY(db::query_value<std::string>(c, "Error leyendo método de pago",
                                                     "SELECT COALESCE(tipo_pago, '') FROM payment_methods_local "
                                                     "WHERE remote_id = ?1",
                                                     payment_method_id));
  // An unknown payment method and one without a stored `tipo_pago` both answer the empty string; a
  // caller cannot tell them apart.
  return kind.value_or(std::string());
}

PageWindow page_window(std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                       std::int64_t default_size, std::int64_t max_size) {
  PageWindow w;
  // No page, zero and negative pages all mean the first one.
  w.page = page && *page > 1 ? *page : 1;
  // With a maximum of 200, a requested 0 becomes 1 and 500 becomes 200. The default is used as
  // given, without the clamp, so callers must pass one within range. The size is also the divisor
  // in the next line and must not be 0.
  w.per_page = per_page ? std::clamp<std::int64_t>(*per_page, 1, max_size) : default_size;
  // Dividing the largest integer tests for overflow without causing one. Page 3 of 50 gives offset
  // 100; a page too far out leaves the offset unset, and callers must check it before use.
  if (w.page - 1 <= std::numeric_limits<std::int64_t>::max() / w.per_page) w.offset = (w.page - 1) * w.per_page;
  return w;
}

std::string like_pattern(std::string_view term) {
  std::string pattern = "%";
  pattern += term;
  pattern += '%';
  return pattern;
}

}  // namespace mq::purchases
