// How the stock moves and keeps: products with stock that did not sell in
// the period, the ABC classes of the sold ones, and the lots by expiry.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

struct SoldProductId {
  std::int64_t product_id = 0;
};
constexpr auto json_record(const SoldProductId*) { return json::record_of<SoldProductId>("SoldProductId"); }

// The products of the period's lines, walking the period's sales. A line
// whose product is no integer names no product of the catalogue.
Result<std::unordered_set<std::int64_t>> products_sold_in_period(const ReportScope& s) {
  auto stmt =
      TRY(prepare_report(s.c, period_lines_sql("sd.product_id AS product_id", s.period), s.base(), &s.period));
  std::unordered_set<std::int64_t> sold;
  for (const auto& line : TRY(db::read_remaining_fitting_records<SoldProductId>(stmt))) sold.insert(line.product_id);
  return sold;
}

std::string_view text_at(sqlite3_stmt* stmt, int col) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
}

// The company's live sales by local id, read in one pass over the table;
// a sale's local day is worked out the first time a line asks for it.
class LiveSaleDays {
 public:
  static Result<LiveSaleDays> read(const ReportScope& s) {
    auto stmt = TRY(prepare_report(s.c,
                                   "SELECT s.local_id AS local_id, CASE WHEN typeof(s.date) = 'text' THEN s.date END "
                                   "AS date FROM sales s NOT INDEXED WHERE s.empresa_id = ?1 AND s.deleted_at IS NULL",
                                   {s.empresa_id}));
    const int id_col = TRY(result_column(stmt, "LiveSaleDate", "local_id"));
    const int date_col = TRY(result_column(stmt, "LiveSaleDate", "date"));
    LiveSaleDays out;
    sqlite3_stmt* raw = stmt.raw();
    while (TRY(stmt.step())) {
      if (sqlite3_column_type(raw, id_col) != SQLITE_TEXT) TRY(db::read_text(stmt, id_col));
      Sale sale;
      const std::string_view id = text_at(raw, id_col);
      sale.id_at = out.m_texts.size();
      sale.id_size = static_cast<std::uint32_t>(id.size());
      out.m_texts.append(id);
      // No text, no local day.
      sale.dated = sqlite3_column_type(raw, date_col) == SQLITE_TEXT;
      if (sale.dated) {
        const std::string_view date = text_at(raw, date_col);
        sale.date_at = out.m_texts.size();
        sale.date_size = static_cast<std::uint32_t>(date.size());
        out.m_texts.append(date);
      }
      out.m_sales.push_back(std::move(sale));
    }
    out.index_sales();
    return out;
  }

  // The local day of the live sale of that id; none for another id, or a
  // sale without a text date. Valid while this lives.
  const std::string* day_of(std::string_view local_id) {
    const std::size_t hash = std::hash<std::string_view>{}(local_id);
    std::size_t at = hash & m_mask;
    while (m_slots[at].sale != 0 && !same_sale(m_slots[at], hash, local_id)) at = (at + 1) & m_mask;
    if (m_slots[at].sale == 0) return nullptr;
    Sale& sale = m_sales[m_slots[at].sale - 1];
    if (!sale.dated) return nullptr;
    if (sale.day == nullptr) {
      sale.day = &*m_days.insert(datetime::local_key_as_sql(text(sale.date_at, sale.date_size), datetime::kDayKeyWidth))
                       .first;
    }
    return sale.day;
  }

 private:
  // Kept small: the look-ups land on sales in no order, and a smaller table
  // misses the cache less.
  struct Sale {
    std::size_t id_at = 0;
    std::size_t date_at = 0;
    std::uint32_t id_size = 0;
    std::uint32_t date_size = 0;
    const std::string* day = nullptr;  // in m_days, once worked out
    bool dated = false;
  };
  // A place of the open-addressed index: a sale's number from 1 (0 when
  // free) and part of its id's hash. A node map's cache misses were most of
  // the join's time.
  struct Slot {
    std::uint32_t sale = 0;
    std::uint32_t hash = 0;
  };
  std::string_view text(std::size_t at, std::size_t size) const { return std::string_view(m_texts).substr(at, size); }
  std::string_view id_of(const Sale& sale) const { return text(sale.id_at, sale.id_size); }
  bool same_sale(const Slot& slot, std::size_t hash, std::string_view id) const {
    return slot.hash == static_cast<std::uint32_t>(hash) && id_of(m_sales[slot.sale - 1]) == id;
  }

  void index_sales() {
    std::size_t size = 16;
    while (size < 2 * m_sales.size()) size *= 2;
    m_slots.assign(size, Slot{});
    m_mask = size - 1;
    for (std::size_t i = 0; i < m_sales.size(); ++i) {
      const std::string_view id = id_of(m_sales[i]);
      const std::size_t hash = std::hash<std::string_view>{}(id);
      std::size_t at = hash & m_mask;
      while (m_slots[at].sale != 0 && !same_sale(m_slots[at], hash, id)) at = (at + 1) & m_mask;
      // Ids are the table's key: a second one cannot be, and would be left out.
      if (m_slots[at].sale == 0) m_slots[at] = Slot{static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(hash)};
    }
  }

  std::string m_texts;  // the ids and dates back to back
  std::vector<Sale> m_sales;
  std::unordered_set<std::string> m_days;  // each local day once, where the sales point
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
};

// Each listed product's place in the list, asked once per line: a table
// over the ids' range when they are about as many as it is wide, as
// catalogue ids are, else a hash.
class ListedSlots {
 public:
  explicit ListedSlots(const std::vector<StockedProduct>& listed) {
    if (listed.empty()) return;
    const auto [low, high] = std::minmax_element(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return a.product_id < b.product_id;
    });
    m_low = low->product_id;
    const auto width = static_cast<std::uint64_t>(high->product_id) - static_cast<std::uint64_t>(m_low);
    if (width < 4 * static_cast<std::uint64_t>(listed.size()) && listed.size() < kNone) {
      m_dense.assign(width + 1, kNone);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        m_dense[static_cast<std::uint64_t>(listed[i].product_id) - static_cast<std::uint64_t>(m_low)] =
            static_cast<std::uint32_t>(i);
      }
    } else {
      m_sparse.reserve(listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) m_sparse.emplace(listed[i].product_id, i);
    }
  }

  std::optional<std::size_t> find(std::int64_t product_id) const {
    if (!m_dense.empty()) {
      const auto at = static_cast<std::uint64_t>(product_id) - static_cast<std::uint64_t>(m_low);
      if (at >= m_dense.size() || m_dense[at] == kNone) return std::nullopt;
      return m_dense[at];
    }
    const auto at = m_sparse.find(product_id);
    if (at == m_sparse.end()) return std::nullopt;
    return at->second;
  }

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  std::int64_t m_low = 0;
  // Four bytes a place: a line's look-up lands anywhere in the range.
  std::vector<std::uint32_t> m_dense;
  std::unordered_map<std::int64_t, std::size_t> m_sparse;
};

// Each listed product's last sale day (the largest local day among its
// lines' live sales of the company, over all time), none when it has none,
// from every line: read in one pass over the lines' covering index and
// joined here with the company's live sales, read in one pass too. Looked
// up product by product, every line cost random descents into three trees
// spanning the whole history.
Result<std::vector<std::optional<std::string>>> last_sale_days_of_every_line(const ReportScope& s,
                                                                             const std::vector<StockedProduct>& listed) {
  const ListedSlots slot_of(listed);
  std::vector<const std::string*> last(listed.size(), nullptr);
  auto sales = TRY(LiveSaleDays::read(s));
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT sd.sale_local_id AS sale_local_id, sd.product_id AS product_id FROM "
                                 "sale_details sd INDEXED BY idx_sale_details_sale_product",
                                 {}));
  const int sale_col = TRY(result_column(stmt, "ListedLine", "sale_local_id"));
  const int product_col = TRY(result_column(stmt, "ListedLine", "product_id"));
  sqlite3_stmt* raw = stmt.raw();
  // The index keeps a sale's lines together: one look-up a sale.
  std::string sale_id;
  const std::string* sale_day = nullptr;
  bool looked_up = false;
  while (TRY(stmt.step())) {
    // A product that is no integer is none of the listed ones.
    if (sqlite3_column_type(raw, product_col) != SQLITE_INTEGER) continue;
    const auto slot = slot_of.find(sqlite3_column_int64(raw, product_col));
    if (!slot) continue;
    if (sqlite3_column_type(raw, sale_col) != SQLITE_TEXT) TRY(db::read_text(stmt, sale_col));
    const std::string_view id = text_at(raw, sale_col);
    if (!looked_up || id != sale_id) {
      sale_id.assign(id);
      sale_day = sales.day_of(id);
      looked_up = true;
    }
    const std::string*& best = last[*slot];
    if (sale_day != nullptr && (best == nullptr || *best < *sale_day)) best = sale_day;
  }
  std::vector<std::optional<std::string>> out(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (last[i] != nullptr) out[i] = *last[i];
  }
  return out;
}

// The same day for one product, from its own lines.
Result<std::optional<std::string>> last_sale_day_of_product(const ReportScope& s, std::int64_t product_id) {
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT CASE WHEN typeof(s.date) = 'text' THEN s.date END AS date FROM sale_details sd "
                                 "INDEXED BY idx_sale_details_product JOIN sales s ON s.local_id = sd.sale_local_id "
                                 "WHERE sd.product_id = ?1 AND s.empresa_id = ?2 AND s.deleted_at IS NULL",
                                 {product_id, s.empresa_id}));
  sqlite3_stmt* raw = stmt.raw();
  std::optional<std::string> last;
  while (TRY(stmt.step())) {
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) continue;
    const std::string& day = datetime::local_key_as_sql(text_at(raw, 0), datetime::kDayKeyWidth);
    if (!last || *last < day) last = day;
  }
  return last;
}

// Past this many listed products with lines of other dates, one walk over
// every line costs less than reading each one's lines.
constexpr std::size_t kOddProductsReadOneByOne = 256;

// Each listed product's last sale day, as last_sale_days_of_every_line
// gives it, from the latest sale the schema keeps for each product
// (product_last_sales): its local day is the latest of the product's lines
// with plain moments, whatever the zone. A product with lines of other
// dates has its day worked out from its lines.
Result<std::vector<std::optional<std::string>>> last_sale_days(const ReportScope& s,
                                                               const std::vector<StockedProduct>& listed) {
  const ListedSlots slot_of(listed);
  std::vector<std::optional<std::string>> out(listed.size());
  std::vector<std::size_t> odd;
  auto stmt = TRY(prepare_report(s.c,
                                 "SELECT k.product_id AS product_id, k.last_date AS last_date, k.odd_lines AS odd_lines "
                                 "FROM product_last_sales k NOT INDEXED WHERE k.empresa_id = ?1",
                                 {s.empresa_id}));
  const int product_col = TRY(result_column(stmt, "LastSale", "product_id"));
  const int date_col = TRY(result_column(stmt, "LastSale", "last_date"));
  const int odd_col = TRY(result_column(stmt, "LastSale", "odd_lines"));
  sqlite3_stmt* raw = stmt.raw();
  while (TRY(stmt.step())) {
    const auto slot = slot_of.find(TRY(db::read_int(stmt, product_col)));
    if (!slot) continue;
    if (TRY(db::read_int(stmt, odd_col)) > 0) {
      odd.push_back(*slot);
      continue;
    }
    if (sqlite3_column_type(raw, date_col) == SQLITE_NULL) continue;
    out[*slot] = datetime::local_key_as_sql(TRY(db::read_text(stmt, date_col)), datetime::kDayKeyWidth);
  }
  if (odd.size() > kOddProductsReadOneByOne) return last_sale_days_of_every_line(s, listed);
  for (const std::size_t at : odd) out[at] = TRY(last_sale_day_of_product(s, listed[at].product_id));
  return out;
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
  return json::record_of<ExpiringLotColumns>("ExpiringLotColumns");
}

}  // namespace

Result<ReportDocument> report_dead_stock(const ReportScope& s) {
  // The products sold in the period are gathered once, walking the period's
  // sales, instead of once per product.
  const auto sold = TRY(products_sold_in_period(s));
  const std::vector<StockedProduct> listed = TRY(stocked_products_by_value(s, sold));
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
  MoneyCells cell;
  doc.rows.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const StockedProduct& r = listed[i];
    std::string last_sale = "—";
    std::int64_t idle_days = 9999;
    if (const auto& day = last_days[i]) {
      auto idle = idle_of_day.find(*day);
      if (idle == idle_of_day.end()) idle = idle_of_day.emplace(*day, TRY(days_to_period_end(s, *day))).first;
      // A day julianday cannot read leaves the row out, as its NULL did.
      if (!idle->second) continue;
      last_sale = *day;
      idle_days = *idle->second;
    }
    frozen.add(r.stock * r.cost);
    if (idle_days >= 90) ++critical;
    doc.rows.push_back({r.name, fixed(r.stock, 1), cell(r.cost), last_sale, std::to_string(idle_days),
                        cell(r.stock * r.cost)});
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
constexpr auto json_record(const AbcColumns*) { return json::record_of<AbcColumns>("AbcColumns"); }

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
      "SELECT COALESCE(sd.product_name, 'Producto') AS name, COALESCE(SUM(sd.own_quantity), 0) AS quantity, "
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
      "COALESCE(p.cost, 0) AS cost FROM products_local p JOIN product_dates_local pd ON pd.product_id = p.remote_id "
      "WHERE p.empresa_id = ?1 AND pd.qty > 0 AND p.deleted_at IS NULL AND pd.expiration_date <> '9999-12-31' "
      "AND ((?2 = 'all') "
      "OR (?2 = 'within_days' AND pd.expiration_date <= date('now','localtime','+' || ?3 || ' days')) "
      "OR (?2 = 'expired' AND pd.expiration_date < date('now','localtime')) "
      "OR (?2 = 'date_range' AND pd.expiration_date BETWEEN ?4 AND ?5)) "
      "ORDER BY pd.expiration_date ASC, p.name ASC, p.remote_id ASC, pd.rowid ASC",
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
