// The lines of a new sale: each row with its resolved cost, the stock it
// takes from the warehouse (a combo's goods components instead of the combo)
// and the lots it consumes, then the sale's reference savings.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sale_creation.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sales {

namespace {

constexpr std::string_view kSaleLineContext = "Error leyendo catálogo";

// The line's own reference price when above 0, else the catalogue's price of
// the product in the sale unit.
std::optional<double> reference_price(const SaleDetailItem& line, const LineProduct& product) {
  if (line.pvp && *line.pvp > 0) return line.pvp;
  return product.catalogue_pvp;
}

// A line as stored: with its resolved cost and, when it took stock, what it
// took.
struct StoredLine {
  const SaleDetailItem* line = nullptr;
  std::optional<double> pvp;
  const sale_line_cost::LineCost* cost = nullptr;
  std::optional<std::string> stock_taken_json;
  std::optional<double> stock_quantity;
};

// The lines go in by tens, one statement each: a statement's own cost (its
// journal, its set-up, the foreign key's count) is about a line's, so a line
// written alone paid twice.
constexpr std::size_t kLinesPerInsert = 10;
constexpr int kLineParameters = 44;

// The insert of `rows` lines, each line's values numbered after the last
// line's. Built once for every count up to kLinesPerInsert.
const std::string& line_insert_sql(std::size_t rows) {
  static const auto texts = [] {
    std::array<std::string, kLinesPerInsert + 1> made;
    for (std::size_t n = 1; n <= kLinesPerInsert; ++n) {
      std::string& sql = made[n];
      sql =
          "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, "
          "unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, tax_id, tax_percent, "
          "tax_method, discount, discount_method, discount_net, discount_distributed, "
          "individual_discount_on_subtotal, snapshot_base_original, snapshot_discount_individual, "
          "snapshot_discount_global, snapshot_discount_total, snapshot_subtotal, snapshot_tax, snapshot_line_total, "
          "snapshot_net_unit_price, snapshot_calculation_version, product_name, product_code, custom_name, "
          "custom_code, type_product, pharmacy_split_parent_local_id, product_date_local_id, pvp, "
          "promotion_local_id, promotion_name, created_at, updated_at, line_cost, line_cost_quantity, "
          "line_cost_includes_tax, stock_taken_json, stock_quantity) VALUES ";
      for (std::size_t r = 0; r < n; ++r) {
        const int b = static_cast<int>(r) * kLineParameters;
        sql += r == 0 ? "(" : ", (";
        // updated_at is created_at's value; line_cost_quantity the quantity's.
        for (int k = 1; k <= 40; ++k) fmt::format_to(std::back_inserter(sql), "?{}, ", b + k);
        fmt::format_to(std::back_inserter(sql), "?{}, ?{}, ?{}, ?{}, ?{}, ?{})", b + 40, b + 41, b + 6, b + 42, b + 43,
                       b + 44);
      }
    }
    return made;
  }();
  return texts[rows];
}

void bind_line(db::Stmt& st, int before, const SaleWrite& w, const StoredLine& stored) {
  const SaleDetailItem& d = *stored.line;
  int index = before;
  const auto put = [&](const auto&... values) { (st.bind(++index, values), ...); };
  put(d.local_id, w.sale_local_id, w.empresa_id, d.product_id, d.sale_unit_id, d.quantity, d.unit_price,
      d.unit_price_for_backend, d.unit_cost, d.subtotal, d.total_price, d.taxe, d.tax_id, d.tax_percent, d.tax_method,
      d.discount, d.discount_method, d.discount_net, d.discount_distributed, d.individual_discount_on_subtotal,
      d.snapshot_base_original, d.snapshot_discount_individual, d.snapshot_discount_global, d.snapshot_discount_total,
      d.snapshot_subtotal, d.snapshot_tax, d.snapshot_line_total, d.snapshot_net_unit_price,
      d.snapshot_calculation_version, d.product_name, d.product_code, d.custom_name, d.custom_code, d.type_product,
      d.pharmacy_split_parent_local_id, d.product_date_local_id, stored.pvp, d.promotion_local_id, d.promotion_name,
      w.now, stored.cost->line_cost, stored.cost->includes_tax, stored.stock_taken_json, stored.stock_quantity);
}

// The lines in their order, so each row has the id it had when written one
// by one.
Result<void> insert_sale_lines(db::Conn& c, const SaleWrite& w, const std::vector<StoredLine>& lines) {
  constexpr std::string_view kContext = "Error guardando detalle";
  for (std::size_t first = 0; first < lines.size(); first += kLinesPerInsert) {
    const std::size_t rows = std::min(kLinesPerInsert, lines.size() - first);
    auto st = c.prepare(line_insert_sql(rows));
    if (!st.ok()) return db::db_error(kContext, st.error());
    for (std::size_t r = 0; r < rows; ++r) {
      bind_line(*st, static_cast<int>(r) * kLineParameters, w, lines[first + r]);
    }
    if (auto done = st->run(); !done.ok()) return db::db_error(kContext, done.error());
  }
  return {};
}

struct LotRow {
  std::string local_id;
  double qty = 0;
};

struct LotColumns {
  std::optional<std::string> local_id;
  double qty = 0;
};
constexpr auto json_record(const LotColumns*) { return json::record_of<LotColumns>("LotColumns"); }

// A lot without an id is passed over.
Result<std::vector<LotRow>> lots_in_order(db::Conn& c, std::int64_t product_id, bool first_expiry) {
  auto st = db::prepare_bound(c,
                              first_expiry ? "SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 "
                                             "AND qty > 0 ORDER BY expiration_date ASC"
                                           : "SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 "
                                             "AND qty > 0 ORDER BY rowid ASC",
                              {product_id});
  if (!st.ok()) return db::db_error("Error preparando lotes", st.error());
  auto rows = db::read_remaining_records<LotColumns, db::ColumnKinds::Converted>(*st);
  if (!rows.ok()) return db::db_error("Error leyendo lotes", rows.error());
  std::vector<LotRow> lots;
  for (LotColumns& row : *rows) {
    if (row.local_id) lots.push_back(LotRow{std::move(*row.local_id), row.qty});
  }
  return lots;
}

// First to expire first out when the settings say "1", else entry order. A
// quantity beyond every lot leaves the rest unassigned.
Result<void> consume_lots(db::Conn& c, const SaleWrite& w, std::int64_t product_id, double quantity) {
  const auto method = TRY(db::query_value<std::string>(
      c, kSaleLineContext, "SELECT COALESCE(inventory_methodology, '0') FROM settings_snapshot WHERE id = 1"));
  double remaining = quantity;
  for (const LotRow& lot : TRY(lots_in_order(c, product_id, method.value_or("0") == "1"))) {
    if (remaining <= 0) break;
    const double taken = std::min(remaining, lot.qty);
    TRY(db::execute(c, "Error actualizando lotes",
                    "UPDATE product_dates_local SET qty = MAX(0, qty - ?1), updated_at = ?2 WHERE local_id = ?3",
                    taken, w.now, lot.local_id));
    remaining -= taken;
  }
  return {};
}

// What a line takes from stock: its takes (a combo's goods components
// instead of the combo), as the stock's owner is asked them, and the line's
// quantity in the product's own unit.
struct LineTakes {
  std::vector<StockTake> takes;
  double own_quantity = 0;
};

Result<LineTakes> line_takes(db::Conn& c, const SaleDetailItem& line, const LineProduct& read) {
  const bool combo = is_combo_product_type(read.type_product);
  LineTakes out;
  out.takes = TRY(line_stock_takes_of_type(c, line.product_id, read.type_product, line.sale_unit_id, line.quantity));
  // Any other product's one take is its own quantity, converted once.
  out.own_quantity = combo || out.takes.empty()
                         ? TRY(inventory::in_own_unit(c, line.product_id, line.sale_unit_id, line.quantity))
                         : out.takes.front().quantity;
  return out;
}

bool consumes_lots(const SaleDetailItem& line, const LineProduct& read) {
  return read.no_lots == 0 && !is_service_product_type(read.type_product) &&
         !is_combo_product_type(read.type_product) && line.quantity > 0;
}

}  // namespace

Result<void> write_sale_lines(db::Conn& c, const SaleWrite& w, std::vector<SaleDetailItem>& details,
                              const std::vector<LineProduct>& products,
                              const std::vector<sale_line_cost::LineCost>& costs) {
  double savings = 0;
  double discounts = 0;
  // The stock of the lines' products as the sale read it (nothing else writes
  // it meanwhile), so the owner reads only a combo's components.
  std::map<std::int64_t, std::optional<double>> known;
  for (std::size_t i = 0; i < details.size(); ++i) known.emplace(details[i].product_id, products[i].warehouse_qte);
  // Every line's takes go to the stock's owner at once, then the lots, then
  // the lines are written: no row of the lines is read by the stock's steps.
  std::vector<LineTakes> line_takes_of(details.size());
  std::vector<inventory::StockTakeOf> takes;
  if (!w.bills_work_order) {
    for (std::size_t i = 0; i < details.size(); ++i) {
      line_takes_of[i] = TRY(line_takes(c, details[i], products[i]));
      for (const StockTake& take : line_takes_of[i].takes) {
        const auto seen = known.find(take.product_id);
        takes.push_back({take.product_id, take.quantity,
                         seen == known.end() ? std::nullopt
                                             : std::optional<std::optional<double>>(seen->second)});
      }
    }
  }
  const std::vector<inventory::StockStep> steps =
      TRY(inventory::take_stocks(c, w.warehouse_id, inventory::StockCause{"sale", w.sale_local_id, "sale.created"},
                                 takes, w.now));
  std::size_t next_step = 0;
  std::vector<StoredLine> stored;
  stored.reserve(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) {
    SaleDetailItem& line = details[i];
    line.unit_cost = costs[i].unit_cost;
    line.line_cost = costs[i].line_cost;
    line.line_cost_includes_tax = costs[i].includes_tax;
    StoredLine row{.line = &line,
                   .pvp = reference_price(line, products[i]),
                   .cost = &costs[i],
                   .stock_taken_json = {},
                   .stock_quantity = {}};
    // A work order took its stock when its lines were entered: nothing taken here.
    if (w.bills_work_order) {
      row.stock_quantity = TRY(inventory::in_own_unit(c, line.product_id, line.sale_unit_id, line.quantity));
    } else {
      // What the warehouse stock fell by for each product, which the line
      // keeps so a cancellation gives back that and no more.
      std::vector<StockTake> taken;
      for (const StockTake& take : line_takes_of[i].takes) {
        taken.push_back({take.product_id, 0.0 - steps[next_step++].moved});  // never -0, which the line would keep
      }
      if (consumes_lots(line, products[i])) TRY(consume_lots(c, w, line.product_id, line_takes_of[i].own_quantity));
      row.stock_taken_json = json::encode_text(taken);
      row.stock_quantity = line_takes_of[i].own_quantity;
    }
    const double reference = row.pvp.value_or(0);
    if (line.unit_price < reference) savings += (reference - line.unit_price) * line.quantity;
    discounts += line.discount_net.amount();
    stored.push_back(std::move(row));
  }
  TRY(insert_sale_lines(c, w, stored));
  if (savings > 0 && savings + discounts > 0) {
    TRY(db::execute(c, "Error guardando ahorro", "UPDATE sales SET pharmacy_savings = ?1 WHERE local_id = ?2",
                    savings + discounts, w.sale_local_id));
  }
  return {};
}

}  // namespace mq::sales
