// The catalogue rows of the sale screen read straight from small tables: the
// product card and its flags, the unit each price stands for, the stock per
// warehouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/catalog/sale_catalogue/operations.hpp"
#include "support/app_fixture.hpp"

namespace mq::sale_catalogue {
namespace {

// Reads products, prices and stock through the catalogue's row readers and compares them with rows
// written by plain SQL. Set-up stores one product, 901, with its category, brand, units and two
// warehouses; each test then adds or spoils the rows it is about. The helpers take the database
// lock for their own call only. The last two tests hold the lock themselves, and finish their exec
// calls before taking it.
class CatalogueRowsTest : public testing::AppFixture {
 protected:
  // ASSERT_TRUE returns from this helper only: a failed statement marks the test as failed, but
  // the test goes on.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  void SetUp() override {
    AppFixture::SetUp();
    // Unit 813 has a name of blanks only, yet a usable operator and value, which the price test
    // needs to tell a blank name from a missing unit.
    exec("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) VALUES "
         "(811, 1, 'Unidad', '*', 1, 'u'), (812, 1, 'Caja', '*', 12, 'u'), (813, 1, '  \t ', '/', 1000, 'u')");
    exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (821, 1, 'Bebidas', 'u')");
    exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (831, 1, 'Andina', 'u')");
    exec("INSERT INTO warehouses (remote_id, empresa_id, name, updated_at) VALUES "
         "(841, 1, 'Zona Norte', 'u'), (842, 1, 'Bodega Centro', 'u')");
    // The product's own unit (811) and its sale unit (812) differ, so a card that mixed up the two
    // names would be noticed.
    exec("INSERT INTO products_local (remote_id, empresa_id, name, code, codigo_aux, description, category_id, "
         "brand_id, type_product, unit_id, sale_unit_id, tax_percent, tax_method, cost, unit_price, total_price, "
         "image_url, is_active, pricing_mode, prices_complete, sinLote, updated_at) VALUES "
         "(901, 1, 'Agua 500 ml', 'AG5', 'AUX-1', 'Sin gas', 821, 831, '1', 811, 812, 15, '2', 0.35, 0.5, 0.575, "
         "'img/ag5.png', 1, 'units', 1, 1, 'u')");
  }
  // Two layers of answer: the Result fails when the read fails, while an empty optional inside a
  // good Result means there is no such product.
  Result<std::optional<ProductInfo>> card(std::int64_t product_id, std::int64_t warehouse_id) {
    auto guard = database().lock();
    return read_product_card(guard.conn(), product_id, warehouse_id);
  }
  // Unwraps the Result at once, so it suits only reads that are expected to succeed.
  std::vector<ProductPriceItem> prices(std::int64_t product_id, const PriceUnitFallback& fallback) {
    auto guard = database().lock();
    return read_product_prices(guard.conn(), product_id, fallback).value();
  }
};

TEST_F(CatalogueRowsTest, ProductCardJoinsItsNamesAndTheStockOfOneWarehouse) {
  // Stock is stored for warehouse 841 alone; the same card asked for 842 must show 0 instead of
  // vanishing.
  exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
       "(901, 841, 1, 4.5, 'u')");
  const auto info = card(901, 841).value();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, 901);
  EXPECT_EQ(info->name, "Agua 500 ml");
  EXPECT_EQ(info->code, "AG5");
  EXPECT_EQ(info->codigo_aux, "AUX-1");
  EXPECT_EQ(info->description, "Sin gas");
  EXPECT_EQ(info->category_name, "Bebidas");
  EXPECT_EQ(info->brand_name, "Andina");
  EXPECT_EQ(info->type_product, "1");
  EXPECT_EQ(info->unit_name, "Unidad");
  EXPECT_EQ(info->sale_unit_name, "Caja");
  EXPECT_DOUBLE_EQ(info->cost, 0.35);
  EXPECT_DOUBLE_EQ(info->unit_price, 0.5);
  EXPECT_DOUBLE_EQ(info->total_price, 0.575);
  EXPECT_DOUBLE_EQ(info->tax_percent, 15);
  EXPECT_EQ(info->tax_method, "2");
  EXPECT_DOUBLE_EQ(info->stock_qte, 4.5);
  EXPECT_EQ(info->image_url, "img/ag5.png");
  EXPECT_TRUE(info->is_active);
  EXPECT_EQ(info->pricing_mode, "units");
  EXPECT_TRUE(info->prices_complete);
  EXPECT_TRUE(info->prices.empty());
  // Stays empty although a stock row exists: the card carries the one warehouse's quantity in
  // stock_qte and leaves the lists of prices and warehouses unfilled.
  EXPECT_TRUE(info->stock_by_warehouse.empty());

  EXPECT_DOUBLE_EQ(card(901, 842).value()->stock_qte, 0) << "no stock row in that warehouse";
  // Category 999 does not exist and the unit is NULL, so the card must survive joins that find
  // nothing and show those names as absent.
  exec("UPDATE products_local SET deleted_at = 'd', empresa_id = 2, category_id = 999, unit_id = NULL "
       "WHERE remote_id = 901");
  const auto gone = card(901, 841).value();
  ASSERT_TRUE(gone) << "neither deletion nor company hides the card";
  EXPECT_EQ(gone->category_name, std::nullopt);
  EXPECT_EQ(gone->unit_name, std::nullopt);
  // An unknown product is a successful read with nothing in it, not an error.
  EXPECT_FALSE(card(999, 841).value());
}

TEST_F(CatalogueRowsTest, ProductCardFlagsAndUnreadableRequiredColumns) {
  struct FlagCase {
    const char* is_active;
    const char* prices_complete;
    bool active;
    bool complete;
  };
  // The values are pasted into the SQL as literals, so 'sí' is stored as text. The two flags are
  // read differently: for is_active, 5 and even a text count as active, while prices_complete
  // holds only for exactly 1, so 2 and NULL mean incomplete.
  for (const FlagCase& f : std::vector<FlagCase>{{"0", "NULL", false, false},
                                                 {"5", "0", true, false},
                                                 {"'sí'", "2", true, false},
                                                 {"1", "1", true, true}}) {
    exec(std::string("UPDATE products_local SET is_active = ") + f.is_active +
         ", prices_complete = " + f.prices_complete + " WHERE remote_id = 901");
    const auto info = card(901, 841).value();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->is_active, f.active) << f.is_active;
    EXPECT_EQ(info->prices_complete, f.complete) << f.prices_complete;
  }
  exec("UPDATE products_local SET prices_complete = 'si' WHERE remote_id = 901");
  EXPECT_FALSE(card(901, 841).ok()) << "a text completeness flag fails the card";
  // Sets the completeness flag back to 1 first, so that the cost is the only cause left for the
  // failure.
  exec("UPDATE products_local SET prices_complete = 1, cost = 'n/d' WHERE remote_id = 901");
  EXPECT_FALSE(card(901, 841).ok()) << "a cost that is no number fails the card";
}

// Covers which unit name, unit id and conversion a price shows when its own unit is named, blank,
// missing or not given.
TEST_F(CatalogueRowsTest, PriceUnitFallbacks) {
  // Inserted out of order, while the answers are expected by ascending remote_id: 61, 62, 63, 64.
  // Price 61 has a named unit, 62 a unit that does not exist, 63 the blank-named unit and 64 none;
  // 66 belongs to another product.
  exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, unit_id, price, pvp, name, min_amount, "
       "max_amount, updated_at) VALUES "
       "(64, 1, 901, NULL, 0.5, NULL, NULL, NULL, NULL, 'u'), "
       "(63, 1, 901, 813, 0.4, 0.46, 'Por mayor', 10, 99.5, 'u'), "
       "(62, 1, 901, 999, 0.45, NULL, NULL, NULL, NULL, 'u'), "
       "(61, 1, 901, 812, 5.5, 6.325, 'Caja', 1, NULL, 'u'), "
       "(65, 1, 901, 811, 1, NULL, NULL, NULL, NULL, 'u'), "
       "(66, 1, 902, 812, 9, NULL, NULL, NULL, NULL, 'u')");
  // An unreadable price drops its own row and leaves the rest of the list, unlike an unreadable
  // cost, which fails the whole card.
  exec("UPDATE product_prices_local SET price = 'x' WHERE remote_id = 65");

  const auto own = prices(901, {std::nullopt, "Botella", "Paquete"});
  ASSERT_EQ(own.size(), 4u) << "the unreadable price and the other product's are left out";
  EXPECT_EQ(own[0].remote_id, 61);
  EXPECT_EQ(own[0].unit_name, "Caja") << "a named unit stays, whatever the product's unit";
  EXPECT_EQ(own[0].operator_, "*");
  EXPECT_EQ(own[0].operator_value, 12);
  EXPECT_EQ(own[0].pvp, 6.325);
  EXPECT_EQ(own[0].name, "Caja");
  EXPECT_EQ(own[0].min_amount, 1);
  EXPECT_EQ(own[0].max_amount, std::nullopt);
  EXPECT_EQ(own[1].unit_id, 999);
  EXPECT_EQ(own[1].operator_, std::nullopt) << "the unit is missing";
  // Unit 813 exists, so its operator and value are kept; only its blank name is replaced, as the
  // loop below checks.
  EXPECT_EQ(own[2].operator_, "/");
  EXPECT_EQ(own[2].operator_value, 1000);
  EXPECT_DOUBLE_EQ(own[2].price, 0.4);
  EXPECT_EQ(own[3].unit_id, std::nullopt) << "the card's prices keep a missing unit id";

  struct FallbackCase {
    PriceUnitFallback fallback;
    std::optional<std::string> shown;
  };
  // The first name that is present wins, even when it is empty: "" is shown as it is and does not
  // give way to "Paquete". With neither name given, the unit name stays absent.
  for (const FallbackCase& f : std::vector<FallbackCase>{{{std::nullopt, "Botella", "Paquete"}, "Botella"},
                                                          {{std::nullopt, "", "Paquete"}, ""},
                                                          {{std::nullopt, std::nullopt, "Paquete"}, "Paquete"},
                                                          {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt}}) {
    const auto rows = prices(901, f.fallback);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].unit_name, "Caja");
    // Skips price 61, whose unit has a name; the other three all take the fallback name.
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].unit_name, f.shown) << "price " << rows[i].remote_id;
    }
  }

  // With a unit id in the fallback, price 64, stored without one, takes 811, while price 62 keeps
  // 999 although no such unit exists.
  const auto listed = prices(901, {811, "Unidad", std::nullopt});
  EXPECT_EQ(listed[3].unit_id, 811) << "the sale screen's list stands the product's unit in";
  EXPECT_EQ(listed[1].unit_id, 999) << "a stored unit id is never replaced";
}

TEST_F(CatalogueRowsTest, StockByWarehouseNameOnlyOfKnownWarehouses) {
  // Warehouse 849 has no row in warehouses, so its 7 units must be left out, as must the stock of
  // product 902.
  exec("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
       "(901, 841, 1, 3, 'u'), (901, 842, 1, -1.5, 'u'), (901, 849, 1, 7, 'u'), (902, 841, 1, 8, 'u')");
  auto guard = database().lock();
  const auto stock = read_stock_by_warehouse(guard.conn(), 901).value();
  ASSERT_EQ(stock.size(), 2u);
  // Ordered by name, not by id: Bodega Centro (842) comes before Zona Norte (841). Its negative
  // quantity is passed on unchanged.
  EXPECT_EQ(stock[0].warehouse_id, 842);
  EXPECT_EQ(stock[0].warehouse_name, "Bodega Centro");
  EXPECT_DOUBLE_EQ(stock[0].qte, -1.5);
  EXPECT_EQ(stock[1].warehouse_name, "Zona Norte");
  EXPECT_DOUBLE_EQ(stock[1].qte, 3);
  // A product without stock rows gives an empty list, not an error.
  EXPECT_TRUE(read_stock_by_warehouse(guard.conn(), 903).value().empty());
}

// Takes away one table that each reader needs. Product 901 is still stored, so an empty answer
// here would pass off a broken read as missing data.
TEST_F(CatalogueRowsTest, DatabaseFailuresAreErrorsNotEmptyAnswers) {
  exec("ALTER TABLE product_prices_local RENAME TO product_prices_gone");
  exec("ALTER TABLE warehouses RENAME TO warehouses_gone");
  exec("ALTER TABLE categories RENAME TO categories_gone");
  auto guard = database().lock();
  auto& c = guard.conn();
  EXPECT_FALSE(read_product_prices(c, 901, {}).ok());
  EXPECT_FALSE(read_stock_by_warehouse(c, 901).ok());
  EXPECT_FALSE(read_product_card(c, 901, 841).ok());
}

}  // namespace
}  // namespace mq::sale_catalogue
