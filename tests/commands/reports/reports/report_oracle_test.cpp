// Every report, the movement card, the badge counters and the dashboard
// against an independent Python reading of the same database file: the
// shop's rows carry every stored date form at both ends of the period, and
// each answer must match whole, in four company zones, with and without the
// raw-date bounds. Amounts are quarters and powers of two, so no two groups
// tie on a sum; the Python side counts every amount in cents as well.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/reports/reports/report_fixture.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

// Both ends of the period 2025-03-10 to 2025-03-12 in every stored form: UTC
// with "Z" and "+00:00", an offset, midnight-written, plain date and time,
// plain date; one day inside and two before for the previous period.
const char* const kOracleDates[] = {
    "2025-03-09T23:30:00Z",      "2025-03-10T04:45:00Z",      "2025-03-10T00:00:00Z",
    "2025-03-10T12:15:00+00:00", "2025-03-09T20:00:00-05:00", "2025-03-10T00:00:00-05:00",
    "2025-03-09 23:50:00",       "2025-03-10 06:20:00",       "2025-03-10",
    "2025-03-09",                "2025-03-12T23:40:00Z",      "2025-03-13T05:10:00Z",
    "2025-03-12T18:30:00+00:00", "2025-03-12T21:00:00-05:00", "2025-03-13T00:00:00+14:00",
    "2025-03-12 23:59:59",       "2025-03-13 04:00:00",       "2025-03-12",
    "2025-03-13",                "2025-03-11T15:00:00Z",      "2025-03-08T10:00:00Z",
    "2025-03-07 12:00:00"};
// Gives 22 dates, indexes 0 to 21. The shop's rows are built from the index, and the returns name
// dates and sales by it, so inserting a date in the middle changes what they all mean; appending
// is the smaller change.
constexpr int kOracleDateCount = sizeof kOracleDates / sizeof kOracleDates[0];

// Fills the shop once per test and leaves it unchanged afterwards. Only the company zone moves
// between comparisons, so differences between zones come from how the dates are read.
class ReportOracleTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A fatal gtest failure in the base SetUp returns only from that function. Without this check
    // the rows would be written into a shop that was not set up.
    if (HasFatalFailure()) return;
    shop_rows();
  }

  // A row whose null members are left out, so each takes its column's
  // default.
  void put(const std::string& table, const json::Json& values) {
    json::Json kept = json::Json::object();
    // row() writes a null as NULL, which would override the column's default, so nulls are dropped
    // here. This lets the tables below use json::Json() for "not given".
    for (const auto& [key, value] : values.items()) {
      if (!value.is_null()) kept[key] = value;
    }
    row(table, kept);
  }

  // Takes the day from SQLite in the computer's local time, not in the company's zone. A negative
  // count gives a past day: -1 is yesterday.
  std::string day_from_today(int days) {
    return text_of("SELECT date('now','localtime','" + std::to_string(days) + " days')");
  }

  // Writes the catalogue first, then one sale, expense, purchase and work order per oracle date,
  // then returns, stock movements and lots. Ids without a matching row, such as user 8, payment
  // method 99, status "st0" and vehicle "v0", are deliberate: the reports must cope with a missing
  // name.
  void shop_rows() {
    put("categories", {{"remote_id", 10}, {"name", "Granos"}});
    put("categories", {{"remote_id", 11}, {"name", "Lácteos"}});
    put("brands", {{"remote_id", 20}, {"name", "Marca A"}});
    put("brands", {{"remote_id", 21}, {"name", "Marca B"}});
    // The two sale units convert in opposite directions, so mixing up the operators changes the
    // figures.
    put("units_local", {{"remote_id", 50}, {"operator", "/"}, {"operator_value", 2}});
    put("units_local", {{"remote_id", 51}, {"operator", "*"}, {"operator_value", 4}});
    // Takes the members by value because it adds the id and name to them before writing.
    const auto product = [&](int id, const char* name, json::Json more) {
      more["remote_id"] = id;
      more["name"] = name;
      put("products_local", more);
    };
    product(1, "Arroz", {{"cost", 1.5}, {"unit_price", 2.5}, {"category_id", 10}, {"brand_id", 20},
                         {"stock_alert", 40}, {"code", "A1"}, {"type_product", "1"}});
    product(2, "Leche", {{"cost", 0.75}, {"unit_price", 1.25}, {"category_id", 11}, {"brand_id", 21},
                         {"stock_alert", 5}, {"type_product", "1"}});
    // Has an alert level of 9 but no stock row at all, and a cost of zero.
    product(3, "Corte", {{"cost", 0}, {"unit_price", 5}, {"type_product", "6"}, {"stock_alert", 9}});
    product(4, "Queso", {{"cost", 4}, {"unit_price", 6.5}, {"brand_id", 21}, {"stock_alert", 10}, {"code", "Q"}});
    product(5, "Dormido", {{"cost", 2.25}, {"unit_price", 3}});
    product(6, "Viejo", {{"cost", 1.25}, {"unit_price", 2}});
    product(7, "Kardex", {{"cost", 0.5}, {"unit_price", 1}});
    // Inactive, with 1 in stock against an alert of 10, so it would show up as low if the flag
    // were ignored.
    product(8, "Inactivo", {{"cost", 1}, {"is_active", 0}, {"stock_alert", 10}});
    put("products_local", {{"remote_id", 90}, {"name", "Otra empresa"}, {"empresa_id", 2}, {"cost", 1}});
    const auto stock = [&](int product_id, int warehouse, double qte) {
      put("product_warehouses_local", {{"product_id", product_id}, {"warehouse_id", warehouse}, {"qte", qte}});
    };
    // Product 1 has 30 in warehouse 2 and 12.5 in warehouse 3. Against its alert of 40 it is short
    // in either one, but not on the sum of 42.5.
    stock(1, 2, 30);
    stock(1, 3, 12.5);
    stock(2, 2, 3);
    stock(4, 2, 6);
    stock(5, 2, 8);
    stock(6, 2, 3);
    stock(7, 2, 20);
    stock(8, 2, 1);
    put("product_warehouses_local", {{"product_id", 90}, {"warehouse_id", 2}, {"qte", 5}, {"empresa_id", 2}});

    put("clients_local", {{"local_id", "c1"}, {"remote_id", 5}, {"name", "Ana"}, {"dni", "0912345678"}});
    put("clients_local", {{"local_id", "c2"}, {"remote_id", 9}, {"name", "Beto"}});
    // Shares remote id 5 with Ana but belongs to company 2, so a lookup by remote id alone could
    // name the wrong client.
    put("clients_local", {{"local_id", "c9"}, {"remote_id", 5}, {"name", "Ajena"}, {"empresa_id", 2}});
    put("desktop_users", {{"remote_id", 7}, {"name", "Cajera"}, {"email", "c@example.com"}, {"role", "cashier"}});
    put("payment_methods_local", {{"remote_id", 31}, {"name", "Efectivo"}});
    put("payment_methods_local", {{"remote_id", 32}, {"name", "Tarjeta"}});
    put("expense_categories_local", {{"remote_id", 40}, {"name", "Luz"}});
    put("expense_categories_local", {{"remote_id", 41}, {"name", "Agua"}});

    put("work_order_statuses_local", {{"local_id", "st1"}, {"name", "Entregada"}});
    put("work_order_statuses_local", {{"local_id", "st2"}, {"name", "Cerrada"}});
    put("vehicles_local", {{"local_id", "v1"}, {"plate", "ABC-123"}});
    const char* const states[] = {"AUTORIZADO", nullptr, "ANULADO", "RECHAZADO", "DEVUELTA"};
    const int products[] = {1, 2, 4, 1, 2, 3, 4};
    // Each property cycles with its own step (3, 4, 5, 6 or 7), so the properties meet in changing
    // combinations over the 22 rows. Changing one step changes which combinations occur.
    for (int i = 0; i < kOracleDateCount; ++i) {
      const std::string k = std::to_string(i);
      const std::string when = kOracleDates[i];
      // Doubles with each row, from 0.25 at i = 0 to 524288 at i = 21. Different sets of sales
      // therefore have different sums, and a wrong total points to the rows that were missed or
      // added.
      const double amount = 0.25 * static_cast<double>(1 << i);
      const int pid = products[i % 7];
      // Distinct powers of two: no two products tie on a summed quantity.
      const double quantity = std::ldexp(1.0, 2 * i - 4);
      // The client links disagree where i % 4 is 1: client_local_id names Ana while client_id 9 is
      // Beto, so the answer shows which link is followed first. Other rows have only a client_id,
      // or 0 for no client.
      json::Json sale{{"local_id", "s" + k}, {"date", when}, {"grand_total", amount}, {"sub_total", amount},
                      {"tax_net", amount / 4}, {"tax_rate", i % 3 == 0 ? 0 : i % 3 == 1 ? 15 : 12.5},
                      {"user_id", i % 4 == 0 ? json::Json(8) : json::Json(7)},
                      {"receipt_type", i % 5 == 4 ? "03" : i % 6 == 5 ? "00" : "01"},
                      {"paid_amount", i % 3 == 0 ? amount / 2 : amount},
                      {"payment_statut", i % 3 == 0 ? "partial" : "paid"},
                      {"retention_amount", i % 6 == 0 ? json::Json(amount / 4) : json::Json()},
                      {"client_local_id", i % 4 == 1 ? json::Json("c1") : json::Json()},
                      {"client_id", i % 4 == 2 ? 9 : i % 4 == 3 ? 5 : i % 4 == 1 ? 9 : 0},
                      {"sri_state", states[i % 5] ? json::Json(states[i % 5]) : json::Json()},
                      {"remote_ref", "R-" + k}};
      // Together with remote_ref, which all these sales have, this gives three sources for a
      // document number: doc_name, sri_secuencial, or neither of the two.
      if (i % 4 == 0) sale["doc_name"] = "001-002-" + k;
      if (i % 4 == 2) sale["sri_secuencial"] = 100 + i;
      if (i == 3) sale["numero_autorizacion"] = std::string(49, '7');
      if (i == 8) sale["numero_autorizacion"] = "123456789012345";
      // Sale 13 is deleted while its line and payment are not, so a query that reads those without
      // looking at the sale would count them.
      if (i == 13) sale["deleted_at"] = "x";
      put("sales", sale);
      // The line's cost in each of its stored forms.
      json::Json line{{"local_id", "d" + k}, {"sale_local_id", "s" + k}, {"product_id", pid},
                      {"product_name", pid == 1 ? "Arroz" : pid == 2 ? "Leche" : pid == 3 ? "Corte" : "Queso"},
                      {"quantity", quantity}, {"total_price", amount}, {"total", amount},
                      {"discount_net", i % 3 == 0 ? json::Json(amount / 8) : json::Json()},
                      {"promotion_name", i % 3 == 0 ? json::Json("2x1") : i % 3 == 1 ? json::Json(" ") : json::Json()}};
      switch (i % 5) {
        // Total cost together with the quantity it covers, which comes to 0.5 a unit.
        case 0: line.update({{"line_cost", 0.5 * quantity}, {"line_cost_quantity", quantity}}); break;
        case 1:
          // Here the covered quantity is 0, so dividing by it is no way to a unit cost. The cost
          // is marked as including tax, with the subtotal and tax stored beside it.
          line.update({{"line_cost", 0.75}, {"line_cost_quantity", 0}, {"line_cost_includes_tax", 1},
                       {"snapshot_subtotal", amount}, {"snapshot_tax", 0.25}});
          break;
        case 2: line.update({{"unit_cost", 0.75}}); break;
        // A unit cost that is present but zero, on a line sold in unit 50.
        case 3: line.update({{"unit_cost", 0}, {"sale_unit_id", 50}}); break;
        // No cost on the line at all. Only at i = 19 do this case and product 3 meet, which gives
        // type "6".
        default: line.update({{"sale_unit_id", 51}, {"type_product", pid == 3 ? "6" : "1"}}); break;
      }
      put("sale_details", line);
      // A second line for product 7 on every third sale. Its quantity is an odd power of two (1/8
      // at i = 0) while the main lines have even ones (1/16), so the two never match. The sale's
      // own totals leave out this line's 0.25.
      if (i % 3 == 0) {
        put("sale_details", {{"local_id", "dk" + k}, {"sale_local_id", "s" + k}, {"product_id", 7},
                             {"product_name", "Kardex"}, {"quantity", std::ldexp(1.0, 2 * i - 3)}, {"total_price", 0.25}, {"total", 0.25},
                             {"unit_cost", 0.25}});
      }
      // Paid the same day, some a day later; one payment deleted.
      put("payment_sales", {{"local_id", "p" + k}, {"sale_local_id", "s" + k},
                            {"date", i % 5 == 3 ? "2025-03-13T15:00:00Z" : when}, {"montant", amount},
                            {"payment_method_id", i % 3 == 0 ? 31 : i % 3 == 1 ? 32 : 99},
                            {"deleted_at", i == 6 ? json::Json("x") : json::Json()}});
      // Categories 40 and 41 have names, 99 has no row and the rest have no category. Expense 9 is
      // deleted.
      put("expenses_local", {{"local_id", "e" + k}, {"date", when}, {"amount", 2 * amount},
                             {"expense_category_id", i % 4 == 0 ? json::Json(40) : i % 4 == 1 ? json::Json(41) : i % 4 == 2 ? json::Json(99) : json::Json()},
                             {"deleted_at", i == 9 ? json::Json("x") : json::Json()}});
      // Odd purchases are fully paid; even ones have paid a third and stay pending. Ids such as
      // "c1" also occur among the clients, but in another table. Without an invoice number only
      // the ref identifies the purchase.
      put("purchases_local", {{"local_id", "c" + k}, {"date", when}, {"grand_total", 3 * amount},
                              {"paid_amount", i % 2 ? 3 * amount : amount}, {"payment_statut", i % 2 ? "paid" : "pending"},
                              {"invoice_number", i % 3 == 0 ? json::Json("F-" + k) : json::Json()},
                              {"ref", "C-" + k}});
      // Repeats the purchase's paid_amount, so header and payments agree.
      put("payment_purchases_local", {{"local_id", "pp" + k}, {"purchase_local_id", "c" + k}, {"date", when},
                                      {"montant", i % 2 ? 3 * amount : amount}});
      // The end date is taken five places further on and wraps around: order 18 starts on 13 March
      // and ends at date 1, on 10 March. Order 4 has a zero sub_total beside a grand_total of 4.
      // Client ids from 70 up match no client.
      put("work_orders_local", {{"local_id", "w" + k}, {"number", 100 + i}, {"start_date", when},
                                {"end_date", i % 3 == 0 ? json::Json(kOracleDates[(i + 5) % kOracleDateCount]) : json::Json()},
                                {"sub_total", i == 4 ? 0.0 : amount}, {"grand_total", amount},
                                {"status_local_id", i % 3 == 0 ? "st0" : i % 3 == 1 ? "st1" : "st2"},
                                {"sale_local_id", i % 3 != 1 ? json::Json("s" + k) : json::Json()},
                                {"client_local_id", i % 4 == 1 ? json::Json("c2") : json::Json()},
                                {"client_id", i % 4 == 2 ? 5 : i % 4 == 3 ? 70 + i : 0},
                                {"vehicle_local_id", i % 2 ? "v1" : "v0"},
                                {"deleted_at", i == 11 ? json::Json("x") : json::Json()}});
      // The unit cost is missing where i % 4 is 0 and a real zero at i = 5, 10 and 15, so the two
      // cases stay apart.
      put("work_order_details_local", {{"local_id", "wd" + k}, {"work_order_local_id", "w" + k},
                                       {"product_id", pid}, {"product_name", i % 6 == 0 ? "Filtro" : "Aceite"},
                                       {"type_product", i % 3 == 0 ? "6" : i % 3 == 1 ? "10" : "1"},
                                       {"quantity", (i % 3) + 1}, {"total", amount},
                                       {"unit_cost", i % 4 == 0 ? json::Json() : json::Json(0.25 * (i % 5))}});
    }
    // The one old sale of the product that has stood still since.
    put("sales", {{"local_id", "old"}, {"date", "2024-12-01T15:00:00Z"}, {"grand_total", 0.5}, {"sub_total", 0.5}});
    // This is product 6's only sale, so its 3 in stock have not moved since December 2024. Product
    // 5 has stock and no sale at all.
    put("sale_details", {{"local_id", "dold"}, {"sale_local_id", "old"}, {"product_id", 6}, {"product_name", "Viejo"},
                         {"quantity", 1}, {"total_price", 0.5}, {"total", 0.5}, {"unit_cost", 0.25}});
    // Another company's sale of the same names.
    put("sales", {{"local_id", "x1"}, {"date", "2025-03-11T12:00:00Z"}, {"grand_total", 1024}, {"sub_total", 1024},
                  {"empresa_id", 2}, {"client_local_id", "c9"}});
    // Dated inside the period, so any query that forgets the company takes in another 1024.
    put("sale_details", {{"local_id", "dx1"}, {"sale_local_id", "x1"}, {"empresa_id", 2}, {"product_id", 90},
                         {"product_name", "Otra empresa"}, {"quantity", 64}, {"total_price", 1024}, {"total", 1024}});

    // Returns: linked to their line, found as the sale's one line of the
    // product, restocked or not, damaged; credit and debit notes.
    struct Return {
      // Sale and date are indexes into the rows above: sale 4 means "s4" and its line "d4".
      int sale;
      int date;
      bool linked;
      bool restock;
      const char* condition;
      const char* receipt;
      double tax;
    };
    const Return returns[] = {{0, 1, true, true, "saleable", "04", 0},  {2, 11, false, true, "saleable", "04", 25},
                              {4, 14, true, false, "saleable", "05", 0}, {7, 10, true, true, "damaged", "04", 0},
                              {9, 19, false, true, "saleable", "00", 0}, {12, 3, true, true, "saleable", "04", 25}};
    // k takes the old value of n and the total uses the new one, so return "r0" is worth 2.5 and
    // "r5" 80.
    int n = 0;
    for (const auto& r : returns) {
      const std::string k = std::to_string(n++);
      const std::string sale = std::to_string(r.sale);
      const double total = 1.25 * static_cast<double>(1 << n);
      put("sale_returns_local", {{"local_id", "r" + k}, {"sale_local_id", "s" + sale}, {"date", kOracleDates[r.date]},
                                 {"receipt_type", r.receipt}, {"ref", "NC-" + k}, {"client_id", n % 2 ? 5 : 0},
                                 {"sub_total", total}, {"tax_net", 0.25}, {"grand_total", total},
                                 {"restock_inventory", r.restock ? 1 : 0}, {"return_condition", r.condition}});
      // Product and unit are worked out from the sale's index by the same steps as in the sales
      // loop, so both places must change together. Sale 9 gives product 4 in unit 51.
      put("sale_return_details_local", {{"local_id", "rd" + k}, {"sale_return_local_id", "r" + k},
                                        {"sale_detail_local_id", r.linked ? json::Json("d" + sale) : json::Json()},
                                        {"product_id", products[r.sale % 7]},
                                        {"sale_unit_id", r.sale % 5 == 3 ? json::Json(50) : r.sale % 5 == 4 ? json::Json(51) : json::Json()},
                                        {"quantity", 1}, {"total", total}, {"tax_net", r.tax}});
      // Pays back half of the return: 1.25 of the first one's 2.5.
      put("payment_sale_returns_local", {{"local_id", "pr" + k}, {"sale_return_local_id", "r" + k},
                                         {"date", kOracleDates[r.date]}, {"montant", total / 2}});
    }
    // The movement card's product: every kind of movement, each at its own
    // moment so the list has one order.
    const char* const moves[] = {"2025-03-10T14:00:01Z", "2025-03-12T02:30:02Z", "2025-03-13T02:00:03Z",
                                 "2025-03-09T22:00:04-05:00", "2025-03-11 09:00:05", "2025-03-14T10:00:06Z"};
    // The purchase and the adjustment of one round share date and minute but not their seconds.
    for (int i = 0; i < 6; ++i) {
      const std::string k = std::to_string(i);
      put("purchases_local", {{"local_id", "kp" + k}, {"date", moves[i]}, {"grand_total", 0.25}, {"ref", "KP-" + k}});
      // Quantities run from 2 to 7, and the last line is marked as a service.
      put("purchase_details_local", {{"local_id", "kpd" + k}, {"purchase_local_id", "kp" + k}, {"product_id", 7},
                                     {"quantity", 2 + i}, {"is_service", i == 5 ? 1 : 0}});
      // Characters 17 and 18 are the seconds in all six texts, so 14:00:01 becomes 14:00:30 and
      // the adjustment follows its purchase. The deltas include a plain 0 at i = 0, and -1.5 on
      // odd rounds.
      put("stock_adjustments_local", {{"local_id", "ka" + k}, {"product_id", 7}, {"delta", i % 2 ? -1.5 : 0.25 * i},
                                      {"date", std::string(moves[i]).replace(17, 2, "3" + std::to_string(i))},
                                      {"reason", i % 3 ? json::Json("Merma") : json::Json()}});
    }
    // Lots, around today on the computer's clock, and one of the period.
    exec("INSERT OR IGNORE INTO settings_snapshot (id) VALUES (1)");
    // An UPDATE changes nothing when the row is missing, hence the insert before it. With 30 days
    // of notice, the lot due in 20 days falls inside and the one in 40 outside.
    exec("UPDATE settings_snapshot SET expiry_tracking_enabled = 1, expiry_notification_days = 30 WHERE id = 1");
    struct Lot {
      int product;
      const char* code;
      std::string expiry;
      double qty;
    };
    // Covers yesterday, today, both sides of the notice, an empty lot, a lot without a code and
    // one of the inactive product. Days relative to today keep these cases true whenever the test
    // runs.
    const Lot lots[] = {{2, "L1", day_from_today(-1), 2},   {2, "", day_from_today(0), 1},
                        {4, "L3", day_from_today(5), 3},    {1, "L4", day_from_today(20), 4},
                        {1, "L5", day_from_today(40), 5},   {4, "L6", "9999-12-31", 6},
                        {2, "L7", day_from_today(3), 0},    {4, "L8", "2025-03-11", 2.5},
                        {8, "L9", day_from_today(2), 1.5}};
    // Starts again from 0 because the returns have already used the counter.
    n = 0;
    for (const auto& l : lots) {
      put("product_dates_local", {{"local_id", "lot" + std::to_string(n++)}, {"product_id", l.product},
                                  {"lote", l.code}, {"expiration_date", l.expiry}, {"qty", l.qty}});
    }
  }
};

// Collects all calls once, then for each zone gets the program's answers and the script's and
// compares them by name.
TEST_F(ReportOracleTest, EveryAnswerMatchesTheIndependentReading) {
  // The name is the key on both sides, so two calls under one name would silently become one. That
  // is why the dates and filters are part of it.
  std::map<std::string, json::Json> calls;
  const auto add_report = [&](const std::string& type, const char* from, const char* to, json::Json params) {
    json::Json args{{"reportType", type}, {"from", from}, {"to", to}};
    std::string name = type + " " + from + " " + to;
    // Without filters the "params" key is left out altogether, not sent as null.
    if (!params.is_null()) {
      name += " " + params.dump();
      args["params"] = params;
    }
    calls[name] = {{"command", "run_report"}, {"args", args}};
  };
  // The three days the dates were built around, a single day at their end, and the whole month,
  // which also takes in the movements of 14 March.
  for (const auto& [from, to] : {std::pair{"2025-03-10", "2025-03-12"}, std::pair{"2025-03-12", "2025-03-12"},
                                 std::pair{"2025-03-01", "2025-03-31"}}) {
    for (const char* type : kReportTypes) add_report(type, from, to, nullptr);
    // Product 7 has the movements; 999 does not exist and must still get an answer.
    for (const json::Json& kardex : {json::Json{{"productId", 7}, {"from", from}, {"to", to}},
                                     json::Json{{"productId", 999}, {"from", from}, {"to", to}}}) {
      calls["kardex " + kardex.dump()] = {{"command", "product_kardex"}, {"args", kardex}};
    }
  }
  // Pairs of report type and filters. Zero days is included as a value of its own, distinct from
  // no days given.
  const json::Json params[][2] = {
      {"top_products", {{"metric", "monto"}}},       {"top_products", {{"category_id", 10}}},
      {"top_products", {{"sort", "monto"}, {"brand_id", 21}}}, {"top_products", {{"type_product", "1"}}},
      {"profit", {{"sort", "margen"}}},               {"profit", {{"search", "LE"}}},
      {"profit", {{"category_id", 11}}},               {"profit_by_category", {{"group", "marca"}}},
      {"abc_inventory", {{"metric", "utilidad"}}},    {"low_stock", {{"warehouse_id", 2}}},
      {"low_stock", {{"warehouse_id", 3}}},           {"expiring_products", {{"filter_mode", "all"}}},
      {"expiring_products", {{"filter_mode", "expired"}}}, {"expiring_products", {{"filter_mode", "date_range"}}},
      {"expiring_products", {{"days", 10}}},          {"expiring_products", {{"days", 0}}}};
  for (const auto& p : params) add_report(p[0].get<std::string>(), "2025-03-10", "2025-03-12", p[1]);
  calls["count_expiring_products"] = {{"command", "count_expiring_products"}, {"args", json::Json::object()}};
  for (int warehouse : {2, 3}) {
    calls["count_low_stock_products " + std::to_string(warehouse)] = {
        {"command", "count_low_stock_products"}, {"args", {{"warehouseId", warehouse}}}};
  }
  // The reversed range must be answered too, because answer() accepts no refusal. The last range
  // reaches back to product 6's old sale.
  for (const auto& [from, to] : {std::pair{"2025-03-10", "2025-03-12"}, std::pair{"2025-03-12", "2025-03-10"},
                                 std::pair{"2025-03-12", "2025-03-12"}, std::pair{"2024-12-01", "2025-03-12"}}) {
    calls[std::string("dashboard ") + from + " " + to] = {{"command", "get_dashboard_report"},
                                                         {"args", {{"dateFrom", from}, {"dateTo", to}}}};
  }

  // The zones run from eleven hours behind UTC to fourteen ahead, so one instant falls on
  // different days: 2025-03-10T04:45:00Z is still 9 March in Guayaquil and already 10 March in
  // Madrid.
  for (const char* zone : {"America/Guayaquil", "Europe/Madrid", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
    SCOPED_TRACE(zone);
    set_zone(zone);
    // The lots' days count from the computer's clock: answers made across
    // midnight are made again.
    std::string today;
    json::Json mine = json::Json::object();
    // If the day changes while the answers are being made, all of them are made again and replace
    // the old ones, so a single value of today fits the whole set.
    do {
      today = day_from_today(0);
      for (const auto& [name, c] : calls) mine[name] = answer(c["command"].get<std::string>(), c["args"]);
    } while (day_from_today(0) != today);
    // The script is told which day counts as today instead of reading the clock, so it stays in
    // step with the answers above even if midnight passes now.
    json::Json requests{{"zone", zone}, {"today", today}, {"empresa_id", kCompany}, {"calls", json::Json::object()}};
    for (const auto& [name, c] : calls) requests["calls"][name] = c;
    const auto theirs = python_report_answers(requests);
    // Stops the whole test, remaining zones included, because without the script's answers there
    // is nothing to compare.
    ASSERT_FALSE(theirs.is_discarded());
    for (const auto& [name, c] : calls) {
      // Parsing the dumped text gives both sides the same JSON type, in which member order does
      // not count. The script must return every name it was asked for, since indexing a const
      // object needs the key to exist.
      EXPECT_EQ(nlohmann::json::parse(mine[name].dump()), theirs[name])
          << name << "\nmine:   " << mine[name].dump() << "\noracle: " << theirs[name].dump();
    }
  }
}

}  // namespace
}  // namespace mq::testing
