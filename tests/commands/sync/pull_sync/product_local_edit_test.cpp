// A cloud product edited here (update_product writes no event) across two
// pulls: the edit stays while the cloud's record is the one it was made over,
// and once the cloud's record changes the cloud's wins and the log names the
// edit it replaced. A product nobody edited here follows the cloud.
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
  static std::vector<PullRoad> roads() {
    return {{"the full answer", pull_sync::apply_pulled_products, "created"},
            {"a delta page", pull_sync::apply_pulled_product_delta, "updated"}};
  }
  static Json cloud_product(std::int64_t id, const char* name, double price) {
    return {{"id", id},       {"name", name},     {"code", "C" + std::to_string(id)}, {"unit_id", 2},
            {"tax_id", 2},    {"tax_method", "1"}, {"Unit_price", price},             {"cost", 1.0},
            {"warehouses", Json::array({Json{{"warehouse_id", 2}, {"qte", 10.0}}})}};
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
                                  ": la nube cambió el producto; su edición local (nombre 'Leche entera', precio "
                                  "9.5) se reemplaza por la de la nube (nombre 'Leche deslactosada', precio 3.5)."});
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

}  // namespace
}  // namespace mq::testing
