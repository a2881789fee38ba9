// Changing an open order's lines: every check first, then the kitchen's
// notices from the stored lines, then removals, kept quantities, combo
// edits, line edits and new dishes in that order, then the totals, the
// accounting buckets and the cloud's event, all in one transaction.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

// A line's net and VAT as sent, each rounded on its own, may miss its total by
// a cent; the VAT stored is then the total less the net.
constexpr std::int64_t kLineSplitSlackCents = 1;
// More units than any kitchen serves on one line: a slip of the keyboard.
constexpr double kMaxLineQuantity = 1e6;

// NaN and both infinities fail `isfinite`; a plain `v < 0` test would let NaN and positive
// infinity through.
bool finite_not_negative(double v) { return std::isfinite(v) && v >= 0; }
// An amount that was not sent passes, here and in `not_negative`; only a value that is present can
// be wrong.
bool given_finite_not_negative(const std::optional<double>& v) { return !v || finite_not_negative(*v); }
bool not_negative(const std::optional<money::Money>& v) { return !v || v->cents >= 0; }

}  // namespace

// Looks only at the figures of one line and touches no database, so it can run before any write.
// Quantity and price are judged first, with their own message, then whether the parts add up to
// the total.
Result<void> check_order_line_amounts(const RestaurantDetailItem& d) {
  // The quantity tests are negated on purpose of form: every comparison with NaN is false, so `!(q
  // > 0)` refuses NaN where `q <= 0` would accept it.
  if (!(d.quantity > 0) || !(d.quantity <= kMaxLineQuantity) || !finite_not_negative(d.unit_price) ||
      d.total_price.cents < 0) {
    return Error{"Revisa el precio y la cantidad del plato."};
  }
  // Parts that were sent are checked as sent; a missing one is taken from the helpers that also
  // supply the stored amounts.
  const money::Money net = d.subtotal.value_or(line_net_amount(d));
  const money::Money tax = d.tax_net.value_or(line_tax_amount(d));
  std::int64_t parts = 0;
  // The order of the terms matters: the overflow test fills `parts` before `cents_within` reads
  // it, and a sum that overflows ends the chain. With a total of 1000 cents, 870 net and 131 VAT
  // give 1001 and pass, while 870 and 132 give 1002 and are refused.
  const bool sound = net.cents >= 0 && tax.cents >= 0 && finite_not_negative(d.tax_percent) &&
                     finite_not_negative(d.discount) &&
                     finite_not_negative(d.unit_price_for_backend.value_or(d.unit_price)) &&
                     not_negative(d.discount_net) && given_finite_not_negative(d.discount_distributed) &&
                     given_finite_not_negative(d.individual_discount_on_subtotal) &&
                     !__builtin_add_overflow(net.cents, tax.cents, &parts) &&
                     cents_within(parts, d.total_price.cents, kLineSplitSlackCents);
  if (!sound) return Error{"Los importes del plato no cuadran; revisa el precio y el IVA."};
  return {};
}

namespace {

constexpr std::string_view kLineGone = "El plato ya no está en la orden.";

// A `sale.created` row of the order: the cloud will know it once pushed.
Result<bool> order_has_sale_created_event(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The query does not ask whether the event has been sent, so its mere presence counts.
  return db::query_exists(c, "Error leyendo los eventos de la orden",
                          "SELECT 1 FROM sync_events WHERE empresa_id=?1 AND local_entity_id=?2 AND type='sale.created'",
                          empresa_id, sale_local_id);
}

// Either the request's own flag or a single grouped choice is enough. Entries that are not objects
// are skipped before `choice_is_grouped` sees them.
bool carries_choice_groups(const RestaurantDetailItem& d) {
  if (d.has_combo_groups) return true;
  for (const json::Json& choice : d.variantSelections) {
    if (choice.is_object() && combos::choice_is_grouped(choice)) return true;
  }
  return false;
}

// Orders without grouped choices return before any query. For the others, a `remote_id` settles
// the matter, and the events are searched only when there is none.
Result<void> check_new_combo_lines(const RequestCtx& ctx, db::Conn& c, const UpdateOrderLinesRequest& r) {
  bool grouped = false;
  for (const RestaurantDetailItem& d : r.new_details) grouped = grouped || carries_choice_groups(d);
  if (!grouped) return {};
  const auto remote = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden",
                                                        "SELECT remote_id FROM sales WHERE local_id=?1",
                                                        r.sale_local_id));
  if (remote || TRY(order_has_sale_created_event(ctx, c, r.sale_local_id))) {
    return Error{"ORDEN_CON_OPCIONES: agrega este combo desde la web o en una orden nueva"};
  }
  return {};
}

Result<void> check_combo_edits(const RequestCtx& ctx, db::Conn& c, const UpdateOrderLinesRequest& r,
                               std::int64_t empresa_id) {
  for (const auto& [id, item] : r.combo_edits) {
    // Both the order and the line must lack a `remote_id`. A line that is missing, or that belongs
    // to another order or company, yields no value and is refused with the same message.
    const auto local_only = TRY(db::query_value<bool>(
        c, "Error leyendo el plato",
        "SELECT s.remote_id IS NULL AND d.remote_id IS NULL FROM sale_details d JOIN sales s"
        " ON s.local_id=d.sale_local_id WHERE d.local_id=?1 AND s.local_id=?2 AND s.empresa_id=?3",
        id, r.sale_local_id, empresa_id));
    if (!local_only.value_or(false) || TRY(order_has_sale_created_event(ctx, c, r.sale_local_id))) {
      return Error{"ORDEN_CON_OPCIONES: edita las opciones desde la web"};
    }
  }
  return {};
}

// A line as stored before the change; `tally_held_lines` sets it against what the request makes of
// it.
struct HeldLine {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  std::optional<std::string> product_name;
};
constexpr auto json_record(const HeldLine*) { return json::record_of<HeldLine>("HeldLine"); }

// Returns a pointer into the request's own vector, or null when the id is not there, so the vector
// must not change while the result is in use.
template <class V>
const V* find_by_id(const std::vector<std::pair<std::string, V>>& items, const std::string& id) {
  const V* found = nullptr;
  for (const auto& [key, value] : items) {
    if (key == id) found = &value;  // the last one given is the one applied
  }
  return found;
}

// Whether `after` takes more of some product from the warehouse than
// `before`, on the quantity rule's billionths.
bool takes_more(const sales::StockNeeds& after, const sales::StockNeeds& before) {
  // Only products in `after` are looked at, and one missing from `before` counts as zero there.
  // From {7: 2} to {7: 2, 9: 1} takes more because of product 9; going back takes no more of
  // anything.
  for (const auto& [product, quantity] : after) {
    const auto old = before.find(product);
    const double added = quantity - (old == before.end() ? 0.0 : old->second);
    // When the difference cannot be converted to units, the plain doubles decide.
    if (const auto units = quantity::to_units(added); units ? *units > 0 : added > 0) return true;
  }
  return false;
}

// What a change of an order's lines adds up to, line by line.
struct OrderStockTally {
  struct Added {
    std::int64_t product_id;
    std::optional<std::string> name;
  };
  // The value 1 turns counting off: `counted_needs` then answers an empty map, and `needs` stays
  // empty.
  std::int64_t skip_stock = 0;
  // The lines to validate at the end: every new dish, plus the stored lines that take more than
  // before.
  std::vector<Added> added;
  // What the whole order will need per product, untouched lines included, not just the lines in
  // `added`.
  sales::StockNeeds needs;
  std::vector<RestaurantDetailItem> after;  // what the order will hold
  // Set by a new dish, a larger quantity or a different sale unit. It decides whether an account
  // of a split bill is checked against its source.
  bool raised = false;

  void holds(std::int64_t product, std::optional<std::int64_t> unit, double quantity,
             const std::optional<std::string>& name) {
    RestaurantDetailItem d;
    d.product_id = product;
    d.sale_unit_id = unit;
    d.quantity = quantity;
    d.product_name = name;
    // A quantity of zero or less means the line will be deleted, so it is no part of what the
    // order will hold.
    if (quantity > 0) after.push_back(std::move(d));
  }
};

// Works out one line on its own, so that the caller can both add it to the total and compare it
// with the same line before the change.
Result<sales::StockNeeds> counted_needs(db::Conn& c, const OrderStockTally& t, std::int64_t product_id,
                                        std::optional<std::int64_t> unit, double quantity) {
  sales::StockNeeds line;
  if (t.skip_stock != 1 && quantity > 0) TRY(sales::add_stock_needs(c, line, product_id, unit, quantity));
  return line;
}

// The dishes are listed in `added` even when stock is not counted, so each of them still reaches
// the validation in `check_added_stock`.
Result<void> tally_new_dishes(db::Conn& c, const UpdateOrderLinesRequest& r, OrderStockTally& t) {
  for (const RestaurantDetailItem& d : r.new_details) {
    if (!(d.quantity > 0)) continue;
    for (const auto& [product, quantity] : TRY(counted_needs(c, t, d.product_id, d.sale_unit_id, d.quantity))) {
      t.needs[product] += quantity;
    }
    t.added.push_back({d.product_id, d.product_name});
    t.holds(d.product_id, d.sale_unit_id, d.quantity, d.product_name);
    t.raised = true;
  }
  return {};
}

// The stored lines as the change leaves them; one that takes more than it did
// is checked like a new dish.
Result<void> tally_held_lines(db::Conn& c, const UpdateOrderLinesRequest& r, OrderStockTally& t) {
  const auto read_held = db::read_records<HeldLine, db::ColumnKinds::Converted>(
      c, "SELECT local_id, product_id, sale_unit_id, quantity, product_name FROM sale_details WHERE sale_local_id = ?1",
      {r.sale_local_id});
  if (!read_held.ok()) return db::db_error("Error leyendo las líneas de la orden", read_held.error());
  const auto& held = *read_held;
  for (const HeldLine& line : held) {
    // A removal wins over any edit of the same line, as the deletion is also written first.
    if (std::find(r.removed_detail_ids.begin(), r.removed_detail_ids.end(), line.local_id) !=
        r.removed_detail_ids.end()) {
      continue;
    }
    std::int64_t product = line.product_id;
    std::optional<std::int64_t> unit = line.sale_unit_id;
    double quantity = line.quantity;
    // The three lookups follow the order in which `write_line_changes` writes, so the last match
    // is what the row will end up with. A combo edit changes the quantity only, because its UPDATE
    // touches neither product nor unit.
    if (const double* kept = find_by_id(r.keep_quantities, line.local_id)) quantity = *kept;
    if (const RestaurantDetailItem* combo = find_by_id(r.combo_edits, line.local_id)) quantity = combo->quantity;
    if (const RestaurantDetailItem* edit = find_by_id(r.line_edits, line.local_id)) {
      product = edit->product_id;
      unit = edit->sale_unit_id;
      quantity = edit->quantity;
    }
    t.holds(product, unit, quantity, line.product_name);
    // A change of unit counts as raised even if the number falls, since quantities in different
    // units cannot be compared directly.
    t.raised = t.raised || unit != line.sale_unit_id || quantity::to_units(quantity) > quantity::to_units(line.quantity);
    const sales::StockNeeds taken = TRY(counted_needs(c, t, product, unit, quantity));
    for (const auto& [p, q] : taken) t.needs[p] += q;
    // Compares warehouse needs, not the quantities typed. Going from 3 single units to 1 box takes
    // more if the box holds 12, although 1 is less than 3.
    if (t.skip_stock != 1 &&
        takes_more(taken, TRY(counted_needs(c, t, line.product_id, line.sale_unit_id, line.quantity)))) {
      t.added.push_back({product, line.product_name});
    }
  }
  return {};
}

// A change is checked with everything the order will hold: the stored lines
// as the change leaves them and the new dishes, per product in its own unit,
// so an order cannot take past the stock in steps. Every new dish is checked
// (a product withdrawn from sale is refused even when the stock is not
// counted); a kept or edited line only when it takes more than it did. What
// the company's other open orders hold counts against the stock too.
//
// An account of a split bill that takes more is also held to what its source
// has left beside the source's other accounts; what it takes was its
// source's, so other orders' holds are not counted against it.
Result<void> check_added_stock(db::Conn& c, const UpdateOrderLinesRequest& r, std::int64_t empresa_id) {
  // The tallies must be complete before anything is validated, because each line is judged against
  // the needs of the whole order.
  OrderStockTally t;
  t.skip_stock = TRY(sales::read_show_all_products(c));
  TRY(tally_new_dishes(c, r, t));
  TRY(tally_held_lines(c, r, t));
  // A change that only removes or lowers lines ends here and is never refused for lack of stock.
  if (!t.raised && t.added.empty()) return {};
  // The source is looked up by its local id first, and otherwise by its remote id within the same
  // company, leaving out deleted orders. An order that was not split off has none.
  const auto source = TRY(db::query_value<std::string>(
      c, "Error leyendo la orden de origen",
      "SELECT COALESCE(s.split_from_sale_local_id, (SELECT o.local_id FROM sales o WHERE o.remote_id ="
      " s.split_from_remote_id AND o.empresa_id = s.empresa_id AND o.deleted_at IS NULL)) FROM sales s"
      " WHERE s.local_id = ?1",
      r.sale_local_id));
  if (t.raised && source) TRY(check_split_account_lines(c, *source, t.after, r.sale_local_id));
  if (t.added.empty()) return {};
  const auto warehouse = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden",
                                                           "SELECT warehouse_id FROM sales WHERE local_id=?1",
                                                           r.sale_local_id));
  // What the other tables ordered is paid from the same stock; an account's
  // lines were its source's already.
  sales::StockNeeds elsewhere;
  // `elsewhere` stays empty for an account of a split bill and when stock is not counted.
  if (t.skip_stock != 1 && !source) {
    elsewhere = TRY(sales::stock_held_by_open_orders(c, empresa_id, warehouse.value_or(0), r.sale_local_id, t.needs));
  }
  // `needs` is the order's total per product: two new lines of 3 units each are both checked
  // against a need of 6, though either might fit alone.
  for (const OrderStockTally::Added& a : t.added) {
    TRY(sales::validate_sale_line_stock(c, warehouse.value_or(0), a.product_id, a.name, t.skip_stock, t.needs,
                                        elsewhere));
  }
  return {};
}

}  // namespace

// Sets a stored line to quantity `q` by scaling its amounts, leaving its unit price alone. Zero or
// less deletes the line. All three statements match on order and company as well as id, so an id
// from another order changes nothing.
Result<void> keep_quantity(db::Conn& c, std::string_view order, std::int64_t empresa_id, const std::string& id,
                           double q, std::string_view now, std::string_view failure) {
  if (q <= 0) {
    TRY(db::execute(c, "Error quitando la linea",
                    "DELETE FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2 AND empresa_id = ?3", id,
                    order, empresa_id));
    return {};
  }
  const auto stored = TRY(db::query_value<double>(
      c, "Error leyendo la cantidad",
      "SELECT quantity FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2 AND empresa_id = ?3", id, order,
      empresa_id));
  // A missing line is left alone without an error, and a stored quantity of zero would make the
  // ratio below a division by zero.
  if (!stored || *stored <= 0) return {};
  // Going from 3 to 1 on a line of 10.00 net and 11.50 in total stores 3.33 and 3.83, and the VAT
  // becomes 383 - 333 = 50 cents. Scaling and rounding the VAT separately could leave the three a
  // cent apart.
  const double ratio = q / *stored;
  // The line's money is rounded to cents again after scaling, its VAT
  // derived so that net + VAT is still its total (every expression reads
  // the row as it was).
  TRY(db::execute(c, failure,
                  "UPDATE sale_details SET quantity = ?1, total = money_cents(total * ?2) / 100.0,"
                  " total_price = money_cents(total_price * ?2) / 100.0,"
                  " tax_net = (money_cents(total_price * ?2) - money_cents(total * ?2)) / 100.0,"
                  " discount_net = money_cents(COALESCE(discount_net, 0) * ?2) / 100.0, updated_at = ?3,"
                  " discount_distributed = COALESCE(discount_distributed, 0) * ?2,"
                  " individual_discount_on_subtotal = COALESCE(individual_discount_on_subtotal, 0) * ?2"
                  " WHERE local_id = ?4 AND sale_local_id = ?5 AND empresa_id = ?6",
                  q, ratio, now, id, order, empresa_id));
  return {};
}

namespace {

// The company is not part of this WHERE; `check_combo_edits` has already tied the line to the
// order and its company.
Result<void> write_combo_edit(db::Conn& c, std::string_view order, const std::string& id,
                              const RestaurantDetailItem& d, std::string_view now) {
  // The choices replace the stored ones completely, so an edit that brings none stores an empty
  // array.
  json::Json choices = json::Json::array();
  for (const json::Json& choice : d.variantSelections) choices.push_back(choice);
  // Back to the kitchen as not prepared.
  TRY(db::execute(c, "Error guardando las opciones del plato",
                  "UPDATE sale_details SET completed_res=0,quantity=?1,unit_price=?2,total=?3,total_price=?4,"
                  "tax_net=?5,discount_net=?6,nota_res=?7,combo_selections_json=?8,updated_at=?9"
                  " WHERE local_id=?10 AND sale_local_id=?11",
                  d.quantity, d.unit_price, line_net_amount(d), d.total_price, line_tax_amount(d),
                  d.discount_net.value_or(money::Money{}), d.nota_res, json::write_text(choices), now, id, order));
  return {};
}

// The kitchen state of an edited line stays; a new unit re-costs it.
Result<void> write_line_edit(db::Conn& c, std::string_view order, std::int64_t empresa_id, const std::string& id,
                             const RestaurantDetailItem& d, std::string_view now) {
  // Holds the unit from before the edit. The UPDATE below does not write `sale_unit_id`; a new
  // unit is passed on to `store_line_cost` together with its cost.
  const auto unit = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el plato", "SELECT sale_unit_id FROM sale_details WHERE local_id=?1 AND sale_local_id=?2", id, order));
  const int changed = TRY(db::execute(
      c, "Error guardando el plato",
      "UPDATE sale_details SET quantity=?1,unit_price=?2,unit_price_for_backend=?3,total=?4,total_price=?5,"
      "tax_net=?6,tax_percent=?7,tax_method=?8,discount=?9,discount_method=?10,discount_net=?11,"
      "discount_distributed=?12,individual_discount_on_subtotal=?13,nota_res=?14,updated_at=?15"
      " WHERE local_id=?16 AND sale_local_id=?17 AND empresa_id=?18",
      d.quantity, d.unit_price, d.unit_price_for_backend.value_or(d.unit_price), line_net_amount(d), d.total_price,
      line_tax_amount(d), d.tax_percent, d.tax_method, d.discount, d.discount_method, d.discount_net.value_or(money::Money{}),
      d.discount_distributed.value_or(0), d.individual_discount_on_subtotal.value_or(0), d.nota_res, now, id, order,
      empresa_id));
  // The line existed when it was checked, but a removal or a kept quantity of zero in the same
  // request may have deleted it since. The error then prevents the commit of the whole change.
  if (changed != 1) return Error{std::string(kLineGone)};
  // With the unit unchanged, the stored cost stays as it is.
  if (unit == d.sale_unit_id) return {};
  RestaurantDetailItem catalogue_cost = d;
  // Cleared so that a cost sent with the request does not reach the resolver. One line goes in, so
  // `front()` is its cost.
  catalogue_cost.unit_cost.reset();
  const auto cost = TRY(resolve_order_line_costs(c, empresa_id, std::nullopt, {catalogue_cost}));
  TRY(store_line_cost(c, empresa_id, id, d.sale_unit_id, cost.front()));
  return {};
}

}  // namespace

namespace {

// The field names match the aliases in the query of `order_line_sums`; rename both together.
struct LineSumColumns {
  std::int64_t lines = 0;
  std::int64_t total_cents = 0;
  std::int64_t tax_cents = 0;
  std::int64_t total_price_cents = 0;
};
constexpr auto json_record(const LineSumColumns*) { return json::record_of<LineSumColumns>("LineSumColumns"); }

}  // namespace

// An aggregate without GROUP BY returns one row even for an order without lines. COALESCE is
// needed there because SUM over no rows is NULL, and `lines` is then 0, which the caller tests.
Result<OrderSums> order_line_sums(db::Conn& c, std::string_view order) {
  auto st = TRY(c.prepare(
      "SELECT COUNT(*) AS lines, COALESCE(SUM(money_cents(total)), 0) AS total_cents,"
      " COALESCE(SUM(money_cents(tax_net)), 0) AS tax_cents,"
      " COALESCE(SUM(money_cents(total_price)), 0) AS total_price_cents FROM sale_details WHERE sale_local_id = ?1"));
  st.bind(1, order);
  const auto columns = TRY((db::RecordColumns<LineSumColumns, db::ColumnKinds::Converted>::of(st)));
  if (!TRY(st.step())) return OrderSums{};
  const auto sums = TRY(columns.read(st));
  return OrderSums{sums.lines, money::money_of_cents(sums.total_cents), money::money_of_cents(sums.tax_cents),
                   money::money_of_cents(sums.total_price_cents)};
}

Result<void> keep_order_payments(db::Conn& c, std::string_view order, std::string_view now,
                                 std::string_view context) {
  const auto over = TRY(db::query_value<std::int64_t>(
      c, context,
      "SELECT money_cents(paid_amount) + money_cents(COALESCE(retention_amount, 0)) - money_cents(grand_total) "
      "FROM sales WHERE local_id = ?1",
      order));
  if (over && *over > 0) {
    // The message names the paid amount alone, although the comparison above also counted the
    // retention.
    const auto paid = TRY(db::query_value<std::int64_t>(c, context,
                                                        "SELECT money_cents(paid_amount) FROM sales WHERE local_id = ?1",
                                                        order));
    return Error{fmt::format("La orden ya tiene cobrado ${}: su total no puede quedar por debajo.",
                             money::format_cents(paid.value_or(0)))};
  }
  // A change of zero: nothing is added to what was paid.
  TRY(sales::apply_sale_paid_change(c, order, money::Money{0}, now, context));
  return {};
}

namespace {

// The order's company, while the order is still open for edits.
Result<std::int64_t> editable_order_company(db::Conn& c, const std::string& order) {
  // COALESCE turns a missing status into an empty string, which the test below refuses. Deleted
  // orders and orders without a company are reported as not found.
  auto header = c.prepare("SELECT empresa_id, COALESCE(statut, '') FROM sales WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!header.ok()) return db::db_error("Error leyendo la orden", header.error());
  header->bind(1, order);
  const auto found = header->step();
  if (!found.ok()) return db::db_error("Error leyendo la orden", found.error());
  if (!*found || header->is_null(0)) return Error{"Orden no encontrada"};
  const std::int64_t empresa_id = header->int64(0);
  const std::string statut = header->text(1);
  if (statut != "pendiente" && statut != "Ordenado") {
    return Error{"La orden ya fue cobrada o anulada: no se puede editar"};
  }
  return empresa_id;
}

// Every figure, edited line, combo and the stock checked before anything is written.
Result<void> check_line_changes(const RequestCtx& ctx, db::Conn& c, const UpdateOrderLinesRequest& r,
                                std::int64_t empresa_id) {
  const std::string& order = r.sale_local_id;
  for (const auto& [id, q] : r.keep_quantities) {
    // Zero and negative quantities pass because `keep_quantity` takes them as a removal. NaN needs
    // its own test: it is neither above the maximum nor at or below zero, so it would end up in
    // the scaling.
    if (std::isnan(q) || q > kMaxLineQuantity) return Error{"Revisa el precio y la cantidad del plato."};
  }
  for (const auto& [id, item] : r.line_edits) {
    TRY(check_order_line_amounts(item));
    const auto product = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo el plato",
        "SELECT product_id FROM sale_details WHERE local_id=?1 AND sale_local_id=?2 AND empresa_id=?3", id, order,
        empresa_id));
    // A line that is gone gives an empty optional, which also differs from the id sent. One
    // comparison thus refuses both a missing line and an attempt to turn it into another product.
    if (product != item.product_id) return Error{std::string(kLineGone)};
  }
  for (const RestaurantDetailItem& d : r.new_details) TRY(check_order_line_amounts(d));
  TRY(check_new_combo_lines(ctx, c, r));
  TRY(check_combo_edits(ctx, c, r, empresa_id));
  TRY(check_added_stock(c, r, empresa_id));
  return {};
}

// The removed, kept, combo and edited lines written.
Result<void> write_line_changes(db::Conn& c, const UpdateOrderLinesRequest& r, std::int64_t empresa_id,
                                const std::string& now) {
  const std::string& order = r.sale_local_id;
  // Deleting an id that is not in this order removes nothing and raises no error.
  for (const std::string& id : r.removed_detail_ids) {
    TRY(db::execute(c, "Error quitando la linea", "DELETE FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2",
                    id, order));
  }
  // Kept quantities scale what is stored, while the edits after them write absolute figures. For a
  // line named in both, the edit's amounts therefore stand.
  for (const auto& [id, q] : r.keep_quantities) TRY(keep_quantity(c, order, empresa_id, id, q, now, "Error ajustando la cantidad"));
  for (const auto& [id, item] : r.combo_edits) TRY(write_combo_edit(c, order, id, item, now));
  for (const auto& [id, item] : r.line_edits) TRY(write_line_edit(c, order, empresa_id, id, item, now));
  return {};
}

// The order's discount and shipping as sent, and its totals from its lines;
// answers the grand total.
Result<money::Money> store_order_totals(db::Conn& c, const UpdateOrderLinesRequest& r, const OrderSums& sums,
                                        bool back_to_kitchen, const std::string& now) {
  const std::string& order = r.sale_local_id;
  if (r.discount) {
    TRY(db::execute(c, "Error actualizando la orden", "UPDATE sales SET discount=?1 WHERE local_id=?2", *r.discount,
                    order));
  }
  // Must come before the shipping is read back below, so that a value sent now counts in this
  // grand total. When none was sent, the stored shipping is used.
  if (r.shipping) {
    TRY(db::execute(c, "Error actualizando la orden", "UPDATE sales SET shipping=?1 WHERE local_id=?2", *r.shipping,
                    order));
  }
  // The order's discount is already spread over its lines; its shipping is
  // not, and a payment must be able to cover it.
  const auto shipping = TRY(db::query_value<std::int64_t>(
      c, "Error actualizando la orden", "SELECT money_cents(COALESCE(shipping, 0)) FROM sales WHERE local_id=?1", order));
  // Lines of 2300 cents and shipping of 250 give 2550.
  const money::Money grand_total = money::money_of_cents(sums.total.cents + shipping.value_or(0));
  // Only new dishes and combo edits set the kitchen status back to pending. Changed quantities,
  // removals and plain line edits leave it untouched.
  TRY(db::execute(c, "Error actualizando la orden",
                  back_to_kitchen
                      ? "UPDATE sales SET sub_total = ?1, tax_net = ?2, grand_total = ?3, kitchen_status = 'pending',"
                        " is_cooking = 1, updated_at = ?4 WHERE local_id = ?5"
                      : "UPDATE sales SET sub_total = ?1, tax_net = ?2, grand_total = ?3, updated_at = ?4"
                        " WHERE local_id = ?5",
                  sums.net, sums.tax, grand_total, now, order));
  return grand_total;
}

Result<OrderLinesUpdateResult> apply_order_line_changes(const RequestCtx& ctx, db::Guard& g,
                                                        const UpdateOrderLinesRequest& r) {
  // Lengths are checked before the first query, so an oversized id or text is refused without any
  // database work.
  TRY(text::check_text_bounds({{"El identificador de la orden", r.sale_local_id, text::kIdBound}}));
  for (const auto& id : r.removed_detail_ids) {
    TRY(text::check_text_bounds({{"El identificador del plato", id, text::kIdBound}}));
  }
  for (const auto& d : r.new_details) TRY(order_line_text_bounds(d));
  for (const auto& [id, d] : r.combo_edits) {
    TRY(text::check_text_bounds({{"El identificador del plato", id, text::kIdBound}}));
    TRY(order_line_text_bounds(d));
  }
  db::Conn& c = g.conn();
  const std::string now = time::now_rfc3339();
  // Only success or failure matters here; the company used from now on is the one in the order's
  // own row.
  TRY(order_company(ctx, c));
  TRY(check_can_edit_orders(ctx, c));
  // Every error return from here to `commit` leaves the savepoint uncommitted. That is why some
  // checks can run after the lines have been written.
  auto tx = TRY(g.savepoint("restaurant_order_lines"));
  const std::string& order = r.sale_local_id;
  const std::int64_t empresa_id = TRY(editable_order_company(c, order));
  TRY(check_line_changes(ctx, c, r, empresa_id));
  // One cost per new dish, in the order of `new_details`; the insert loop pairs them by index.
  const std::vector<OrderLineCost> costs = TRY(resolve_order_line_costs(c, empresa_id, std::nullopt, r.new_details));
  // Has to come before the writes: afterwards the old quantities and the removed lines could no
  // longer be read.
  KitchenNotices notices = TRY(build_kitchen_change_notices(c, r, empresa_id));
  TRY(write_line_changes(c, r, empresa_id, now));

  OrderLinesUpdateResult result;
  for (std::size_t i = 0; i < r.new_details.size(); ++i) {
    // The ids follow the order of the dishes in the request.
    result.new_detail_ids.push_back(
        TRY(insert_order_line(c, order, empresa_id, r.new_details[i], costs[i], now, "Error agregando el plato")));
  }

  TRY(check_source_holds_its_accounts(c, order, SourceChange::Lowered));
  const auto sums = order_line_sums(c, order);
  if (!sums.ok()) return db::db_error("Error sumando los platos de la orden", sums.error());
  // Counts the rows left in the table, not what the request says. With two lines, one removed and
  // the other kept at quantity 0, none is left and the change is refused.
  if (sums->lines == 0) return Error{"La orden quedaría sin platos: use Anular orden"};
  const bool back_to_kitchen = !result.new_detail_ids.empty() || !r.combo_edits.empty();
  const money::Money grand_total = TRY(store_order_totals(c, r, *sums, back_to_kitchen, now));
  // Totals first, then payments, which compare against the grand total just stored.
  TRY(keep_order_payments(c, order, now, "Error actualizando la orden"));
  TRY(refresh_order_accounting_buckets(c, order));
  // The event is written before the commit, so the change and its outbox row are saved together or
  // not at all.
  TRY(enqueue_order_updated_event(ctx, c, order, empresa_id, now));
  TRY(tx.commit("Error guardando los cambios de la orden"));

  result.grand_total = grand_total;
  result.lineas_restantes = sums->lines;
  result.removed_lines = std::move(notices.removed);
  result.decreased_lines = std::move(notices.decreased);
  result.increased_lines = std::move(notices.increased);
  return result;
}

}  // namespace

Result<OrderLinesUpdateResult> update_restaurant_order_lines(const RequestCtx& ctx, db::Database& db,
                                                             UpdateOrderLinesRequest request) {
  // The lock is held until the function returns, so checks, writes and commit all run under one
  // guard.
  auto g = db.lock();
  return apply_order_line_changes(ctx, g, request);
}

Result<std::vector<std::string>> append_restaurant_order_items(const RequestCtx& ctx, db::Database& db,
                                                               AppendOrderRequest request) {
  // Only the order and its new dishes are filled in. With no removals or edits, and no discount or
  // shipping sent, existing lines and those two figures stay as they are, while the checks and the
  // new totals are the same as for a full update.
  UpdateOrderLinesRequest lines;
  lines.sale_local_id = std::move(request.sale_local_id);
  lines.new_details = std::move(request.new_details);
  auto g = db.lock();
  auto result = TRY(apply_order_line_changes(ctx, g, lines));
  return std::move(result.new_detail_ids);
}

}  // namespace mq::restaurant
