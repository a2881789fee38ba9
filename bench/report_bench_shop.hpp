// The reports' shop: one year of 100,000 sales (300,000 lines) of a stocked
// catalogue of 50,000 products, with expenses, purchases and clients; and
// the dashboard's figures of a period by hand in plain SQL.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_database.hpp"

namespace mq::bench {

// The other volumes follow from this one: three lines and one payment per sale, one expense per
// ten sales, one purchase per twenty. Sales are 315 seconds apart, so 100,000 of them reach 30
// December 2024, while the 500 of the small run end on 2 January.
inline const int kReportSales = sized(100'000, 500);
// Large enough that the stock reports list tens of thousands of products;
// the small run keeps a small one.
inline const int kReportProducts = sized(50'000, 500);

// The shop's rows without its session: its catalogue, sales, payments,
// expenses, purchases and clients.
inline std::string report_shop_seed() {
  // {0} is the number of sales and {1} the number of products. Order matters, since later inserts
  // select from tables filled earlier: stock from products, then lines, payments, expenses and
  // purchases from sales, whose dates they copy where they have one. Product 8 costs 1.25, sells
  // at 2 and has 8 in stock; sale 20 has paid 1 of 3 and is partial. Multiplying by the prime 7919
  // scatters the lines over the catalogue: in the full run the sale with rowid 1 gets products
  // 23758, 31677 and 39596, and the + 1 keeps ids from 1 to {1}.
  return fmt::format(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {1}) "
            "INSERT INTO products_local (remote_id, empresa_id, name, cost, unit_price, stock_alert, is_active, "
            "updated_at) SELECT i, 1, 'Producto ' || i, i % 7 + 0.25, i % 7 + 1, 10, 1, 'x' FROM k;"
            "INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
            "SELECT remote_id, 2, 1, remote_id % 40, 'x' FROM products_local;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
            "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, sub_total, "
            "tax_net, tax_rate, paid_amount, date, created_at, updated_at, receipt_type) "
            "SELECT 's' || i, 1, 7 + i % 3, 2, i % 1000, 3, 2.75, 0.25, 15, CASE WHEN i % 20 = 0 THEN 1 ELSE 3 END, "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (i * 315) || ' seconds'), 'x', 'x', "
            "CASE WHEN i % 5 = 0 THEN '01' ELSE '00' END FROM n;"
            // One sale in twenty is still owed, as one purchase in ten.
            "UPDATE sales SET payment_statut = CASE WHEN paid_amount < grand_total THEN 'partial' ELSE 'paid' END;"
            "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, product_name, quantity, "
            "unit_price, unit_cost, total, total_price, created_at, updated_at) "
            "SELECT s.local_id || '-' || k.j, s.local_id, 1, (s.rowid * 3 + k.j) * 7919 % {1} + 1, 'Producto', 1, 1, "
            "0.5, 1, 1, 'x', 'x' FROM sales s, (SELECT 0 AS j UNION ALL SELECT 1 UNION ALL SELECT 2) k;"
            "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
            "created_at, updated_at) SELECT 'p' || local_id, local_id, 1, date, 31, 3, 'x', 'x' FROM sales;"
            "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, date, details, amount, "
            "created_at, updated_at) SELECT 'e' || rowid, 1, 7, 2, date, 'g', 2, 'x', 'x' FROM sales "
            "WHERE rowid % 10 = 0;"
            "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, grand_total, "
            "paid_amount, payment_statut, created_at, updated_at) SELECT 'c' || rowid, 1, 7, 2, date, 50, "
            "CASE WHEN rowid % 200 = 0 THEN 0 ELSE 50 END, CASE WHEN rowid % 200 = 0 THEN 'unpaid' ELSE 'paid' END, "
            "'x', 'x' FROM sales WHERE rowid % 20 = 0;"
            "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, montant, "
            "created_at) SELECT 'pp' || local_id, local_id, 1, date, paid_amount, 'x' "
            "FROM purchases_local WHERE paid_amount > 0;"
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 999) "
            "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
            "SELECT 'cl' || i, i, 1, 'Cliente ' || i, 'x' FROM k;",
            kReportSales, kReportProducts);
}

// The signed-in user 7 and the dashboard's right: what the file holds
// before any sale.
inline std::string report_session_seed() {
  return "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x');"
         "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('dashboard_view', 1);";
}

// Both parts end in a semicolon, so they can be joined as they are. Neither opens a transaction.
inline std::string report_seed() { return report_session_seed() + report_shop_seed(); }

// The dashboard's figures written by hand on a plain SQLite connection:
// the raw date range of the UTC days, amounts summed as stored, the chart
// grouped by the stored day or month. Like the dashboard it takes off the
// refunds paid from the cash profit, counts the returned lines in the
// product profit, costs a line without its own cost at the catalogue's,
// and reads the period's product profit from its chart only.
inline std::vector<std::string> plain_dashboard_sql(const char* from, const char* to_next, const char* prev_from,
                                                    const char* prev_to_next, int key_width) {
  std::vector<std::string> out;
  // A null unit_cost fails the comparison and falls to the catalogue's cost as zero does; a
  // product not found costs 0. Seeded lines carry 0.5 on a total of 1, so each yields a profit of
  // 0.5.
  const std::string line_cost = "CASE WHEN sd.unit_cost > 0 THEN sd.unit_cost ELSE COALESCE(p.cost, 0) END";
  for (const auto& [f, t] : {std::pair{from, to_next}, std::pair{prev_from, prev_to_next}}) {
    // Dates are compared as text and the end is exclusive: 2024-06-30T23:59:59Z sorts before
    // 2024-07-01 and counts, the first sale of July does not.
    const std::string range = fmt::format("date >= '{}' AND date < '{}'", f, t);
    // The same range with the alias, for joins in which more than one table has a date column.
    const std::string s_range = fmt::format("s.date >= '{}' AND s.date < '{}'", f, t);
    out.push_back("SELECT SUM(grand_total), COUNT(*) FROM sales WHERE empresa_id = 1 AND deleted_at IS NULL AND " +
                  range);
    out.push_back("SELECT SUM(amount) FROM expenses_local WHERE empresa_id = 1 AND deleted_at IS NULL AND " + range);
    out.push_back("SELECT SUM(grand_total) FROM purchases_local WHERE empresa_id = 1 AND deleted_at IS NULL AND " +
                  range);
    // The current period's profit is its chart's sum, read below.
    if (f == prev_from) {
      // The test above compares pointers, not text. It works because f is a copy of the caller's
      // own pointer, so from and prev_from must not be the same pointer.
      out.push_back("SELECT SUM(sd.total - sd.quantity * " + line_cost + ") FROM sales s JOIN sale_details sd "
                    "ON sd.sale_local_id = s.local_id LEFT JOIN products_local p ON p.remote_id = sd.product_id "
                    "WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND " + s_range);
    }
    // Gives the correction to add to the profit: a returned line sold at 1 with a cost of 0.5
    // yields 0.5 - 1 = -0.5, which cancels what it had earned. The cost here is the sale line's
    // own, or 0, without the catalogue as a fallback.
    out.push_back(fmt::format("SELECT SUM(rd.quantity * COALESCE(sd.unit_cost, 0) - rd.total) FROM "
                              "sale_return_details_local rd JOIN sale_returns_local sr ON sr.local_id = "
                              "rd.sale_return_local_id JOIN sales s ON s.local_id = sr.sale_local_id AND "
                              "s.deleted_at IS NULL LEFT JOIN sale_details sd ON sd.local_id = rd.sale_detail_local_id "
                              "WHERE sr.empresa_id = 1 AND sr.deleted_at IS NULL AND sr.date >= '{}' AND sr.date < '{}'",
                              f, t));
    // Refunds fall in the period in which they were paid, whatever the date of the return or the
    // sale.
    out.push_back(fmt::format("SELECT SUM(ps.montant) FROM payment_sale_returns_local ps JOIN sale_returns_local sr "
                              "ON sr.local_id = ps.sale_return_local_id JOIN sales s ON s.local_id = sr.sale_local_id "
                              "WHERE ps.empresa_id = 1 AND ps.deleted_at IS NULL AND sr.deleted_at IS NULL AND "
                              "s.deleted_at IS NULL AND ps.date >= '{}' AND ps.date < '{}'",
                              f, t));
    // Dated by the payment as well, so money received now for an earlier sale belongs to this
    // period's cash.
    out.push_back(fmt::format("SELECT SUM(ps.montant) FROM payment_sales ps JOIN sales s ON s.local_id = "
                              "ps.sale_local_id WHERE ps.empresa_id = 1 AND s.deleted_at IS NULL AND ps.date >= '{}' "
                              "AND ps.date < '{}'",
                              f, t));
    out.push_back(fmt::format("SELECT SUM(pp.montant) FROM payment_purchases_local pp JOIN purchases_local pu ON "
                              "pu.local_id = pp.purchase_local_id WHERE pp.empresa_id = 1 AND pu.deleted_at IS NULL "
                              "AND pp.date >= '{}' AND pp.date < '{}'",
                              f, t));
  }
  // The loop's ranges are gone here; what follows needs the current period alone.
  const std::string range = fmt::format("date >= '{}' AND date < '{}'", from, to_next);
  const std::string s_range = fmt::format("s.date >= '{}' AND s.date < '{}'", from, to_next);
  // Debts have no date range: they are what is owed now. The inner MAX has two arguments and works
  // per row, so an overpaid sale counts as 0 and does not lower the debt of the others.
  out.push_back("SELECT SUM(MAX(0, grand_total - paid_amount - retention_amount)) FROM sales WHERE empresa_id = 1 "
                "AND deleted_at IS NULL AND payment_statut != 'paid'");
  // In the full run 500 purchases of 50 are unpaid, which makes 25,000.
  out.push_back("SELECT SUM(grand_total - paid_amount) FROM purchases_local WHERE empresa_id = 1 "
                "AND deleted_at IS NULL AND payment_statut != 'paid'");
  // Stock is valued at cost and at selling price in one pass: 8 pieces of product 8 give 10 and
  // 16.
  out.push_back("SELECT SUM(pw.qte * p.cost), SUM(pw.qte * p.unit_price) FROM product_warehouses_local pw "
                "JOIN products_local p ON p.remote_id = pw.product_id WHERE pw.empresa_id = 1 AND p.is_active = 1 "
                "AND p.deleted_at IS NULL");
  for (const char* table : {"sales", "purchases_local"}) {
    // A width of 10 cuts the stored date to its day, 2024-06-15, and 7 to its month, 2024-06. The
    // table name is pasted in because SQL cannot bind one; it comes from the fixed list above.
    out.push_back(fmt::format("SELECT substr(date, 1, {0}), SUM(grand_total) FROM {1} WHERE empresa_id = 1 "
                              "AND deleted_at IS NULL AND {2} GROUP BY 1",
                              key_width, table, range));
  }
  // The sum of these groups is the current period's product profit before returns, which is why
  // the loop leaves that statement out for it.
  out.push_back(fmt::format("SELECT substr(s.date, 1, {}), SUM(sd.total - sd.quantity * {}) FROM sales s "
                            "JOIN sale_details sd ON sd.sale_local_id = s.local_id LEFT JOIN products_local p ON "
                            "p.remote_id = sd.product_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND {} "
                            "GROUP BY 1",
                            key_width, line_cost, s_range));
  // Grouping is by product id, and the name comes from one of the group's rows, which SQLite
  // allows.
  out.push_back("SELECT sd.product_name, SUM(sd.quantity) AS qty, SUM(sd.total) FROM sale_details sd JOIN sales s "
                "ON s.local_id = sd.sale_local_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND " +
                s_range + " GROUP BY sd.product_id ORDER BY qty DESC LIMIT 5");
  // Clients run from 1 to 999 while sales also use id 0, so one sale in a thousand has no client
  // row; the LEFT JOIN keeps it with a null name.
  out.push_back("SELECT c.name, SUM(s.grand_total) AS total FROM sales s LEFT JOIN clients_local c ON c.remote_id = "
                "s.client_id AND c.empresa_id = s.empresa_id WHERE s.empresa_id = 1 AND s.deleted_at IS NULL AND " +
                s_range + " GROUP BY s.client_id ORDER BY total DESC LIMIT 5");
  // Holds 23 statements: seven for the current period, eight for the previous one with its profit,
  // and eight after the loop.
  return out;
}

// to is the last day included, to_next the day after it, which the plain SQL uses as its exclusive
// end. Periods are filled by position and five members share one type, so two swapped dates would
// still compile.
struct DashboardPeriod {
  const char* from;
  const char* to;
  const char* to_next;
  const char* prev_from;
  const char* prev_to_next;
  int key_width;
};

// Leaves out to, as the ranges end before to_next.
inline std::vector<std::string> plain_dashboard_sql(const DashboardPeriod& period) {
  return plain_dashboard_sql(period.from, period.to_next, period.prev_from, period.prev_to_next, period.key_width);
}
// The previous period is the same number of days just before, not the calendar month: 2 to 31 May
// is 30 days, like June. It ends where this one starts, so no day is missed or counted twice.
inline constexpr DashboardPeriod kDashboardMonth{"2024-06-01", "2024-06-30", "2024-07-01", "2024-05-02", "2024-06-01",
                                                 10};
// 2024 has 366 days, so the previous period starts on 31 December 2022 to be as long. The width of
// 7 groups the chart by month.
inline constexpr DashboardPeriod kDashboardYear{"2024-01-01", "2024-12-31", "2025-01-01", "2022-12-31", "2024-01-01",
                                                7};
// A month after the last sale: what the dashboard costs whatever the month.
inline constexpr DashboardPeriod kDashboardEmptyMonth{"2030-06-01", "2030-06-30", "2030-07-01", "2030-05-02",
                                                      "2030-06-01", 10};

}  // namespace mq::bench
