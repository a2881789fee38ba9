// Several takes made together, as a sale's lines make them: the figures,
// the ledger's rows and the steps answered are those of the same takes made
// one after another, in few statements.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/inventory/inventory.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using inventory::StockTakeOf;

// One set of takes with what it must leave. The takes are run both together and one by one, and
// the two outcomes are compared in full.
struct TakesCase {
  const char* label;
  std::vector<StockTakeOf> takes;
  // The figures that moved and the ledger's rows, as "product:value".
  std::string figures;
  // Rows follow the order of the takes, while `figures` is sorted by product, so a product taken
  // twice appears twice here and once there.
  std::string ledger;
};

class TakeStocksTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    add_warehouse(2);
    // Products 1 to 12 hold 10 each; product 50 has no stock row.
    for (int id = 1; id <= 12; ++id) {
      seed_product(id, "Producto " + std::to_string(id));
      exec("INSERT INTO product_warehouses_local VALUES (" + std::to_string(id) + ", 2, 1, 10, 'x')");
    }
    // A product that exists but has no stock row, for the take that must change nothing.
    seed_product(50, "Sin fila");
  }

  // Reads through the caller's connection, which is already locked and may be inside a savepoint
  // with writes still pending. A failed or empty read gives "?", so it cannot pass for an expected
  // empty text.
  static std::string text_on(db::Conn& c, const std::string& sql) {
    auto value = db::query_value<std::string>(c, "", sql);
    return value.ok() && *value ? **value : "?";
  }
  // The figures that moved from 10, and the ledger's rows, as "product:value".
  static std::string figures(db::Conn& c) {
    // Products still at the starting 10 are left out, so a stray change to another product would
    // show up in the text.
    return text_on(c, "SELECT COALESCE(group_concat(product_id || ':' || qte, ' '), '') FROM (SELECT product_id, qte "
                      "FROM product_warehouses_local WHERE warehouse_id = 2 AND qte <> 10 ORDER BY product_id)");
  }
  static std::string ledger(db::Conn& c) {
    return text_on(c, "SELECT COALESCE(group_concat(product_id || ':' || delta, ' '), '') FROM (SELECT product_id, "
                      "delta FROM stock_movements_local ORDER BY id)");
  }
  // Every column of both tables.
  static std::string whole_ledger(db::Conn& c) {
    // Columns that may be NULL go through quote(), which writes NULL as a word. Joined with ||
    // directly, a NULL would make the whole row NULL and group_concat would skip it.
    return text_on(c, "SELECT (SELECT COALESCE(group_concat(m, ' | '), '') FROM (SELECT quote(empresa_id) || ',' || "
                      "product_id || ',' || warehouse_id || ',' || delta || ',' || made_by || ',' || quote(made_by_id) "
                      "|| ',' || quote(carried_by) || ',' || quote(event_entity) || ',' || created_at AS m "
                      "FROM stock_movements_local ORDER BY id)) || ' / ' || (SELECT group_concat(w, ' | ') FROM "
                      "(SELECT product_id || ',' || "
                      "warehouse_id || ',' || empresa_id || ',' || qte || ',' || updated_at AS w FROM "
                      "product_warehouses_local ORDER BY product_id, warehouse_id))");
  }

  static std::string steps_text(const std::vector<inventory::StockStep>& steps) {
    std::string out;
    for (const auto& s : steps) {
      // An absent figure prints as "-", which keeps a product without a stock row distinct from
      // one at 0.
      const auto fig = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("-"); };
      out += fig(s.before) + ">" + fig(s.after) + "=" + std::to_string(s.moved) + " ";
    }
    return out;
  }
};

const inventory::StockCause kSaleCause{"sale", "v1", "sale.created"};

TEST_F(TakeStocksTest, TakesTogetherLeaveWhatTakesOneAfterAnotherLeave) {
  std::vector<StockTakeOf> twelve;
  // Takes of a quarter, a half and so on up to 3. Quarters are exact in binary, so the expected
  // texts need no rounding.
  for (int id = 1; id <= 12; ++id) twelve.push_back({id, 1.0 * id / 4, std::nullopt});
  // In the first case product 3 goes 10 - 4 = 6, then 6 - 2.5 = 3.5, with a ledger row for each
  // take. In the second, taking 12 from 10 records -10, what really moved, and the take after it
  // writes no row.
  const TakesCase cases[] = {
      {"a product taken twice takes from what the first take left",
       {{3, 4, std::nullopt}, {5, 1, std::nullopt}, {3, 2.5, std::nullopt}},
       "3:3.5 5:9.0", "3:-4.0 5:-1.0 3:-2.5"},
      {"a take beyond the stock stops at 0, and the next one moves nothing",
       {{4, 12, std::nullopt}, {4, 1, std::nullopt}}, "4:0.0", "4:-10.0"},
      {"a product without a stock row changes nothing", {{50, 2, std::nullopt}, {6, 1, std::nullopt}}, "6:9.0",
       "6:-1.0"},
      {"a negative take gives", {{7, -2, std::nullopt}}, "7:12.0", "7:2.0"},
      {"a figure the caller knows is not read again", {{8, 1, std::optional<std::optional<double>>(10.0)}}, "8:9.0",
       "8:-1.0"},
      {"more takes than one statement holds",
       twelve,
       "1:9.75 2:9.5 3:9.25 4:9.0 5:8.75 6:8.5 7:8.25 8:8.0 9:7.75 10:7.5 11:7.25 12:7.0",
       "1:-0.25 2:-0.5 3:-0.75 4:-1.0 5:-1.25 6:-1.5 7:-1.75 8:-2.0 9:-2.25 10:-2.5 11:-2.75 12:-3.0"},
  };
  for (const TakesCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string together_steps, together;
    {
      auto g = database().lock();
      // Nothing keeps this savepoint, so leaving the block undoes the takes and gives up the lock.
      // The second run needs both: the original figures and the database free to lock again.
      auto sp = g.savepoint("together");
      ASSERT_TRUE(sp.ok());
      auto steps = inventory::take_stocks(g.conn(), 2, kSaleCause, c.takes, "2025-03-01T10:00:00Z");
      ASSERT_TRUE(steps.ok()) << steps.error().message;
      together_steps = steps_text(*steps);
      EXPECT_EQ(figures(g.conn()), c.figures);
      EXPECT_EQ(ledger(g.conn()), c.ledger);
      together = whole_ledger(g.conn());
    }
    // The same takes one after another, on the file as it was.
    auto g = database().lock();
    auto sp = g.savepoint("one_by_one");
    ASSERT_TRUE(sp.ok());
    std::vector<inventory::StockStep> steps;
    for (const StockTakeOf& take : c.takes) {
      // The cause and the time must equal those of the joint call, because the full comparison
      // includes both.
      auto step = inventory::take_stock(g.conn(), inventory::StockPlace{2, take.product_id, std::nullopt}, kSaleCause,
                                        take.quantity, "2025-03-01T10:00:00Z");
      ASSERT_TRUE(step.ok()) << step.error().message;
      steps.push_back(*step);
    }
    EXPECT_EQ(steps_text(steps), together_steps);
    EXPECT_EQ(whole_ledger(g.conn()), together);
  }
}

// The first take is valid by itself, yet it must not be written when the second is refused. The
// test opens no savepoint, so leaving the tables untouched is the work of take_stocks. Only the
// product's name is looked for in the message, so its wording can change.
TEST_F(TakeStocksTest, ATakeBeyondTheQuantityBoundWritesNothing) {
  auto g = database().lock();
  const std::string before = whole_ledger(g.conn());
  auto steps = inventory::take_stocks(g.conn(), 2, kSaleCause, {{1, 1, std::nullopt}, {2, 1e300, std::nullopt}},
                                      "2025-03-01T10:00:00Z");
  ASSERT_FALSE(steps.ok());
  EXPECT_NE(steps.error().message.find("Producto 2"), std::string::npos) << steps.error().message;
  EXPECT_EQ(whole_ledger(g.conn()), before);
}

}  // namespace
}  // namespace mq
