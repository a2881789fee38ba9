// How the stock moves and keeps: products with stock that did not sell in
// the period, the ABC classes of the sold ones, and the lots by expiry.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/reports/reports/operations.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::reports {

namespace {

struct DeadStockColumns {
  std::int64_t product_id = 0;
  std::string name;
  double stock = 0;
  double cost = 0;
};
constexpr auto json_record(const DeadStockColumns*) {
  using json::field;
  using R = DeadStockColumns;
  return json::record_fields<R>("DeadStockColumns", field("product_id", &R::product_id), field("name", &R::name),
                                field("stock", &R::stock), field("cost", &R::cost));
}

struct ListedLine {
  std::string sale_local_id;
  std::int64_t product_id = 0;
};
constexpr auto json_record(const ListedLine*) {
  using json::field;
  using R = ListedLine;
  return json::record_fields<R>("ListedLine", field("sale_local_id", &R::sale_local_id),
                                field("product_id", &R::product_id));
}

struct LiveSaleDate {
  std::string local_id;
  std::optional<std::string> date;  // none when not a text, which has no local day
};
constexpr auto json_record(const LiveSaleDate*) {
  using json::field;
  using R = LiveSaleDate;
  return json::record_fields<R>("LiveSaleDate", field("local_id", &R::local_id), field("date", &R::date));
}

// Each listed product's last sale day (the local day of its latest live
// sale of the company, over all time). The listed products' lines are read
// in one pass over the lines' covering index, the company's live sales in
// one pass over the table, and the two are joined here: looked up product
// by product, every line costs random descents into three trees that span
// the whole history, which outgrows any cache as the file grows.
Result<std::unordered_map<std::int64_t, std::string>> last_sale_days(const ReportScope& s,
                                                                    const std::vector<DeadStockColumns>& listed) {
  std::string ids = "[";
  for (const auto& r : listed) {
    if (ids.size() > 1) ids += ',';
    ids += std::to_string(r.product_id);
  }
  ids += ']';
  std::unordered_map<std::string, std::vector<std::int64_t>> products_of_sale;
  {
    auto stmt = TRY(prepare_report(
        s.c,
        "SELECT sd.sale_local_id AS sale_local_id, sd.product_id AS product_id FROM sale_details sd "
        "INDEXED BY idx_sale_details_sale_product WHERE sd.product_id IN (SELECT value FROM json_each(?1))",
        {ids}));
    for (auto& line : TRY(db::read_remaining_records<ListedLine>(stmt))) {
      products_of_sale[std::move(line.sale_local_id)].push_back(line.product_id);
    }
  }
  std::unordered_map<std::int64_t, std::string> last_day;
  if (products_of_sale.empty()) return last_day;
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT s.local_id AS local_id, CASE WHEN typeof(s.date) = 'text' THEN s.date END "
                                 "AS date FROM sales s NOT INDEXED WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL",
                                 {s.empresa_id}));
  const auto columns = TRY(db::RecordColumns<LiveSaleDate>::of(stmt));
  while (TRY(stmt.step())) {
    const LiveSaleDate sale = TRY(columns.read(stmt));
    if (!sale.date) continue;
    const auto products = products_of_sale.find(sale.local_id);
    if (products == products_of_sale.end()) continue;
    const std::string day = datetime::local_key_as_sql(*sale.date, datetime::kDayKeyWidth);
    for (const std::int64_t product : products->second) {
      auto [at, added] = last_day.try_emplace(product, day);
      if (!added && at->second < day) at->second = day;
    }
  }
  return last_day;
}

// Whole days from `day` to the period's end, as SQLite's julianday counts
// them; none for a day it cannot read.
Result<std::optional<std::int64_t>> days_to_period_end(const ReportScope& s, const std::string& day) {
  auto stmt = TRY(prepare_report(s.c, "SELECT CAST(julianday(?1) - julianday(?2) AS INTEGER)", {s.period.to, day}));
  if (!TRY(stmt.step()) || stmt.is_null(0)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{stmt.int64(0)};
}

struct ExpiringLotColumns {
  std::string name;
  std::string code;
  std::string lote;
  std::string expiration_date;
  double qty = 0;
  std::int64_t dias = 0;
  double cost = 0;
};
constexpr auto json_record(const ExpiringLotColumns*) {
  using json::field;
  using R = ExpiringLotColumns;
  return json::record_fields<R>("ExpiringLotColumns", field("name", &R::name), field("code", &R::code),
                                field("lote", &R::lote), field("expiration_date", &R::expiration_date),
                                field("qty", &R::qty), field("dias", &R::dias), field("cost", &R::cost));
}

}  // namespace

Result<ReportDocument> report_dead_stock(const ReportScope& s) {
  // The products sold in the period are gathered once, walking the period's
  // sales, instead of once per product.
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT product_id, name, stock, cost FROM ("
      "SELECT p.remote_id AS product_id, p.name AS name, COALESCE(SUM(pw.qte), 0) AS stock, "
      "COALESCE(p.cost, 0) AS cost, SUM(pw.qte) * COALESCE(p.cost, 0) AS frozen "
      "FROM products_local p JOIN product_warehouses_local pw ON pw.product_id = p.remote_id "
      "WHERE p.empresa_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL AND p.remote_id NOT IN ("
      "SELECT sd2.product_id FROM sales s2 JOIN sale_details sd2 ON sd2.sale_local_id = s2.local_id "
      "WHERE s2.empresa_id = ?1 AND s2.deleted_at IS NULL AND sd2.product_id IS NOT NULL AND " +
          in_period("s2.date", s.period) + ") GROUP BY p.remote_id HAVING SUM(pw.qte) > 0) ORDER BY frozen DESC",
      s.base(), &s.period));
  const std::vector<DeadStockColumns> listed = TRY(report_rows<DeadStockColumns>(stmt));
  const auto last_days = TRY(last_sale_days(s, listed));
  std::map<std::string, std::optional<std::int64_t>> idle_of_day;
  ReportDocument doc;
  doc.title = "Stock muerto / capital congelado";
  doc.columns = {"Producto", "Stock", "Costo", "Última venta", "Días sin vender", "Valor inmovilizado"};
  doc.column_meta = {column("text", "left"), column("int", "right"), column("money", "right"),
                     column("text", "left"), column("int", "right", Semaphore{90, 30, true}),
                     column("money", "right")};
  std::int64_t critical = 0;
  MoneyTotal frozen;
  for (const auto& r : listed) {
    std::string last_sale = "—";
    std::int64_t idle_days = 9999;
    if (const auto day = last_days.find(r.product_id); day != last_days.end()) {
      auto idle = idle_of_day.find(day->second);
      if (idle == idle_of_day.end()) {
        idle = idle_of_day.emplace(day->second, TRY(days_to_period_end(s, day->second))).first;
      }
      // A day julianday cannot read leaves the row out, as its NULL did.
      if (!idle->second) continue;
      last_sale = day->second;
      idle_days = *idle->second;
    }
    frozen.add(r.stock * r.cost);
    if (idle_days >= 90) ++critical;
    doc.rows.push_back({r.name, fixed(r.stock, 1), money(r.cost), last_sale, std::to_string(idle_days),
                        money(r.stock * r.cost)});
  }
  doc.total = frozen.amount();
  doc.cards = {card("Capital congelado", money(doc.total), "valor de stock sin rotación", "warn"),
               card("Productos sin rotación", std::to_string(doc.rows.size()), "en el período", "neutral"),
               card("Críticos (>90 días)", std::to_string(critical), "sin ninguna venta reciente",
                    critical == 0 ? "good" : "bad")};
  doc.note = "Productos con stock > 0 pero sin ventas en el período. Ordenados por valor inmovilizado.";
  return doc;
}

namespace {

struct AbcRow {
  std::string name;
  double quantity = 0;
  double revenue = 0;
  double cost = 0;
};

struct AbcColumns {
  std::string name;
  double quantity = 0;
  std::int64_t revenue_cents = 0;
  std::int64_t cost_cents = 0;
};
constexpr auto json_record(const AbcColumns*) {
  using json::field;
  using R = AbcColumns;
  return json::record_fields<R>("AbcColumns", field("name", &R::name), field("quantity", &R::quantity),
                                field("revenue_cents", &R::revenue_cents), field("cost_cents", &R::cost_cents));
}

}  // namespace

Result<ReportDocument> report_abc_inventory(const ReportScope& s) {
  const bool by_profit = s.params.metric && *s.params.metric == "utilidad";
  const std::string label = by_profit ? "utilidad" : "ventas";
  const std::string order = by_profit
                                ? "(COALESCE(SUM(money_cents(sd.economic_revenue)),0) - "
                                  "COALESCE(SUM(money_cents(sd.economic_cost)),0)) DESC"
                                : "COALESCE(SUM(money_cents(sd.economic_revenue)), 0) DESC";
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT COALESCE(sd.product_name, 'Producto') AS name, COALESCE(SUM(sd.quantity), 0) AS quantity, "
      "COALESCE(SUM(money_cents(sd.economic_revenue)), 0) AS revenue_cents, "
      "COALESCE(SUM(money_cents(sd.economic_cost)), 0) AS cost_cents FROM (" +
          economic_lines_sql(true, s.period) +
          ") sd GROUP BY sd.product_id ORDER BY " +
          order,
      s.base(), &s.period));
  std::vector<AbcRow> rows;
  for (auto& r : TRY(db::read_remaining_records<AbcColumns>(stmt))) {
    rows.push_back(AbcRow{std::move(r.name), r.quantity, money::from_cents(r.revenue_cents),
                          money::from_cents(r.cost_cents)});
  }
  const auto value_of = [&](const AbcRow& r) {
    return by_profit ? std::max(money::round_money(r.revenue - r.cost), 0.0) : r.revenue;
  };
  MoneyTotal sum;
  for (const auto& r : rows) sum.add(value_of(r));
  const double total = sum.amount();
  ReportDocument doc;
  doc.title = "ABC de inventario (por " + label + ")";
  doc.columns = {"Producto", "Cant.", "Venta", "Utilidad", "% Acum.", "Clase"};
  doc.column_meta = {column("text", "left"),   column("int", "right"),     column("money", "right"),
                     column("money", "right"), column("percent", "right"), column("text", "right")};
  MoneyTotal running;
  std::int64_t a_count = 0;
  MoneyTotal a_sum;
  for (const auto& r : rows) {
    running.add(value_of(r));
    const double share = total > 0 ? running.amount() / total * 100 : 100.0;
    const char* cls = share <= 80 ? "A" : share <= 95 ? "B" : "C";
    if (*cls == 'A') {
      ++a_count;
      a_sum.add(value_of(r));
    }
    doc.rows.push_back({r.name, whole(r.quantity), money(r.revenue), money(r.revenue - r.cost), percent(share), cls});
  }
  const double a_value = a_sum.amount();
  const double a_share = rows.empty() ? 0.0 : static_cast<double>(a_count) / static_cast<double>(rows.size()) * 100;
  doc.cards = {card("SKUs clase A", std::to_string(a_count) + " (" + whole(a_share) + "%)",
                    "generan " + whole(total > 0 ? a_value / total * 100 : 0.0) + "% de las " + label, "good"),
               card("SKUs analizados", std::to_string(rows.size()), std::nullopt, "neutral"),
               card("Total " + label, money(total), std::nullopt, "neutral")};
  doc.total = total;
  return doc;
}

std::int64_t expiry_notification_days(db::Conn& c) {
  auto stmt = prepare_report(c, "SELECT COALESCE(expiry_notification_days, 30) FROM settings_snapshot WHERE id = 1", {});
  if (!stmt.ok()) return 30;
  auto row = stmt->step();
  if (!row.ok() || !*row) return 30;
  const auto days = db::read_int(*stmt, 0);
  if (!days.ok()) return 30;
  return std::clamp<std::int64_t>(*days, 1, 365);
}

Result<ReportDocument> report_expiring_products(const ReportScope& s) {
  const std::string mode = s.params.filter_mode.value_or("within_days");
  const std::int64_t window =
      s.params.days ? std::clamp<std::int64_t>(*s.params.days, 1, 3650) : expiry_notification_days(s.c);
  auto stmt = TRY(prepare_report(
      s.c,
      "SELECT p.name AS name, COALESCE(p.code, '') AS code, pd.lote AS lote, pd.expiration_date AS expiration_date, "
      "pd.qty AS qty, CAST(julianday(pd.expiration_date) - julianday(date('now','localtime')) AS INTEGER) AS dias, "
      "COALESCE(p.cost, 0) AS cost FROM products_local p INDEXED BY idx_products_local_active "
      "CROSS JOIN product_dates_local pd INDEXED BY idx_pd_product ON pd.product_id = p.remote_id "
      "WHERE p.empresa_id = ?1 AND pd.qty > 0 AND p.deleted_at IS NULL AND pd.expiration_date <> '9999-12-31' "
      "AND ((?2 = 'all') "
      "OR (?2 = 'within_days' AND pd.expiration_date <= date('now','localtime','+' || ?3 || ' days')) "
      "OR (?2 = 'expired' AND pd.expiration_date < date('now','localtime')) "
      "OR (?2 = 'date_range' AND pd.expiration_date BETWEEN ?4 AND ?5)) "
      "ORDER BY pd.expiration_date ASC, p.name ASC",
      {s.empresa_id, mode, window, s.period.from, s.period.to}));
  ReportDocument doc;
  doc.title = "Vencimientos de inventario";
  doc.columns = {"Producto", "Código", "Vence", "Cantidad", "Días", "Estado"};
  doc.column_meta = {column("text", "left"), column("text", "left"), column("text", "left"), column("int", "right"),
                     column("int", "right", Semaphore{0, 30, true}), column("text", "left")};
  std::int64_t expired = 0;
  std::int64_t within_week = 0;
  MoneyTotal at_risk;
  std::vector<std::string> lots;
  for (const auto& r : TRY(report_rows<ExpiringLotColumns>(stmt))) {
    const std::int64_t d = r.dias;
    const char* state = d < 0 ? "Vencido" : d <= 7 ? "Crítico" : d <= window ? "Por vencer" : "Vigente";
    if (d < 0) ++expired;
    if (d >= 0 && d <= 7) ++within_week;
    if (d <= window) at_risk.add(r.qty * r.cost);
    doc.total += r.qty;
    doc.rows.push_back({r.name, r.code, r.expiration_date, whole(r.qty), std::to_string(d), state});
    lots.push_back(r.lote);
  }
  // The lot code gets its column only when some listed lot carries one: a
  // shop that records no lot codes sees no empty column.
  if (std::any_of(lots.begin(), lots.end(), [](const std::string& l) { return !l.empty(); })) {
    doc.columns.insert(doc.columns.begin() + 2, "Lote");
    doc.column_meta.insert(doc.column_meta.begin() + 2, column("text", "left"));
    for (std::size_t i = 0; i < doc.rows.size(); ++i) doc.rows[i].insert(doc.rows[i].begin() + 2, lots[i]);
  }
  doc.cards = {card("Vencidos", std::to_string(expired), "ya pasaron su fecha de caducidad",
                    expired == 0 ? "good" : "bad"),
               card("Vencen en 7 días", std::to_string(within_week), "requieren acción inmediata",
                    within_week == 0 ? "good" : "warn"),
               card("Costo en riesgo", money(at_risk.amount()), "cantidad × costo de los lotes listados",
                    at_risk.amount() > 0 ? "warn" : "neutral")};
  std::string scope;
  if (mode == "date_range") scope = "lotes que vencen entre " + s.period.from + " y " + s.period.to;
  else if (mode == "expired") scope = "solo lotes ya vencidos";
  else if (mode == "all") scope = "todos los lotes con stock";
  else scope = "lotes vencidos o que vencen en los próximos " + std::to_string(window) + " días";
  doc.note = "Mostrando " + scope + ". Las fechas provienen de los ingresos de stock (compras y ajustes).";
  return doc;
}

}  // namespace mq::reports
