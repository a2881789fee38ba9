// A pulled restaurant order as a local open order: the row and lines it
// writes, when the local copy wins, and how the cloud's close lands on it.
// Each operation runs the way the page applier runs it, inside a transaction
// that commits only when the operation succeeds. Built and tested, not
// reached in this edition: `pull_restaurant_orders` answers the empty summary.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// A macro rather than a constant because the compiler joins it with the string literals on either
// side. It names fifteen columns, and each INSERT below must give its values in this same order.
#define MQ_PULLED_ORDER_EVENT_COLUMNS                                                                                          \
  "(event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, payload_json, status, " \
  "attempts, last_attempt_at, remote_id, error_message, created_at, updated_at)"

// Drives the order operations for company 7 at the fixed page time and turns each answer into a
// short string, so a test can compare outcome and stored rows as plain text.
class PulledOrderTest : public PulledSectionFixture {
 protected:
  // Each catalogue row serves a case: 100 carries a 12 percent tax, 101 has no code and no tax,
  // and 100100 belongs to company 8, so a line of company 7 must find nothing there.
  void SetUp() override {
    PulledSectionFixture::SetUp();
    run_sql(
        "INSERT INTO products_local (remote_id, empresa_id, name, code, tax_percent, updated_at) VALUES "
        "(100, 7, 'Café', 'C-1', 12, 'x'), (101, 7, 'Pan', NULL, 0, 'x'), (100100, 8, 'Ajeno', 'A', 5, 'x')");
  }
  // What `step` answers inside a page transaction that commits only when it
  // succeeds, or its error with the transaction rolled back.
  template <class Step>
  std::string in_page(Step step) {
    auto guard = database().lock();
    // Declared after the guard, so it is destroyed first: an uncommitted transaction ends while
    // the database lock is still held.
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    auto done = step(guard.conn());
    // Returning before the commit is what discards the writes of a failed step.
    if (!done.ok()) return done.error().message;
    if (!tx->commit("Error guardando la prueba").ok()) return "commit failed";
    // The upsert answers a bool where true means the local copy was left alone; the close carries
    // no such value. The branch is chosen at compile time, so the dereference is not compiled for
    // the close.
    if constexpr (std::is_same_v<decltype(done), Result<bool>>) {
      return *done ? "skipped" : "applied";
    } else {
      return "ok";
    }
  }
  // Answers "applied", "skipped" or the error message, so one string comparison covers all three
  // outcomes.
  std::string upsert(const Json& order) {
    return in_page([&](db::Conn& c) { return pull_orders::upsert_pulled_order(c, order, 7, kPulledPageTime); });
  }
  // Success reads "ok" whether or not the close changed the row, so a test has to look at the row
  // to know if it landed.
  std::string close(const Json& closing) {
    return in_page([&](db::Conn& c) { return pull_orders::apply_order_close(c, closing, 7, kPulledPageTime); });
  }
  std::string one(const std::string& sql) {
    const auto found = dump(sql);
    return found.empty() ? "<none>" : found.front();
  }
  // Selects every column, so comparing two snapshots also catches a change in a column the test
  // does not name.
  std::vector<std::string> order_rows() {
    return dump("SELECT * FROM sales ORDER BY local_id");
  }
  std::vector<std::string> line_rows() { return dump("SELECT * FROM sale_details ORDER BY local_id"); }
  // The figures agree with each other: 2 x 5 gives a total of 10, and the 12 percent tax of
  // product 100 brings it to 11.2. Built anew on each call, so a test may alter its copy freely.
  static Json order42() {
    return Json{{"remote_id", 42},
                {"warehouse_id", 3},
                {"date", "2024-05-01T13:45:10Z"},
                {"grand_total", 11.2},
                {"details", Json::array({Json{{"remote_id", 501}, {"product_id", 100}, {"quantity", 2},
                                              {"unit_price", 5}, {"total", 10}}})}};
  }
};

TEST_F(PulledOrderTest, AnOrderOrCloseWithoutAPositiveIntegerIdIsRefused) {
  // Zero, negative, fractional, text, null, and the largest unsigned 64-bit value, which does not
  // fit a signed 64-bit integer and would turn negative if it were simply cast.
  const Json ids[] = {0, -3, 7.5, "7", nullptr, 18446744073709551615ull};
  for (const auto& id : ids) {
    SCOPED_TRACE(id.dump());
    Json order = order42();
    order["remote_id"] = id;
    EXPECT_EQ(upsert(order), "Orden sin identidad válida.");
    EXPECT_EQ(close(Json{{"remote_id", id}}), "Cierre de orden sin identidad válida.");
  }
  // A pulled value that is not an object gets the same refusal as an order with a bad id.
  EXPECT_EQ(upsert(Json::array()), "Orden sin identidad válida.");
  EXPECT_TRUE(order_rows().empty());
}

TEST_F(PulledOrderTest, ANewOrderGetsTheOpenOrderDefaults) {
  ASSERT_EQ(upsert(Json{{"remote_id", 42}}), "applied");
  // With only an id sent, the local id is built from it (42 becomes remote-order-42), and date,
  // created_at and updated_at all take the page time. Optional texts stay NULL rather than empty.
  EXPECT_EQ(one("SELECT local_id, remote_id, empresa_id, statut, is_cooking, receipt_type, sri_state, paid_amount, "
                "payment_statut, restaurant_payment_flow, client_id, user_id, warehouse_id, date, created_at, "
                "updated_at, sync_status, calculation_snapshot_json, notes, table_id, origin, remote_ref FROM sales"),
            std::string("remote-order-42|42|7|Ordenado|1|00|CREADA|0.0|unpaid|postpaid|1|0|0|") + kPulledPageTime +
                "|" + kPulledPageTime + "|" + kPulledPageTime + "|synced|{}|NULL|NULL|NULL|NULL");
  EXPECT_TRUE(line_rows().empty());
}

TEST_F(PulledOrderTest, LinesTakeWhatTheCloudLeftOutFromTheCatalogue) {
  const Json lines = Json::array({
      Json{{"remote_id", 1}, {"product_id", 100}, {"total", 10}, {"tax_net", 1.2}},
      Json{{"remote_id", 2}, {"product_id", 999}, {"tax_percent", -1}, {"product_name", "  "}},
      Json{{"remote_id", 3}, {"product_id", 100}, {"total", 10}, {"tax_net", 1.2}, {"total_price", 13},
           {"tax_percent", 0}, {"productName", "Doble"}, {"product_code", 5}, {"productCode", "X"}},
      Json{{"remote_id", 4}, {"product_id", 100100}, {"unit_cost", 0.75}, {"nota", "sin azúcar"},
           {"completed", true}, {"sale_unit_id", 2}, {"modifier_product", 9}, {"parent_remote_id", 1}},
  });
  const char* columns =
      "SELECT local_id, sale_local_id, product_id, total, total_price, tax_percent, product_name, product_code, "
      "unit_cost, nota_res, completed_res, sale_unit_id, modifier_product, parent_remote_id, register_product "
      "FROM sale_details ORDER BY local_id";
  const struct {
    const char* label;
    Json contract;
    std::vector<std::string> rows;
  } cases[] = {
      {"contract 2: total plus tax unless a total price is sent",
       2,
       {"remote-saled-1|remote-order-42|100|10.0|11.2|12.0|Café|C-1|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-2|remote-order-42|999|0.0|0.0|0.0|NULL|NULL|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-3|remote-order-42|100|10.0|13.0|0.0|Doble|X|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-4|remote-order-42|100100|0.0|0.0|0.0|NULL|NULL|0.75|sin azúcar|1|2|9|1|1"}},
      {"any other contract: the total",
       1,
       {"remote-saled-1|remote-order-42|100|10.0|10.0|12.0|Café|C-1|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-2|remote-order-42|999|0.0|0.0|0.0|NULL|NULL|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-3|remote-order-42|100|10.0|10.0|0.0|Doble|X|0.0|NULL|0|NULL|NULL|NULL|1",
        "remote-saled-4|remote-order-42|100100|0.0|0.0|0.0|NULL|NULL|0.75|sin azúcar|1|2|9|1|1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The second case lands on the order the first one left, so its expected rows also show that
    // the earlier lines were replaced and not added to.
    ASSERT_EQ(upsert(Json{{"remote_id", 42}, {"line_contract", c.contract}, {"details", lines}}), "applied");
    EXPECT_EQ(dump(columns), c.rows);
  }
}

TEST_F(PulledOrderTest, PullingAnOpenOrderAgainRewritesItInPlace) {
  Json first = order42();
  first["remote_ref"] = "00077";
  first["notes"] = "mesa ventana";
  // This second line is missing from the next pull, where it must disappear.
  first["details"].push_back(Json{{"remote_id", 502}, {"product_id", 101}, {"quantity", 1}});
  ASSERT_EQ(upsert(first), "applied");
  // Puts values in the row that a new order would not get, which tells kept columns from rewritten
  // ones: is_cooking and created_at must survive the next pull, while sync_status must go back to
  // synced.
  run_sql("UPDATE sales SET is_cooking=0, created_at='antes', sync_status='local'");

  Json second = order42();
  second["remote_ref"] = "   ";
  second["Ref"] = "00099";
  second["statut"] = "pendiente";
  second["grand_total"] = 20;
  second["details"][0]["quantity"] = 4;
  ASSERT_EQ(upsert(second), "applied");
  EXPECT_EQ(one("SELECT local_id, statut, grand_total, is_cooking, created_at, remote_ref, notes, sync_status FROM "
                "sales"),
            "remote-order-42|pendiente|20.0|0|antes|00077|NULL|synced")
      << "a blank reference is none and Ref is not looked at; absent notes clear the stored ones";
  EXPECT_EQ(dump("SELECT local_id, quantity FROM sale_details"), (std::vector<std::string>{"remote-saled-501|4.0"}));
  // "00077" counts as the number 77, so the next local reference is 78. The later pull with a
  // blank reference has not moved it.
  EXPECT_EQ(one("SELECT value FROM app_meta WHERE key='next_sale_ref'"), "78")
      << "the numeric reference keeps the local numbering above it";

  // Gives the order a local id that cannot be derived from 42, so the next pull can find it only
  // through remote_id. Lines are removed first so that none is left under the old id.
  run_sql("DELETE FROM sale_details; UPDATE sales SET local_id='pushed-here' WHERE remote_id=42");
  ASSERT_EQ(upsert(order42()), "applied");
  EXPECT_EQ(dump("SELECT local_id FROM sales"), (std::vector<std::string>{"pushed-here"}))
      << "a local order pushed to the cloud keeps its own id";
  // The new lines must hang from the id actually stored, not from the derived remote-order-42.
  EXPECT_EQ(dump("SELECT sale_local_id FROM sale_details"), (std::vector<std::string>{"pushed-here"}));
}

TEST_F(PulledOrderTest, AMidnightDateDoesNotReplaceAStoredHour) {
  // A stored hour is kept only when the pulled date is midnight of the same day, in either text
  // format. A stored midnight, another day or an absent date gives way: the last case takes the
  // page time even though an hour was stored.
  const struct {
    const char* stored;
    Json pulled;
    std::string kept;
  } cases[] = {
      {"2024-05-01T13:45:10Z", "2024-05-01T00:00:00Z", "2024-05-01T13:45:10Z"},
      {"2024-05-01 13:45:10", "2024-05-01 00:00:00", "2024-05-01 13:45:10"},
      {"2024-05-01 00:00:00", "2024-05-01T00:00:00Z", "2024-05-01T00:00:00Z"},
      {"2024-05-01T13:45:10Z", "2024-05-02T08:00:00Z", "2024-05-02T08:00:00Z"},
      {"2024-05-01T13:45:10Z", nullptr, kPulledPageTime},
  };
  for (const auto& c : cases) {
    // The parentheses make the right side a std::string first; adding the two character pointers
    // directly would not compile.
    SCOPED_TRACE(c.stored + (" <- " + c.pulled.dump()));
    ASSERT_EQ(upsert(Json{{"remote_id", 42}}), "applied");
    // Sets the stored date by hand, so each case starts from its own value whatever the previous
    // case left.
    run_sql(std::string("UPDATE sales SET date='") + c.stored + "'");
    Json again{{"remote_id", 42}};
    // A null in the table stands for a pull with no date key at all, not for a date sent as null.
    if (!c.pulled.is_null()) again["date"] = c.pulled;
    ASSERT_EQ(upsert(again), "applied");
    EXPECT_EQ(one("SELECT date FROM sales"), c.kept);
  }
}

TEST_F(PulledOrderTest, TheLocalCopyWinsWhenDeletedClosedOrWaitingToBeSent) {
  // The event cases fix what counts as a waiting edit: same company, status pending or in_flight,
  // and exactly this id, so 420 does not hold back 42. A payload naming only the local id counts
  // for a table move but not for an order.updated. The last case also requires that a payload
  // which cannot be parsed does not make the pull fail.
  const struct {
    const char* label;
    std::string local_change;
    std::string outcome;
  } cases[] = {
      {"closed here", "UPDATE sales SET statut='completed'", "skipped"},
      {"deleted here", "UPDATE sales SET deleted_at='2024-01-01'", "skipped"},
      {"an empty statut is still open", "UPDATE sales SET statut=''", "applied"},
      {"edit pending, id then comma",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h','{\"remote_id\":42,\"a\":1}',"
       "'pending',0,NULL,NULL,NULL,'x','x')",
       "skipped"},
      {"edit pending, id then brace",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h','{\"a\":1,\"remote_id\":42}',"
       "'pending',0,NULL,NULL,NULL,'x','x')",
       "skipped"},
      {"an edit that failed is no longer waiting",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h','{\"remote_id\":42}',"
       "'failed',0,NULL,NULL,NULL,'x','x')",
       "applied"},
      {"another order whose id starts alike",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h','{\"remote_id\":420}',"
       "'pending',0,NULL,NULL,NULL,'x','x')",
       "applied"},
      {"another company's edit",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',8,'d','e','order.updated','x','h','{\"remote_id\":42}',"
       "'pending',0,NULL,NULL,NULL,'x','x')",
       "applied"},
      {"a table move in flight named by the local id",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.table_moved','x','h',"
       "'{\"sale_local_id\":\"remote-order-42\"}','in_flight',0,NULL,NULL,NULL,'x','x')",
       "skipped"},
      {"an edit named only by the local id",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h',"
       "'{\"sale_local_id\":\"remote-order-42\"}','pending',0,NULL,NULL,NULL,'x','x')",
       "applied"},
      {"a table move whose payload is no JSON",
       "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.table_moved','x','h','remote-order-42',"
       "'failed',0,NULL,NULL,NULL,'x','x')",
       "applied"},
  };
  Json pulled = order42();
  // Differs from the 11.2 stored first, so an applied pull is visible in the total.
  pulled["grand_total"] = 99;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases reuse event id e1 and order 42, so each starts from empty tables; a leftover event
    // would hold back the next case's order.
    run_sql("DELETE FROM sale_details; DELETE FROM sales; DELETE FROM sync_events;");
    ASSERT_EQ(upsert(order42()), "applied");
    run_sql(c.local_change);
    // Taken after the local change, so a skipped pull is compared with the edited row and not with
    // the one first pulled.
    const auto orders = order_rows();
    const auto lines = line_rows();
    EXPECT_EQ(upsert(pulled), c.outcome);
    if (c.outcome == "skipped") {
      EXPECT_EQ(order_rows(), orders);
      EXPECT_EQ(line_rows(), lines);
    } else {
      EXPECT_EQ(one("SELECT grand_total FROM sales"), "99.0");
    }
  }
}

TEST_F(PulledOrderTest, AFailingOrderLeavesNothingWritten) {
  ASSERT_EQ(upsert(order42()), "applied");
  const auto orders = order_rows();
  const auto lines = line_rows();
  // Lines without an id derive the same local id, so inserting the second one collides. The
  // twenty-digit reference exceeds the largest signed 64-bit integer, which has nineteen digits.
  const struct {
    const char* label;
    Json change;
    std::string error_start;
  } cases[] = {
      {"two lines without an id share one local id",
       Json{{"details", Json::array({Json{{"product_id", 100}}, Json{{"product_id", 101}}})}},
       "No se pudo insertar el detalle de la orden: "},
      {"a reference beyond the numbering", Json{{"remote_ref", "99999999999999999999"}},
       "Referencia numérica fuera de rango."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json order = order42();
    // A total unlike the stored 11.2 would expose an order row written before the failure and not
    // rolled back.
    order["grand_total"] = 55;
    for (const auto& [k, v] : c.change.items()) order[k] = v;
    const std::string answer = upsert(order);
    // Only the start is compared, because the insert error goes on with further detail after the
    // colon.
    EXPECT_TRUE(answer.starts_with(c.error_start)) << answer;
    EXPECT_EQ(order_rows(), orders);
    EXPECT_EQ(line_rows(), lines);
  }
}

TEST_F(PulledOrderTest, AnOrderWithoutAListOfLinesEndsWithNone) {
  // The null entry means the key is removed; the text and the object are sent as they are.
  for (const Json& details : {Json(nullptr), Json("x"), Json::object()}) {
    SCOPED_TRACE(details.dump());
    // Puts the line back in every round, so the empty result comes from this pull and not from the
    // previous round.
    ASSERT_EQ(upsert(order42()), "applied");
    ASSERT_EQ(line_rows().size(), 1u);
    Json order = order42();
    if (details.is_null()) {
      order.erase("details");
    } else {
      order["details"] = details;
    }
    ASSERT_EQ(upsert(order), "applied");
    EXPECT_TRUE(line_rows().empty());
  }
}

TEST_F(PulledOrderTest, OnlyPedidosYaOrdersKeepTheirPresentation) {
  // Both records belong to other orders and differ only in age, so the purge must tell them apart
  // by updated_at: the one from 2020 goes, the one written now stays.
  run_sql("INSERT INTO app_meta(key,value,updated_at) VALUES "
          "('order_presentation:7:viejo','{}','2020-01-01T00:00:00Z'),"
          "('order_presentation:7:reciente','{}',datetime('now'))");
  Json order = order42();
  order["origin"] = "pedidosya";
  ASSERT_EQ(upsert(order), "applied");
  EXPECT_EQ(dump("SELECT key, value FROM app_meta WHERE key LIKE 'order_presentation:%' ORDER BY key"),
            (std::vector<std::string>{"order_presentation:7:reciente|{}", "order_presentation:7:remote-order-42|{}"}))
      << "an empty record even without client_name; old records of other orders purged";

  order["client_name"] = nullptr;
  // Only customer_note is taken from here; the id must not reach the stored record. The
  // client_name sent as null is stored as null, unlike the absent one above, which left no key.
  order["platform_order"] = Json{{"customer_note", "sin cebolla"}, {"id", 5}};
  ASSERT_EQ(upsert(order), "applied");
  // Compared as parsed JSON, so the order of the keys in the stored text does not matter.
  EXPECT_EQ(Json::parse(one("SELECT value FROM app_meta WHERE key='order_presentation:7:remote-order-42'")),
            (Json{{"client_name", nullptr}, {"customer_note", "sin cebolla"}}));

  run_sql("DELETE FROM app_meta WHERE key LIKE 'order_presentation:%'");
  order["remote_id"] = 43;
  order.erase("details");
  // The origin is matched by exact case, so this spelling leaves no presentation.
  order["origin"] = "PedidosYa";
  ASSERT_EQ(upsert(order), "applied");
  EXPECT_EQ(one("SELECT count(*) FROM app_meta WHERE key LIKE 'order_presentation:%'"), "0");
}

// The purge of old presentations is one of the best-effort writes: only a
// cache of the screen, so a failed purge keeps the old records and the order
// still lands with its own.
TEST_F(PulledOrderTest, AFailedPurgeOfOldPresentationsStillAppliesTheOrder) {
  run_sql("INSERT INTO app_meta(key,value,updated_at) VALUES ('order_presentation:7:viejo','{}','2020-01-01T00:00:00Z')");
  // ABORT undoes only the failing DELETE and leaves the transaction open, so the order can still
  // be written and committed after it.
  run_sql("CREATE TRIGGER no_purge BEFORE DELETE ON app_meta WHEN OLD.key LIKE 'order_presentation:%' BEGIN "
          "SELECT RAISE(ABORT, 'ocupado'); END");
  Json order = order42();
  order["origin"] = "pedidosya";
  ASSERT_EQ(upsert(order), "applied");
  EXPECT_EQ(dump("SELECT key FROM app_meta WHERE key LIKE 'order_presentation:%' ORDER BY key"),
            (std::vector<std::string>{"order_presentation:7:remote-order-42", "order_presentation:7:viejo"}));
}

TEST_F(PulledOrderTest, StoredLineCostsSurviveTheReplacementOfTheLines) {
  ASSERT_EQ(upsert(Json{{"remote_id", 42},
                        {"details", Json::array({Json{{"remote_id", 501}, {"product_id", 100}, {"quantity", 2}},
                                                 Json{{"remote_id", 502}, {"product_id", 101}, {"quantity", 1}}})}}),
            "applied");
  run_sql("UPDATE sale_details SET unit_cost=1.5, line_cost=3.0, line_cost_quantity=2, line_cost_includes_tax=1 "
          "WHERE local_id='remote-saled-501';"
          "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, "
          "date, created_at, updated_at) VALUES ('dev-1', 7, 3, 3, 'remote-order-42', 1, 'x', 'x', 'x');"
          "INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, unit_price, total, "
          "created_at, updated_at, sale_detail_local_id) VALUES ('dl-1','dev-1',100,5,5,'x','x','remote-saled-501')");

  ASSERT_EQ(upsert(Json{{"remote_id", 42},
                        {"details", Json::array({Json{{"remote_id", 501}, {"product_id", 100}, {"quantity", 2}},
                                                 Json{{"remote_id", 502}, {"product_id", 101}, {"quantity", 1},
                                                      {"line_cost", "12.5"}, {"line_cost_includes_tax", "0"}},
                                                 Json{{"remote_id", 503}, {"product_id", 101},
                                                      {"line_cost", "doce"}}})}}),
            "applied");
  // The sent cost of 502 takes its quantity, 1.0, from the line itself. For 503 the unreadable
  // cost leaves cost, quantity and tax flag NULL together, not zero.
  EXPECT_EQ(dump("SELECT local_id, unit_cost, line_cost, line_cost_quantity, line_cost_includes_tax FROM "
                 "sale_details ORDER BY local_id"),
            (std::vector<std::string>{"remote-saled-501|1.5|3.0|2.0|1", "remote-saled-502|0.0|12.5|1.0|0",
                                      "remote-saled-503|0.0|NULL|NULL|NULL"}));
  EXPECT_EQ(one("SELECT sale_detail_local_id FROM sale_return_details_local"), "remote-saled-501");

  // The same line id, now for another product: no cost carried, no return moved.
  run_sql("UPDATE sale_return_details_local SET sale_detail_local_id='old-line'");
  // A carried cost needs the same product as well as the same line id. The old-line marker set
  // just before would be overwritten if the return were linked to the new line.
  ASSERT_EQ(upsert(Json{{"remote_id", 42},
                        {"details", Json::array({Json{{"remote_id", 501}, {"product_id", 101}, {"quantity", 2}}})}}),
            "applied");
  // IFNULL is needed because joining text with NULL gives NULL, which would hide the unit cost
  // too.
  EXPECT_EQ(one("SELECT unit_cost || '|' || IFNULL(line_cost,'NULL') FROM sale_details"), "0.0|NULL");
  EXPECT_EQ(one("SELECT sale_detail_local_id FROM sale_return_details_local"), "old-line");
}

TEST_F(PulledOrderTest, TheCloudsCloseLandsOnlyOnOpenOrders) {
  // Without a statut the close means completed, and a sent one is stored as written. Completing a
  // postpaid order sets the kitchen to ready and is_cooking to 0, unless the close names a kitchen
  // status. A deletion marks only deleted_at, and a recorded payment prevents it. An order already
  // completed keeps its statut, yet in the prepaid case it still takes the kitchen status, and
  // is_cooking returns to 1.
  const struct {
    const char* label;
    std::string setup;
    Json close;
    std::string row;  // deleted_at, statut, payment_statut, kitchen_status, is_cooking, sync_status
  } cases[] = {
      {"paid postpaid order: the kitchen is done", "", Json{{"remote_id", 42}, {"payment_statut", "paid"}},
       "NULL|completed|paid|ready|0|synced"},
      {"paid prepaid order keeps its kitchen", "UPDATE sales SET restaurant_payment_flow='prepaid'",
       Json{{"remote_id", 42}, {"statut", "Completed"}}, "NULL|Completed|unpaid|preparing|1|synced"},
      {"a flow never set counts as postpaid", "UPDATE sales SET restaurant_payment_flow=NULL",
       Json{{"remote_id", 42}}, "NULL|completed|unpaid|ready|0|synced"},
      {"the kitchen word of the close wins", "",
       Json{{"remote_id", 42}, {"kitchen_status", "pending"}}, "NULL|completed|unpaid|pending|1|synced"},
      {"a cancellation that is not completed leaves the kitchen", "",
       Json{{"remote_id", 42}, {"statut", "canceled"}}, "NULL|canceled|unpaid|preparing|1|synced"},
      {"deleted, unpaid", "", Json{{"remote_id", 42}, {"deleted", true}},
       std::string(kPulledPageTime) + "|Ordenado|unpaid|preparing|1|local"},
      {"deleted, but a payment is recorded here",
       "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
       "created_at, updated_at) VALUES ('p1','remote-order-42',7,'x',1,5,'x','x')",
       Json{{"remote_id", 42}, {"deleted", true}}, "NULL|Ordenado|unpaid|preparing|1|local"},
      {"already closed here", "UPDATE sales SET statut='completed'", Json{{"remote_id", 42}, {"statut", "canceled"}},
       "NULL|completed|unpaid|preparing|1|local"},
      {"an edit still waiting", "INSERT INTO sync_events " MQ_PULLED_ORDER_EVENT_COLUMNS " VALUES ('e1',7,'d','e','order.updated','x','h',"
       "'{\"remote_id\":42}','pending',0,NULL,NULL,NULL,'x','x')",
       Json{{"remote_id", 42}}, "NULL|Ordenado|unpaid|preparing|1|local"},
      {"an unknown order", "", Json{{"remote_id", 77}}, "NULL|Ordenado|unpaid|preparing|1|local"},
      {"a completed prepaid order still in the kitchen",
       "UPDATE sales SET restaurant_payment_flow='prepaid', statut='completed', kitchen_status='ready', is_cooking=0",
       Json{{"remote_id", 42}, {"kitchen_status", "preparing"}, {"statut", "canceled"}},
       "NULL|completed|unpaid|preparing|1|local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM payment_sales; DELETE FROM sale_details; DELETE FROM sales; DELETE FROM sync_events;");
    // Starts the kitchen at preparing, so a change to ready or pending can be told from a kitchen
    // left alone.
    ASSERT_EQ(upsert(Json{{"remote_id", 42}, {"kitchen_status", "preparing"}}), "applied");
    // Marks the row local, so synced in the expected row shows that the close took effect. It runs
    // before the setup, which may change other columns of the same row.
    run_sql("UPDATE sales SET sync_status='local'");
    if (!c.setup.empty()) run_sql(c.setup);
    // A close that finds no order, or one it must leave alone, is still a success; an error here
    // would roll back its transaction.
    EXPECT_EQ(close(c.close), "ok");
    EXPECT_EQ(one("SELECT IFNULL(deleted_at,'NULL'), statut, payment_statut, kitchen_status, is_cooking, "
                  "sync_status FROM sales"),
              c.row);
  }
}

}  // namespace
}  // namespace mq::testing

#undef MQ_PULLED_ORDER_EVENT_COLUMNS
