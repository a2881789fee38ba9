// Whether a product may still be sold: in the catalogue, active, and in the
// selling warehouse in the quantity the whole cart asks for (each goods
// component of a combo); what a line takes from stock. Reads only.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <utility>

#include "commands/catalog/products/products.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sales {

namespace {

constexpr std::string_view kLineCatalogueContext = "Error leyendo catálogo";

Result<std::string> product_type_text(db::Conn& c, std::int64_t product_id) {
  const auto type = TRY(db::query_value<std::string>(
      c, kLineCatalogueContext, "SELECT COALESCE(type_product, '') FROM products_local WHERE remote_id = ?1",
      product_id));
  return type.value_or("");
}

Result<double> warehouse_stock(db::Conn& c, std::int64_t product_id, std::int64_t warehouse_id) {
  const auto qte = TRY(db::query_value<double>(
      c, kLineCatalogueContext,
      "SELECT COALESCE(qte, 0) FROM product_warehouses_local WHERE product_id = ?1 AND warehouse_id = ?2",
      product_id, warehouse_id));
  return qte.value_or(0);
}

// For messages only: a name that cannot be read shows the id.
std::string catalogue_name_or_id(db::Conn& c, std::int64_t product_id) {
  const auto name = db::query_value<std::string>(c, kLineCatalogueContext,
                                                 "SELECT name FROM products_local WHERE remote_id = ?1", product_id);
  if (name.ok() && *name) return **name;
  return "ID " + std::to_string(product_id);
}

struct LinePresence {
  std::int64_t count = 0;
  std::string type_product;
};
constexpr auto json_record(const LinePresence*) { return json::record_of<LinePresence>("LinePresence"); }

Result<LinePresence> sale_line_presence(db::Conn& c, std::int64_t product_id) {
  auto presence = db::read_record<LinePresence, db::ColumnKinds::Converted>(
      c,
      "SELECT COUNT(*) AS count, COALESCE(type_product,'') AS type_product FROM products_local "
      "WHERE remote_id = ?1 AND is_active = 1 AND deleted_at IS NULL",
      {product_id});
  if (!presence.ok()) return db::db_error(kLineCatalogueContext, presence.error());
  return presence->value_or(LinePresence{});
}

// A combo's component: a row whose product is not an integer or whose
// quantity is NULL does not fit; the CASTs read the quantity and unit as
// SQLite converts them, whatever their stored kind.
struct ComboComponentRow : ComboComponent {};
constexpr auto json_record(const ComboComponentRow*) {
  using R = ComboComponentRow;
  return json::record_extending_members<R, ComboComponent>("ComboComponentRow");
}

double cart_need_of(const StockNeeds& needs, std::int64_t product_id) {
  const auto it = needs.find(product_id);
  return it == needs.end() ? 0 : it->second;
}

// The stock less what is held elsewhere, never shown below 0.
double available_of(double stock, std::int64_t product_id, const StockNeeds& held) {
  return std::max(stock - cart_need_of(held, product_id), 0.0);
}

Result<double> available_stock(db::Conn& c, std::int64_t product_id, std::int64_t warehouse_id,
                               const StockNeeds& held) {
  return available_of(TRY(warehouse_stock(c, product_id, warehouse_id)), product_id, held);
}

Result<void> validate_combo_components(db::Conn& c, std::int64_t warehouse_id, std::int64_t combo_id,
                                       const std::optional<std::string>& product_name, const StockNeeds& needs,
                                       const StockNeeds& held) {
  for (const ComboComponent& part : TRY(combo_components(c, combo_id))) {
    if (TRY(product_is_service(c, part.product_id))) continue;
    const double available = TRY(available_stock(c, part.product_id, warehouse_id, held));
    const double required = cart_need_of(needs, part.product_id);
    if (required > available + 0.000001) {
      const std::string label = product_name ? *product_name : "ID " + std::to_string(combo_id);
      return Error{fmt::format("Stock insuficiente para '{}' (ingrediente de '{}'): disponible {:.2f}, solicitado {:.2f}",
                               catalogue_name_or_id(c, part.product_id), label, available, required)};
    }
  }
  return {};
}

// The line's checks once its product's presence and type are known, with
// its own stock in the warehouse when that was read with them.
Result<void> validate_line_of(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id, bool sellable,
                              std::string_view type_product, std::optional<double> own_stock,
                              const std::optional<std::string>& product_name, std::int64_t skip_stock,
                              const StockNeeds& needs, const StockNeeds& held) {
  if (!sellable) {
    std::string label;
    if (product_name && !text::trim_unicode_space(*product_name).empty()) {
      label = std::string(text::trim_unicode_space(*product_name));
    } else {
      label = catalogue_name_or_id(c, product_id);
    }
    return Error{fmt::format(
        "El producto '{}' fue eliminado o está inactivo y no se puede vender. Quítelo del carrito para continuar.",
        label)};
  }
  if (is_combo_product_type(type_product)) {
    if (skip_stock == 1) return {};
    return validate_combo_components(c, warehouse_id, product_id, product_name, needs, held);
  }
  if (is_service_product_type(type_product) || skip_stock == 1) return {};
  const double available = own_stock ? available_of(*own_stock, product_id, held)
                                     : TRY(available_stock(c, product_id, warehouse_id, held));
  const double required = cart_need_of(needs, product_id);
  if (available < required) return insufficient_stock(c, product_id, available, required);
  return {};
}

// read_line_products' row: the line's index, then what it reads. The joins
// keep one row for a product without a catalogue or stock row.
struct LineProductRow {
  std::int64_t line = 0;
  std::string type_product;
  bool sellable = false;
  bool in_catalogue = false;
  std::optional<std::int64_t> unit_id;
  double cost = 0;
  std::optional<std::int64_t> no_lots;
  std::optional<double> warehouse_qte;
  std::optional<double> catalogue_pvp;
};
constexpr auto json_record(const LineProductRow*) { return json::record_of<LineProductRow>("LineProductRow"); }

// A VALUES list of `rows` rows of `width` bound parameters each, numbered
// from `first`; each row led by its place when `numbered`.
std::string bound_value_rows(std::size_t rows, std::size_t first, std::size_t width, bool numbered) {
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) {
    out += r == 0 ? "(" : ", (";
    if (numbered) fmt::format_to(std::back_inserter(out), "{}, ", r);
    for (std::size_t k = 0; k < width; ++k) {
      fmt::format_to(std::back_inserter(out), "{}?{}", k == 0 ? "" : ", ", first + r * width + k);
    }
    out += ')';
  }
  return out;
}

// Reads of bound rows go by tens, each row's values bound in turn: a list of
// bound values costs the engine less than a JSON text it must take apart,
// and a cart rarely holds more. A text for every count, built once.
constexpr std::size_t kRowsPerBoundRead = 10;
using BoundReadTexts = std::array<std::string, kRowsPerBoundRead + 1>;

BoundReadTexts bound_read_texts(std::string_view sql, std::size_t first, std::size_t width, bool numbered) {
  BoundReadTexts made;
  for (std::size_t n = 1; n <= kRowsPerBoundRead; ++n) {
    made[n] = fmt::format(fmt::runtime(sql), bound_value_rows(n, first, width, numbered));
  }
  return made;
}

// The read of `rows` lines, numbered 0 to rows - 1.
const std::string& line_products_sql(std::size_t rows) {
  static const BoundReadTexts texts = bound_read_texts(
      "WITH l(key, product, unit) AS (VALUES {}) "
      "SELECT l.key AS line, COALESCE(p.type_product, '') AS type_product, "
      "COALESCE(p.is_active = 1 AND p.deleted_at IS NULL, 0) AS sellable, "
      "COALESCE(p.empresa_id = ?1 AND p.deleted_at IS NULL, 0) AS in_catalogue, p.unit_id AS unit_id, "
      "COALESCE(p.cost, 0) AS cost, p.sinLote AS no_lots, w.qte AS warehouse_qte, "
      "(SELECT pvp FROM product_prices_local WHERE product_id = l.product "
      "AND (unit_id = l.unit OR (unit_id IS NULL AND l.unit IS NULL)) AND pvp > 0 LIMIT 1) AS catalogue_pvp "
      "FROM l LEFT JOIN products_local p ON p.remote_id = l.product "
      "LEFT JOIN product_warehouses_local w ON w.product_id = l.product AND w.warehouse_id = ?2",
      3, 2, true);
  return texts[rows];
}

}  // namespace

Result<std::vector<std::optional<LineProduct>>> read_line_products(db::Conn& c, std::int64_t empresa_id,
                                                                   std::int64_t warehouse_id,
                                                                   const std::vector<LineKey>& lines) {
  std::vector<std::optional<LineProduct>> products(lines.size());
  if (lines.empty()) return products;
  for (std::size_t first = 0; first < lines.size(); first += kRowsPerBoundRead) {
    const std::size_t rows = std::min(kRowsPerBoundRead, lines.size() - first);
    auto st = c.prepare(line_products_sql(rows));
    if (!st.ok()) return db::db_error(kLineCatalogueContext, st.error());
    st->bind(1, empresa_id).bind(2, warehouse_id);
    for (std::size_t r = 0; r < rows; ++r) {
      st->bind(static_cast<int>(3 + 2 * r), lines[first + r].product_id)
          .bind(static_cast<int>(4 + 2 * r), lines[first + r].sale_unit_id);
    }
    auto read = db::read_remaining_records<LineProductRow, db::ColumnKinds::Converted>(*st);
    if (!read.ok()) return db::db_error(kLineCatalogueContext, read.error());
    // Each line answers one row, as its outer row always does, unless a join
    // matched twice: that line is left unread.
    std::vector<int> seen(rows, 0);
    for (const LineProductRow& row : *read) {
      if (row.line < 0 || static_cast<std::size_t>(row.line) >= rows) return Error{std::string(kUnreadLineProduct)};
      ++seen[row.line];
    }
    for (LineProductRow& row : *read) {
      if (seen[row.line] != 1) continue;
      LineProduct& product = *(products[first + row.line] = LineProduct{});
      product = LineProduct{.type_product = std::move(row.type_product), .sellable = row.sellable,
                            .catalogue = std::nullopt, .no_lots = row.no_lots, .warehouse_qte = row.warehouse_qte,
                            .catalogue_pvp = row.catalogue_pvp};
      if (row.in_catalogue) product.catalogue = sale_line_cost::CatalogueCost{row.unit_id, row.cost};
    }
  }
  return products;
}

Result<void> validate_read_line_stock(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id,
                                      const LineProduct& product, const std::optional<std::string>& product_name,
                                      std::int64_t skip_stock, const StockNeeds& needs, const StockNeeds& held) {
  if (product_id == 0) return {};
  return validate_line_of(c, warehouse_id, product_id, product.sellable, product.type_product,
                          product.warehouse_qte.value_or(0), product_name, skip_stock, needs, held);
}

Result<void> add_stock_needs_of_type(db::Conn& c, StockNeeds& needs, std::int64_t product_id,
                                     std::string_view type_product, std::optional<std::int64_t> sale_unit_id,
                                     double quantity) {
  for (const StockTake& take : TRY(line_stock_takes_of_type(c, product_id, type_product, sale_unit_id, quantity))) {
    needs[take.product_id] += take.quantity;
  }
  return {};
}

Result<bool> product_is_service(db::Conn& c, std::int64_t product_id) {
  return is_service_product_type(TRY(product_type_text(c, product_id)));
}

Result<std::vector<ComboComponent>> combo_components(db::Conn& c, std::int64_t combo_product_id) {
  auto rows = db::read_fitting_records<ComboComponentRow>(
      c,
      "SELECT product_id, CAST(quantity AS REAL) AS quantity, CAST(unit_id AS INTEGER) AS unit_id "
      "FROM combo_items_local WHERE combo_product_id = ?1",
      {combo_product_id});
  if (!rows.ok()) return db::db_error(kLineCatalogueContext, rows.error());
  return std::vector<ComboComponent>(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
}

Result<std::vector<StockTake>> line_stock_takes(db::Conn& c, std::int64_t product_id,
                                                std::optional<std::int64_t> sale_unit_id, double quantity) {
  return line_stock_takes_of_type(c, product_id, TRY(product_type_text(c, product_id)), sale_unit_id, quantity);
}

Result<std::vector<StockTake>> line_stock_takes_of_type(db::Conn& c, std::int64_t product_id,
                                                        std::string_view type_product,
                                                        std::optional<std::int64_t> sale_unit_id, double quantity) {
  std::vector<StockTake> takes;
  if (!is_combo_product_type(type_product)) {
    const double base = TRY(products::unit_quantity_factor(c, product_id, sale_unit_id, quantity));
    takes.push_back({product_id, base});
    return takes;
  }
  for (const ComboComponent& part : TRY(combo_components(c, product_id))) {
    if (TRY(product_is_service(c, part.product_id))) continue;
    const double part_quantity = TRY(products::unit_quantity_factor(c, part.product_id, part.unit_id, part.quantity * quantity));
    takes.push_back({part.product_id, part_quantity});
  }
  return takes;
}

Result<void> add_stock_needs(db::Conn& c, StockNeeds& needs, std::int64_t product_id,
                             std::optional<std::int64_t> sale_unit_id, double quantity) {
  return add_stock_needs_of_type(c, needs, product_id, TRY(product_type_text(c, product_id)), sale_unit_id, quantity);
}

Result<std::int64_t> read_show_all_products(db::Conn& c) {
  const auto value = TRY(db::query_value<std::int64_t>(c, "Error leyendo configuración",
                                                       "SELECT show_all_products FROM settings_snapshot WHERE id = 1"));
  return value.value_or(0);
}

namespace {

// The settings row as a sale reads it: the flags as the engine converts
// them, whether costs include VAT only from the company's own row, as an
// integer or refused.
struct SaleSettingsRow {
  std::optional<std::int64_t> cash_control;
  std::optional<std::int64_t> show_all_products;
  std::optional<std::int64_t> own_includes_tax;
};
constexpr auto json_record(const SaleSettingsRow*) { return json::record_of<SaleSettingsRow>("SaleSettingsRow"); }

}  // namespace

Result<SaleSettings> read_sale_settings(db::Conn& c, std::int64_t empresa_id) {
  const auto row = db::read_record<SaleSettingsRow>(
      c,
      "SELECT CAST(control_caja AS INTEGER) AS cash_control, CAST(show_all_products AS INTEGER) AS show_all_products, "
      "CASE WHEN empresa_id = ?1 THEN include_tax_in_cost END AS own_includes_tax FROM settings_snapshot WHERE id = 1",
      {empresa_id});
  if (!row.ok()) return db::db_error("Error leyendo la configuración de la venta", row.error());
  SaleSettings settings;
  if (!*row) return settings;
  // The control is a 32-bit flag, as its own reader takes it.
  settings.cash_control = static_cast<std::int32_t>((*row)->cash_control.value_or(0)) != 0;
  settings.show_all_products = (*row)->show_all_products.value_or(0);
  settings.costs_include_tax = (*row)->own_includes_tax.value_or(0) != 0;
  return settings;
}

Result<void> validate_sale_line_stock(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id,
                                      const std::optional<std::string>& product_name, std::int64_t skip_stock,
                                      const StockNeeds& needs, const StockNeeds& held) {
  if (product_id == 0) return {};
  const LinePresence presence = TRY(sale_line_presence(c, product_id));
  return validate_line_of(c, warehouse_id, product_id, presence.count != 0, presence.type_product, std::nullopt,
                          product_name, skip_stock, needs, held);
}

namespace {

// What open orders hold of one product in one unit, their lines summed: the
// unit's factor is linear, so the sum converts as its lines would.
struct OpenOrderHold {
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  double quantity = 0;
  std::string type_product;
};
constexpr auto json_record(const OpenOrderHold*) { return json::record_of<OpenOrderHold>("OpenOrderHold"); }

// The holds of `products` products, bound as the lines' products are read.
// The kept lines of open orders (schema/open_order_lines), by product: every
// sale reads this, so its cost follows the sale's products, not the orders.
// A combo's line holds its components. Each held product's type comes with
// its hold, which says how it takes stock.
const std::string& open_order_holds_sql(std::size_t products) {
  static const BoundReadTexts texts = bound_read_texts(
      "WITH asked(value) AS (VALUES {}) "
      "SELECT h.product_id, h.sale_unit_id, h.quantity, COALESCE(p.type_product, '') AS type_product FROM"
      " (SELECT product_id, sale_unit_id, SUM(quantity) AS quantity FROM open_order_lines"
      " WHERE empresa_id = ?1 AND warehouse_id = ?2 AND sale_local_id <> ?3 AND quantity > 0"
      " AND product_id IN (SELECT value FROM asked UNION"
      " SELECT combo_product_id FROM combo_items_local WHERE product_id IN (SELECT value FROM asked))"
      " GROUP BY product_id, sale_unit_id) h LEFT JOIN products_local p ON p.remote_id = h.product_id",
      4, 1, false);
  return texts[products];
}

}  // namespace

Result<StockNeeds> stock_held_by_open_orders(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                             const std::optional<std::string>& except, const StockNeeds& of) {
  StockNeeds held;
  if (of.empty()) return held;
  std::vector<std::int64_t> asked;
  asked.reserve(of.size());
  for (const auto& [product_id, quantity] : of) asked.push_back(product_id);
  // A combo holding products of two reads answers in both: counted once.
  std::set<std::pair<std::int64_t, std::optional<std::int64_t>>> counted;
  for (std::size_t first = 0; first < asked.size(); first += kRowsPerBoundRead) {
    const std::size_t n = std::min(kRowsPerBoundRead, asked.size() - first);
    auto st = c.prepare(open_order_holds_sql(n));
    if (!st.ok()) return db::db_error("Error leyendo lo que guardan las órdenes abiertas", st.error());
    st->bind(1, empresa_id).bind(2, warehouse_id).bind(3, except.value_or(""));
    for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(4 + i), asked[first + i]);
    const auto holds = db::read_remaining_records<OpenOrderHold>(*st);
    if (!holds.ok()) return db::db_error("Error leyendo lo que guardan las órdenes abiertas", holds.error());
    for (const OpenOrderHold& h : *holds) {
      if (!counted.insert({h.product_id, h.sale_unit_id}).second) continue;
      TRY(add_stock_needs_of_type(c, held, h.product_id, h.type_product, h.sale_unit_id, h.quantity));
    }
  }
  return held;
}

Result<double> stock_held_of_product(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                     std::int64_t product_id) {
  const StockNeeds held = TRY(stock_held_by_open_orders(c, empresa_id, warehouse_id, std::nullopt, {{product_id, 0}}));
  return cart_need_of(held, product_id);
}

Error insufficient_stock(db::Conn& c, std::int64_t product_id, double available, double required) {
  return Error{fmt::format("Stock insuficiente para '{}': disponible {:.2f}, solicitado {:.2f}",
                           catalogue_name_or_id(c, product_id), available, required)};
}

Result<void> check_line_stock(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id,
                              std::int64_t product_id, double quantity, std::optional<std::int64_t> sale_unit_id,
                              std::optional<std::string> product_name) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t skip_stock = TRY(read_show_all_products(c));
  StockNeeds needs, held;
  TRY(add_stock_needs(c, needs, product_id, sale_unit_id, quantity));
  // The cart is told what the sale will be told: the open orders' units are theirs.
  if (skip_stock != 1) {
    const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
    held = TRY(stock_held_by_open_orders(c, empresa_id, warehouse_id, std::nullopt, needs));
  }
  return validate_sale_line_stock(c, warehouse_id, product_id, product_name, skip_stock, needs, held);
}

}  // namespace mq::sales
