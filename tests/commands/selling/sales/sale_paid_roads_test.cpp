// One sale of 10.00 with the same amount paid through each road that records
// what a sale was paid: a later payment, a receivable payment, a payment
// edited down, a restaurant order's payment and a pulled sale whose payment
// is still to send. Every road must leave the same paid amount and state.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using json::Json;

class SalePaidRoadsTest : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"payment_sales_edit", "payment_sales_delete"});
    insert_box("box-roads", kUser, "2025-03-01T08:00:00+00:00");
    add_table(kTable, 50, false);
  }

  std::string sale_row(const std::string& id) {
    return text_of("SELECT paid_amount || '|' || payment_statut FROM sales WHERE local_id = '" + id + "'");
  }
  // A stored sale of 10.00 with nothing paid.
  void owing_sale(const std::string& id) {
    add_sale(id.c_str(), kUser, "2025-03-01T09:00:00+00:00", 10);
    exec("UPDATE sales SET sri_state = 'AUTORIZADO', remote_id = 700 + rowid WHERE local_id = '" + id + "'");
  }

  // The roads: each stores a sale of 10.00, records `paid` on it and answers
  // its paid amount and state, or the refusal.
 public:
  std::string later_payment(const std::string& id, double paid) {
    owing_sale(id);
    const auto answer =
        call("add_sale_payment", {{"saleLocalId", id}, {"paymentMethodId", kCash}, {"amount", paid}, {"change", 0}});
    return answer.ok ? sale_row(id) : answer.json;
  }
  std::string receivable_payment(const std::string& id, double paid) {
    owing_sale(id);
    const auto answer = call("register_receivable_payment",
                             {{"request",
                               {{"sale_local_id", id}, {"payment_method_id", kCash}, {"amount", paid}, {"change", 0},
                                {"date", "2025-03-01"}, {"device_id", "any"}}}});
    return answer.ok ? sale_row(id) : answer.json;
  }
  std::string edited_payment(const std::string& id, double paid) {
    owing_sale(id);
    add_payment({(id + "-p").c_str(), id.c_str(), kCash, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    exec("UPDATE sales SET paid_amount = 10, payment_statut = 'paid' WHERE local_id = '" + id + "'");
    const auto answer = call("update_sale_payment",
                             {{"request", {{"payment_local_id", id + "-p"}, {"payment_method_id", kCash}, {"amount", paid}}}});
    return answer.ok ? sale_row(id) : answer.json;
  }
  std::string restaurant_payment(const std::string&, double paid) {
    const std::string order = create(order_request({dish(1)}));
    exec("UPDATE sales SET grand_total = 10, sub_total = 10, tax_net = 0 WHERE local_id = '" + order + "'");
    const std::string payment_id = order + "-p";
    Json request{{"sale_local_id", order},
                 {"device_id", ""},
                 {"payments", Json::array({payment(payment_id.c_str(), kCash, paid)})}};
    const auto answer = call("pay_restaurant_order", {{"request", request}});
    return answer.ok ? sale_row(order) : answer.json;
  }
  // The whole amount is a local payment the cloud has not seen yet.
  std::string pulled_sale(const std::string& id, double paid) {
    owing_sale(id);
    const std::int64_t remote_id = 4000 + ++m_pulled;
    exec(fmt::format("UPDATE sales SET remote_id = {}, sync_status = 'synced' WHERE local_id = '{}'", remote_id, id));
    add_payment({(id + "-p").c_str(), id.c_str(), kCash, paid, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, created_at, updated_at) VALUES ('ev-" + id + "', 1, 'DEV', '" + id +
         "-p', 'payment.created', 'x', 'h-" + id + "', '{}', 'pending', 'x', 'x')");
    const Json record{{"remote_id", remote_id}, {"date", "2025-03-01 09:00:00"}, {"grand_total", 10.0},
                      {"paid_amount", 0},       {"payment_statut", "unpaid"},    {"payments", Json::array()}};
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    const auto outcome = pull_sales_page::apply_single_sale(guard.conn(), record, kCompany, "2025-03-01T12:00:00Z");
    if (outcome.kind != pull_sync::PulledSaleKind::Ready) return outcome.message;
    const std::string row = text_of_in(guard.conn(), id);
    if (auto done = tx->commit("Error guardando la prueba"); !done.ok()) return done.error().message;
    return row;
  }
 protected:
  static std::string text_of_in(db::Conn& c, const std::string& id) {
    auto st = c.prepare("SELECT paid_amount || '|' || payment_statut FROM sales WHERE local_id = ?1");
    if (!st.ok()) return st.error().message;
    st->bind(1, id);
    auto row = st->step();
    if (!row.ok() || !*row) return "no row";
    return st->text(0);
  }

  std::int64_t m_pulled = 0;
};

TEST_F(SalePaidRoadsTest, EveryRoadGivesTheSameStateForTheSameCents) {
  using Road = std::string (SalePaidRoadsTest::*)(const std::string&, double);
  const struct {
    const char* name;
    Road run;
  } roads[] = {
      {"later payment", &SalePaidRoadsTest::later_payment},
      {"receivable payment", &SalePaidRoadsTest::receivable_payment},
      {"payment edited", &SalePaidRoadsTest::edited_payment},
      {"restaurant payment", &SalePaidRoadsTest::restaurant_payment},
      {"pulled sale", &SalePaidRoadsTest::pulled_sale},
  };
  const struct {
    double paid;
    const char* row;
  } cases[] = {
      {9.99, "9.99|partial"},    // a cent short is no tolerance
      {10.00, "10.0|paid"},
      {9.995, "10.0|paid"},      // half a cent rounds up, once
      {9.994, "9.99|partial"},   // under half a cent stays short
      {5.005, "5.01|partial"},
  };
  int n = 0;
  for (const auto& road : roads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} of {}", road.name, c.paid));
      EXPECT_EQ((this->*road.run)(fmt::format("road-{}", ++n), c.paid), c.row);
    }
  }
}

}  // namespace
}  // namespace mq::testing
