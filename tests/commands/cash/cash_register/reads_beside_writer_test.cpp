// A long report holds a read connection of its own: meanwhile the till's
// box state is read, a cash movement written and read back, on the page's
// road and a terminal's, and the report answers once let go.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "core/db/database.hpp"
#include "support/lan_row_call.hpp"

namespace mq {
namespace {

using json::Json;

// Once armed, holds the statement of the connection it is set on at its
// first instructions, until let go.
struct Latch {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool entered = false;
  bool let_go = false;

  static int hold(void* self) {
    auto& latch = *static_cast<Latch*>(self);
    std::unique_lock lock(latch.mutex);
    if (!latch.armed) return 0;
    latch.entered = true;
    latch.changed.notify_all();
    latch.changed.wait(lock, [&] { return latch.let_go; });
    return 0;
  }
  void arm() {
    std::lock_guard lock(mutex);
    armed = true;
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  // False when nothing reached the held connection in time: the command
  // read elsewhere.
  bool entered_within(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    let_go = true;
    changed.notify_all();
  }
};

class ReadsBesideWriterTest : public testing::CashFixture {};

TEST_F(ReadsBesideWriterTest, TheTillIsAnsweredWhileALongReportHoldsItsReadConnection) {
  grant({"reports_view"});
  open_box();
  Latch latch;
  {
    // The idle read connection the report takes next.
    auto held = database().read();
    ASSERT_TRUE(held.ok()) << held.error().message;
    sqlite3_progress_handler(held->conn().raw(), 1, &Latch::hold, &latch);
  }
  latch.arm();
  auto report = std::async(std::launch::async, [this] {
    return call("run_report", {{"reportType", "sales_by_payment"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}});
  });
  latch.wait_entered();

  // The writer is free, and the till's commands all answer.
  EXPECT_TRUE(database().for_test_try_lock().has_value());
  const auto status = call("cash_register_status");
  EXPECT_TRUE(status.ok) << status.json;
  EXPECT_NE(status.json.find("\"b1\""), std::string::npos) << status.json;
  const auto moved = call("create_cash_movement", movement_request("ingreso", 5));
  EXPECT_TRUE(moved.ok) << moved.json;
  // A read after the write sees it.
  const auto movements = call("get_cash_movements");
  EXPECT_TRUE(movements.ok) << movements.json;
  EXPECT_NE(movements.json.find("ingreso"), std::string::npos) << movements.json;
  const auto terminal = testing::run_lan_row(
      app(), "cash_register_status", Json::object(),
      LanSessionContext{.device_id = "t1", .permissions = {}, .user_id = kUser, .empresa_id = kCompany});
  EXPECT_NE(terminal.find("\"b1\""), std::string::npos) << terminal;

  latch.release();
  const auto answered = report.get();
  EXPECT_TRUE(answered.ok) << answered.json;
  // The held connection goes, its handler with it.
  database().renew_read_connections();
}

// The lists of purchases, expenses, payables, suppliers, clients, quotations,
// returnable sales, held carts, returns and store-credit balances, on the
// page's road and a terminal's, read on a connection of their own: held
// there, they leave the writer free for the till's next sale or movement.
TEST_F(ReadsBesideWriterTest, ALongListOfTheBackOfficeLeavesTheWriterFree) {
  grant({"Purchases_view", "expense_view", "record_view", "payment_purchases_view"});
  open_box();
  struct Case {
    const char* command;
    Json args;
    bool terminal;
  };
  const std::vector<Case> cases = {
      {"get_purchases", Json::object(), false},
      {"get_purchase_detail", {{"localId", "c1"}}, false},
      {"get_expenses", Json::object(), false},
      {"get_expense_detail", {{"localId", "g1"}}, false},
      {"list_purchases_expenses", Json::object(), false},
      {"list_purchases_expenses", Json::object(), true},
      {"get_expenses", Json::object(), true},
      {"get_payables", Json::object(), false},
      {"get_payables_by_supplier", {{"supplierLocalId", "prov-1"}}, true},
      {"get_purchase_payments", {{"localId", "c1"}}, false},
      {"get_suppliers", Json::object(), true},
      {"search_suppliers", {{"query", "a"}}, false},
      {"get_clients", {{"page", 1}, {"perPage", 20}, {"search", ""}}, false},
      {"search_clients", {{"query", "a"}}, false},
      {"get_client_detail", {{"localId", "cl1"}}, true},
      {"get_quotations", {{"page", 1}, {"perPage", 20}, {"search", ""}}, false},
      {"get_quotations", {{"page", 1}, {"perPage", 20}, {"search", ""}}, true},
      {"get_quotation_detail", {{"localId", "q1"}}, true},
      {"search_sales_for_return", {{"query", "a"}}, false},
      {"get_sale_for_return", {{"saleLocalId", "s1"}}, false},
      {"get_held_orders", Json::object(), true},
      {"resume_held_order", {{"id", 1}}, true},
      {"get_sale_returns", {{"page", 1}, {"perPage", 20}, {"search", ""}}, true},
      {"get_advance_balance", {{"entityType", "client"}, {"entityLocalId", "cl1"}}, true},
      {"get_advance_balances", {{"entityType", "client"}, {"localIds", {"cl1", "cl2"}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.terminal ? " from a terminal" : ""));
    Latch latch;
    {
      auto held = database().read();
      ASSERT_TRUE(held.ok()) << held.error().message;
      sqlite3_progress_handler(held->conn().raw(), 1, &Latch::hold, &latch);
    }
    latch.arm();
    auto list = std::async(std::launch::async, [&]() -> std::string {
      if (!c.terminal) return call(c.command, c.args).json;
      return testing::run_lan_row(
          app(), c.command, c.args,
          LanSessionContext{.device_id = "t1", .permissions = {}, .user_id = kUser, .empresa_id = kCompany});
    });
    const bool held_there = latch.entered_within(std::chrono::seconds(20));
    EXPECT_TRUE(held_there) << "no leyó en una conexión de lectura";
    if (held_there) {
      EXPECT_TRUE(database().for_test_try_lock().has_value());
      const auto moved = call("create_cash_movement", movement_request("ingreso", 5));
      EXPECT_TRUE(moved.ok) << moved.json;
    }
    latch.release();
    const std::string answered = list.get();
    EXPECT_FALSE(answered.empty());
    database().renew_read_connections();
  }
}

}  // namespace
}  // namespace mq
