// adjust_product_stock through the command road: set and add, the clamp at
// zero, lots, the adjustment row and the outbox event of cloud mode.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>

#include "commands/catalog/inventory/operations.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "startup/app.hpp"
#include "support/lan_row_call.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Drives adjust_product_stock mostly as a command, and twice beneath it: once by calling
// apply_stock_adjustment directly and once as a LAN terminal. SetUp leaves product 9 and warehouse
// 2 without a stock row, so a test that needs a starting quantity calls set_stock first. Refusal
// tests take a text dump of the affected tables before the call and compare it afterwards, which
// shows that a failure at a later write also undoes the earlier ones. Events are expected only
// after cloud_mode has switched the shop over.
class AdjustStockTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"adjustment_add"});
    add_warehouse(2);
    seed_product(9, "Paracetamol");
  }
  // Replaces the row for the product in warehouse 2, so a test can reset the quantity between
  // cases. Passing another empresa_id gives a stock row whose company differs from the session's.
  void set_stock(double qte, std::int64_t product = 9, std::int64_t empresa_id = kCompany) {
    exec("INSERT OR REPLACE INTO product_warehouses_local VALUES (" + std::to_string(product) + ", 2, " +
         std::to_string(empresa_id) + ", " + std::to_string(qte) + ", 'x')");
  }
  // Fills in the four members these tests vary or need; reason and lote are optional, and a test
  // adds them to the returned object when it wants them.
  static Json adjust(const char* mode, double value) {
    return Json{{"product_id", 9}, {"warehouse_id", 2}, {"mode", mode}, {"value", value}};
  }
  command::Answer run(const Json& request) { return call("adjust_product_stock", Json{{"request", request}}); }
  // The direct calls to apply_stock_adjustment must pass the holds that the running app owns, so
  // they are taken from its states instead of being built here.
  const inventory::OpenOrderHolds& holds() { return *app().states.find<inventory::OpenOrderHolds>(); }
  // Covers the stock, the adjustment record, the lots and the outbox together. Comparing one dump
  // before a refused call with one after it catches a partial write in any of the four tables.
  std::string state() {
    return dump({"product_warehouses_local", "stock_adjustments_local", "product_dates_local", "sync_events"});
  }
  // Writes the two settings the outbox event depends on: the mode that turns events on, and the
  // device id that the tests expect back in the event row and its payload.
  void cloud_mode() {
    exec("INSERT OR REPLACE INTO app_meta VALUES ('sync_mode', 'cloud', 'x')");
    exec("INSERT OR REPLACE INTO app_meta VALUES ('device_id', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'x')");
  }
};

TEST_F(AdjustStockTest, SetAddAndTheClampAtZero) {
  struct Case {
    const char* label;
    const char* mode;
    double value;
    const char* answer;
  };
  // Adding -15 to 10 stops at 0, and the delta is the change really made, -10, not the -15 asked
  // for. Any mode other than the exact text set adds the value, so sub with 4 raises 10 to 14.
  const Case cases[] = {
      {"set to a count", "set", 7,
       "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":10.0,\"new_qty\":7.0,\"delta\":-3.0}"},
      {"removal beyond the stock", "add", -15,
       "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":10.0,\"new_qty\":0.0,\"delta\":-10.0}"},
      {"only set is special", "sub", 4,
       "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":10.0,\"new_qty\":14.0,\"delta\":4.0}"},
      {"SET in capitals adds", "SET", 1.25,
       "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":10.0,\"new_qty\":11.25,\"delta\":1.25}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Back to 10 before each case; otherwise the previous_qty of a case would depend on the one
    // before it.
    set_stock(10);
    const auto answer = run(adjust(c.mode, c.value));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, c.answer);
  }
  // Sorting by new_qty gives a fixed order whatever the insertion order, which is why the clamped
  // removal comes first. The 1 after the user id is the result of date = created_at, so both
  // columns must hold the same text.
  EXPECT_EQ(text_of("SELECT group_concat(previous_qty || '>' || new_qty || ':' || delta || ':' || sync_status || ':' || "
                    "user_id || ':' || (date = created_at) || ':' || COALESCE(reason, 'NULL'), ' ') FROM "
                    "(SELECT * FROM stock_adjustments_local ORDER BY new_qty)"),
            "10.0>0.0:-10.0:local:7:1:NULL 10.0>7.0:-3.0:local:7:1:NULL 10.0>11.25:1.25:local:7:1:NULL "
            "10.0>14.0:4.0:local:7:1:NULL");
  EXPECT_EQ(count("sync_events"), 0);
}

TEST_F(AdjustStockTest, AMissingStockRowStartsFromZero) {
  Json request = adjust("add", 3);
  // An empty reason is kept as empty text, whereas a request without one stores NULL, as the set
  // and add test shows.
  request["reason"] = "";
  EXPECT_EQ(run(request).json, "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":0.0,\"new_qty\":3.0,\"delta\":3.0}");
  EXPECT_EQ(text_of("SELECT empresa_id || ':' || qte || ':' || updated_at FROM product_warehouses_local"),
            std::string("1:3.0:") + kNowText);
  EXPECT_EQ(text_of("SELECT reason FROM stock_adjustments_local"), "");
}

TEST_F(AdjustStockTest, RefusalsChangeNothing) {
  set_stock(5);
  // Product 11 exists but belongs to company 2. Its refusal has the same wording as an unknown id,
  // so the answer does not reveal that the product exists.
  seed_product(11, "Ajeno", 2);
  add_warehouse(3, kCompany, false, false);
  struct Case {
    const char* label;
    Json request;
    const char* sentence;
  };
  const Case cases[] = {
      {"unknown product", Json{{"product_id", 404}, {"warehouse_id", 2}, {"mode", "add"}, {"value", 1}},
       "Producto ID 404 no encontrado"},
      {"another company's product", Json{{"product_id", 11}, {"warehouse_id", 2}, {"mode", "add"}, {"value", 1}},
       "Producto ID 11 no encontrado"},
      {"warehouse zero", Json{{"product_id", 9}, {"warehouse_id", 0}, {"mode", "add"}, {"value", 1}},
       "Selecciona un almacén válido."},
      {"warehouse not transactional", Json{{"product_id", 9}, {"warehouse_id", 3}, {"mode", "add"}, {"value", 1}},
       "El almacén no está disponible para esta empresa."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, so a write is pinned on the case that caused it.
    const std::string before = state();
    const auto answer = run(c.request);
    EXPECT_FALSE(answer.ok);
    // A refusal is answered as a JSON string, so the expected sentence goes through the same
    // writer to get its quotes and escapes.
    EXPECT_EQ(answer.json, json::write_text(Json(c.sentence)));
    EXPECT_EQ(state(), before);
  }
  // Comes last because the cases above need the permission to get as far as their own refusals.
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("adjust_product_stock", Json{{"request", adjust("add", 1)}}),
            "No tienes permiso para ajustar el inventario.");
}

// A figure beyond the quantity bound is no stock at all: stored, it would
// turn every reader's sum into infinity.
TEST_F(AdjustStockTest, AResultBeyondTheQuantityBoundIsRefusedAndWritesNothing) {
  const std::pair<double, Json> cases[] = {
      {5, adjust("set", 1e308)},      // a count of 1e308
      {1e308, adjust("add", 1e308)},  // 1e308 added to 1e308
      {9e9, adjust("add", 9e9)},      // a sum past the bound
      {5, adjust("set", 1e10)},       // a count past the bound
  };
  constexpr const char* kRefusal =
      "La cantidad de 'Paracetamol' queda fuera de rango para el inventario; no se registró ningún cambio de stock.";
  for (const auto& [stock, request] : cases) {
    SCOPED_TRACE(json::write_text(request));
    set_stock(stock);
    const std::string before = state();
    EXPECT_EQ(refused("adjust_product_stock", Json{{"request", request}}), kRefusal);
    EXPECT_EQ(state(), before);
  }
  // The counterpart of the refusals: 5 plus 1e9 is large but within the bound, so it must pass
  // with its exact sum.
  set_stock(5);
  EXPECT_EQ(run(adjust("add", 1e9)).json,
            "{\"product_id\":9,\"warehouse_id\":2,\"previous_qty\":5.0,\"new_qty\":1000000005.0,\"delta\":1000000000.0}");
}

TEST_F(AdjustStockTest, StockRowOfAnotherCompanyRefusesTheAdjustment) {
  // The product is the session company's own, but its stock row carries company 2. The adjustment
  // has to check the owner of the row too, not just that of the product.
  set_stock(5, 9, 2);
  const std::string before = state();
  EXPECT_EQ(refused("adjust_product_stock", Json{{"request", adjust("add", 1)}}),
            "El stock pertenece a otra empresa; no se puede registrar el cambio.");
  EXPECT_EQ(state(), before);
}

TEST_F(AdjustStockTest, CloudModeWritesTheEventWithItsHash) {
  cloud_mode();
  ASSERT_TRUE(run(adjust("add", 3)).ok);
  const std::string local_id = text_of("SELECT local_id FROM stock_adjustments_local");
  const std::string payload = text_of("SELECT payload_json FROM sync_events");
  // The whole text is compared, with its members in alphabetical order, because the hash is taken
  // over these exact bytes. A request without a reason appears as notes null.
  EXPECT_EQ(payload, std::string("{\"date\":\"") + kNowText +
                         "\",\"desktop_context\":{\"device_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"},"
                         "\"details\":[{\"product_id\":9,\"quantity\":3.0,\"type\":\"add\"}],\"local_id\":\"" +
                         local_id + "\",\"notes\":null,\"warehouse_id\":2}");
  // The hash is recomputed from the stored payload, so a payload changed after hashing would fail
  // here.
  EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events"), sha256sum_of(payload));
  EXPECT_EQ(text_of("SELECT type || '|' || local_entity_id || '|' || device_id || '|' || empresa_id || '|' || status "
                    "|| '|' || occurred_at FROM sync_events"),
            "adjustment.created|" + local_id + "|aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee|1|pending|" + kNowText);
  // In cloud mode the adjustment is marked pending; outside it the status is local.
  EXPECT_EQ(text_of("SELECT sync_status FROM stock_adjustments_local"), "pending");

  // Stock goes from 3 to 1.5. The event splits the signed delta of -1.5 into a positive quantity
  // and the type sub, and the reason travels as notes.
  Json removal = adjust("add", -1.5);
  removal["reason"] = "Merma";
  ASSERT_TRUE(run(removal).ok);
  EXPECT_EQ(count("sync_events", "payload_json LIKE '%\"quantity\":1.5,\"type\":\"sub\"%' AND "
                                 "payload_json LIKE '%\"notes\":\"Merma\"%'"),
            1);
}

TEST_F(AdjustStockTest, NoEventOutsideCloudModeOrWithoutChange) {
  set_stock(4);
  // The mode must match cloud exactly: Cloud with a capital and the empty text both count as not
  // cloud.
  for (const char* mode : {"offline", "Cloud", ""}) {
    SCOPED_TRACE(mode);
    exec(std::string("INSERT OR REPLACE INTO app_meta VALUES ('sync_mode', '") + mode + "', 'x')");
    ASSERT_TRUE(run(adjust("add", 1)).ok);
  }
  cloud_mode();
  // Three additions of 1 have taken 4 to 7, so setting 7 changes nothing, and no event is written
  // even in cloud mode.
  ASSERT_TRUE(run(adjust("set", 7)).ok);  // 7 already: delta 0
  EXPECT_EQ(count("sync_events"), 0);
  // Three additions plus the adjustment without change: the last one is still recorded, and stays
  // local because no event waits for it.
  EXPECT_EQ(count("stock_adjustments_local", "sync_status = 'local'"), 4);
}

TEST_F(AdjustStockTest, AFailedEventUndoesTheWholeAdjustment) {
  cloud_mode();
  set_stock(4);
  // The event row, then the mark that the adjustment waits for the push.
  for (const char* trigger :
       {"BEFORE INSERT ON sync_events", "BEFORE UPDATE OF sync_status ON stock_adjustments_local"}) {
    SCOPED_TRACE(trigger);
    // The second trigger lets the event row in and fails on the status update after it, so the
    // unchanged dump also proves that the inserted event was taken back.
    exec(std::string("CREATE TRIGGER refuse_events ") + trigger + " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    const std::string before = state();
    EXPECT_EQ(refused("adjust_product_stock", Json{{"request", adjust("add", 2)}}),
              "Error encolando ajuste para sync: disco lleno");
    EXPECT_EQ(state(), before);
    // The next round creates a trigger of the same name, which would fail while this one exists.
    exec("DROP TRIGGER refuse_events");
  }
}

TEST_F(AdjustStockTest, AnUnreadableStockOrSyncModeFailsTheAdjustment) {
  cloud_mode();
  set_stock(10);
  // Each entry gives a label, the table and column made unreadable, and the sentence expected. The
  // tables listed in the call below are those that must stay unchanged.
  const testing::UnreadableColumn reads[] = {
      // Read as 0, an addition would overwrite the stock.
      {"stock", "product_warehouses_local", "qte",
       "Error consultando stock: la base de datos no autorizó la operación."},
      // Read as "not cloud", the change would never reach the cloud.
      {"sync mode", "app_meta", "value",
       "Error consultando modo de sincronización: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    expect_refused_while_unreadable(read, "adjust_product_stock", Json{{"request", adjust("add", 1)}},
                                    {"product_warehouses_local", "stock_adjustments_local", "product_dates_local",
                                     "sync_events"});
  }
}

// Read as 0, the session would stamp the adjustment with user 0 and look
// for the warehouse of company 0.
TEST_F(AdjustStockTest, AnUnreadableSessionFailsTheAdjustment) {
  set_stock(10);
  // One column at a time, since each must stop the adjustment by itself, even when the other can
  // still be read.
  for (const char* column : {"user_id", "empresa_id"}) {
    expect_refused_while_unreadable(
        {column, "auth_session", column,
         std::string("Error leyendo la sesión: la base de datos no autorizó la operación.")},
        "adjust_product_stock", Json{{"request", adjust("add", 1)}},
        {"product_warehouses_local", "stock_adjustments_local", "product_dates_local", "sync_events"});
  }
}

TEST_F(AdjustStockTest, FailedWritesAnswerTheirTextAndUndoEverything) {
  set_stock(4);
  struct Case {
    const char* label;
    const char* trigger;
    const char* sentence;
  };
  // A stock row already exists, yet the insert trigger on it fires, so the quantity is written by
  // an INSERT statement even when it replaces an old one. In the second case the stock must still
  // read 4 after the adjustment row is refused.
  const Case cases[] = {
      {"stock row", "BEFORE INSERT ON product_warehouses_local", "Error actualizando inventario: sin disco"},
      {"adjustment row", "BEFORE INSERT ON stock_adjustments_local", "No se pudo registrar el ajuste: sin disco"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    const std::string before = state();
    EXPECT_EQ(refused("adjust_product_stock", Json{{"request", adjust("add", -1)}}), c.sentence);
    EXPECT_EQ(state(), before);
    exec("DROP TRIGGER fails");
  }
}

TEST_F(AdjustStockTest, SharedBodyRecordsTheActingUserAndRefusesANonFiniteValue) {
  set_stock(4);
  inventory::AdjustStockRequest request{.product_id = 9,
                                        .warehouse_id = 2,
                                        .mode = "add",
                                        .value = std::numeric_limits<double>::infinity(),
                                        .reason = std::nullopt,
                                        .lote = std::nullopt,
                                        .expiration_date = std::nullopt,
                                        .date_local_id = std::nullopt};
  const std::string before = state();
  {
    // The block ends the lock before state() and the next call use the database again. The shared
    // body expects its caller to hold the lock and pass it in.
    auto g = database().lock();
    auto answer = inventory::apply_stock_adjustment(RequestCtx::local(), g, holds(), request, 42);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "El ajuste debe tener una cantidad válida.");
  }
  EXPECT_EQ(state(), before);
  request.value = 1;
  {
    auto g = database().lock();
    auto done = inventory::apply_stock_adjustment(RequestCtx::local(), g, holds(), request, 42);
    ASSERT_TRUE(done.ok()) << done.error().message;
    // 4 plus 1, so the refused infinity has left nothing behind in the stock.
    EXPECT_EQ(done->new_qty, 5.0);
  }
  // The session belongs to user 7; finding 42 shows that the body records the user it is given and
  // not the one signed in.
  EXPECT_EQ(int_of("SELECT user_id FROM stock_adjustments_local"), 42);
}

TEST_F(AdjustStockTest, AFailedLotWriteLeavesNoStockOrAdjustment) {
  set_stock(4);
  // A request with a lote also inserts into product_dates_local. Making that insert fail shows
  // that lots share the transaction of the stock and the adjustment.
  exec("CREATE TRIGGER refuse_lots BEFORE INSERT ON product_dates_local BEGIN SELECT RAISE(ABORT, 'lote roto'); END");
  Json request = adjust("add", 2);
  request["lote"] = "L7";
  const std::string before = state();
  EXPECT_EQ(refused("adjust_product_stock", Json{{"request", request}}), "Error registrando lote: lote roto");
  EXPECT_EQ(state(), before);
}

// A terminal's adjustment asks the permission before it decodes the
// request; a call without `request` decodes null.
TEST_F(AdjustStockTest, TheTerminalRoadAsksThePermissionBeforeDecoding) {
  set_stock(10);
  // Bypasses the desktop session: the permissions, user and company come from the arguments given
  // here, so each case chooses its own permission set.
  const auto terminal = [this](const Json& args, std::set<std::string> permissions) {
    return testing::run_lan_row(app(), "adjust_product_stock", args,
                                {.device_id = "term-a", .permissions = std::move(permissions), .user_id = 7,
                                 .empresa_id = kCompany});
  };
  const std::set<std::string> none;
  const std::set<std::string> granted = {"adjustment_add"};
  struct Case {
    const char* label;
    Json args;
    std::set<std::string> permissions;
    const char* answer;
  };
  // The first request is both malformed and not permitted, and the permission sentence wins, which
  // fixes the order of the two checks. In the last one productId is not taken as product_id, so
  // the required member counts as missing.
  const Case cases[] = {
      {"malformed, without the permission", {{"request", "x"}}, none,
       "error: No tienes permiso para ajustar el inventario."},
      {"no request member", Json::object(), granted,
       "error: Dato inválido en «request» del comando adjust_product_stock: se esperaba un objeto y llegó un valor nulo"},
      {"four positional values", {{"request", Json::array({9, 2, "set", 5})}}, granted,
       "error: Dato inválido en «request» del comando adjust_product_stock: se esperaba una lista de 8 elementos y llegó una de 4"},
      {"camelCase keys", {{"request", {{"productId", 9}, {"warehouse_id", 2}, {"mode", "set"}, {"value", 1}}}},
       granted, "error: Dato inválido en «request.product_id» del comando adjust_product_stock: es obligatorio y no llegó"},
  };
  const std::string before = state();
  for (const Case& c : cases) EXPECT_EQ(terminal(c.args, c.permissions), c.answer) << c.label;
  EXPECT_EQ(state(), before);
  // Positional values follow the field order of AdjustStockRequest, so the null is the reason.
  // Five values are accepted where four were refused: the three fields after reason may be left
  // out. The count goes from 10 to 7, and this road answers with its members in alphabetical
  // order.
  EXPECT_EQ(terminal({{"request", Json::array({9, 2, "set", 7, nullptr})}}, granted),
            R"({"delta":-3.0,"new_qty":7.0,"previous_qty":10.0,"product_id":9,"warehouse_id":2})");
}

}  // namespace
}  // namespace mq
