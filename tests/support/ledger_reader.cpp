/*
 * Builds two text maps of the shop's books, one summed from live rows and one read from the
 * program's own columns and commands, and lists where they part. The add_ functions share one
 * Figures map and one connection: rows_of runs their SQL, cents_per_key folds rows into whole
 * cents, and money_text or paid_text writes the result. Both maps are written in the same text
 * form, so differences can compare strings exactly. record_opening_stock has to run before
 * ledger_figures, because add_stock starts from the table it creates. Locks are taken in
 * ledger_figures and stored_figures, not in the helpers under them.
 */
#include "support/ledger_reader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_register/box_report_reads.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "db/product_last_sales.hpp"

namespace mq::testing::ledger {
namespace {

// A method's kind by its stored word, as a cashier would read it.
constexpr const char* kCashMethod = "lower(trim(COALESCE({}, ''))) IN ('efectivo', 'cash')";
// Matched without trimming, unlike the cash rule: a word stored with spaces around it counts as
// cash there but not as store credit here.
constexpr const char* kCreditMethod = "lower(COALESCE({}, '')) = 'saldo_favor'";

// The rule is chosen at run time, so fmt::runtime is needed where fmt would otherwise check a
// literal. kCreditMethod with "m.tipo_pago" gives lower(COALESCE(m.tipo_pago, '')) =
// 'saldo_favor'.
std::string method_is(const char* rule, const char* column) { return fmt::format(fmt::runtime(rule), column); }

// Rows of text (NULL as ""); a statement that fails is a broken reader.
std::vector<std::vector<std::string>> rows_of(db::Conn& c, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  auto st = c.prepare(sql);
  // A statement that cannot be prepared comes back as one two-cell row keyed "error", so in
  // add_stock it becomes a figure "stock error" instead of passing for a shop without stock.
  if (!st.ok()) {
    out.push_back({"error", st.error().message + ": " + sql});
    return out;
  }
  for (;;) {
    auto more = st->step();
    if (!more.ok() || !*more) break;
    std::vector<std::string> row;
    for (int i = 0; i < st->column_count(); ++i) row.push_back(st->text(i));
    out.push_back(std::move(row));
  }
  return out;
}

// Sums the amounts (second column, times the sign in the third) per key.
std::map<std::string, std::int64_t> cents_per_key(db::Conn& c, const std::string& sql) {
  // Amounts are rounded to cents one by one before the sum, and the sign is applied after the
  // rounding. So 0.005 paid and 0.005 refunded are +1 and -1 cent and cancel out. A row with
  // amount 0 still creates its key, which add_credit uses to give a client without movements the
  // figure "0.00".
  std::map<std::string, std::int64_t> out;
  for (const auto& row : rows_of(c, sql)) {
    if (row.size() < 2) continue;
    // Queries of two columns count as additions; a sign of 0 keeps the key and adds nothing.
    const std::int64_t sign = row.size() > 2 ? std::atoll(row[2].c_str()) : 1;
    out[row[0]] += sign * cents_of(std::strtod(row[1].c_str(), nullptr));
  }
  return out;
}

// The sign is split off first because division and remainder keep it in C++: -5 cents would give 0
// and -5, where this writes "-0.05".
std::string money_text(std::int64_t cents) {
  const char* sign = cents < 0 ? "-" : "";
  const std::int64_t magnitude = std::llabs(cents);
  return fmt::format("{}{}.{:02}", sign, magnitude / 100, magnitude % 100);
}

// What was paid is printed, but what is covered decides the state: paid 500, covered 800 of 1000
// gives "5.00 partial". Covered is tested against zero first, so a total of 0 with nothing covered
// reads "unpaid", not "paid".
std::string paid_text(std::int64_t paid, std::int64_t covered, std::int64_t total) {
  const char* state = covered <= 0 ? "unpaid" : covered >= total ? "paid" : "partial";
  return money_text(paid) + " " + state;
}

// The live sales: not deleted. Open restaurant orders hold no stock yet.
constexpr const char* kLiveSale = "s.deleted_at IS NULL";
// A sale that bills a work order takes no stock: the order's parts took it.
constexpr const char* kStockSale =
    "s.deleted_at IS NULL AND s.statut NOT IN ('Ordenado', 'pendiente') AND s.work_order_local_id IS NULL";
// A return counts while it and its sale are live.
constexpr const char* kLiveReturn = "r.deleted_at IS NULL AND s.deleted_at IS NULL";

// Stock is the opening quantity plus signed movements, keyed product@warehouse: opening 1000, a
// sale of 3 and a saleable, restocked return of 1 give "998.000". UNION ALL matters, as a plain
// UNION would merge two equal lines into one. A return goes back to the return's own warehouse,
// which need not be the sale's.
void add_stock(db::Conn& c, Figures& out) {
  std::map<std::string, double> qty;
  const std::string sql = fmt::format(
      "SELECT product_id || '@' || warehouse_id, qte FROM ledger_opening_stock "
      "UNION ALL SELECT d.product_id || '@' || s.warehouse_id, -d.quantity FROM sale_details d "
      "JOIN sales s ON s.local_id = d.sale_local_id WHERE {0} "
      "UNION ALL SELECT d.product_id || '@' || r.warehouse_id, d.quantity FROM sale_return_details_local d "
      "JOIN sale_returns_local r ON r.local_id = d.sale_return_local_id JOIN sales s ON s.local_id = r.sale_local_id "
      "WHERE {1} AND r.restock_inventory = 1 AND r.return_condition = 'saleable' "
      "UNION ALL SELECT d.product_id || '@' || p.warehouse_id, d.quantity FROM purchase_details_local d "
      "JOIN purchases_local p ON p.local_id = d.purchase_local_id WHERE p.deleted_at IS NULL "
      "UNION ALL SELECT product_id || '@' || warehouse_id, delta FROM stock_adjustments_local WHERE deleted_at IS NULL "
      "UNION ALL SELECT d.product_id || '@' || o.warehouse_id, -d.quantity FROM work_order_details_local d "
      "JOIN work_orders_local o ON o.local_id = d.work_order_local_id WHERE o.deleted_at IS NULL AND d.product_id <> 0 "
      "AND d.type_product NOT IN ('6', '10')",
      kStockSale, kLiveReturn);
  for (const auto& row : rows_of(c, sql)) {
    if (row.size() == 2) qty[row[0]] += std::strtod(row[1].c_str(), nullptr);
  }
  // Adding 0.0 turns a negative zero into a plain one, so it cannot print as "-0.000". Three
  // decimals hide the residue of summing doubles.
  for (const auto& [key, q] : qty) out["stock " + key] = fmt::format("{:.3f}", q + 0.0);
}

// The first SELECT gives each client a zero row, matching stored_figures, which asks for the
// balance of each client. Deposits add, sale payments by store credit subtract, and refunds to
// store credit add again: 40.00 deposited, 12.50 spent and 2.50 refunded leave "30.00". Deposits
// with a reference other than a work order are left out.
void add_credit(db::Conn& c, Figures& out) {
  const std::string sql = fmt::format(
      "SELECT local_id, 0, 1 FROM clients_local "
      "UNION ALL SELECT entity_local_id, amount, 1 FROM advance_transactions_local WHERE entity_type = 'client' "
      "AND kind = 'deposit' AND (reference_kind IS NULL OR reference_kind = 'work_order') "
      "UNION ALL SELECT s.client_local_id, p.montant, -1 FROM payment_sales p JOIN sales s ON s.local_id = "
      "p.sale_local_id JOIN payment_methods_local m ON m.remote_id = p.payment_method_id WHERE {0} AND "
      "p.deleted_at IS NULL AND {1} "
      "UNION ALL SELECT s.client_local_id, p.montant, 1 FROM payment_sale_returns_local p JOIN sale_returns_local r ON "
      "r.local_id = p.sale_return_local_id JOIN sales s ON s.local_id = r.sale_local_id JOIN payment_methods_local m "
      "ON m.remote_id = p.payment_method_id WHERE {2} AND p.deleted_at IS NULL AND {1}",
      kLiveSale, method_is(kCreditMethod, "m.tipo_pago"), kLiveReturn);
  for (const auto& [client, cents] : cents_per_key(c, sql)) out["credit " + client] = money_text(cents);
}

// Expected cash is the opening amount plus cash sale payments, cash deposits and money put in,
// less cash refunds, cash expenses, cash purchase payments and withdrawals. The joins share the
// alias m, so the one cash rule fits each branch.
void add_boxes(db::Conn& c, Figures& out) {
  const std::string cash = method_is(kCashMethod, "m.tipo_pago");
  // An expense is judged by its method row when its id finds one, else by the word stored on the
  // expense. The LEFT JOIN keeps the second sort, which an inner join would drop. Movement types
  // other than 'ingreso' and 'retiro' get sign 0.
  const std::string sql = fmt::format(
      "SELECT local_id, opening_amount, 1 FROM boxes_local WHERE deleted_at IS NULL "
      "UNION ALL SELECT p.box_id, p.montant, 1 FROM payment_sales p JOIN sales s ON s.local_id = p.sale_local_id "
      "JOIN payment_methods_local m ON m.remote_id = p.payment_method_id WHERE {0} AND p.deleted_at IS NULL AND {1} "
      "UNION ALL SELECT p.box_id, p.montant, -1 FROM payment_sale_returns_local p JOIN sale_returns_local r ON "
      "r.local_id = p.sale_return_local_id JOIN sales s ON s.local_id = r.sale_local_id JOIN payment_methods_local m "
      "ON m.remote_id = p.payment_method_id WHERE {2} AND p.deleted_at IS NULL AND {1} "
      "UNION ALL SELECT a.box_id, a.amount, 1 FROM advance_transactions_local a JOIN payment_methods_local m ON "
      "m.remote_id = a.payment_method_id WHERE a.kind = 'deposit' AND {1} "
      "UNION ALL SELECT e.box_id, e.amount, -1 FROM expenses_local e LEFT JOIN payment_methods_local m ON m.remote_id "
      "= e.metodo_pago_id WHERE e.deleted_at IS NULL AND CASE WHEN m.remote_id IS NULL THEN {3} ELSE {1} END "
      "UNION ALL SELECT p.box_id, p.montant, -1 FROM payment_purchases_local p JOIN purchases_local b ON b.local_id = "
      "p.purchase_local_id JOIN payment_methods_local m ON m.remote_id = p.payment_method_id WHERE b.deleted_at IS "
      "NULL AND {1} "
      "UNION ALL SELECT box_local_id, amount, CASE movement_type WHEN 'ingreso' THEN 1 WHEN 'retiro' THEN -1 ELSE 0 "
      "END FROM box_cash_movements",
      kLiveSale, cash, kLiveReturn, method_is(kCashMethod, "e.metodo_pago"));
  // The live boxes are listed apart because the sums can hold keys of deleted boxes, whose
  // payments and movements are still selected above. Walking this list keeps the same boxes that
  // stored_figures reads.
  const auto boxes = rows_of(c, "SELECT local_id FROM boxes_local WHERE deleted_at IS NULL");
  const auto cents = cents_per_key(c, sql);
  for (const auto& row : boxes) {
    const auto it = cents.find(row[0]);
    out["box " + row[0]] = money_text(it == cents.end() ? 0 : it->second);
  }
}

// Paid: the live payments less what live refunds took back from the sale;
// the state counts the withheld amount and what the refunds took as covered.
void add_sales(db::Conn& c, Figures& out) {
  const std::string live = fmt::format("SELECT s.local_id FROM sales s WHERE {}", kLiveSale);
  const auto totals = cents_per_key(c, fmt::format("SELECT local_id, grand_total FROM sales s WHERE {}", kLiveSale));
  const auto paid = cents_per_key(
      c, "SELECT sale_local_id, montant FROM payment_sales WHERE deleted_at IS NULL AND sale_local_id IN (" + live + ")");
  // Not limited to live sales here: the loop below looks up the sales in totals alone, so amounts
  // taken from deleted sales are left unread.
  const auto taken = cents_per_key(
      c, "SELECT r.sale_local_id, p.sale_paid_taken FROM payment_sale_returns_local p JOIN sale_returns_local r ON "
         "r.local_id = p.sale_return_local_id WHERE p.deleted_at IS NULL AND r.deleted_at IS NULL");
  const auto withheld = cents_per_key(
      c, "SELECT sale_local_id, total_retention FROM sale_retentions_local WHERE deleted_at IS NULL");
  const auto get = [](const std::map<std::string, std::int64_t>& m, const std::string& k) {
    const auto it = m.find(k);
    return it == m.end() ? std::int64_t{0} : it->second;
  };
  for (const auto& [sale, total] : totals) {
    // Clamped at zero, so refunds above the payments do not give a negative paid amount. With
    // 10.00 paid, 4.00 taken back, 1.00 withheld and a total of 11.00, kept is 6.00 and covered is
    // 6 + 1 + 4 = 11.00, hence "6.00 paid".
    const std::int64_t kept = std::max<std::int64_t>(0, get(paid, sale) - get(taken, sale));
    out["sale " + sale] = paid_text(kept, kept + get(withheld, sale) + get(taken, sale), total);
  }
  const auto purchase_totals =
      cents_per_key(c, "SELECT local_id, grand_total FROM purchases_local WHERE deleted_at IS NULL");
  const auto purchase_paid = cents_per_key(c, "SELECT purchase_local_id, montant FROM payment_purchases_local");
  for (const auto& [purchase, total] : purchase_totals) {
    // Purchases have no refunds or withheld amounts in this reckoning, so the paid sum is also the
    // covered one.
    const std::int64_t p = get(purchase_paid, purchase);
    out["purchase " + purchase] = paid_text(p, p, total);
  }
}

// The box report's expected cash, as get_box_report works it out.
Result<double> expected_cash_of(db::Conn& c, const std::string& box_id) {
  // The box comes first, since both the period and the opening amount are taken from it. A failed
  // read is returned as an error, which stored_figures prints as a "refused: " figure.
  const cash_register::ReportedBox box = TRY(cash_register::read_reported_box(c, box_id));
  const auto period = cash_register::reported_box_period(box_id, box, time::now_rfc3339());
  const cash_register::BoxCashTerms terms = TRY(cash_register::read_box_cash_terms(c, period));
  return cash_register::expected_box_cash(box.opening_amount, terms);
}

}  // namespace

// Replaces an earlier copy. add_stock counts movement rows with no starting date, so a live sale
// already stored when this runs would be taken off a quantity that already lacks it.
void record_opening_stock(db::Conn& c) {
  (void)c.exec("DROP TABLE IF EXISTS ledger_opening_stock");
  (void)c.exec("CREATE TABLE ledger_opening_stock AS SELECT product_id, warehouse_id, qte FROM "
               "product_warehouses_local");
}

// Works on the digits of the printed number, not on its binary value. 1.005 times 100 is just
// under 100.5 and would round to 100, while the text "1.005" gives 100 and a third digit of 5, so
// 101. The sign is put back last, which makes -1.005 give -101.
std::int64_t cents_of(double amount) {
  if (!std::isfinite(amount)) return 0;
  const std::string text = fmt::format("{}", amount);
  // Very small or very large amounts print with an exponent and have no plain digits to cut, so
  // they are rounded arithmetically: 1e-05 becomes 0.
  if (text.find_first_of("eE") != std::string::npos) return std::llround(amount * 100);
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const std::size_t dot = digits.find('.');
  const std::string whole = digits.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
  // Padded to three digits so the indexes below exist: 12.5 has the fraction "5", read as "500",
  // and gives 1200 + 50 + 0 = 1250.
  fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
  std::int64_t cents = std::atoll(whole.c_str()) * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
  if (fraction[2] >= '5') ++cents;
  return negative ? -cents : cents;
}

// Multiplying by 86400 turns days into seconds, rounded to whole ones so both readings print
// alike. max skips lines whose date yields no moment; those are counted after "odd", and a product
// with no other lines shows "-". Dates not stored as text and product ids not stored as integers
// stay out.
Figures last_sales_of_live_rows(db::Conn& c) {
  const std::string moment = db::sale_moment_sql("s.date");
  Figures out;
  for (const auto& row : rows_of(c, fmt::format("SELECT s.empresa_id || '/' || sd.product_id, "
                                                "COALESCE(CAST(round(max({0}) * 86400) AS INTEGER), '-'), "
                                                "sum({0} IS NULL) FROM sale_details sd JOIN sales s ON s.local_id = "
                                                "sd.sale_local_id WHERE s.deleted_at IS NULL AND typeof(s.date) = "
                                                "'text' AND typeof(sd.product_id) = 'integer' GROUP BY 1",
                                                moment))) {
    if (row.size() < 3) continue;
    out["last sale " + row[0]] = row[1] + " odd " + row[2];
  }
  return out;
}

Figures kept_last_sales(db::Conn& c) {
  Figures out;
  // A kept date that is not the kept moment's is a figure of its own.
  for (const auto& row : rows_of(c, fmt::format("SELECT empresa_id || '/' || product_id, "
                                                "COALESCE(CAST(round(last_moment * 86400) AS INTEGER), '-'), "
                                                "odd_lines, {} IS last_moment FROM product_last_sales WHERE "
                                                "last_moment IS NOT NULL OR odd_lines <> 0",
                                                db::sale_moment_sql("last_date")))) {
    if (row.size() < 4) continue;
    // The fourth cell is 1 when the kept date gives the kept moment. Otherwise " date 0" is
    // appended, which the live reading does not write, so differences will list the key.
    out["last sale " + row[0]] = row[1] + " odd " + row[2] + (row[3] == "1" ? "" : " date " + row[3]);
  }
  return out;
}

// One lock spans the whole reading, so the figures describe a single state of the database. merge
// keeps what is already there, and the "last sale " keys do not collide with the others.
Figures ledger_figures(db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  Figures out;
  add_stock(c, out);
  add_credit(c, out);
  add_boxes(c, out);
  add_sales(c, out);
  out.merge(last_sales_of_live_rows(c));
  return out;
}

Figures stored_figures(db::Database& db, const Call& call, Road road) {
  Figures out;
  // Filled under the first lock and used after it is released, since both roads below take the
  // lock again.
  std::vector<std::vector<std::string>> clients, boxes;
  {
    auto g = db.lock();
    db::Conn& c = g.conn();
    for (const auto& row : rows_of(c, "SELECT product_id || '@' || warehouse_id, qte FROM product_warehouses_local")) {
      out["stock " + row[0]] = fmt::format("{:.3f}", std::strtod(row[1].c_str(), nullptr) + 0.0);
    }
    for (const char* table : {"sales", "purchases_local"}) {
      // The first letter of the table name picks the key, so another table beginning with "s"
      // would be filed under "sale ".
      const char* key = table[0] == 's' ? "sale " : "purchase ";
      for (const auto& row : rows_of(c, fmt::format("SELECT local_id, paid_amount, payment_statut FROM {} WHERE "
                                                    "deleted_at IS NULL", table))) {
        out[key + row[0]] = money_text(cents_of(std::strtod(row[1].c_str(), nullptr))) + " " + row[2];
      }
    }
    out.merge(kept_last_sales(c));
    clients = rows_of(c, "SELECT local_id FROM clients_local");
    boxes = rows_of(c, "SELECT local_id FROM boxes_local WHERE deleted_at IS NULL");
  }
  if (road == Road::Operations) {
    // What the balance and box report commands run, without their answers'
    // encoding: cheap enough for every step.
    auto g = db.lock();
    db::Conn& c = g.conn();
    for (const auto& row : clients) {
      const auto balance = advances::advance_balance(c, "client", row[0]);
      out["credit " + row[0]] = balance.ok() ? money_text(cents_of(*balance)) : "refused: " + balance.error().message;
    }
    for (const auto& row : boxes) {
      const auto expected = expected_cash_of(c, row[0]);
      out["box " + row[0]] = expected.ok() ? money_text(cents_of(*expected)) : "refused: " + expected.error().message;
    }
    return out;
  }
  // The commands take the database's lock themselves.
  for (const auto& row : clients) {
    const auto answer = call("get_advance_balance", {{"entityType", "client"}, {"entityLocalId", row[0]}});
    const auto value = json::parse(answer.json);
    // A refusal, an unreadable answer or one that is not a number is kept as text, so it shows up
    // as a difference instead of ending the reading.
    out["credit " + row[0]] = answer.ok && value.ok() && value->is_number()
                                  ? money_text(cents_of(value->get<double>()))
                                  : "refused: " + answer.json;
  }
  for (const auto& row : boxes) {
    const auto answer = call("get_box_report", {{"boxLocalId", row[0]}});
    const auto value = json::parse(answer.json);
    out["box " + row[0]] = answer.ok && value.ok() && value->contains("expected_close")
                               ? money_text(cents_of(value->at("expected_close").get<double>()))
                               : "refused: " + answer.json;
  }
  return out;
}

// The union of the keys is walked, so a figure known to one side alone is reported with "(none)"
// for the other. The values copied into the union are not used. Lines follow key order, which
// keeps the report stable between runs.
std::string differences(const Figures& ledger, const Figures& stored) {
  std::string out;
  Figures all = ledger;
  all.insert(stored.begin(), stored.end());
  for (const auto& [key, unused] : all) {
    const auto l = ledger.find(key);
    const auto s = stored.find(key);
    const std::string lv = l == ledger.end() ? "(none)" : l->second;
    const std::string sv = s == stored.end() ? "(none)" : s->second;
    if (lv != sv) out += fmt::format("  {}: the rows give {}, the program states {}\n", key, lv, sv);
  }
  return out;
}

}  // namespace mq::testing::ledger
