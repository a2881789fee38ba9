// Provisional ids through the commands that create rows here: once the
// cloud has given a row its own id, the next row made here never takes the
// provisional id that row had, so each entity keeps its one mapping.
#include <gtest/gtest.h>

#include <string>

#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

class ProvisionalIdsTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add", "setting_system", "expense_add"});
  }
};

TEST_F(ProvisionalIdsTest, AnIdTheCloudReplacedIsNeverGivenAgain) {
  struct Case {
    const char* label;
    const char* command;
    Json first_args, second_args;
    const char* id_member;
    const char* table;
    const char* mapped_as;  // the entity of its remote mapping; nullptr without one
  };
  const auto unit = [](const char* name) {
    return Json{{"name", name}, {"shortName", nullptr}, {"baseUnit", nullptr}, {"operator", nullptr},
                {"operatorValue", nullptr}};
  };
  const auto method = [](const char* name) {
    return Json{{"name", name}, {"tipoPago", "otro"}, {"billingMethodCode", "20"}, {"requiresBankAccount", false}};
  };
  const Case cases[] = {
      {"unit", "create_unit", unit("Caja"), unit("Saco"), "id", "units_local", nullptr},
      {"brand", "create_brand", Json{{"name", "Marca uno"}}, Json{{"name", "Marca dos"}}, "id", "brands", "brand"},
      {"category", "create_category", Json{{"name", "Granos"}}, Json{{"name", "Lacteos"}}, "id", "categories",
       "category"},
      {"expense category", "create_expense_category", Json{{"name", "Luz"}, {"description", nullptr}},
       Json{{"name", "Agua"}, {"description", nullptr}}, "remote_id", "expense_categories_local", nullptr},
      {"payment method", "create_payment_method", method("Cheque"), method("Vale"), "id", "payment_methods_local",
       nullptr},
      {"product", "create_product", Json{{"request", product_form("Pan")}}, Json{{"request", product_form("Leche")}},
       "remote_id", "products_local", nullptr},
  };
  std::int64_t cloud_id = 90000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::int64_t first = ok(c.command, c.first_args)[c.id_member].get<std::int64_t>();
    ASSERT_LT(first, 0);
    // The cloud's id takes its place, as the push's acknowledgement writes it.
    const std::string cloud = std::to_string(++cloud_id);
    exec(std::string("UPDATE ") + c.table + " SET remote_id = " + cloud + " WHERE remote_id = " +
         std::to_string(first));
    if (c.mapped_as) {
      exec("INSERT OR REPLACE INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
           "VALUES ('" + std::to_string(first) + "', " + cloud + ", '" + c.mapped_as + "', 1, 'x')");
    }
    const std::int64_t second = ok(c.command, c.second_args)[c.id_member].get<std::int64_t>();
    EXPECT_LT(second, first);
    if (c.mapped_as) {
      exec("INSERT OR REPLACE INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) "
           "VALUES ('" + std::to_string(second) + "', " + std::to_string(++cloud_id) + ", '" + c.mapped_as +
           "', 1, 'x')");
      EXPECT_EQ(count("remote_mappings", std::string("entity_type = '") + c.mapped_as + "'"), 2);
    }
  }
}

// The ids are remembered by the file, not only by the rows holding them: a
// row deleted, or a file whose mappings alone recall an id, never gives it
// again either.
TEST_F(ProvisionalIdsTest, MappingsAloneRecallTheIdsAnOlderVersionGave) {
  exec("INSERT INTO remote_mappings (local_id, remote_id, entity_type, empresa_id, synced_at) VALUES "
       "('-1', 501, 'brand', 1, 'x'), ('-7', 507, 'brand', 1, 'x'), ('-9', 600, 'category', 1, 'x')");
  EXPECT_EQ(ok("create_brand", Json{{"name", "Nueva"}})["id"], -8);
  exec("DELETE FROM brands WHERE remote_id = -8");
  EXPECT_EQ(ok("create_brand", Json{{"name", "Otra"}})["id"], -9);
  EXPECT_EQ(ok("create_category", Json{{"name", "Granos"}})["id"], -10);
}

}  // namespace
}  // namespace mq
