// What follows an order edit: the accounting buckets recomputed from the
// stored lines, and the `order.updated` event for an order the cloud knows,
// byte for byte as the orders pull searches it.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "core/version.hpp"

namespace mq {
namespace {

using json::Json;
using testing::RestaurantFixture;

// Holds one stored order of two lines, 20 net plus 3 VAT and 10 plus 1.5. It is the only sale, so
// the tests can update and read the sales table without a WHERE.
class OrderEditFollowUps : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_table(kTable, 4, true);
    order = create(order_request({dish(2), dish(1)}));
    line_b = line_ids(order).at(1);
  }

  // Gives the order the cloud id 900 and, unless the argument is null, sets the switch row to the
  // given text. Null leaves an existing row in place, so a caller that needs it absent must delete
  // it first.
  void let_the_cloud_know(const char* sync_switch) {
    exec("UPDATE sales SET remote_id = 900");
    if (sync_switch != nullptr) {
      exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
                       "('cloud_supports_order_sync', '") + sync_switch + "', 'x')");
    }
  }

  // 0.5 is the quantity to keep, not a factor, so sending it twice leaves half a dish both times.
  Json lower_b() {
    return edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line_b, 0.5})})}});
  }

  std::string order, line_b;
};

TEST_F(OrderEditFollowUps, BucketsFollowTheStoredLinesAndKeepTheSnapshotsOtherKeys) {
  // The stale 99 has to be replaced by the 3.0 of the remaining 15 % line, while the foreign key
  // zeta has to survive.
  exec(R"(UPDATE sales SET calculation_snapshot_json = '{"zeta":1,"accountingBuckets":{"iva15":99}}')");
  Json untaxed = dish(1);
  untaxed["tax_percent"] = 0.0;
  untaxed["total_price"] = 4.0;
  untaxed["unit_price"] = 4.0;
  Json at_12 = dish(1);
  at_12["tax_percent"] = 12.0;
  at_12["subtotal"] = 10.0;
  at_12["tax_net"] = 1.2;
  at_12["total_price"] = 11.2;
  Json at_7_5 = dish(1);
  at_7_5["tax_percent"] = 7.5;
  at_7_5["subtotal"] = 10.0;
  at_7_5["tax_net"] = 0.75;
  at_7_5["total_price"] = 10.75;
  ok("update_restaurant_order_lines",
     edit_args(order, Json{{"removed_detail_ids", Json::array({line_b})},
                           {"new_details", Json::array({untaxed, at_12, at_7_5})}}));
  const Json snapshot = Json::parse(text_of("SELECT calculation_snapshot_json FROM sales"));
  EXPECT_EQ(snapshot["zeta"], 1);
  const Json& b = snapshot["accountingBuckets"];
  EXPECT_DOUBLE_EQ(b["subtotal15"].get<double>(), 20.0);
  EXPECT_DOUBLE_EQ(b["iva15"].get<double>(), 3.0);
  EXPECT_DOUBLE_EQ(b["subtotal0"].get<double>(), 14.0);  // untaxed and 12 %
  // A rate of 7.5 is counted in the 8 bucket. 12 has no bucket, so its net joins subtotal0 (4 + 10
  // = 14) and its 1.2 of VAT shows only in totalIva.
  EXPECT_DOUBLE_EQ(b["subtotal8"].get<double>(), 10.0);
  EXPECT_DOUBLE_EQ(b["iva8"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(b["subtotal5"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(b["iva5"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(b["totalIva"].get<double>(), 3.0 + 1.2 + 0.75);
  // Exactly the eight keys read above: a further bucket, such as one for 12 %, would fail here.
  EXPECT_EQ(b.size(), 8u);
}

TEST_F(OrderEditFollowUps, AnUnreadableSnapshotBecomesTheBucketsAlone) {
  // The first text does not parse; the second does, but as a list, which cannot hold a key. The
  // second round keeps the quantity at 0.5 again, and the buckets are still written.
  for (const char* stored : {"'not json'", "'[1]'"}) {
    exec(std::string("UPDATE sales SET calculation_snapshot_json = ") + stored);
    ok("update_restaurant_order_lines", lower_b());
    const Json snapshot = Json::parse(text_of("SELECT calculation_snapshot_json FROM sales"));
    EXPECT_EQ(snapshot.size(), 1u) << stored;
    EXPECT_TRUE(snapshot.contains("accountingBuckets")) << stored;
  }
}

TEST_F(OrderEditFollowUps, TheCloudLearnsOnlyOfAnOrderItKnowsWhenItTakesEdits) {
  struct Known {
    const char* label;
    bool remote_id;
    const char* sync_switch;  // nullptr: no row
  };
  for (const Known& k : {Known{"no cloud id", false, "1"}, Known{"no switch", true, nullptr},
                         Known{"switch off", true, "0"}}) {
    SCOPED_TRACE(k.label);
    // The first case leaves the switch at '1', and the null of the second would not remove it.
    exec("DELETE FROM app_meta WHERE key = 'cloud_supports_order_sync'");
    let_the_cloud_know(k.sync_switch);
    // The helper has just set 900, so the case without an id takes it back.
    if (!k.remote_id) exec("UPDATE sales SET remote_id = NULL");
    ok("update_restaurant_order_lines", lower_b());
    EXPECT_EQ(count("sync_events"), 0);
  }
}

TEST_F(OrderEditFollowUps, TheOrderUpdatedEventCarriesTheStoredOrderAsThePullSearchesIt) {
  let_the_cloud_know("1");
  exec("UPDATE sales SET notes = 'Mesa \"5\"'");
  // Of the stored choice the event keeps product_id, quantity and monto_cobrado, drops group_id
  // and product_name, and adds a null combo_product_variant_id.
  exec("UPDATE sale_details SET nota_res = 'sin sal', combo_selections_json = "
       "'[{\"group_id\":4,\"product_id\":9,\"quantity\":1,\"monto_cobrado\":0.5,\"product_name\":\"Cola\"}]' "
       "WHERE local_id = '" + line_b + "'");
  ok("update_restaurant_order_lines",
     edit_args(order, Json{{"keep_quantities", Json::array({Json::array({line_b, 3.0})})}}));
  // A second edit, to 0.5, must not touch the first event, which is read below and still says 3.0.
  ok("update_restaurant_order_lines", lower_b());
  ASSERT_EQ(count("sync_events"), 2);

  const std::string payload = text_of("SELECT payload_json FROM sync_events ORDER BY rowid LIMIT 1");
  EXPECT_EQ(payload,
            fmt::format(R"({{"actor_user_id":7,"desktop_context":{{"app_version":"{}","device_id":"{}"}},)"
                        R"("items":[{{"notes":null,"price":11.5,"product_id":101,"quantity":2.0}},)"
                        R"({{"notes":"sin sal","price":11.5,"product_id":101,"quantity":3.0,"variantSelections":)"
                        R"([{{"combo_product_variant_id":null,"monto_cobrado":0.5,"product_id":9,"quantity":1}}]}}],)"
                        R"("notes":"Mesa \"5\"","remote_id":900,"sale_local_id":"{}"}})",
                        kRunningVersion, kDeviceId, order));
  // The hash is over the stored text itself, so the payload cannot be reformatted after hashing.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events ORDER BY rowid LIMIT 1"), sha256sum_of(payload));
  EXPECT_EQ(text_of("SELECT group_concat(type || '|' || empresa_id || '|' || device_id || '|' || status || '|' || "
                    "attempts || '|' || occurred_at, ' ; ') FROM sync_events"),
            fmt::format("order.updated|1|{0}|pending|0|{1} ; order.updated|1|{0}|pending|0|{1}", kDeviceId, kNowText));
  // Each edit is an entity of its own, never the order's id.
  EXPECT_EQ(int_of("SELECT COUNT(DISTINCT local_entity_id) FROM sync_events WHERE local_entity_id <> '" + order + "'"),
            2);
  // The orders pull finds the order's pending edits by these two patterns.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sync_events WHERE payload_json LIKE '%\"remote_id\":' || 900 || ',%' "
                   "OR payload_json LIKE '%\"remote_id\":' || 900 || '}%'"),
            2);
  // 90 is a prefix of 900: the comma or brace closing the pattern is what keeps one order from
  // matching another's edits.
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM sync_events WHERE payload_json LIKE '%\"remote_id\":' || 90 || ',%' "
                   "OR payload_json LIKE '%\"remote_id\":' || 90 || '}%'"),
            0);
}

TEST_F(OrderEditFollowUps, AnOrderOfSeveralAccountsSaysSo) {
  let_the_cloud_know("1");
  exec("UPDATE sales SET is_multiple_account = 1");
  ok("update_restaurant_order_lines", lower_b());
  const Json payload = Json::parse(text_of("SELECT payload_json FROM sync_events"));
  // The exact payload of an ordinary order, checked above, has neither of these two keys.
  EXPECT_EQ(payload["is_multiple_account"], true);
  EXPECT_EQ(payload["statut"], "pendiente");
}

TEST_F(OrderEditFollowUps, AFailedEventFailsTheEditAndKeepsNothing) {
  let_the_cloud_know("1");
  exec("CREATE TRIGGER no_outbox BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  // Dumped after the setup, so the comparison shows that the new quantity is undone when the event
  // cannot be inserted.
  const std::string before = order_dump();
  EXPECT_EQ(refused("update_restaurant_order_lines", lower_b()), "Error encolando edicion de la orden: lleno");
  EXPECT_EQ(order_dump(), before);
}

}  // namespace
}  // namespace mq
