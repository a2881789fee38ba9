// The stock a pull lays over a pulled product: the cloud's figure with the
// shop's changes the cloud has not acknowledged, taken from the stock's
// ledger whatever made them; a change no event of its own carries reaches
// the cloud as an adjustment; and a change whose push answer was lost is
// never counted twice. Pushes go through the stand-in cloud (PushModel),
// which counts an event once by its id.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "commands/sync/pull_rebase/rebase_rows.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {
namespace {

class PulledStockTest : public RebaseFixture {
 protected:
  void SetUp() override {
    RebaseFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"work_orders_add", "work_orders_view", "vehicles_manage"});
    exec("UPDATE auth_session SET type_company_json = '[\"general\",\"TALLERES\"]' WHERE id = 1");
    add_client("cl-ana", 40, "Ana", "0102030405");
    exec("INSERT INTO vehicles_local (local_id, empresa_id, client_id, client_local_id, plate, brand, created_at, "
         "updated_at) VALUES ('veh-1', 1, 40, 'cl-ana', 'ABC123', 'Kia', 't', 't')");
    ok("fetch_work_order_statuses");
    cloud.route("POST", "/push", [this](const RecordedRequest& request) {
      const json::Json answer = model.answer(request.json());
      return m_answers_lost ? FakeReply::status(503) : FakeReply::json(200, answer);
    });
  }

  // The cloud's copy of the product's stock in the warehouse, pulled.
  void pull_stock(std::int64_t id, double cloud_qte) {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    const Json copy{{"product_id", id}, {"warehouse_id", kWarehouse}, {"qte", cloud_qte}};
    const auto applied = pull_sync::apply_pulled_product_warehouses(
        guard.conn(), {{"product_warehouses", {{"created", Json::array({copy})}}}}, kPushNow);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    ASSERT_TRUE(tx->commit("").ok());
  }
  std::string stock(std::int64_t id) { return rebase::product_stock(*this, id); }
  // A push of whatever is due: answered by the stand-in cloud, or counted
  // there with its answer lost on the way back.
  void push(bool answer_lost) {
    m_answers_lost = answer_lost;
    (void)call("sync_pending_events");
  }

  static Json work_order_request(std::int64_t product, double quantity) {
    Json line{{"product_id", product}, {"type_product", "1"}, {"product_name", "Leche"}, {"quantity", quantity},
              {"unit_price", 4},       {"unit_cost", 1},      {"total", 4 * quantity}};
    return {{"request",
             {{"vehicle_local_id", "veh-1"}, {"client_id", 40}, {"client_local_id", "cl-ana"},
              {"warehouse_id", kWarehouse}, {"sub_total", 4 * quantity}, {"tax_net", 0}, {"discount", 0},
              {"grand_total", 4 * quantity}, {"lines", Json::array({line})}}}};
  }

  bool m_answers_lost = false;
};

// A command run on a pulled product, and its stock after it.
struct StockCase {
  const char* label;
  const char* command;
  std::function<Json(std::int64_t)> args;
  double made;
};

// A purchase and a work order write no event of their own: the owner tells
// the cloud of each as an adjustment, so a pull of the cloud's copy before
// the push keeps it, and after the push (the cloud counted it) keeps it once.
TEST_F(PulledStockTest, AChangeWithNoEventOfItsOwnStandsThroughThePullAndIsCountedOnce) {
  const std::vector<StockCase> cases = {
      {"a purchase of 10", "create_purchase",
       [](std::int64_t id) { return purchase_request({purchase_line(id, 10, 2)}, {}, 20); }, 40},
      {"a work order of 5", "create_work_order", [](std::int64_t id) { return work_order_request(id, 5); }, 25},
  };
  std::int64_t id = 930;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    ASSERT_NO_FATAL_FAILURE(pull(RebasedKind::Product, id, false));
    ASSERT_EQ(stock(id), "30.00");
    ok(c.command, c.args(id));
    const std::string made = fmt::format("{:.2f}", c.made);
    EXPECT_EQ(stock(id), made);
    const double moved = c.made - 30;
    EXPECT_EQ(text_of(fmt::format("SELECT printf('%s %.2f', json_extract(payload_json, '$.details[0].type'), "
                                  "json_extract(payload_json, '$.details[0].quantity')) FROM sync_events WHERE type = "
                                  "'adjustment.created' AND json_extract(payload_json, '$.details[0].product_id') = {}",
                                  id)),
              fmt::format("{} {:.2f}", moved > 0 ? "add" : "sub", std::fabs(moved)));

    ASSERT_NO_FATAL_FAILURE(pull_stock(id, 30));
    EXPECT_EQ(stock(id), made) << "the cloud's copy before the push";
    push(false);
    ASSERT_NO_FATAL_FAILURE(pull_stock(id, c.made));
    EXPECT_EQ(stock(id), made) << "the cloud's copy once it counted the change";
  }
}

// A purchase's deletion tells the cloud only what its creation told it: one
// stocked while the shop did not send its stock (or before it did) was never
// counted there, so taking it back out is not sent either.
TEST_F(PulledStockTest, APurchaseDeletedTellsTheCloudOnlyWhatItsCreationTold) {
  struct DeletedPurchase {
    const char* label;
    const char* mode_at_creation;
    const char* deletion_told;
  };
  const std::vector<DeletedPurchase> cases = {
      {"made while the shop synced", "cloud", "1"},
      {"made while it did not", "local", "0"},
  };
  grant({"Purchases_view", "Purchases_delete"});
  std::int64_t id = 960;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    ASSERT_NO_FATAL_FAILURE(pull(RebasedKind::Product, id, false));
    exec(fmt::format("UPDATE app_meta SET value = '{}' WHERE key = 'sync_mode'", c.mode_at_creation));
    ok("create_purchase", purchase_request({purchase_line(id, 10, 2)}, {}, 20));
    exec("UPDATE app_meta SET value = 'cloud' WHERE key = 'sync_mode'");
    ASSERT_EQ(stock(id), "40.00");
    const std::string purchase = text_of("SELECT local_id FROM purchases_local ORDER BY rowid DESC LIMIT 1");
    ok("delete_purchase", Json{{"localId", purchase}});
    EXPECT_EQ(stock(id), "30.00");
    EXPECT_EQ(text_of(fmt::format("SELECT COUNT(*) FROM sync_events WHERE type = 'adjustment.created' AND "
                                  "json_extract(payload_json, '$.details[0].product_id') = {} AND "
                                  "json_extract(payload_json, '$.details[0].type') = 'sub'",
                                  id)),
              c.deletion_told);
  }
}

// A work order gives back to the cloud only what it told the cloud it took:
// what it took while the shop did not send its stock never left the cloud's
// count, so giving it back is not sent either, and the pull of the cloud's
// copy counts it once.
TEST_F(PulledStockTest, AWorkOrderGivingBackTellsTheCloudOnlyWhatItsTakesTold) {
  struct GivenBack {
    const char* label;
    const char* mode_at_creation;
    double raised_to;  // in cloud mode, before the give-back; 0: not raised
    double reduced_to;  // 0: deleted
    const char* told_back;  // the adjustments that add stock back
    double after_pull;  // what a pull of the cloud's count then lays
  };
  // Reduced, an order made untold keeps 2 the cloud never counted out.
  const std::vector<GivenBack> cases = {
      {"made while the shop synced, deleted", "cloud", 0, 0, "add 5.00", 30},
      {"made while it did not, deleted", "local", 0, 0, "", 30},
      {"made while it did not, reduced", "local", 0, 2, "", 30},
      {"made while it did not, raised while it did, deleted", "local", 8, 0, "add 3.00", 30},
      {"made while the shop synced, reduced", "cloud", 0, 2, "add 3.00", 28},
  };
  grant({"work_orders_edit", "work_orders_delete"});
  std::int64_t id = 980;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    ASSERT_NO_FATAL_FAILURE(pull(RebasedKind::Product, id, false));
    exec(fmt::format("UPDATE app_meta SET value = '{}' WHERE key = 'sync_mode'", c.mode_at_creation));
    const Json made = ok("create_work_order", work_order_request(id, 5));
    exec("UPDATE app_meta SET value = 'cloud' WHERE key = 'sync_mode'");
    ASSERT_EQ(stock(id), "25.00");
    // The cloud's count once it counted what it was told.
    double cloud = c.mode_at_creation == std::string("cloud") ? 25 : 30;
    const auto edit = [&](double quantity) {
      Json request = work_order_request(id, quantity)["request"];
      request["local_id"] = made["local_id"];
      request["lines"][0]["local_id"] = made["lines"][0]["local_id"];
      ok("update_work_order", Json{{"request", request}});
    };
    if (c.raised_to > 0) {
      edit(c.raised_to);
      cloud -= c.raised_to - 5;
    }
    if (c.reduced_to > 0) {
      edit(c.reduced_to);
    } else {
      ok("delete_work_order", Json{{"localId", made["local_id"]}});
    }
    const double shelf = 30 - c.reduced_to;
    EXPECT_EQ(stock(id), fmt::format("{:.2f}", shelf));
    EXPECT_EQ(text_of(fmt::format("SELECT COALESCE(group_concat(printf('add %.2f', json_extract(payload_json, "
                                  "'$.details[0].quantity')), ' '), '') FROM sync_events WHERE type = "
                                  "'adjustment.created' AND json_extract(payload_json, '$.details[0].product_id') = {} "
                                  "AND json_extract(payload_json, '$.details[0].type') = 'add'",
                                  id)),
              c.told_back);

    push(false);
    const double told_back = c.told_back[0] == '\0' ? 0 : std::stod(c.told_back + 4);
    ASSERT_NO_FATAL_FAILURE(pull_stock(id, cloud + told_back));
    EXPECT_EQ(stock(id), fmt::format("{:.2f}", c.after_pull)) << "the cloud's copy once it counted what it was told";
  }
}

// Stock a return or a sale's deletion gave back here, while its event waits
// for the cloud, is laid back over the cloud's figure.
TEST_F(PulledStockTest, StockGivenBackWhileItsEventWaitsIsLaidBack) {
  const std::vector<StockCase> cases = {
      {"a return restocking 1", "create_sale_return", rebase::return_request, 31},
      {"a deleted sale restocking its 2",
       "delete_sales", [](std::int64_t id) { return Json{{"localIds", {"rs-" + std::to_string(id)}}}; }, 32},
  };
  std::int64_t id = 940;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    // The sale of two units of product 92, pushed and counted: the cloud's 30
    // is the figure after it.
    seed(RebasedKind::Sale, id);
    rebase::sold_line(*this, id);
    ASSERT_NO_FATAL_FAILURE(pull(RebasedKind::Product, 92, false));
    ok(c.command, c.args(id));
    const std::string made = fmt::format("{:.2f}", c.made);
    EXPECT_EQ(stock(92), made);
    ASSERT_NO_FATAL_FAILURE(pull_stock(92, 30));
    EXPECT_EQ(stock(92), made) << "the cloud's copy while the event waits";
    // Acknowledged, so the next case starts from the cloud's figure.
    push(false);
    ASSERT_NO_FATAL_FAILURE(pull_stock(92, 30));
  }
}

// A count and a sale reach the cloud and their answers are lost: the pull
// keeps the local figure rather than count them twice, with a line saying
// so; the push's re-send under the same id settles them, and the pull then
// lays the cloud's figure, which holds them once.
TEST_F(PulledStockTest, AChangeWhoseAnswerWasLostIsNeverCountedTwice) {
  open_box();
  const std::vector<StockCase> cases = {
      {"a count of 50", "adjust_product_stock",
       [](std::int64_t id) {
         return Json{{"request", {{"product_id", id}, {"warehouse_id", kWarehouse}, {"mode", "set"}, {"value", 50},
                                  {"reason", "conteo"}}}};
       },
       50},
      {"a sale of 16", "create_sale",
       [](std::int64_t id) {
         const std::string sale = "lost-" + std::to_string(id);
         return sale_request(sale.c_str(), {line((sale + "-d").c_str(), id, 16, 3)},
                             {payment((sale + "-p").c_str(), kCash, 48)});
       },
       14},
  };
  std::int64_t id = 950;
  int hour = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    ASSERT_NO_FATAL_FAILURE(pull(RebasedKind::Product, id, false));
    ok(c.command, c.args(id));
    const std::string made = fmt::format("{:.2f}", c.made);
    push(true);
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events WHERE status = 'pending' AND sent_at_least_once = 1"), "1");
    {
      LogCapture log;
      ASSERT_NO_FATAL_FAILURE(pull_stock(id, c.made));
      EXPECT_EQ(stock(id), made) << "the cloud's copy holding the change";
      EXPECT_THAT(log.messages(), ::testing::Contains(::testing::HasSubstr("se conserva el stock local")));
    }
    set_clock(fmt::format("2026-05-01T{}:00:00+00:00", ++hour).c_str());
    push(false);
    EXPECT_EQ(text_of("SELECT COUNT(*) FROM sync_events WHERE status IN ('pending','failed')"), "0");
    ASSERT_NO_FATAL_FAILURE(pull_stock(id, c.made));
    EXPECT_EQ(stock(id), made) << "settled";
  }
}

}  // namespace
}  // namespace mq::testing
