// The stock on hand: products at or below their minimum, the stock valued
// at cost, and the days of cover at the period's sales pace.
#include <algorithm>
#include <cmath>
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
constexpr auto json_record(const LowStockRow*) {
  using json::field;
  using R = LowStockRow;
  return json::record_fields<R>("LowStockRow", field("remote_id", &R::remote_id), field("name", &R::name),
                                field("code", &R::code), field("stock", &R::stock), field("minimum", &R::minimum),
                                field("deficit", &R::deficit), field("cost", &R::cost));
}

struct ProductCostColumns {
  std::int64_t product_id = 0;
  std::string name;
  double cost = 0;
};
constexpr auto json_record(const ProductCostColumns*) {
  using json::field;
  using R = ProductCostColumns;
  return json::record_fields<R>("ProductCostColumns", field("product_id", &R::product_id), field("name", &R::name),
                                field("cost", &R::cost));
}

struct ProductStockColumns {
  std::int64_t product_id = 0;
  double stock = 0;
};
constexpr auto json_record(const ProductStockColumns*) {
  using json::field;
  using R = ProductStockColumns;
  return json::record_fields<R>("ProductStockColumns", field("product_id", &R::product_id),
                                field("stock", &R::stock));
}

struct PaceColumns {
  std::string name;
  double stock = 0;
  double sold = 0;
  double cost = 0;
};
constexpr auto json_record(const PaceColumns*) {
  using json::field;
  using R = PaceColumns;
  return json::record_fields<R>("PaceColumns", field("name", &R::name), field("stock", &R::stock),
                                field("sold", &R::sold), field("cost", &R::cost));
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
  auto stock = TRY(prepare_report(
      s.c,
      "SELECT pw.product_id AS product_id, SUM(pw.qte) AS stock FROM product_warehouses_local pw "
      "INDEXED BY sqlite_autoindex_product_warehouses_local_1 GROUP BY pw.product_id HAVING SUM(pw.qte) > 0 "
      "ORDER BY pw.product_id",
      {}));
  const auto stocks = TRY(db::read_remaining_fitting_records<ProductStockColumns>(stock));
  std::vector<StockedProduct> out;
  out.reserve(std::min(costs.size(), stocks.size()));
  auto held = stocks.begin();
  for (const auto& p : costs) {
    while (held != stocks.end() && held->product_id < p.product_id) ++held;
    if (held == stocks.end()) break;
    if (held->product_id != p.product_id || left_out.count(p.product_id) != 0) continue;
    out.push_back(StockedProduct{p.product_id, p.name, held->stock, p.cost});
  }
  // Stable, as SQLite's sorter is on rows in id order; a NaN product is
  // SQLite's NULL, after every number.
  std::stable_sort(out.begin(), out.end(), [](const StockedProduct& a, const StockedProduct& b) {
    const double x = a.stock * a.cost;
    const double y = b.stock * b.cost;
    return std::isnan(y) ? !std::isnan(x) : x > y;
  });
  return out;
}

Result<ReportDocument> report_low_stock(const ReportScope& s) {
  const bool one_warehouse = s.params.warehouse_id.has_value();
  const std::string scope = one_warehouse ? "bodega seleccionada" : "todas las bodegas";
  const std::string type_filter = "AND COALESCE(p.type_product,'') NOT IN (" + std::string(kNonStockTypes) + ") ";
  std::string sql;
  std::vector<Param> values{s.empresa_id};
  if (one_warehouse) {
    values.push_back(*s.params.warehouse_id);
    sql = "SELECT p.remote_id AS remote_id, p.name AS name, COALESCE(p.code,'') AS code, COALESCE(pw.qte, 0) AS stock, "
          "p.stock_alert AS minimum, (p.stock_alert - COALESCE(pw.qte, 0)) AS deficit, COALESCE(p.cost, 0) AS cost "
          "FROM products_local p "
          "JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.empresa_id = p.empresa_id "
          "AND pw.warehouse_id = ?2 WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
          "AND p.stock_alert IS NOT NULL AND p.stock_alert > 0 " +
          type_filter + "AND COALESCE(pw.qte, 0) <= p.stock_alert ORDER BY deficit DESC, p.name ASC";
  } else {
    sql = "SELECT p.remote_id AS remote_id, p.name AS name, COALESCE(p.code,'') AS code, COALESCE(st, 0) AS stock, "
          "p.stock_alert AS minimum, (p.stock_alert - COALESCE(st, 0)) AS deficit, COALESCE(p.cost, 0) AS cost "
          "FROM (SELECT p.*, (SELECT SUM(w.qte) FROM product_warehouses_local w "
          "INDEXED BY sqlite_autoindex_product_warehouses_local_1 WHERE w.product_id = p.remote_id "
          "AND w.empresa_id = p.empresa_id) AS st FROM products_local p INDEXED BY idx_products_local_active) p "
          "WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
          "AND p.stock_alert IS NOT NULL AND p.stock_alert > 0 " +
          type_filter + "AND COALESCE(st, 0) <= p.stock_alert ORDER BY deficit DESC, p.name ASC";
  }
  auto stmt = TRY(prepare_report(s.c, sql, values));
  // Every row must read: a damaged product fails the report.
  const auto rows = TRY(db::read_remaining_records<LowStockRow>(stmt));
  ReportDocument doc;
  doc.title = "Productos con stock bajo mínimo";
  doc.columns = {"Producto", "Código", "Stock", "Mínimo", "Déficit", "Costo reposición"};
  doc.column_meta = {column("text", "left"), column("text", "left"), column("int", "right"), column("int", "right"),
                     column("int", "right", Semaphore{0, 9999, true}), column("money", "right")};
  std::int64_t critical = 0;
  MoneyTotal refill_sum;
  for (const auto& r : rows) {
    const double cost = std::max(r.deficit, 0.0) * r.cost;
    doc.rows.push_back({r.name, r.code, whole(r.stock), whole(r.minimum), whole(r.deficit), money(cost)});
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
  for (const auto& r : products) {
    doc.rows.push_back({r.name, whole(r.stock), money(r.cost), money(r.stock * r.cost)});
    value.add(r.stock * r.cost);
  }
  doc.total = value.amount();
  return doc;
}

Result<ReportDocument> report_stock_alerts(const ReportScope& s) {
  const std::int64_t length = period_days(s.c, s.period);
  const double divisor = static_cast<double>(std::max<std::int64_t>(length, 1));
  auto stmt = TRY(prepare_report(
      s.c,
      // The live products, their stock rows and the period's lines, each
      // read whole or by a fixed index, are added up per product: no step
      // looks one table up per row of another, so no statistics can turn
      // such a lookup into a scan.
      "SELECT MAX(name) AS name, SUM(stock) AS stock, SUM(sold) AS sold, MAX(cost) AS cost FROM ("
      "SELECT p.remote_id AS product_id, p.name AS name, COALESCE(p.cost, 0) AS cost, NULL AS stock, NULL AS sold, "
      "1 AS live FROM products_local p INDEXED BY idx_products_local_active "
      "WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL "
      "AND COALESCE(p.type_product, '') NOT IN (" +
          std::string(kNonStockTypes) +
          ") UNION ALL SELECT pw.product_id, NULL, NULL, pw.qte, NULL, 0 FROM product_warehouses_local pw NOT INDEXED "
          "UNION ALL SELECT sd.product_id, NULL, NULL, NULL, sd.quantity, 0 FROM sales s "
          "INDEXED BY idx_sales_empresa_date CROSS JOIN sale_details sd INDEXED BY idx_sale_details_sale_product "
          "ON sd.sale_local_id = s.local_id WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL AND " +
          in_period("s.date", s.period) +
          ") GROUP BY product_id HAVING MAX(live) = 1 AND SUM(stock) > 0 AND SUM(sold) > 0",
      s.base(), &s.period));
  std::vector<PaceRow> rows;
  for (const auto& r : TRY(report_rows<PaceColumns>(stmt))) {
    PaceRow row{r.name, r.stock, r.sold, r.cost, r.sold / divisor, 9999};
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
