// Several terminals, each with its own session and box, sending money work
// to one server at the same time through "/rpc": every request gets one
// answer, every accepted write is stored once with its outbox event, refused
// ones leave nothing, and the balances are the sums of what was accepted.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/lan/lan_server_fixture.hpp"
#include "commands/receivables/receivables_fixture.hpp"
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

// What one request was and the answer it got.
struct LoadRequest {
  std::size_t terminal;
  std::string kind;  // "payment", "expense", "stray payment", "no session"
  std::string sale;
  double amount;
  int status = 0;
  Json answer = {};
};

class LanLoadTest : public LanServerOn<ReceivablesFixture> {
 protected:
  static constexpr int kRounds = 12;
  static constexpr double kSaleTotal = 100;

  void SetUp() override {
    LanServerOn::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_clock("2025-03-01T12:00:00+00:00");
    exec("INSERT OR REPLACE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    set_cash_control(1);
    add_warehouse(2, kCompany, true);
    add_method(31, "Efectivo", "efectivo");
    add_client("c-1", 5, "Luis", "0102030405");
    for (const char* sale : {"s-1", "s-2"}) {
      add_owing_sale({.id = sale, .total = kSaleTotal, .client_id = 5, .client_local_id = "c-1"});
    }
    m_terminals = {{7, "111111"}, {8, "222222"}, {9, "333333"}, {10, "123456"}};
    std::int64_t box_remote_id = 70;
    for (LoadTerminal& t : m_terminals) {
      add_pin_user(t.user, "admin", t.pin);
      t.device = "term-" + std::to_string(t.user);
      t.box = "box-" + std::to_string(t.user);
      insert_box(t.box, t.user, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 0, box_remote_id++);
    }
    m_port = start_server();
    for (LoadTerminal& t : m_terminals) {
      t.token = paired_token(m_port, t.device);
      const auto signed_in = lan_rpc_envelope(m_port, t.token, "auth_login_pin", {{"pin", t.pin}});
      t.session = signed_in["data"].value("lan_session_token", "");
      ASSERT_FALSE(t.session.empty()) << signed_in.dump();
    }
    m_anonymous = paired_token(m_port, "term-sin-sesion");
  }

  static Json payment_args(const std::string& sale, double amount, const std::string& device) {
    return Json{{"request",
                 {{"sale_local_id", sale}, {"payment_method_id", 31}, {"amount", amount}, {"change", 0},
                  {"date", "2025-03-01"}, {"device_id", device}}}};
  }
  static Json expense_args(double amount) {
    return Json{{"request",
                 {{"date", "2025-03-01"}, {"warehouse_id", 2}, {"expense_category_id", -3},
                  {"details", "Hielo"}, {"amount", amount}}}};
  }

  // The requests of one terminal, in the order it sends them.
  std::vector<LoadRequest> plan_of(std::size_t terminal) const {
    std::vector<LoadRequest> plan;
    const double payment = 6 + static_cast<double>(terminal);
    for (int round = 0; round < kRounds; ++round) {
      plan.push_back({terminal, "payment", round % 2 == 0 ? "s-1" : "s-2", payment});
      plan.push_back({terminal, "expense", "", 2.5 + static_cast<double>(terminal)});
      if (round % 4 == 3) plan.push_back({terminal, "stray payment", "s-nada", 1});
    }
    return plan;
  }
  void send(LoadRequest& r) {
    const bool anonymous = r.kind == "no session";
    const LoadTerminal& t = m_terminals[anonymous ? 0 : r.terminal];
    const std::string cmd = r.kind == "expense" ? "create_expense" : "register_receivable_payment";
    const Json args = r.kind == "expense" ? expense_args(r.amount) : payment_args(r.sale, r.amount, t.device);
    Json body = Json::object();
    body["cmd"] = cmd;
    body["args"] = args;
    std::string headers = "X-Terminal-Token: " + (anonymous ? m_anonymous : t.token) + "\r\n";
    if (!anonymous) headers += "X-Session-Token: " + t.session + "\r\n";
    const auto answer = lan_raw_http(m_port, lan_post("/rpc", body.dump(), "application/json", headers));
    r.status = answer.status;
    auto parsed = json::parse(answer.body);
    r.answer = parsed.ok() ? *parsed : Json(answer.body);
  }

  // The rows of `sql` by their first column: the rest of the row, "|" between
  // columns. A first column met twice is kept twice, as "<key> (twice)".
  std::map<std::string, std::string> rows_by_key(const std::string& sql) {
    std::map<std::string, std::string> out;
    for (const auto& line : rows(database(), sql)) {
      const auto bar = line.find('|');
      std::string key = line.substr(0, bar);
      while (out.contains(key)) key += " (twice)";
      out[key] = bar == std::string::npos ? "" : line.substr(bar + 1);
    }
    return out;
  }

  std::vector<LoadTerminal> m_terminals;
  std::string m_anonymous;
  int m_port = 0;
};

std::int64_t load_cents(double amount) { return money::to_cents(amount).value_or(-1); }

TEST_F(LanLoadTest, EveryAnswerOnceEveryAcceptedWriteOnceAndBalancesAreTheirSums) {
  std::vector<std::vector<LoadRequest>> plans;
  for (std::size_t t = 0; t < m_terminals.size(); ++t) plans.push_back(plan_of(t));
  std::vector<LoadRequest> anonymous(6, LoadRequest{0, "no session", "s-1", 5});
  plans.push_back(anonymous);
  std::vector<std::thread> senders;
  for (auto& plan : plans) {
    senders.emplace_back([this, &plan] {
      for (LoadRequest& r : plan) send(r);
    });
  }
  for (auto& sender : senders) sender.join();

  // What the answers say was accepted, by local id: "sale user box cents" or
  // "user box cents".
  std::map<std::string, std::string> payments, expenses;
  std::map<std::string, std::int64_t> paid_cents, box_expense_cents;
  int refused_over_balance = 0;
  for (const auto& plan : plans) {
    for (const LoadRequest& r : plan) {
      SCOPED_TRACE(r.kind + " " + std::to_string(r.terminal) + " " + r.answer.dump());
      ASSERT_EQ(r.status, 200);
      ASSERT_TRUE(r.answer.is_object() && r.answer.contains("ok"));
      const LoadTerminal& t = m_terminals[r.terminal];
      const bool ok = r.answer.value("ok", false);
      if (r.kind == "no session") {
        EXPECT_EQ(r.answer.value("error", ""), "Sin sesion activa");
      } else if (r.kind == "stray payment") {
        EXPECT_FALSE(ok);
      } else if (r.kind == "expense") {
        ASSERT_TRUE(ok);
        const std::string id = r.answer.at("data").value("local_id", "");
        EXPECT_TRUE(expenses.emplace(id, fmt::format("{} {} {}", t.user, t.box, load_cents(r.amount))).second);
        box_expense_cents[t.box] += load_cents(r.amount);
      } else if (ok) {
        const std::string id = r.answer.at("data").value("payment_local_id", "");
        EXPECT_TRUE(
            payments.emplace(id, fmt::format("{} {} {} {}", r.sale, t.user, t.box, load_cents(r.amount))).second);
        paid_cents[r.sale] += load_cents(r.amount);
      } else {
        EXPECT_EQ(r.answer.value("error", "").rfind("El monto excede el saldo pendiente: ", 0), 0u);
        ++refused_over_balance;
      }
    }
  }
  // Each terminal tried more than the two sales owe.
  EXPECT_GT(refused_over_balance, 0);
  EXPECT_EQ(expenses.size(), m_terminals.size() * kRounds);

  // Stored once each, as accepted, and nothing else.
  EXPECT_EQ(rows_by_key("SELECT local_id, sale_local_id || ' ' || user_id || ' ' || box_id || ' ' || "
                        "money_cents(montant) FROM payment_sales"),
            payments);
  EXPECT_EQ(rows_by_key("SELECT local_id, user_id || ' ' || box_id || ' ' || money_cents(amount) FROM expenses_local"),
            expenses);

  // One outbox event each, of the accepted writes only.
  std::map<std::string, std::string> events_wanted;
  for (const auto& [id, row] : payments) events_wanted["payment.created " + id] = "1";
  for (const auto& [id, row] : expenses) events_wanted["expense.created " + id] = "1";
  EXPECT_EQ(rows_by_key("SELECT type || ' ' || local_entity_id, COUNT(*) FROM sync_events GROUP BY 1"), events_wanted);

  // Each sale's balance is the sum of its accepted payments; each box holds
  // its user's expenses.
  for (const char* sale : {"s-1", "s-2"}) {
    SCOPED_TRACE(sale);
    const std::int64_t paid = paid_cents[sale];
    EXPECT_LE(paid, load_cents(kSaleTotal));
    EXPECT_EQ(int_of(std::string("SELECT money_cents(paid_amount) FROM sales WHERE local_id = '") + sale + "'"), paid);
    EXPECT_EQ(text_of(std::string("SELECT payment_statut FROM sales WHERE local_id = '") + sale + "'"),
              paid == load_cents(kSaleTotal) ? "paid" : paid == 0 ? "unpaid" : "partial");
  }
  std::map<std::string, std::string> box_sums;
  for (const auto& [box, cents] : box_expense_cents) box_sums[box] = std::to_string(cents);
  EXPECT_EQ(rows_by_key("SELECT box_id, SUM(money_cents(amount)) FROM expenses_local GROUP BY box_id"), box_sums);
}

}  // namespace
}  // namespace mq::testing
