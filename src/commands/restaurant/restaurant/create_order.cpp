// Opening an order: the checks (session, the split source's origin, the
// open box, the table's room, the stock), then the header, its lines with
// their costs and combo choices, and the table's recount, all in one
// transaction so a failure leaves no half order behind.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/combos/combos.hpp"
#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::restaurant {

namespace {

// A part of a line's total, which always has cents (it is at most the total).
money::Money part_of_total(double amount) { return money::money_of(amount).value_or(money::Money{}); }

}  // namespace

// Takes the first source the line offers: its subtotal, else the total less the given VAT, else
// the total divided by the rate. A total of 11.50 at 15 percent gives 11.50 / 1.15 = 10.00. With
// none of the three, the whole total is net and the line has no VAT.
money::Money line_net_amount(const RestaurantDetailItem& d) {
  money::Money net = d.total_price;
  if (d.subtotal) {
    net = *d.subtotal;
  } else if (d.tax_net) {
    // Subtracted in whole cents, so no rounding enters: 1150 less 150 is 1000.
    net = money::money_of_cents(d.total_price.cents - d.tax_net->cents);
  } else if (d.tax_percent > 0) {
    net = part_of_total(d.total_price.amount() / (d.tax_percent / 100.0 + 1.0));
  }
  // A net rounded above its total leaves the line no VAT, never a negative one.
  return std::min(net, d.total_price);
}

// The VAT is what the net leaves, not a second calculation from the rate, so net and VAT add up to
// the line's total to the cent whatever the rounding did. order_header_sums relies on this.
money::Money line_tax_amount(const RestaurantDetailItem& d) {
  return money::money_of_cents(d.total_price.cents - line_net_amount(d).cents);
}

namespace {

// The line's own name or code when it is not blank, else the catalogue's.
Result<std::optional<std::string>> line_or_product_text(db::Conn& c, const std::optional<std::string>& given,
                                                        std::string_view column, std::int64_t product_id) {
  // Trimming serves the test alone: a text that is not blank is returned as it came, outer spaces
  // included.
  if (given && !text::trim_unicode_space(*given).empty()) return given;
  // A column name cannot be bound as a parameter, so it is joined into the statement. It has to be
  // a fixed column name written in the code, as the callers' "name" and "code" are.
  const std::string sql = std::string("SELECT ") + std::string(column) +
                          " FROM products_local WHERE remote_id = ?1 OR local_id = CAST(?1 AS TEXT) LIMIT 1";
  // A product that is not in the catalogue gives an empty result, not an error; callers that need
  // a text for a message fall back to the product's id.
  return db::query_value<std::string>(c, "Error leyendo producto", sql, product_id);
}

}  // namespace

namespace {

// What a source order holds of a dish beside its accounts: its own lines
// now, what it gave up to paid accounts when it was reduced, and what its
// live accounts (but `account`) hold, paid or not. Until the source is
// reduced a paid account's lines are in both.
struct SourceShare {
  // Sum of the source's present lines of the dish.
  double held = 0;
  // Sum of the quantities recorded for the dish in the source's split_taken_json.
  double taken_off = 0;
  // Sum over the other live orders linked to the source, without the excepted account.
  double accounts = 0;
};
// Reads the three sums for one dish, which is a product together with its sale unit: the same
// product in two units is two dishes. Sums with no rows come back as zero, so an unknown source
// looks like one that holds nothing. Everything is read as the tables stand at the call, including
// changes already written in the caller's transaction.
Result<SourceShare> source_share(db::Conn& c, std::string_view source, std::int64_t product_id,
                                 std::optional<std::int64_t> unit, const std::optional<std::string>& account) {
  // IS compares the unit so that a line without one matches an empty unit; with = a null would
  // match nothing and the dish would seem absent.
  const auto held = TRY(db::query_value<double>(
      c, "Error leyendo la orden de origen",
      "SELECT COALESCE(SUM(quantity), 0) FROM sale_details WHERE sale_local_id = ?1 AND product_id = ?2"
      " AND sale_unit_id IS ?3",
      std::string(source), product_id, unit));
  // The reduced quantities are a JSON list of objects with product_id, sale_unit_id and quantity.
  // A missing unit is extracted as null, which IS again matches with an empty one.
  const auto taken_off = TRY(db::query_value<double>(
      c, "Error leyendo la orden de origen",
      "SELECT COALESCE(SUM(json_extract(t.value, '$.quantity')), 0) FROM sales s,"
      " json_each(COALESCE(s.split_taken_json, '[]')) t WHERE s.local_id = ?1"
      " AND json_extract(t.value, '$.product_id') = ?2 AND json_extract(t.value, '$.sale_unit_id') IS ?3",
      std::string(source), product_id, unit));
  // An account may be linked by the source's local id or by its cloud id, so both are tried. IS
  // NOT matters for the excepted account: when none is given the parameter is null, and <> would
  // then be null for each row and drop them all.
  const auto accounts = TRY(db::query_value<double>(
      c, "Error leyendo las cuentas de la orden de origen",
      "SELECT COALESCE(SUM(d.quantity), 0) FROM sales a JOIN sale_details d ON d.sale_local_id = a.local_id"
      " WHERE (a.split_from_sale_local_id = ?1 OR a.split_from_remote_id ="
      " (SELECT remote_id FROM sales WHERE local_id = ?1)) AND a.local_id <> ?1 AND a.local_id IS NOT ?4"
      " AND a.deleted_at IS NULL AND d.product_id = ?2 AND d.sale_unit_id IS ?3",
      std::string(source), product_id, unit, account));
  return SourceShare{held.value_or(0), taken_off.value_or(0), accounts.value_or(0)};
}

// Whether `more` is above `less` on the quantity rule's billionths, so lines
// of 0.1 and 0.2 make 0.3.
bool quantity_above(double more, double less) {
  // When either quantity has no value in units, the two doubles are compared directly. In doubles
  // 0.1 + 0.2 is slightly more than 0.3; in units both are 300000000, so the answer is no.
  const auto a = quantity::to_units(more), b = quantity::to_units(less);
  return a && b ? *a > *b : more > less;
}

// One product and unit found among the accounts. The field names are the column names of the query
// in account_dishes.
struct AccountDish {
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<std::string> product_name;
};
constexpr auto json_record(const AccountDish*) { return json::record_of<AccountDish>("AccountDish"); }

// The dishes the live accounts of the source hold, one row each.
Result<std::vector<AccountDish>> account_dishes(db::Conn& c, std::string_view source) {
  // GROUP BY puts the lines without a unit in one group of their own. Lines of one dish may carry
  // different names, so MAX picks one of them, passing over nulls; it serves the error message
  // alone.
  auto dishes = db::read_records<AccountDish>(
      c,
      "SELECT d.product_id, d.sale_unit_id, MAX(d.product_name) AS product_name FROM sales a JOIN sale_details d"
      " ON d.sale_local_id = a.local_id WHERE (a.split_from_sale_local_id = ?1 OR a.split_from_remote_id ="
      " (SELECT remote_id FROM sales WHERE local_id = ?1)) AND a.local_id <> ?1 AND a.deleted_at IS NULL"
      " GROUP BY d.product_id, d.sale_unit_id",
      {std::string(source)});
  if (!dishes.ok()) return db::db_error("Error leyendo las cuentas de la orden de origen", dishes.error());
  return std::move(dishes).value();
}

}  // namespace

// Refuses an account that asks for more of a dish than the source has free. The account parameter
// is the local id of an order that is already stored, whose own lines must not count against it; a
// new order passes none.
Result<void> check_split_account_lines(db::Conn& c, std::string_view source,
                                       const std::vector<RestaurantDetailItem>& details,
                                       const std::optional<std::string>& account) {
  // What a paid or cancelled source held was charged or freed whole: an
  // account of it would take it a second time.
  const bool open = TRY(db::query_exists(
      c, "Error leyendo la orden de origen",
      "SELECT 1 FROM sales WHERE local_id = ?1 AND deleted_at IS NULL AND statut IN ('Ordenado', 'pendiente')",
      std::string(source)));
  // An unknown or deleted source finds no row either and gets this same answer.
  if (!open) return Error{std::string(kSourceClosed)};
  struct Taken {
    std::int64_t product_id;
    std::optional<std::int64_t> unit;
    double quantity;
    std::optional<std::string> name;
  };
  // Adds up the request's lines by product and unit before anything is compared. Against a source
  // with 2 left, two lines of 2 would each pass alone, while together they ask for 4. The first
  // line of a dish supplies the name for the message.
  std::vector<Taken> taken;
  for (const RestaurantDetailItem& d : details) {
    bool merged = false;
    for (Taken& t : taken) {
      if (t.product_id == d.product_id && t.unit == d.sale_unit_id) {
        t.quantity += d.quantity;
        merged = true;
      }
    }
    if (!merged) taken.push_back({d.product_id, d.sale_unit_id, d.quantity, d.product_name});
  }
  for (const Taken& t : taken) {
    const SourceShare share = TRY(source_share(c, source, t.product_id, t.unit, account));
    // The result is the same before and after the source is reduced. With 5 dishes and a paid
    // account of 2, it is 5 + 0 - 2 = 3 before and 3 + 2 - 2 = 3 after. Below zero it counts as
    // nothing free.
    const double source_quantity = std::max(share.held + share.taken_off - share.accounts, 0.0);
    if (quantity_above(t.quantity, source_quantity)) {
      const auto name = TRY(line_or_product_text(c, t.name, "name", t.product_id));
      return Error{fmt::format("La cuenta pide {} de '{}' y la orden de origen solo tiene {}.",
                               money::format_decimal(t.quantity, 2), name.value_or(std::to_string(t.product_id)),
                               money::format_decimal(source_quantity, 2))};
    }
  }
  return {};
}

// The reverse check, seen from the source: does it still cover what its accounts hold? It goes by
// the rows as stored, so a change to the source's lines is judged only once it has been written,
// inside a transaction that can still be undone. A source without accounts passes with nothing to
// compare.
Result<void> check_source_holds_its_accounts(db::Conn& c, std::string_view source, SourceChange change) {
  for (const AccountDish& dish : TRY(account_dishes(c, source))) {
    const SourceShare share = TRY(source_share(c, source, dish.product_id, dish.sale_unit_id, std::nullopt));
    // A source that closes must have given up what its accounts hold, so its remaining lines do
    // not count. With 3 held, 2 taken off and accounts of 4, closing is refused as 4 is above 2,
    // while an order that stays open passes as 4 is not above 5.
    if (change == SourceChange::Closed) {
      if (quantity_above(share.accounts, share.taken_off)) return Error{std::string(kAccountsPending)};
    } else if (quantity_above(share.accounts, share.held + share.taken_off)) {
      const auto name = TRY(line_or_product_text(c, dish.product_name, "name", dish.product_id));
      // The figure shown is what the source's own lines still have to cover: accounts of 4 less 2
      // already taken off is 2.
      return Error{fmt::format("Las cuentas divididas de la orden tienen {} de '{}': la orden no puede quedar con "
                               "menos.",
                               money::format_decimal(share.accounts - share.taken_off, 2),
                               name.value_or(std::to_string(dish.product_id)))};
    }
  }
  return {};
}

namespace {

// Groups the lines' net and VAT by tax rate and writes them as JSON. The tax passed in is the
// header's, summed from the same line amounts.
std::string accounting_snapshot(const RestaurantOrderRequest& r, money::Money tax) {
  AccountingBuckets buckets;
  for (const RestaurantDetailItem& d : r.details) buckets.add(d.tax_percent, line_net_amount(d), line_tax_amount(d));
  json::Json snapshot = json::Json::object();
  snapshot["accountingBuckets"] = buckets.to_json(tax);
  return json::write_value(snapshot);
}

// The header's total must be its lines' sum, with or without the shipping,
// within the tolerance a counter sale's is (the order becomes that sale);
// the header stored is the lines' sums, with the shipping when the page's
// total carried it.
struct OrderHeaderSums {
  // Net and tax cover the lines alone, so when the total carries the shipping it is above their
  // sum by that amount.
  money::Money net, tax, total;
};
// Works in whole cents. Lines of 11.50 and 5.75 sum to 17.25, and with a shipping of 2.00 the
// stored total is 17.25 or 19.25, depending on which one the page's total stood for.
Result<OrderHeaderSums> order_header_sums(const RestaurantOrderRequest& r) {
  std::int64_t lines = 0, net = 0, tax = 0;
  for (const RestaurantDetailItem& d : r.details) {
    // The builtin returns true when the sum does not fit in 64 bits, so oversized amounts end in
    // an error instead of wrapping round to a false total.
    if (__builtin_add_overflow(lines, d.total_price.cents, &lines) ||
        __builtin_add_overflow(net, line_net_amount(d).cents, &net) ||
        __builtin_add_overflow(tax, line_tax_amount(d).cents, &tax)) {
      return Error{"Los importes de la orden no son válidos."};
    }
  }
  const std::int64_t total = TRY(sales::total_of_lines(lines, r.details.size(), r.grand_total.cents,
                                                       r.shipping.value_or(money::Money{}).cents));
  return OrderHeaderSums{money::money_of_cents(net), money::money_of_cents(tax), money::money_of_cents(total)};
}

// The local id of the company's live order with that cloud id.
Result<std::optional<std::string>> order_by_remote_id(db::Conn& c, std::int64_t remote_id,
                                                      std::int64_t empresa_id) {
  return db::query_value<std::string>(
      c, "Error leyendo la orden de origen", "SELECT local_id FROM sales WHERE remote_id=?1 AND empresa_id=?2 AND deleted_at IS NULL", remote_id,
      empresa_id);
}

}  // namespace

// The flag alone is enough: a dish with combo groups and no selection still goes through
// store_combo_selections.
bool has_combo_choices(const RestaurantDetailItem& d) { return d.has_combo_groups || !d.variantSelections.empty(); }

// Gives one cost per line in the order of the lines, which create_restaurant_order relies on when
// it pairs them by index. Both ways through the loop add exactly one entry; skipping a line would
// shift the costs of those after it.
Result<std::vector<OrderLineCost>> resolve_order_line_costs(db::Conn& c, std::int64_t empresa_id,
                                                      const std::optional<std::string>& source,
                                                      const std::vector<RestaurantDetailItem>& details) {
  std::vector<OrderLineCost> costs;
  costs.reserve(details.size());
  for (const RestaurantDetailItem& d : details) {
    if (source) {
      // A split line takes over the cost its source line was stored with. When the source yields
      // none, the line falls through to the product's cost below, like that of an ordinary order.
      const auto carried = TRY(sale_line_cost::split_source_line_cost(c, *source, empresa_id, d.product_id,
                                                                      d.sale_unit_id, d.unit_price, d.quantity));
      if (carried) {
        costs.push_back({carried->unit_cost, carried->line_cost, carried->line_cost_includes_tax});
        continue;
      }
    }
    const auto type = TRY(db::query_value<std::string>(
        c, "Error leyendo producto", "SELECT type_product FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2",
        d.product_id, empresa_id));
    // A product that is not found counts as having an empty type, the same value insert_order_line
    // stores for it.
    const std::string type_product = type.value_or("");
    const auto cost = TRY(sale_line_cost::resolve_product_unit_cost(c, empresa_id, d.product_id, d.sale_unit_id,
                                                                    d.unit_cost, d.quantity, d.tax_percent,
                                                                    type_product));
    costs.push_back({cost.unit_cost, cost.line_cost, cost.includes_tax});
  }
  return costs;
}

// Expects the line to be stored already: an id that matches no row updates nothing and still
// reports success.
Result<void> store_line_cost(db::Conn& c, std::int64_t empresa_id, std::string_view line_id,
                             std::optional<std::int64_t> sale_unit_id, const OrderLineCost& cost) {
  // line_cost_quantity is copied from the row's own quantity, recording which quantity line_cost
  // was worked out for. The quantity must therefore be written before this runs.
  TRY(db::execute(c, "Error guardando el costo del detalle",
                  "UPDATE sale_details SET unit_cost=?1,line_cost=?2,line_cost_quantity=quantity,"
                  "line_cost_includes_tax=?3,sale_unit_id=?4 WHERE local_id=?5 AND empresa_id=?6",
                  cost.unit_cost, cost.line_cost, cost.includes_tax, sale_unit_id, line_id, empresa_id));
  return {};
}

// Writes a line in steps: the row, its cost, its product type and its combo choices, and returns
// the new line's id. It opens no transaction, so the caller must hold one, or a failure halfway
// would leave a line without its cost or choices. The failure text lets the caller word the error
// of the insert.
Result<std::string> insert_order_line(db::Conn& c, std::string_view order_id, std::int64_t empresa_id,
                                      const RestaurantDetailItem& d, const OrderLineCost& cost, std::string_view now,
                                      std::string_view failure) {
  const std::string line_id = sync_outbox::new_local_id();
  const auto name = TRY(line_or_product_text(c, d.product_name, "name", d.product_id));
  const auto code = TRY(line_or_product_text(c, d.product_code, "code", d.product_id));
  // Mind two similar columns: total receives the net amount and total_price the amount with VAT.
  // The two literals store completed_res as 0 and register_product as 1. A missing backend price
  // falls back to the unit price, and missing discount figures become zero.
  TRY(db::execute(c, failure,
                  "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity,"
                  " unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_percent,"
                  " tax_method, discount, discount_method, discount_net, discount_distributed,"
                  " individual_discount_on_subtotal, nota_res, product_name, product_code, promotion_local_id,"
                  " promotion_name, completed_res, register_product, created_at, updated_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
                  " ?20, ?21, ?22, ?23, ?24, 0, 1, ?25, ?26)",
                  line_id, std::string(order_id), empresa_id, d.product_id, d.sale_unit_id, d.quantity, d.unit_price,
                  d.unit_price_for_backend.value_or(d.unit_price), cost.unit_cost, line_net_amount(d),
                  d.total_price, line_tax_amount(d), d.tax_percent, d.tax_method, d.discount, d.discount_method,
                  d.discount_net.value_or(money::Money{}), d.discount_distributed.value_or(0),
                  d.individual_discount_on_subtotal.value_or(0), d.nota_res, name, code, d.promotion_local_id,
                  d.promotion_name, std::string(now), std::string(now)));
  TRY(store_line_cost(c, empresa_id, line_id, d.sale_unit_id, cost));
  // The type is copied onto the line from the catalogue, in the line's own company; COALESCE turns
  // a missing product or type into an empty text rather than null.
  TRY(db::execute(c, "Error guardando el tipo del detalle",
                  "UPDATE sale_details SET type_product=COALESCE((SELECT p.type_product FROM products_local p"
                  " WHERE p.remote_id=sale_details.product_id AND p.empresa_id=sale_details.empresa_id),'')"
                  " WHERE local_id=?1 AND empresa_id=?2",
                  line_id, empresa_id));
  // Comes last because the choices are stored under the line's id.
  if (has_combo_choices(d)) TRY(combos::store_combo_selections(c, line_id, d.variantSelections));
  return line_id;
}

namespace {

constexpr std::string_view kPedidosYaRefusal = "Este pedido de PedidosYa se cierra desde su tarjeta de PedidosYa.";

// A split takes lines from an order that exists and that this till may close.
Result<void> check_split_origin(const RequestCtx& ctx, db::Conn& c, const RestaurantOrderRequest& r,
                                std::int64_t empresa_id) {
  // The local id wins when both are given, and a request with neither has nothing to check. What
  // load_sale_origin returns is dropped: it is called for its refusal.
  if (r.split_from_sale_local_id) {
    TRY(sales::load_sale_origin(ctx, c, *r.split_from_sale_local_id, kPedidosYaRefusal));
  } else if (r.split_from_remote_id) {
    const auto found = TRY(order_by_remote_id(c, *r.split_from_remote_id, empresa_id));
    // create_restaurant_order depends on this error: there an unknown cloud id leaves the source
    // empty, and without the refusal here the split would go on as an ordinary order.
    if (!found) return Error{"Orden de origen no encontrada"};
    TRY(sales::load_sale_origin(ctx, c, *found, kPedidosYaRefusal));
  }
  return {};
}

// Both fields are empty unless the order is a delivery with a platform. An id without a commission
// means that no rate was found for that platform.
struct DeliveryPlatform {
  std::optional<std::int64_t> id;
  std::optional<double> commission;
};

Result<DeliveryPlatform> delivery_platform_of(db::Conn& c, const RestaurantOrderRequest& r, std::int64_t empresa_id) {
  DeliveryPlatform platform;
  if (r.type_order == "delivery" && r.delivery_platform_id) {
    platform.id = r.delivery_platform_id;
    // Read once here and stored in the order's row, so a later change of the platform's rate does
    // not alter this order.
    platform.commission = TRY(db::query_value<double>(
        c, "Error leyendo la comisión de la plataforma",
        "SELECT commission_percentage FROM delivery_platforms_local WHERE remote_id = ?1 AND empresa_id = ?2",
        *platform.id, empresa_id));
  }
  return platform;
}

// The lines of one product are checked together, in the product's own unit,
// as a sale's cart is.
Result<void> check_new_order_stock(db::Conn& c, const RestaurantOrderRequest& r, std::int64_t empresa_id) {
  // A value of 1 leaves needs and held empty. The lines are still passed to the validation below,
  // which receives the flag and decides with it.
  const std::int64_t skip_stock = TRY(sales::read_show_all_products(c));
  sales::StockNeeds needs, held;
  if (skip_stock != 1) {
    for (const RestaurantDetailItem& d : r.details) {
      // Lines with a quantity of zero or less add no need, so they cannot offset another line of
      // the same product.
      if (d.quantity > 0) TRY(sales::add_stock_needs(c, needs, d.product_id, d.sale_unit_id, d.quantity));
    }
    // What the other tables ordered is paid from the same stock.
    held = TRY(sales::stock_held_by_open_orders(c, empresa_id, r.warehouse_id, std::nullopt, needs));
  }
  // A second loop, because the needs must be complete first: with lines of 2 and 3 of one product,
  // both are judged against a need of 5.
  for (const RestaurantDetailItem& d : r.details) {
    TRY(sales::validate_sale_line_stock(c, r.warehouse_id, d.product_id, d.product_name, skip_stock, needs, held));
  }
  return {};
}

// Prefers the cloud id in the request, else reads it from the source's row. The result may be
// empty when the source has no cloud id; the new order is then linked by the local id alone.
Result<std::optional<std::int64_t>> split_source_remote_id(db::Conn& c, const RestaurantOrderRequest& r) {
  std::optional<std::int64_t> split_remote = r.split_from_remote_id;
  if (!split_remote && r.split_from_sale_local_id) {
    split_remote = TRY(db::query_value<std::int64_t>(c, "Error leyendo la orden de origen",
                                                     "SELECT remote_id FROM sales WHERE local_id = ?1",
                                                     *r.split_from_sale_local_id));
  }
  return split_remote;
}

// What the order's row holds beyond the request itself.
struct NewOrderRow {
  const std::string& order_id;
  std::int64_t empresa_id;
  std::int64_t user_id;
  const OrderHeaderSums& header;
  const std::string& flow;
  bool kitchen;
  const DeliveryPlatform& platform;
  std::optional<std::int64_t> split_remote;
  const std::string& now;
};

// Stores the header as an unpaid order in state Ordenado. The amounts are those order_header_sums
// worked out from the lines, not the request's own total.
Result<void> insert_order_row(db::Conn& c, const RestaurantOrderRequest& r, const NewOrderRow& o) {
  const std::string snapshot = accounting_snapshot(r, o.header.tax);
  // The invoice queue picks this device's sales by this column.
  const std::string device_id = TRY(cloud::current_device_id(c));
  // One value fills both the date and the order_time columns; without a time in the request it is
  // the moment of creation.
  const std::string order_time = r.order_time.value_or(o.now);
  // Goes together with is_cooking: an order for the kitchen gets "pending" and 1, any other a null
  // status and 0.
  const std::optional<std::string> kitchen_status =
      o.kitchen ? std::optional<std::string>("pending") : std::nullopt;

  TRY(db::execute(
      c, "Error creando orden",
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, date,"
      " receipt_type, sri_state, origin_device_id, sub_total, tax_net, grand_total, tax_rate, discount, shipping,"
      " paid_amount, payment_statut, notes, calculation_snapshot_json, statut, table_id, type_order,"
      " delivery_platform_id, delivery_commission_pct, order_time, restaurant_payment_flow, kitchen_status,"
      " is_cooking, split_from_remote_id, split_from_sale_local_id, sync_status, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'CREADA', ?9, ?10, ?11, ?12, ?13, ?14, ?15, 0, 'unpaid', ?16, ?17,"
      " ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, 'local', ?29, ?30)",
      o.order_id, o.empresa_id, o.user_id, r.warehouse_id, r.client_id, r.client_local_id, order_time, r.receipt_type,
      device_id, o.header.net, o.header.tax, o.header.total, r.tax_rate, r.discount,
      r.shipping.value_or(money::Money{}), r.notes, snapshot, std::string("Ordenado"), r.table_id, r.type_order,
      o.platform.id, o.platform.commission, order_time, o.flow, kitchen_status,
      o.kitchen ? std::int64_t{1} : std::int64_t{0}, o.split_remote, r.split_from_sale_local_id, o.now, o.now));
  return {};
}

}  // namespace

// Checks lengths alone and needs no connection, so create_restaurant_order can run it before it
// takes the lock. Optional texts go through bounded_view, the others are passed as they are.
Result<void> order_line_text_bounds(const RestaurantDetailItem& d) {
  using text::bounded_view;
  return text::check_text_bounds({
      {"El nombre del producto de la línea", bounded_view(d.product_name), text::kProductNameBound},
      {"El código del producto de la línea", bounded_view(d.product_code), text::kCodeBound},
      {"El método de impuesto de la línea", d.tax_method, text::kLabelBound},
      {"El método de descuento de la línea", d.discount_method, text::kLabelBound},
      {"La nota del plato", bounded_view(d.nota_res), text::kNoteBound},
      {"El identificador de la promoción de la línea", bounded_view(d.promotion_local_id), text::kIdBound},
      {"El nombre de la promoción de la línea", bounded_view(d.promotion_name), text::kNameBound},
  });
}

// The checks run from the request itself to the stored data, and the writes follow in the order
// header, lines, table. The new order's local id is returned once the transaction is committed.
Result<std::string> create_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                            RestaurantOrderRequest request) {
  const RestaurantOrderRequest& r = request;
  using text::bounded_view;
  TRY(text::check_text_bounds({
      {"El identificador del cliente", bounded_view(r.client_local_id), text::kIdBound},
      {"El tipo de orden", r.type_order, text::kLabelBound},
      {"El tipo de comprobante", r.receipt_type, text::kLabelBound},
      {"La nota de la orden", bounded_view(r.notes), text::kNoteBound},
      {"La hora de la orden", bounded_view(r.order_time), text::kLabelBound},
      {"El modo de pago de la orden", bounded_view(r.restaurant_payment_flow), text::kLabelBound},
      {"La orden de origen", bounded_view(r.split_from_sale_local_id), text::kIdBound},
  }));
  for (const auto& d : r.details) TRY(order_line_text_bounds(d));
  // Taken after the text checks, so an overlong request is refused without holding up other users
  // of the database. The guard lives until the function returns.
  auto g = db.lock();
  db::Conn& c = g.conn();
  // Declared after the guard, so it is destroyed before it: on an early return the savepoint ends
  // while the lock is still held.
  auto tx = TRY(g.savepoint("restaurant_order"));
  // One timestamp serves the header, its lines and the table.
  const std::string now = time::now_rfc3339();
  const std::string order_id = sync_outbox::new_local_id();

  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // A company id of zero is how a missing session shows here; it is not a read error, so TRY alone
  // would let it pass.
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  const std::int64_t user_id = TRY(read_current_user_id(ctx, c));
  // Comes before the sums, so order_header_sums works with amounts that have passed their own
  // check.
  for (const RestaurantDetailItem& d : r.details) TRY(check_order_line_amounts(d));
  const OrderHeaderSums header = TRY(order_header_sums(r));

  std::optional<std::string> source = r.split_from_sale_local_id;
  // Turns a cloud id into the local id that the line check and the costs work with. An id that is
  // not found leaves the source empty, and check_split_origin below then ends the call.
  if (!source && r.split_from_remote_id) source = TRY(order_by_remote_id(c, *r.split_from_remote_id, empresa_id));
  TRY(check_split_origin(ctx, c, r, empresa_id));
  TRY(cash_register::require_open_box(c, user_id, "realizar una venta"));

  // Known by its link to the source, never by what its note says.
  const bool split = source.has_value();
  // No account is excepted, because the new order has no row yet and cannot be counted among the
  // source's accounts.
  if (split) TRY(check_split_account_lines(c, *source, r.details, std::nullopt));
  // A split skips the table's room: its dishes come from an order that already exists.
  if (!split && r.table_id) TRY(check_table_capacity(c, empresa_id, *r.table_id));

  const std::string flow = r.restaurant_payment_flow.value_or("postpaid");
  // A prepaid order goes to the kitchen only when the request asks for it. With no flow given the
  // order is postpaid, so it goes.
  const bool kitchen = flow != "prepaid" || r.mostrar_ordenes_prepago.value_or(false);
  const DeliveryPlatform platform = TRY(delivery_platform_of(c, r, empresa_id));
  // A split's quantities have been held to the source's in check_split_account_lines, so they are
  // not checked against the stock as new demand.
  if (!split) TRY(check_new_order_stock(c, r, empresa_id));
  const std::optional<std::int64_t> split_remote = TRY(split_source_remote_id(c, r));

  // Uses the resolved source, so a split known by its cloud id keeps its source's costs too.
  const std::vector<OrderLineCost> costs = TRY(resolve_order_line_costs(c, empresa_id, source, r.details));
  TRY(insert_order_row(c, r, NewOrderRow{order_id, empresa_id, user_id, header, flow, kitchen, platform,
                                         split_remote, now}));

  // Costs and lines are paired by position, so the list must not be reordered in between.
  for (std::size_t i = 0; i < r.details.size(); ++i) {
    TRY(insert_order_line(c, order_id, empresa_id, r.details[i], costs[i], now, "Error guardando detalle"));
  }
  // Runs after the order is inserted so that the recount includes it, and inside the same
  // savepoint so that table and order change together.
  if (r.table_id) TRY(store_table_occupancy(c, empresa_id, *r.table_id, now));
  // Up to here a return undoes the work; the id is handed out only if the commit succeeds.
  TRY(tx.commit("Error guardando la orden"));
  return order_id;
}

}  // namespace mq::restaurant
