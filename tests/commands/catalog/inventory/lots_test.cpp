// Lots and expiry as stock adjustments meet them, and the two lot commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/failing_statement.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Every test starts from product 9 with 10 units in warehouse 2 and no lots of its own. Lots are
// inserted straight into their table, so a test can let their sum differ from the stock and see
// which of the two figures a command follows.
class LotsTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"adjustment_add"});
    add_warehouse(2);
    seed_product(9, "Amoxicilina");
    exec("INSERT INTO product_warehouses_local VALUES (9, 2, 1, 10, 'x')");
  }
  // The row always has id 1, so a second call replaces the first, and one test can switch the
  // consumption order halfway. Tests that never call this run with tracking off.
  void settings(int tracking, const char* methodology) {
    exec("INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, inventory_methodology, expiry_tracking_enabled, "
         "updated_at) VALUES (1, 1, '" + std::string(methodology) + "', " + std::to_string(tracking) + ", 'x')");
  }
  // Writes the lot without going through a command, so the warehouse stock stays as it was. The
  // texts are pasted into the SQL between single quotes and must not contain one themselves.
  void add_lot(const char* local_id, const char* lote, const char* date, double qty, std::int64_t product = 9) {
    exec(std::string("INSERT INTO product_dates_local VALUES ('") + local_id + "', NULL, " + std::to_string(product) +
         ", '" + lote + "', '" + date + "', " + std::to_string(qty) + ", 'x')");
  }
  // `value` is a difference in mode "add" and a final count in mode "set". `extra` is merged last,
  // so it can add lot members or replace a default one.
  command::Answer adjust(double value, Json extra = Json::object(), const char* mode = "add") {
    Json request{{"product_id", 9}, {"warehouse_id", 2}, {"mode", mode}, {"value", value}};
    request.update(extra);
    return call("adjust_product_stock", Json{{"request", request}});
  }
  // Lots come out in insertion order, not by expiry, so expected texts list them as the test added
  // them. group_concat over no rows is NULL, which COALESCE turns into an empty text.
  std::string lots() {
    return text_of("SELECT COALESCE(group_concat(lote || '/' || expiration_date || '=' || qty, ' '), '') FROM "
                   "(SELECT * FROM product_dates_local ORDER BY rowid)");
  }
  // Covers the stock, the adjustment rows and the lots together. Comparing it before and after a
  // refusal shows that no half of an adjustment stayed behind.
  std::string state() { return dump({"product_warehouses_local", "stock_adjustments_local", "product_dates_local"}); }
};

TEST_F(LotsTest, IncreasesWhileTrackingNeedAReadableDate) {
  settings(1, "0");
  struct Case {
    const char* label;
    Json extra;
    const char* sentence;
  };
  // A missing date and an unreadable one have different sentences. February 30th has the right
  // shape, so a check of the format alone would let it through; the date must exist in the
  // calendar.
  const Case cases[] = {
      {"no date", Json::object(),
       "La fecha de vencimiento es obligatoria para \"Amoxicilina\". Si este producto no caduca, márcalo como "
       "\"sin lote\" en su ficha."},
      {"month 13", Json{{"expiration_date", "2025-13-01"}},
       "La fecha de vencimiento de \"Amoxicilina\" no es válida (formato esperado AAAA-MM-DD)."},
      {"February 30th", Json{{"expiration_date", "2025-02-30"}, {"lote", "L1"}},
       "La fecha de vencimiento de \"Amoxicilina\" no es válida (formato esperado AAAA-MM-DD)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = state();
    const auto answer = adjust(5, c.extra);
    EXPECT_FALSE(answer.ok);
    // The refusal is a JSON string. Parsing it removes the escapes around the quoted product name,
    // so it can be compared with the plain sentence.
    EXPECT_EQ(json::parse(answer.json)->get<std::string>(), c.sentence);
    EXPECT_EQ(state(), before);
  }
  // Spaces around the date are dropped before it is stored. The next two increases share a date
  // and name no lot, so they join one SIN_LOTE lot: 2 + 3 = 5.
  ASSERT_TRUE(adjust(1, Json{{"expiration_date", " 2025-12-01 "}}).ok);
  ASSERT_TRUE(adjust(2, Json{{"expiration_date", "2026-03-31"}, {"lote", ""}}).ok);
  ASSERT_TRUE(adjust(3, Json{{"expiration_date", "2026-03-31"}}).ok);
  EXPECT_EQ(lots(), "SIN_LOTE/2025-12-01=1.0 SIN_LOTE/2026-03-31=5.0");
}

// With tracking off, a lot or a date alone is enough to create a lot, and the absent half gets a
// filler: 9999-12-31 or SIN_LOTE. The date is kept as written, even "mañana". An increase with
// neither creates no lot, and equal pairs are summed: 2 + 3 = 5.
TEST_F(LotsTest, PlaceholdersWhileTrackingIsOff) {
  ASSERT_TRUE(adjust(1, Json{{"lote", "L7"}}).ok);
  ASSERT_TRUE(adjust(1, Json{{"expiration_date", "mañana"}}).ok);
  ASSERT_TRUE(adjust(1).ok);
  ASSERT_TRUE(adjust(2, Json{{"lote", "L1"}, {"expiration_date", "2026-01-31"}}).ok);
  ASSERT_TRUE(adjust(3, Json{{"lote", "L1"}, {"expiration_date", "2026-01-31"}}).ok);
  EXPECT_EQ(lots(), "L7/9999-12-31=1.0 SIN_LOTE/mañana=1.0 L1/2026-01-31=5.0");
  // The expected "11" is two answers side by side: one distinct length among the generated ids,
  // then 1 for a NULL remote_id.
  EXPECT_EQ(text_of("SELECT COUNT(DISTINCT length(local_id)) || (remote_id IS NULL) FROM product_dates_local"), "11");
}

// The sinLote mark wins over tracking: the undated increase, which would otherwise be refused,
// passes, and the decrease leaves the lot at 4.
TEST_F(LotsTest, ProductsWithoutLotsNeverTouchThem) {
  settings(1, "0");
  exec("UPDATE products_local SET sinLote = 1");
  add_lot("a", "L1", "2026-01-01", 4);
  ASSERT_TRUE(adjust(5).ok);
  ASSERT_TRUE(adjust(-3).ok);
  EXPECT_EQ(lots(), "L1/2026-01-01=4.0");
}

// Both rounds take 7 from lots of 5 and 4. With "1", B, which expires sooner, gives its 4 and A
// the other 3, leaving 2. With "0", A, inserted first, gives its 5 and B the other 2, leaving 2.
TEST_F(LotsTest, AutomaticConsumptionFollowsTheMethodology) {
  add_lot("first", "A", "2026-05-01", 5);
  add_lot("second", "B", "2026-02-01", 4);
  settings(1, "1");
  ASSERT_TRUE(adjust(-7).ok);
  EXPECT_EQ(lots(), "A/2026-05-01=2.0 B/2026-02-01=0.0");

  // The first round left the stock at 3. Lots and stock both go back to their starting figures, so
  // the methodology is the only difference between the rounds.
  exec("UPDATE product_dates_local SET qty = CASE local_id WHEN 'first' THEN 5 ELSE 4 END");
  exec("UPDATE product_warehouses_local SET qte = 10");
  settings(1, "0");
  ASSERT_TRUE(adjust(-7).ok);
  EXPECT_EQ(lots(), "A/2026-05-01=0.0 B/2026-02-01=2.0");
}

TEST_F(LotsTest, SetToACountTakesTheDifferenceFromTheLots) {
  add_lot("only", "A", "2026-05-01", 10);
  settings(1, "1");
  // Counting 7 where the stock says 10 is a decrease of 3, and the lot goes from 10 to 7.
  ASSERT_TRUE(adjust(7, Json::object(), "set").ok);
  EXPECT_EQ(lots(), "A/2026-05-01=7.0");
  // More than the lots hold: they are emptied and the adjustment goes through.
  exec("UPDATE product_dates_local SET qty = 2");
  // The stock is 7 here and the lot holds 2, so a decrease of 10 exceeds both. Each stops at 0
  // instead of going negative.
  ASSERT_TRUE(adjust(-10).ok);
  EXPECT_EQ(lots(), "A/2026-05-01=0.0");
  EXPECT_EQ(real_of("SELECT qte FROM product_warehouses_local"), 0.0);
}

// A chosen lot must cover the whole decrease by itself: lot B's 8 units do not make up what A
// lacks. An id that matches no lot is refused as well, instead of falling back to automatic
// consumption.
TEST_F(LotsTest, ChosenLot) {
  settings(1, "0");
  add_lot("chosen", "A", "2026-05-01", 2);
  add_lot("other", "B", "2026-01-01", 8);
  const std::string before = state();
  auto excess = adjust(-2.5, Json{{"date_local_id", "chosen"}});
  EXPECT_EQ(json::parse(excess.json)->get<std::string>(),
            "La cantidad a restar (2.50) supera lo disponible en esa fecha (2). Elige otra fecha o \"Automático\".");
  auto gone = adjust(-1, Json{{"date_local_id", ""}});
  EXPECT_EQ(json::parse(gone.json)->get<std::string>(), "La fecha seleccionada ya no existe. Vuelve a abrir el ajuste.");
  EXPECT_EQ(state(), before);
  // This is over the lot's 2 units by a tiny fraction, which is accepted as rounding noise. The
  // lot must still end at exactly 0.0, not slightly below it.
  ASSERT_TRUE(adjust(-2.0000000001, Json{{"date_local_id", "chosen"}}).ok);
  EXPECT_EQ(lots(), "A/2026-05-01=0.0 B/2026-01-01=8.0");
}

TEST_F(LotsTest, ExcessMessageWritesBothQuantities) {
  settings(1, "0");
  struct Case {
    const char* label;
    const char* stock;
    double lot;
    double count;  // the stock is set to this count, taking the difference from the lot
    const char* sentence;
  };
  // The quantity in the sentence is computed, stock minus count: 10 - 7.75 = 2.25 and 10 - 7 = 3.
  // Whole figures are written without decimals and others with two, so 0.5 reads 0.50. The last
  // case would break a conversion through a 64-bit integer, which ends near 9.2e18.
  const Case cases[] = {
      {"fractions", "10", 2, 7.75,
       "La cantidad a restar (2.25) supera lo disponible en esa fecha (2). Elige otra fecha o \"Automático\"."},
      {"a lot nearly empty", "10", 0.5, 7,
       "La cantidad a restar (3) supera lo disponible en esa fecha (0.50). Elige otra fecha o \"Automático\"."},
      {"a stock beyond the 64-bit range", "1e20", 2, 0,
       "La cantidad a restar (100000000000000000000) supera lo disponible en esa fecha (2). Elige otra fecha o "
       "\"Automático\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("UPDATE product_warehouses_local SET qte = ") + c.stock);
    // Each round starts with a single lot, and the id "chosen" is free to be used again.
    exec("DELETE FROM product_dates_local WHERE 1");
    add_lot("chosen", "A", "2026-05-01", c.lot);
    const std::string before = state();
    const auto answer = adjust(c.count, Json{{"date_local_id", "chosen"}}, "set");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)->get<std::string>(), c.sentence);
    EXPECT_EQ(state(), before);
  }
}

TEST_F(LotsTest, FailedLotWritesAnswerTheirTextAndUndoEverything) {
  settings(1, "0");
  add_lot("a", "A", "2026-05-01", 4);
  struct Case {
    const char* label;
    const char* trigger;  // makes one kind of write fail
    // Kept as a function so that the command runs inside the loop, once the trigger is in place,
    // and not while the table is being built.
    std::function<command::Answer()> run;
    const char* sentence;
  };
  // Each trigger blocks one kind of write, and the sentence tells which step met it. RAISE(ABORT)
  // only takes back its own statement, so undoing the writes made before it is up to the command.
  const Case cases[] = {
      {"chosen lot", "BEFORE UPDATE ON product_dates_local",
       [&] { return adjust(-1, Json{{"date_local_id", "a"}}); }, "Error descontando de la fecha: sin disco"},
      {"automatic lots", "BEFORE UPDATE ON product_dates_local", [&] { return adjust(-1); },
       "Error descontando fechas: sin disco"},
      {"reset adjustment row", "BEFORE INSERT ON stock_adjustments_local",
       [&] { return call("reset_lot_inventory"); }, "Error registrando ajuste: sin disco"},
      {"reset stock", "BEFORE UPDATE ON product_warehouses_local", [&] { return call("reset_lot_inventory"); },
       "Error actualizando inventario: sin disco"},
      {"reset lots", "BEFORE UPDATE ON product_dates_local", [&] { return call("reset_lot_inventory"); },
       "Error zeroing lots: sin disco"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    const std::string before = state();
    const auto answer = c.run();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)->get<std::string>(), c.sentence);
    EXPECT_EQ(state(), before);
    // The next case creates a trigger with the same name, which would fail if this one still
    // existed.
    exec("DROP TRIGGER fails");
  }
}

// The stock a reset reads that cannot be read refuses it, named.
TEST_F(LotsTest, AResetWhoseStockCannotBeReadRefusesNamingIt) {
  add_lot("a", "A", "2026-05-01", 4);
  const std::string before = state();
  command::Answer answer;
  {
    // The text matches the start of the reset's stock query, so a change to that query's opening
    // must be repeated here. The block ends the failure before the state is read again.
    testing::FailingStatement failing(database(), "SELECT DISTINCT w.product_id");
    answer = call("reset_lot_inventory");
  }
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json)->get<std::string>(),
            std::string("Error leyendo el stock por lotes: ") + db::kWriteFaultMessage);
  EXPECT_EQ(state(), before);
}

TEST_F(LotsTest, AnUnreadableLotSettingFailsTheAdjustment) {
  settings(1, "1");
  add_lot("a", "A", "2026-05-01", 4);
  add_lot("b", "B", "2026-02-01", 4);
  const Json increase{{"product_id", 9}, {"warehouse_id", 2}, {"mode", "add"}, {"value", 5}};
  Json dated_increase = increase;
  // The same lot and date as lot "a", so this increase gets as far as looking for a lot to join.
  dated_increase.update(Json{{"expiration_date", "2026-05-01"}, {"lote", "A"}});
  Json decrease = increase;
  decrease["value"] = -5;
  struct Case {
    testing::UnreadableColumn read;
    Json request;
  };
  // Each request is one that needs the column made unreadable. Taking an unreadable tracking flag
  // as "off" would accept the undated increase, so the read error has to stop the adjustment.
  const Case cases[] = {
      {{"expiry tracking", "settings_snapshot", "expiry_tracking_enabled",
        "Error consultando configuración de lotes: la base de datos no autorizó la operación."},
       increase},
      {{"sin lote mark", "products_local", "sinLote",
        "Error consultando producto: la base de datos no autorizó la operación."},
       dated_increase},
      {{"consumption order", "settings_snapshot", "inventory_methodology",
        "Error consultando configuración de lotes: la base de datos no autorizó la operación."},
       decrease},
      {{"the lot an increase joins", "product_dates_local", "lote",
        "Error registrando lote: la base de datos no autorizó la operación."},
       dated_increase},
  };
  for (const auto& c : cases) {
    expect_refused_while_unreadable(c.read, "adjust_product_stock", Json{{"request", c.request}},
                                    {"product_warehouses_local", "stock_adjustments_local", "product_dates_local"});
  }
}

TEST_F(LotsTest, DecreasesWhileTrackingIsOffLeaveLots) {
  add_lot("a", "A", "2026-05-01", 5);
  ASSERT_TRUE(adjust(-3).ok);
  EXPECT_EQ(lots(), "A/2026-05-01=5.0");
}

// An emptied lot does not count, nor does one whose product belongs to company 2. Lot rows have no
// company column, so ownership is reached through the product. Half a unit is enough for true.
TEST_F(LotsTest, HasLotInventoryLooksAtTheCompanysPositiveLots) {
  add_lot("a", "A", "2026-05-01", 0);
  EXPECT_EQ(ok("has_lot_inventory"), Json(false));
  seed_product(20, "Ajeno", 2);
  add_lot("b", "B", "2026-05-01", 3, 20);
  EXPECT_EQ(ok("has_lot_inventory"), Json(false));
  add_lot("c", "C", "2026-05-01", 0.5);
  EXPECT_EQ(ok("has_lot_inventory"), Json(true));
}

// Product 9 loses its whole stock of 10, though its lot holds only 4. Product 10 has no lots and
// keeps 6, and the other company's lot keeps 3. The answer, 1, matches the single adjustment row
// written.
TEST_F(LotsTest, ResetZeroesLotStockWithAdjustmentRows) {
  seed_product(10, "Sin lotes");
  exec("INSERT INTO product_warehouses_local VALUES (10, 2, 1, 6, 'x')");
  seed_product(20, "Ajeno", 2);
  add_lot("a", "A", "2026-05-01", 4);
  add_lot("b", "B", "2026-05-01", 3, 20);
  EXPECT_EQ(ok("reset_lot_inventory"), Json(1));
  EXPECT_EQ(text_of("SELECT group_concat(product_id || ':' || qte, ' ') FROM product_warehouses_local"), "9:0.0 10:6.0");
  EXPECT_EQ(text_of("SELECT product_id || '|' || delta || '|' || new_qty || '|' || previous_qty || '|' || reason || '|' "
                    "|| user_id || '|' || sync_status FROM stock_adjustments_local"),
            "9|-10.0|0.0|10.0|Reset por desactivar lotes|7|local");
  EXPECT_EQ(lots(), "A/2026-05-01=0.0 B/2026-05-01=3.0");
  // The reset leaves its adjustment row marked "local" and queues no event.
  EXPECT_EQ(count("sync_events"), 0);
}

// A stock already at 0 gives no adjustment row and an answer of 0, but the lots must be emptied
// all the same.
TEST_F(LotsTest, ResetWithoutWarehouseStockStillEmptiesLots) {
  exec("UPDATE product_warehouses_local SET qte = 0");
  add_lot("a", "A", "2026-05-01", 4);
  EXPECT_EQ(ok("reset_lot_inventory"), Json(0));
  EXPECT_EQ(count("stock_adjustments_local"), 0);
  EXPECT_EQ(lots(), "A/2026-05-01=0.0");
}

TEST_F(LotsTest, ResetRefusalsChangeNothing) {
  add_lot("a", "A", "2026-05-01", 4);
  exec("UPDATE warehouses SET is_transactional = 0");
  const std::string before = state();
  EXPECT_EQ(refused("reset_lot_inventory"), "El almacén no está disponible para esta empresa.");
  // The warehouse is still unavailable at this point, so getting the permission sentence shows
  // that the permission is checked first.
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("reset_lot_inventory"), "No tienes permiso para ajustar el inventario.");
  EXPECT_EQ(state(), before);
}

// The reset stamps its adjustment rows with the session's user and company,
// and the question about lots is the company's: neither is answered on a
// session that cannot be read.
TEST_F(LotsTest, AnUnreadableSessionFailsTheResetAndTheQuestion) {
  add_lot("a", "A", "2026-05-01", 4);
  for (const char* column : {"user_id", "empresa_id"}) {
    expect_refused_while_unreadable(
        {column, "auth_session", column,
         std::string("Error leyendo la sesión: la base de datos no autorizó la operación.")},
        "reset_lot_inventory", Json::object(), {"product_warehouses_local", "stock_adjustments_local",
                                                "product_dates_local"});
  }
  fail_reads_of("auth_session", "empresa_id");
  const std::string answer = refused("has_lot_inventory");
  allow_reads();
  EXPECT_EQ(answer, "Error leyendo la sesión: la base de datos no autorizó la operación.");
}

TEST_F(LotsTest, ProductDatesListsLotsWithStockByExpiry) {
  add_lot("late", "A", "2025-01-31", 1);
  add_lot("early", "B", "2024-12-31", 0.5);
  add_lot("empty", "C", "2024-01-01", 0);
  add_lot("otherproduct", "D", "2024-01-01", 2, 10);
  // The whole text is compared, which fixes the member order, the null remote_id and the 1.0 of a
  // whole quantity. "early" comes first although it was inserted second; the empty lot and the
  // other product's are left out.
  EXPECT_EQ(call("get_product_dates", Json{{"productId", 9}}).json,
            "[{\"local_id\":\"early\",\"remote_id\":null,\"product_id\":9,\"lote\":\"B\",\"expiration_date\":"
            "\"2024-12-31\",\"qty\":0.5},{\"local_id\":\"late\",\"remote_id\":null,\"product_id\":9,\"lote\":\"A\","
            "\"expiration_date\":\"2025-01-31\",\"qty\":1.0}]");
  // The list does not depend on a session, and an unknown product gives an empty array, not an
  // error.
  sign_out();
  EXPECT_EQ(ok("get_product_dates", Json{{"productId", 9}}).size(), 2u);
  EXPECT_EQ(ok("get_product_dates", Json{{"productId", 404}}), Json::array());
}

}  // namespace
}  // namespace mq
