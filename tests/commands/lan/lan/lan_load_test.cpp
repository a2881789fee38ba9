// Several terminals, each with its own session and box, sending restaurant
// orders, receivable payments and expenses to one server at the same time
// through "/rpc": every request gets one answer, every accepted write is
// stored once with its outbox event, refused ones leave nothing, and the
// balances, stock and boxes are the sums of what was accepted.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "commands/lan/lan/lan_server_fixture.hpp"
#include "core/money/money.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {
namespace {

using json::Json;

struct LoadTerminal {
  std::int64_t user;
  const char* pin;
  std::string device = {};
  std::string box = {};
  std::string token = {};
  std::string session = {};
};

// One request a terminal sent and the answer it got.
struct LoadRequest {
  std::string kind;  // what the test meant it for
  std::string target = {};  // the sale or order it names
  double amount = 0;
  std::string payment_id = {};  // an order payment's own id
  int status = 0;
  Json answer = {};

  bool ok() const { return answer.is_object() && answer.value("ok", false); }
  std::string error() const { return answer.is_object() ? answer.value("error", "") : ""; }
};

std::int64_t load_cents(double amount) { return money::to_cents(amount).value_or(-1); }

class LanLoadTest : public LanServerOn<RestaurantFixture> {
 protected:
  static constexpr int kRounds = 12;
  static constexpr double kSaleTotal = 100;
  static constexpr double kBurgerStock = 1000;

  void SetUp() override {
    LanServerOn::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_clock("2025-03-01T12:00:00+00:00");
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    set_cash_control(1);
    exec(fmt::format("UPDATE product_warehouses_local SET qte = {} WHERE product_id = {}", kBurgerStock, kBurger));
    exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, updated_at) "
         "VALUES ('c-1', 5, 1, 'Luis', '0102030405', 'x')");
    for (const char* sale : {"s-1", "s-2"}) {
      exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, "
                       "grand_total, paid_amount, payment_statut, date, created_at, updated_at) VALUES ('{}', 1, 7, "
                       "2, 5, 'c-1', {}, 0, 'unpaid', '2025-02-01', '2025-02-01T10:00:00+00:00', 'x')",
                       sale, kSaleTotal));
    }
    m_terminals = {{7, "111111"}, {8, "222222"}, {9, "333333"}, {10, "123456"}};
    std::int64_t box_remote_id = 70;
    for (LoadTerminal& t : m_terminals) {
      add_pin_user(t.user, "admin", t.pin);
      t.device = "term-" + std::to_string(t.user);
      t.box = "box-" + std::to_string(t.user);
      insert_box(t.box, t.user, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, box_remote_id++);
      add_table(t.user, 50, true);
    }
    // One order every terminal tries to pay at once.
    add_table(kTable, 50, true);
    m_shared_order = create(order_request({dish(1)}));
    ASSERT_FALSE(m_shared_order.empty());
    m_port = start_server();
    for (LoadTerminal& t : m_terminals) {
      t.token = paired_token(m_port, t.device);
      const auto signed_in = lan_rpc_envelope(m_port, t.token, "auth_login_pin", {{"pin", t.pin}});
      t.session = signed_in["data"].value("lan_session_token", "");
      ASSERT_FALSE(t.session.empty()) << signed_in.dump();
    }
    m_anonymous.device = "term-sin-sesion";
    m_anonymous.token = paired_token(m_port, m_anonymous.device);
  }

  // Sends one command as the terminal (its session, if it has one) and keeps
  // what it answered in `log`.
  const LoadRequest& send(const LoadTerminal& t, std::vector<LoadRequest>& log, LoadRequest r, const char* cmd,
                          const Json& args) {
    Json body = Json::object();
    body["cmd"] = cmd;
    body["args"] = args;
    std::string headers = "X-Terminal-Token: " + t.token + "\r\n";
    if (!t.session.empty()) headers += "X-Session-Token: " + t.session + "\r\n";
    const auto answer = lan_raw_http(m_port, lan_post("/rpc", body.dump(), "application/json", headers));
    r.status = answer.status;
    auto parsed = json::parse(answer.body);
    r.answer = parsed.ok() ? *parsed : Json(answer.body);
    log.push_back(std::move(r));
    return log.back();
  }
  static Json receivable_args(const std::string& sale, double amount, const std::string& device) {
    return Json{{"request",
                 {{"sale_local_id", sale}, {"payment_method_id", kCash}, {"amount", amount}, {"change", 0},
                  {"date", "2025-03-01"}, {"device_id", device}}}};
  }
  static Json expense_args(double amount) {
    return Json{{"request",
                 {{"date", "2025-03-01"}, {"warehouse_id", kWarehouse}, {"expense_category_id", -3},
                  {"details", "Hielo"}, {"amount", amount}}}};
  }
  static Json order_pay_args(const std::string& order, const std::string& payment_id, double amount) {
    return Json{{"request",
                 {{"sale_local_id", order},
                  {"payments", Json::array({payment(payment_id.c_str(), kCash, amount)})},
                  {"device_id", ""}}}};
  }

  // What terminal `index` sends, in order: the shared order's payment, then
  // rounds of a payment on one of the two sales and an expense, with an
  // order opened, added to and paid at its own table every fourth round and
  // a payment of a sale that does not exist every fourth round.
  void work_of(std::size_t index, std::vector<LoadRequest>& log) {
    const LoadTerminal& t = m_terminals[index];
    const std::string name = std::to_string(t.user);
    send(t, log, {"shared order payment", m_shared_order, 11.5, "pc-" + name}, "pay_restaurant_order",
         order_pay_args(m_shared_order, "pc-" + name, 11.5));
    const double payment = 6 + static_cast<double>(index);
    for (int round = 0; round < kRounds; ++round) {
      const std::string sale = round % 2 == 0 ? "s-1" : "s-2";
      send(t, log, {"payment", sale, payment}, "register_receivable_payment", receivable_args(sale, payment, t.device));
      const double spent = 2.5 + static_cast<double>(index);
      send(t, log, {"expense", "", spent}, "create_expense", expense_args(spent));
      if (round % 4 == 3) {
        send(t, log, {"stray payment", "s-nada", 1}, "register_receivable_payment",
             receivable_args("s-nada", 1, t.device));
      }
      if (round % 4 == 1) {
        Json request = order_request({dish(1)});
        request["table_id"] = t.user;
        const LoadRequest& opened = send(t, log, {"order"}, "create_restaurant_order", create_args(request));
        if (!opened.ok()) continue;
        const std::string order = opened.answer["data"];
        send(t, log, {"order lines", order}, "append_restaurant_order_items", append_args(order, {dish(1)}));
        const std::string payment_id = "po-" + name + "-" + std::to_string(round);
        send(t, log, {"order payment", order, 23, payment_id}, "pay_restaurant_order",
             order_pay_args(order, payment_id, 23));
      }
    }
  }

  // The rows of `sql` by their first column: the rest of the row, "|"
  // between columns. A first column met again is kept as "<key> (again)".
  std::map<std::string, std::string> rows_by_key(const std::string& sql) {
    std::map<std::string, std::string> out;
    for (const auto& line : rows(database(), sql)) {
      const auto bar = line.find('|');
      std::string key = line.substr(0, bar);
      while (out.contains(key)) key += " (again)";
      out[key] = bar == std::string::npos ? "" : line.substr(bar + 1);
    }
    return out;
  }

  std::vector<LoadTerminal> m_terminals;
  LoadTerminal m_anonymous{0, ""};
  std::string m_shared_order;
  int m_port = 0;
};

TEST_F(LanLoadTest, EveryAnswerOnceEveryAcceptedWriteOnceAndBalancesAreTheirSums) {
  std::vector<std::vector<LoadRequest>> logs(m_terminals.size() + 1);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < m_terminals.size(); ++i) {
    senders.emplace_back([this, i, &logs] { work_of(i, logs[i]); });
  }
  // A paired terminal nobody signed in on, on a server with desktop users.
  senders.emplace_back([this, &logs] {
    for (int i = 0; i < 4; ++i) {
      // The refusal each gets is kept as its target.
      send(m_anonymous, logs.back(), {"no session", "Sin sesion activa"}, "register_receivable_payment",
           receivable_args("s-1", 5, m_anonymous.device));
      send(m_anonymous, logs.back(), {"no session", "Sin sesion activa"}, "create_expense",
           expense_args(5));
      send(m_anonymous, logs.back(), {"no session", "Sin sesion activa"}, "create_restaurant_order",
           create_args(order_request()));
    }
  });
  for (auto& sender : senders) sender.join();

  // What the answers say was accepted, by local id: payments as "sale user
  // box cents", expenses as "user box cents", paid orders as "payer burgers".
  std::map<std::string, std::string> payments, expenses, paid_orders;
  std::map<std::string, std::int64_t> sale_paid_cents, box_expense_cents;
  int over_balance = 0, burgers_sold = 0;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const LoadTerminal& t = i == m_terminals.size() ? m_anonymous : m_terminals[i];
    for (const LoadRequest& r : logs[i]) {
      SCOPED_TRACE(t.device + " " + r.kind + " " + r.answer.dump());
      ASSERT_EQ(r.status, 200);
      ASSERT_TRUE(r.answer.is_object() && r.answer.contains("ok"));
      const std::string by_box = fmt::format("{} {} {}", t.user, t.box, load_cents(r.amount));
      if (r.kind == "no session") {
        EXPECT_EQ(r.error(), r.target);
      } else if (r.kind == "stray payment") {
        EXPECT_FALSE(r.ok());
      } else if (r.kind == "payment" && !r.ok()) {
        EXPECT_EQ(r.error().rfind("El monto excede el saldo pendiente: ", 0), 0u);
        ++over_balance;
      } else if (r.kind == "payment") {
        EXPECT_TRUE(payments.emplace(r.answer["data"].value("payment_local_id", ""), r.target + " " + by_box).second);
        sale_paid_cents[r.target] += load_cents(r.amount);
      } else if (r.kind == "shared order payment" && !r.ok()) {
        EXPECT_EQ(r.error(), "La orden ya fue cobrada o anulada.");
      } else if (r.kind == "expense") {
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(expenses.emplace(r.answer["data"].value("local_id", ""), by_box).second);
        box_expense_cents[t.box] += load_cents(r.amount);
      } else {
        ASSERT_TRUE(r.ok());
        if (r.payment_id.empty()) continue;
        EXPECT_EQ(r.answer["data"], r.target);
        // A paid order is the sale of the user who took its money.
        const int burgers = r.kind == "order payment" ? 2 : 1;
        EXPECT_TRUE(paid_orders.emplace(r.target, fmt::format("{} {}", t.user, burgers)).second);
        EXPECT_TRUE(payments.emplace(r.payment_id, r.target + " " + by_box).second);
        burgers_sold += burgers;
      }
    }
  }
  // The shared order was paid once; the terminals offered more than the two
  // sales owe.
  EXPECT_EQ(paid_orders.count(m_shared_order), 1u);
  EXPECT_GT(over_balance, 0);
  EXPECT_EQ(expenses.size(), m_terminals.size() * kRounds);
  EXPECT_EQ(paid_orders.size(), 1 + m_terminals.size() * kRounds / 4);

  // Stored once each, as accepted, and nothing else.
  EXPECT_EQ(rows_by_key("SELECT local_id, sale_local_id || ' ' || user_id || ' ' || box_id || ' ' || "
                        "money_cents(montant) FROM payment_sales"),
            payments);
  EXPECT_EQ(rows_by_key("SELECT local_id, user_id || ' ' || box_id || ' ' || money_cents(amount) FROM expenses_local"),
            expenses);
  EXPECT_EQ(rows_by_key("SELECT s.local_id, s.user_id || ' ' || CAST(SUM(d.quantity) AS INTEGER) FROM sales s "
                        "JOIN sale_details d ON d.sale_local_id = s.local_id GROUP BY s.local_id"),
            paid_orders);

  // One outbox event each, of the accepted writes only.
  std::map<std::string, std::string> events;
  for (const auto& [id, row] : payments) {
    if (row.starts_with("s-")) events["payment.created " + id] = "1";
  }
  for (const auto& [id, row] : expenses) events["expense.created " + id] = "1";
  for (const auto& [id, row] : paid_orders) events["sale.created " + id] = "1";
  EXPECT_EQ(rows_by_key("SELECT type || ' ' || local_entity_id, COUNT(*) FROM sync_events GROUP BY 1"), events);

  // Each sale's balance is the sum of its accepted payments, each order is
  // paid whole, the stock lost what the paid orders took, and each box holds
  // its user's expenses.
  for (const char* sale : {"s-1", "s-2"}) {
    SCOPED_TRACE(sale);
    const std::int64_t paid = sale_paid_cents[sale];
    EXPECT_LE(paid, load_cents(kSaleTotal));
    EXPECT_EQ(text_of(fmt::format("SELECT money_cents(paid_amount) || ' ' || payment_statut FROM sales "
                                  "WHERE local_id = '{}'", sale)),
              fmt::format("{} {}", paid, paid == load_cents(kSaleTotal) ? "paid" : paid == 0 ? "unpaid" : "partial"));
  }
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sales WHERE local_id NOT IN ('s-1', 's-2') AND NOT (payment_statut = 'paid' "
                   "AND money_cents(paid_amount) = money_cents(grand_total))"),
            0);
  EXPECT_EQ(real_of(fmt::format("SELECT qte FROM product_warehouses_local WHERE product_id = {}", kBurger)),
            kBurgerStock - burgers_sold);
  std::map<std::string, std::string> box_sums;
  for (const auto& [box, cents] : box_expense_cents) box_sums[box] = std::to_string(cents);
  EXPECT_EQ(rows_by_key("SELECT box_id, SUM(money_cents(amount)) FROM expenses_local GROUP BY box_id"), box_sums);
}

}  // namespace
}  // namespace mq::testing
