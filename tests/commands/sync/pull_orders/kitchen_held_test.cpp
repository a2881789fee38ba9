// The kitchen state is the shop's: no event tells the cloud of it. A dish
// done or an order marked ready here on an order the cloud holds stands over
// every pull of the cloud's order while the cloud's kitchen word is the one
// it was made over; a word the cloud changed since wins, logged.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/orders_pull_fixture.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {
namespace {

using json::Json;

constexpr const char* kNow = "2026-03-04T05:06:07+00:00";

class KitchenHeldTest : public OrdersPullFixture {
 protected:
  // Order 42 as the cloud has it, two dishes still to make.
  static Json cloud_order(const char* kitchen) {
    const auto dish = [](std::int64_t id) {
      return Json{{"remote_id", id}, {"product_id", 100}, {"quantity", 1}, {"unit_price", 5}, {"total", 5}};
    };
    return {{"remote_id", 42},          {"warehouse_id", 3}, {"statut", "Ordenado"}, {"grand_total", 10},
            {"kitchen_status", kitchen}, {"details", Json::array({dish(501), dish(502)})}};
  }
  std::string in_page(const std::function<Result<void>(db::Conn&)>& step) {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    if (auto done = step(guard.conn()); !done.ok()) return done.error().message;
    return tx->commit("Error guardando la prueba").ok() ? "ok" : "commit failed";
  }
  std::string upsert(const Json& order) {
    return in_page([&](db::Conn& c) -> Result<void> {
      TRY(pull_orders::upsert_pulled_order(c, order, kCompany, kNow));
      return {};
    });
  }
  std::string close(const Json& closing) {
    return in_page([&](db::Conn& c) { return pull_orders::apply_order_close(c, closing, kCompany, kNow); });
  }
  // The order's kitchen state and is_cooking, then each dish's flag.
  std::string kitchen() {
    return text_of("SELECT COALESCE(kitchen_status, 'NULL') || ' ' || is_cooking || ' ' || (SELECT "
                   "group_concat(completed_res, '') FROM (SELECT completed_res FROM sale_details WHERE sale_local_id "
                   "= 'remote-order-42' ORDER BY local_id)) FROM sales WHERE local_id = 'remote-order-42'");
  }
  static bool names_a_replacement(LogCapture& log) {
    for (const auto& line : log.messages()) {
      if (line.find("la nube cambió el registro") != std::string::npos) return true;
    }
    return false;
  }
};

struct KitchenCase {
  const char* label;
  const char* command;  // run here on the pulled order
  const char* cloud_then;  // the cloud's kitchen word at the next pull
  const char* made;        // what the command left
  const char* after;       // after that pull
  bool logged;
};

TEST_F(KitchenHeldTest, AKitchenChangeHereStandsUntilTheCloudsKitchenWordChanges) {
  seed_product(100, "Café");
  const KitchenCase cases[] = {
      {"marked ready, the cloud unchanged", "mark_kitchen_order_ready", "preparing", "ready 0 11", "ready 0 11",
       false},
      {"a dish done, the cloud unchanged", "toggle_kitchen_item", "preparing", "preparing 1 10", "preparing 1 10",
       false},
      // A pull keeps the stored is_cooking of an open order.
      {"marked ready, the cloud sent it back to the kitchen", "mark_kitchen_order_ready", "pending", "ready 0 11",
       "pending 0 00", true},
      {"a dish done, the cloud marked the order ready", "toggle_kitchen_item", "ready", "preparing 1 10",
       "ready 1 00", true},
      // The cloud now agrees: nothing is replaced, and the mark is settled.
      {"marked ready, the cloud marked it ready too", "mark_kitchen_order_ready", "ready", "ready 0 11", "ready 0 00",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sale_details; DELETE FROM sales");
    ASSERT_EQ(upsert(cloud_order("preparing")), "ok");
    ASSERT_EQ(kitchen(), "preparing 1 00");
    if (std::string(c.command) == "toggle_kitchen_item") {
      (void)ok(c.command, {{"request", {{"detail_local_id", "remote-saled-501"}, {"completed", true}}}});
    } else {
      (void)ok(c.command, {{"saleLocalId", "remote-order-42"}});
    }
    EXPECT_EQ(kitchen(), c.made);
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events"), "0") << "the cloud is told of no kitchen state";
    LogCapture log;
    ASSERT_EQ(upsert(cloud_order(c.cloud_then)), "ok");
    EXPECT_EQ(kitchen(), c.after);
    EXPECT_EQ(names_a_replacement(log), c.logged);
    const bool cloud_kept_its_word = std::string(c.cloud_then) == "preparing";
    EXPECT_EQ(text_of("SELECT kitchen_edit_over IS NOT NULL FROM sales"), cloud_kept_its_word ? "1" : "0");
    // Once given up, the cloud's order is written whole again.
    if (!cloud_kept_its_word) {
      ASSERT_EQ(upsert(cloud_order("preparing")), "ok");
      EXPECT_EQ(text_of("SELECT kitchen_status || ' ' || (SELECT SUM(completed_res) FROM sale_details) FROM sales"),
                "preparing 0");
    }
  }
}

// A paid prepaid order the kitchen still shows: the cloud's kitchen list
// carries its kitchen word, held over in the same way.
TEST_F(KitchenHeldTest, AReadyPrepaidOrderStaysReadyOverTheCloudsUnchangedKitchenWord) {
  seed_product(100, "Café");
  ASSERT_EQ(upsert(cloud_order("preparing")), "ok");
  exec("UPDATE sales SET restaurant_payment_flow = 'prepaid', payment_statut = 'paid', statut = 'completed'");
  (void)ok("mark_kitchen_order_ready", {{"saleLocalId", "remote-order-42"}});
  ASSERT_EQ(kitchen(), "ready 0 11");
  ASSERT_EQ(close(Json{{"remote_id", 42}, {"statut", "completed"}, {"kitchen_status", "preparing"}}), "ok");
  EXPECT_EQ(kitchen(), "ready 0 11");
  {
    LogCapture log;
    ASSERT_EQ(close(Json{{"remote_id", 42}, {"statut", "completed"}, {"kitchen_status", "pending"}}), "ok");
    EXPECT_EQ(kitchen(), "pending 1 11");
    EXPECT_TRUE(names_a_replacement(log));
  }
}

// An order the cloud does not hold yet has no cloud word to be held over:
// it carries no mark.
TEST_F(KitchenHeldTest, AnOrderMadeHereAndNotYetSentCarriesNoMark) {
  seed_product(100, "Café");
  ASSERT_EQ(upsert(cloud_order("preparing")), "ok");
  exec("UPDATE sales SET remote_id = NULL");
  (void)ok("mark_kitchen_order_ready", {{"saleLocalId", "remote-order-42"}});
  (void)ok("toggle_kitchen_item", {{"request", {{"detail_local_id", "remote-saled-501"}, {"completed", false}}}});
  EXPECT_EQ(kitchen(), "ready 0 01");
  EXPECT_EQ(text_of("SELECT COALESCE(kitchen_edit_over, 'NULL') FROM sales"), "NULL");
}

}  // namespace
}  // namespace mq::testing
