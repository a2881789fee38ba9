// The stock on hand: products at or below their minimum, the stock valued
// at cost, and the days of cover at the period's sales pace.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::reports {

namespace {

// The product's id is read only to fail the report on a damaged product.
struct LowStockRow {
  std::int64_t remote_id = 0;
  std::string name;
  std::string code;
  double stock = 0;
  double minimum = 0;
  double deficit = 0;
  double cost = 0;
};
constexpr auto json_record(const LowStockRow*) { return json::record_of<LowStockRow>("LowStockRow"); }

struct ProductCostColumns {
  std::int64_t product_id = 0;
  std::string name;
  double cost = 0;
};
constexpr auto json_record(const ProductCostColumns*) {
  return json::record_of<ProductCostColumns>("ProductCostColumns");
}

// A stock row as SUM reads it: its quantity as a double, whatever it holds.
struct StockRow {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  bool integer_warehouse = true;
  bool of_company = false;
  double qte = 0;
};

// Every stock row whose product id is an integer (no other names a
// product), in one pass over the table in the order the rows were written.
// Walking the key instead reads the table once more, row by row.
Result<std::vector<StockRow>> read_stock_rows(const ReportScope& s) {
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT pw.product_id AS product_id, pw.warehouse_id AS warehouse_id, pw.empresa_id "
                                 "AS empresa_id, pw.qte AS qte FROM product_warehouses_local pw NOT INDEXED",
                                 {}));
  const int product_col = TRY(result_column(stmt, "StockRow", "product_id"));
  const int warehouse_col = TRY(result_column(stmt, "StockRow", "warehouse_id"));
  const int empresa_col = TRY(result_column(stmt, "StockRow", "empresa_id"));
  const int qte_col = TRY(result_column(stmt, "StockRow", "qte"));
  sqlite3_stmt* raw = stmt.raw();
  std::vector<StockRow> rows;
  while (TRY(stmt.step())) {
    // SUM skips a NULL and reads anything else as a double.
    if (sqlite3_column_type(raw, product_col) != SQLITE_INTEGER || sqlite3_column_type(raw, qte_col) == SQLITE_NULL) {
      continue;
    }
    StockRow row;
    row.product_id = sqlite3_column_int64(raw, product_col);
    row.integer_warehouse = sqlite3_column_type(raw, warehouse_col) == SQLITE_INTEGER;
    if (row.integer_warehouse) row.warehouse_id = sqlite3_column_int64(raw, warehouse_col);
    row.of_company = sqlite3_column_type(raw, empresa_col) == SQLITE_INTEGER &&
                     sqlite3_column_int64(raw, empresa_col) == s.empresa_id;
    row.qte = sqlite3_column_double(raw, qte_col);
    rows.push_back(row);
  }
  return rows;
}

struct ProductStock {
  std::int64_t product_id = 0;
  double stock = 0;
};

// The order a product's rows are added in, which decides the last bit of a
// sum of fractions: the key's (product, warehouse), as SQLite adds them
// walking the key, or the order written, as its sorter keeps them. A
// warehouse id that is no integer (none is written so) comes after the
// others.
enum class AddedIn { KeyOrder, WrittenOrder };

// Each product's stock in id order, of the scope's company alone or of all.
std::vector<ProductStock> product_stocks(std::vector<StockRow> rows, AddedIn order, bool company_only) {
  const auto by_key = [](const StockRow& a, const StockRow& b) {
    if (a.product_id != b.product_id) return a.product_id < b.product_id;
    if (a.integer_warehouse != b.integer_warehouse) return a.integer_warehouse;
    return a.integer_warehouse && a.warehouse_id < b.warehouse_id;
  };
  const auto by_product = [](const StockRow& a, const StockRow& b) { return a.product_id < b.product_id; };
  // Rows are mostly written in key order already.
  if (order == AddedIn::KeyOrder) {
    if (!std::is_sorted(rows.begin(), rows.end(), by_key)) std::stable_sort(rows.begin(), rows.end(), by_key);
  } else if (!std::is_sorted(rows.begin(), rows.end(), by_product)) {
    std::stable_sort(rows.begin(), rows.end(), by_product);
  }
  std::vector<ProductStock> out;
  for (const auto& row : rows) {
    if (company_only && !row.of_company) continue;
    if (out.empty() || out.back().product_id != row.product_id) {
      // From 0, as SUM: a lone -0 adds up to 0.
      out.push_back(ProductStock{row.product_id, 0.0 + row.qte});
    } else {
      out.back().stock += row.qte;
    }
  }
  return out;
}

// The stock of `product_id` among `stocks` from `at` on, both in id order;
// none when it has no rows.
const ProductStock* stock_of(const std::vector<ProductStock>& stocks, std::size_t& at, std::int64_t product_id) {
  while (at < stocks.size() && stocks[at].product_id < product_id) ++at;
  if (at == stocks.size() || stocks[at].product_id != product_id) return nullptr;
  return &stocks[at];
}

struct PaceRow {
  std::string name;
  double stock = 0;
  double sold = 0;
  double cost = 0;
  double daily = 0;
  double cover = 0;
};

// The period's length in days, both ends included; 30 when it cannot be
// read.
std::int64_t period_days(db::Conn& c, const Period& p) {
  auto stmt = prepare_report(c, "SELECT CAST(julianday(?1) - julianday(?2) + 1 AS INTEGER)", {p.to, p.from});
  if (!stmt.ok()) return 30;
  auto row = stmt->step();
  if (!row.ok() || !*row) return 30;
  return db::or_value(db::read_int(*stmt, 0), std::int64_t{30});
}

// The watched products (a minimum above 0) at or below their minimum, their
// stock summed over the company's warehouses; highest deficit first, then
// by name, as SQLite compares text. The products and the stock rows are
// each read in one pass and joined here: looked up per product, every
// product cost a descent into the stock rows, and the sort carried every
// product's row. Rows alike in both stay in id order, as SQLite's sorter
// kept them.
Result<std::vector<LowStockRow>> low_stock_of_all_warehouses(const ReportScope& s, const std::string& type_filter) {
  // Each product's rows are added in the key's order, as the look-up added them.
  const auto stocks = product_stocks(TRY(read_stock_rows(s)), AddedIn::KeyOrder, true);
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT p.remote_id AS remote_id, p.name AS name, COALESCE(p.code,'') AS code, "
                                 "0 AS stock, p.stock_alert AS minimum, 0 AS deficit, COALESCE(p.cost, 0) AS cost "
                                 "FROM products_local p "
                                 "NOT INDEXED WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
                                 "AND p.stock_alert IS NOT NULL AND p.stock_alert > 0 " +
                                     type_filter + "ORDER BY p.remote_id",
                                 {s.empresa_id}));
  // The stock and the deficit are filled in here.
  const auto columns = TRY(db::RecordColumns<LowStockRow>::of(stmt));
  const int id_col = TRY(result_column(stmt, "LowStockRow", "remote_id"));
  const int minimum_col = TRY(result_column(stmt, "LowStockRow", "minimum"));
  sqlite3_stmt* raw = stmt.raw();
  std::vector<LowStockRow> rows;
  std::size_t at = 0;
  while (TRY(stmt.step())) {
    const ProductStock* held = stock_of(stocks, at, sqlite3_column_int64(raw, id_col));
    const double stock = held == nullptr ? 0.0 : held->stock;
    // A minimum that is no number is above every number, as SQLite compares
    // them: such a product is listed, and fails to read below.
    const int kind = sqlite3_column_type(raw, minimum_col);
    if ((kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) && !(stock <= sqlite3_column_double(raw, minimum_col))) {
      continue;
    }
    // Every listed row must read: a damaged product fails the report.
    auto listed = TRY(columns.read(stmt));
    listed.stock = stock;
    listed.deficit = listed.minimum - stock;
    rows.push_back(std::move(listed));
  }
  // A deficit that is no number sorts last, as SQLite's NULL.
  std::stable_sort(rows.begin(), rows.end(), [](const LowStockRow& a, const LowStockRow& b) {
    if (std::isnan(a.deficit) || std::isnan(b.deficit)) return !std::isnan(a.deficit) && std::isnan(b.deficit);
    if (a.deficit != b.deficit) return a.deficit > b.deficit;
    return a.name < b.name;
  });
  return rows;
}

// The quantity sold of each product in the period's lines, added in the
// order the walk of the period gives them, as SUM did. A line whose product
// is no integer names no product of the catalogue; a NULL quantity adds
// nothing, as in SUM.
Result<std::unordered_map<std::int64_t, double>> sold_in_period(const ReportScope& s) {
  auto stmt = TRY(prepare_report(
      s.c, period_lines_sql("sd.product_id AS product_id, COALESCE(sd.stock_quantity, sd.quantity) AS quantity", s.period), s.base(), &s.period));
  const int product_col = TRY(result_column(stmt, "SoldLine", "product_id"));
  const int quantity_col = TRY(result_column(stmt, "SoldLine", "quantity"));
  sqlite3_stmt* raw = stmt.raw();
  std::unordered_map<std::int64_t, double> sold;
  while (TRY(stmt.step())) {
    if (sqlite3_column_type(raw, product_col) != SQLITE_INTEGER || sqlite3_column_type(raw, quantity_col) == SQLITE_NULL) {
      continue;
    }
    sold.try_emplace(sqlite3_column_int64(raw, product_col), 0.0).first->second +=
        sqlite3_column_double(raw, quantity_col);
  }
  return sold;
}

}  // namespace

Result<std::vector<StockedProduct>> stocked_products_by_value(const ReportScope& s,
                                                              const std::unordered_set<std::int64_t>& left_out) {
  // The products and their stock sums are each read in one pass in id order
  // and joined here. Joined in SQL, every product cost two descents into the
  // stock rows, and the ordering sorted each row with its name.
  auto products = TRY(prepare_report(
      s.c,
      "SELECT p.remote_id AS product_id, p.name AS name, COALESCE(p.cost, 0) AS cost FROM products_local p "
      "NOT INDEXED WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL ORDER BY p.remote_id",
      {s.empresa_id}));
  const auto costs = TRY(db::read_remaining_fitting_records<ProductCostColumns>(products));
  // Each product's rows are added in the key's order, as the join added them.
  const auto stocks = product_stocks(TRY(read_stock_rows(s)), AddedIn::KeyOrder, false);
  std::vector<StockedProduct> out;
  out.reserve(std::min(costs.size(), stocks.size()));
  std::size_t at = 0;
  for (const auto& p : costs) {
    const ProductStock* held = stock_of(stocks, at, p.product_id);
    if (held == nullptr || !(held->stock > 0) || left_out.count(p.product_id) != 0) continue;
    out.push_back(StockedProduct{p.product_id, p.name, held->stock, p.cost});
  }
  // Products of one value stay in id order, as SQLite's sorter kept rows in
  // id order; a NaN product is SQLite's NULL, after every number. The keys
  // are sorted, and each product moved once.
  struct Key {
    double value = 0;
    std::size_t at = 0;
  };
  std::vector<Key> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.push_back(Key{out[i].stock * out[i].cost, i});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    const bool a_nan = std::isnan(a.value);
    const bool b_nan = std::isnan(b.value);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.value != b.value) return a.value > b.value;
    return a.at < b.at;
  });
  std::vector<StockedProduct> sorted;
  sorted.reserve(out.size());
  for (const auto& key : keys) sorted.push_back(std::move(out[key.at]));
  return sorted;
}

Result<ReportDocument> report_low_stock(const ReportScope& s) {
  const bool one_warehouse = s.params.warehouse_id.has_value();
  const std::string scope = one_warehouse ? "bodega seleccionada" : "todas las bodegas";
  const std::string type_filter = "AND COALESCE(p.type_product,'') NOT IN (" + std::string(kNonStockTypes) + ") ";
  std::vector<LowStockRow> rows;
  if (one_warehouse) {
    auto stmt = TRY(prepare_report(
        s.c,
        "SELECT p.remote_id AS remote_id, p.name AS name, COALESCE(p.code,'') AS code, COALESCE(pw.qte, 0) AS stock, "
        "p.stock_alert AS minimum, (p.stock_alert - COALESCE(pw.qte, 0)) AS deficit, COALESCE(p.cost, 0) AS cost "
        "FROM products_local p "
        "JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.empresa_id = p.empresa_id "
        "AND pw.warehouse_id = ?2 WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
        "AND p.stock_alert IS NOT NULL AND p.stock_alert > 0 " +
            type_filter + "AND COALESCE(pw.qte, 0) <= p.stock_alert ORDER BY deficit DESC, p.name ASC",
        {s.empresa_id, *s.params.warehouse_id}));
    // Every row must read: a damaged product fails the report.
    rows = TRY(db::read_remaining_records<LowStockRow>(stmt));
  } else {
    rows = TRY(low_stock_of_all_warehouses(s, type_filter));
  }
  ReportDocument doc;
  doc.title = "Productos con stock bajo mínimo";
  doc.columns = {"Producto", "Código", "Stock", "Mínimo", "Déficit", "Costo reposición"};
  doc.column_meta = {column("text", "left"), column("text", "left"), column("int", "right"), column("int", "right"),
                     column("int", "right", Semaphore{0, 9999, true}), column("money", "right")};
  std::int64_t critical = 0;
  MoneyTotal refill_sum;
  MoneyCells cell;
  for (const auto& r : rows) {
    const double cost = std::max(r.deficit, 0.0) * r.cost;
    doc.rows.push_back({r.name, r.code, whole(r.stock), whole(r.minimum), whole(r.deficit), cell(cost)});
    doc.total += r.deficit;
    if (r.deficit >= r.minimum) ++critical;
    refill_sum.add(cost);
  }
  const double refill = refill_sum.amount();
  doc.cards = {card("Productos en alerta", std::to_string(rows.size()), "Listado en " + scope,
                    rows.empty() ? "good" : "warn"),
               card("Críticos (sin stock)", std::to_string(critical), "déficit >= mínimo configurado",
                    critical == 0 ? "good" : "bad"),
               card("Costo de reposición", money(refill), "stock a reponer × costo", refill > 0 ? "warn" : "neutral")};
  doc.note = "Comparado contra el campo `stock_alert` de cada producto. " + scope + ".";
  return doc;
}

Result<ReportDocument> report_inventory_value(const ReportScope& s) {
  const auto products = TRY(stocked_products_by_value(s, {}));
  ReportDocument doc;
  doc.title = "Inventario valorizado";
  doc.columns = {"Producto", "Stock", "Costo", "Valor"};
  doc.column_meta = {column("text", "left"), column("int", "right"), column("money", "right"),
                     column("money", "right")};
  doc.rows.reserve(products.size());
  MoneyTotal value;
  MoneyCells cell;
  for (const auto& r : products) {
    doc.rows.push_back({r.name, whole(r.stock), cell(r.cost), cell(r.stock * r.cost)});
    value.add(r.stock * r.cost);
  }
  doc.total = value.amount();
  return doc;
}

Result<ReportDocument> report_stock_alerts(const ReportScope& s) {
  const std::int64_t length = period_days(s.c, s.period);
  const double divisor = static_cast<double>(std::max<std::int64_t>(length, 1));
  // The live products, their stock rows and the period's lines are each
  // read in one pass and added up per product here. Sorted together by
  // product in SQL, they were most of the report's time.
  auto products = TRY(prepare_report(
      s.c,
      "SELECT p.remote_id AS product_id, p.name AS name, COALESCE(p.cost, 0) AS cost FROM products_local p "
      "NOT INDEXED WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
      "AND COALESCE(p.type_product, '') NOT IN (" +
          std::string(kNonStockTypes) + ") ORDER BY p.remote_id",
      {s.empresa_id}));
  const auto live = TRY(db::read_remaining_fitting_records<ProductCostColumns>(products));
  // Each product's rows are added in the order written, as the sorter kept
  // them, and over every company's rows, as the grouping did.
  const auto stocks = product_stocks(TRY(read_stock_rows(s)), AddedIn::WrittenOrder, false);
  const auto sold = TRY(sold_in_period(s));
  std::vector<PaceRow> rows;
  std::size_t at = 0;
  for (const auto& p : live) {
    const ProductStock* held = stock_of(stocks, at, p.product_id);
    if (held == nullptr || !(held->stock > 0)) continue;
    const auto quantity = sold.find(p.product_id);
    if (quantity == sold.end() || !(quantity->second > 0)) continue;
    PaceRow row{p.name, held->stock, quantity->second, p.cost, quantity->second / divisor, 9999};
    if (row.daily > 0) row.cover = std::min(row.stock / row.daily, 9999.0);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const PaceRow& a, const PaceRow& b) { return a.cover < b.cover; });
  ReportDocument doc;
  doc.title = "Alertas de stock por agotarse";
  doc.columns = {"Producto", "Stock", "Venta/día", "Días cob.", "Valor en riesgo"};
  doc.column_meta = {column("text", "left"), column("int", "right"), column("int", "right"),
                     column("int", "right", Semaphore{7, 30, std::nullopt}), column("money", "right")};
  std::int64_t critical = 0;
  std::int64_t alert = 0;
  MoneyTotal at_risk_sum;
  for (const auto& r : rows) {
    if (r.cover >= 60) continue;
    if (r.cover < 7) {
      ++critical;
      at_risk_sum.add(r.stock * r.cost);
    } else if (r.cover < 30) {
      ++alert;
    }
    doc.rows.push_back({r.name, fixed(r.stock, 1), fixed(r.daily, 2), whole(r.cover), money(r.stock * r.cost)});
  }
  const double at_risk = at_risk_sum.amount();
  doc.cards = {card("Críticos (<7 días)", std::to_string(critical), "pueden agotarse esta semana",
                    critical == 0 ? "good" : "bad"),
               card("En alerta (7-30 días)", std::to_string(alert), std::nullopt, alert == 0 ? "good" : "warn"),
               card("Capital en riesgo", money(at_risk), "productos críticos", at_risk > 0 ? "bad" : "good")};
  doc.total = at_risk;
  doc.note = "Referencia: " + std::to_string(length) +
             " días. Solo productos con cobertura < 60 días y ventas en el período.";
  return doc;
}

}  // namespace mq::reports
