// A cloud product changed here (an edit, its taxes set in bulk, its price
// list, its deletion: none writes an event) across two pulls: the change
// stays while the cloud's record is the one it was made over, and once the
// cloud's record changes the cloud's wins whole and the log names what it
// replaced. A product nobody changed here follows the cloud. Stock the till
// moved and has not pushed stays moved over the cloud's figure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

constexpr const char* kPullTime = "2026-05-01T12:00:00+00:00";

class ProductLocalEditTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_edit"});
  }

  using Road = std::function<Result<void>(db::Conn&, const Json&, std::string_view)>;
  // The product as each road of the pull carries it.
  struct PullRoad {
    const char* label;
    Road apply;
    const char* list;
  };
  // The full answer brings the price list and the stock in their own
  // sections after the products, as the page applier runs them.
  static Result<void> full_answer(db::Conn& c, const Json& changes, std::string_view time) {
    TRY(pull_sync::apply_pulled_products(c, changes, time));
    Json sides = Json::object();
    for (const auto& product : changes["products"]["created"]) {
      for (Json price : product.value("prices", Json::array())) {
        price["product_id"] = product["id"];
        sides["product_prices"]["created"].push_back(price);
      }
      for (Json stock : product.value("warehouses", Json::array())) {
        stock["product_id"] = product["id"];
        sides["product_warehouses"]["created"].push_back(stock);
      }
    }
    TRY(pull_sync::apply_pulled_product_prices(c, sides, time));
    return pull_sync::apply_pulled_product_warehouses(c, sides, time);
  }
  static std::vector<PullRoad> roads() {
    return {{"the full answer", full_answer, "created"},
            {"a delta page", pull_sync::apply_pulled_product_delta, "updated"}};
  }
  static Json cloud_product(std::int64_t id, const std::string& name, double price, double stock = 10.0) {
    return {{"id", id},
            {"name", name},
            {"code", "C" + std::to_string(id)},
            {"unit_id", 2},
            {"tax_id", 2},
            {"tax_percent", 0.0},
            {"tax_method", "1"},
            {"Unit_price", price},
            {"cost", 1.0},
            {"prices", Json::array({Json{{"id", id * 100 + 1}, {"name", "Nube"}, {"price", price}}})},
            {"warehouses", Json::array({Json{{"warehouse_id", 2}, {"qte", stock}}})}};
  }
  void pull(const PullRoad& road, const Json& product) {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    const Json changes{{"products", {{road.list, Json::array({product})}}}};
    const auto applied = road.apply(guard.conn(), changes, kPullTime);
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    ASSERT_TRUE(tx->commit("").ok());
  }
  std::string prices_of(std::int64_t id) {
    return text_of("SELECT group_concat(name || ' ' || printf('%.2f', price), ', ') FROM (SELECT name, price FROM "
                   "product_prices_local WHERE product_id = " +
                   std::to_string(id) + " ORDER BY name)");
  }
  std::string stock_of(std::int64_t id) {
    return text_of("SELECT printf('%.2f', qte) FROM product_warehouses_local WHERE warehouse_id = 2 AND product_id = " +
                   std::to_string(id));
  }
  void edit(std::int64_t id, const char* name, double price) {
    (void)ok("update_product", Json{{"request", Json{{"remote_id", id}, {"name", name}, {"code", "C" + std::to_string(id)},
                                                     {"unit_id", 2}, {"tax_id", 2}, {"tax_method", "1"},
                                                     {"cost", 1.0}, {"price", price}, {"device_id", "d"}}}});
  }
  std::string product(std::int64_t id) {
    return text_of("SELECT name || '|' || printf('%.2f', unit_price) FROM products_local WHERE remote_id = " +
                   std::to_string(id));
  }
};

TEST_F(ProductLocalEditTest, ALocalEditStaysUntilTheCloudsRecordChanges) {
  std::int64_t id = 40;
  for (const auto& road : roads()) {
    SCOPED_TRACE(road.label);
    ++id;
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Leche", 3.00)));
    edit(id, "Leche entera", 9.99);
    ASSERT_EQ(product(id), "Leche entera|9.99");

    // The same record again (its stock moved): the edit stays, the stock follows.
    Json same = cloud_product(id, "Leche", 3.00);
    same["warehouses"][0]["qte"] = 7.0;
    LogCapture quiet;
    ASSERT_NO_FATAL_FAILURE(pull(road, same));
    EXPECT_EQ(product(id), "Leche entera|9.99");
    EXPECT_TRUE(quiet.messages().empty());
    if (std::string(road.list) == "updated") {
      EXPECT_EQ(text_of("SELECT qte FROM product_warehouses_local WHERE product_id = " + std::to_string(id)), "7.0");
    }
    edit(id, "Leche entera", 9.50);
    ASSERT_NO_FATAL_FAILURE(pull(road, same));
    EXPECT_EQ(product(id), "Leche entera|9.50") << "a second edit keeps the version the first was made over";

    // The cloud edits the product: its record wins, and the log says what it replaced.
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Leche deslactosada", 3.50)));
    EXPECT_EQ(product(id), "Leche deslactosada|3.50");
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "Producto " + std::to_string(id) +
                                  ": la nube cambió el registro; su cambio local (nombre 'Leche entera', precio "
                                  "9.5, IVA 5%) se reemplaza por el de la nube (nombre 'Leche deslactosada', precio "
                                  "3.5)."});
    // Followed from then on, as a product nobody edited here.
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Leche", 3.00)));
    EXPECT_EQ(product(id), "Leche|3.00");
  }
}

TEST_F(ProductLocalEditTest, AnEditOverARecordOfUnknownVersionGivesWayToTheNextPullWithAWord) {
  seed_product(50, "Pan");
  edit(50, "Pan de yuca", 0.50);
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(pull(roads().front(), cloud_product(50, "Pan", 0.25)));
  EXPECT_EQ(product(50), "Pan|0.25");
  EXPECT_EQ(log.messages().size(), 1u);
}

// The changes a person makes to a pulled product here, each on every road of
// the pull: it stands while the cloud's record is unchanged, and the cloud's
// changed record replaces it whole, with a line naming it.
TEST_F(ProductLocalEditTest, EveryChangeMadeHereStandsUntilTheCloudsRecordChanges) {
  grant({"products_edit", "products_delete"});
  exec("INSERT INTO taxes_local (remote_id, name, rate, updated_at) VALUES (9, 'IVA 15', 15, 'x')");
  struct Change {
    const char* label;
    std::function<void(std::int64_t)> make;
    std::function<std::string(std::int64_t)> read;
    const char* made;   // read after the change and after a pull of the same record
    const char* cloud;  // read once the cloud's record changed
  };
  const auto live = [this](std::int64_t id) {
    return text_of("SELECT printf('%.0f', tax_percent) || ' ' || (deleted_at IS NULL) || ' ' || is_active FROM "
                     "products_local WHERE remote_id = " +
                     std::to_string(id));
  };
  const Change changes[] = {
      {"taxes set in bulk",
       [this](std::int64_t id) {
         (void)ok("bulk_update_product_taxes", Json{{"request", {{"remote_ids", {id}}, {"tax_id", 9}}}});
       },
       live, "15 1 1", "0 1 1"},
      {"a deletion",
       [this](std::int64_t id) {
         (void)ok("delete_product", Json{{"request", {{"remote_id", id}, {"device_id", "d"}}}});
       },
       live, "0 0 0", "0 1 1"},
      {"a new price list",
       [this](std::int64_t id) {
         (void)ok("update_product",
                    Json{{"request", Json{{"remote_id", id}, {"name", "Leche " + std::to_string(id)},
                                          {"code", "C" + std::to_string(id)},
                                          {"unit_id", 2}, {"tax_id", 2}, {"tax_method", "1"}, {"cost", 1.0},
                                          {"price", 3.0}, {"device_id", "d"},
                                          {"prices", Json::array({Json{{"name", "Unidad"}, {"price", 3.5}},
                                                                  Json{{"name", "Mayor"}, {"price", 2.75}}})}}}});
       },
       [this](std::int64_t id) { return prices_of(id); }, "Mayor 2.75, Unidad 3.50",
       "Nube 3.10"},
  };
  std::int64_t id = 60;
  for (const auto& change : changes) {
    for (const auto& road : roads()) {
      SCOPED_TRACE(std::string(change.label) + " on " + road.label);
      ++id;
      const std::string name = "Leche " + std::to_string(id);
      ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, name, 3.00)));
      change.make(id);
      ASSERT_EQ(change.read(id), change.made);
      {
        LogCapture quiet;
        ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, name, 3.00)));
        EXPECT_EQ(change.read(id), change.made);
        EXPECT_TRUE(quiet.messages().empty());
      }
      LogCapture log;
      ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, name, 3.10)));
      EXPECT_EQ(change.read(id), change.cloud);
      ASSERT_EQ(log.messages().size(), 1u);
      EXPECT_NE(log.messages()[0].find("Producto " + std::to_string(id) + ": la nube cambió el registro"),
                std::string::npos)
          << log.messages()[0];
    }
  }
}

// The cloud has 30; a sale of 16 here and an adjustment of -2 wait in the
// outbox, each in the stock's ledger as its writer keeps it: a pull lays the
// cloud's 30 with both still taken off, on every road; once the cloud
// applied them, its figure is the till's.
TEST_F(ProductLocalEditTest, StockMovedHereAndNotPushedStaysMovedOverTheCloudsFigure) {
  std::int64_t id = 80;
  for (const auto& road : roads()) {
    SCOPED_TRACE(road.label);
    ++id;
    const std::string p = std::to_string(id);
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Arroz", 1.00, 30.0)));
    exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, sync_status, created_at, "
         "updated_at) VALUES ('sv-" + p + "', 1, 1, 2, 1, 'x', 'local', 'x', 'x');"
         "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, stock_taken_json, created_at, updated_at) VALUES ('sd-" + p + "', 'sv-" + p + "', 1, " + p + ", 16, 1, 16, 16, "
         "'[{\"product_id\":" + p + ",\"quantity\":16.0}]', 'x', 'x');"
         "INSERT INTO stock_adjustments_local (local_id, empresa_id, product_id, warehouse_id, delta, new_qty, "
         "previous_qty, date, user_id, sync_status, created_at) VALUES ('aj-" + p + "', 1, " + p + ", 2, -2, 12, 14, "
         "'x', 1, 'pending', 'x');"
         "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, created_at, updated_at) VALUES ('es-" + p + "', 1, 'd', 'sv-" + p + "', "
         "'sale.created', 'x', 'h', '{}', 'failed', 'x', 'x'), ('ea-" + p + "', 1, 'd', 'aj-" + p + "', "
         "'adjustment.created', 'x', 'h', '{}', 'pending', 'x', 'x');"
         "INSERT INTO stock_movements_local (empresa_id, product_id, warehouse_id, delta, made_by, made_by_id, "
         "carried_by, event_entity, created_at) VALUES (1, " + p + ", 2, -16, 'sale', 'sv-" + p + "', 'sale.created', "
         "'sv-" + p + "', 'x'), (1, " + p + ", 2, -2, 'adjustment', 'aj-" + p + "', 'adjustment.created', 'aj-" + p +
         "', 'x');"
         "UPDATE product_warehouses_local SET qte = 12 WHERE warehouse_id = 2 AND product_id = " + p);
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Arroz", 1.00, 30.0)));
    EXPECT_EQ(stock_of(id), "12.00");
    exec("UPDATE sync_events SET status = 'applied' WHERE event_id = 'es-" + p + "'");
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Arroz", 1.00, 14.0)));
    EXPECT_EQ(stock_of(id), "12.00") << "the sale in the cloud's figure, the adjustment still not";
    exec("UPDATE sync_events SET status = 'applied' WHERE event_id = 'ea-" + p + "'");
    ASSERT_NO_FATAL_FAILURE(pull(road, cloud_product(id, "Arroz", 1.00, 12.0)));
    EXPECT_EQ(stock_of(id), "12.00");
  }
}

}  // namespace
}  // namespace mq::testing
