// delete_product, delete_products_bulk and bulk_update_product_taxes.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Three live products are seeded, and product 1 also gets one stock row and one price row. Both
// permissions are granted because the tax command is tested alongside the deletions. The tests
// compare state() before and after refused calls.
class DeleteProductsTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_delete", "products_edit"});
    seed_product(1, "Uno");
    seed_product(2, "Dos");
    seed_product(3, "Tres");
    // Stock and price rows stay with a deleted product.
    exec("INSERT INTO product_warehouses_local VALUES (1, 1, 1, 4, 'x')");
    exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) VALUES (10000, 1, 1, 2, 'x')");
  }
  // Includes the stock and price tables, so a refusal that touched the rows hanging on a product
  // would show up as well.
  std::string state() { return dump({"products_local", "product_warehouses_local", "product_prices_local"}); }
};

// Deleting clears is_active and stamps deleted_at and updated_at with the same moment, while the
// row itself remains.
TEST_F(DeleteProductsTest, SingleDeletionIsSoftAndHappensOnce) {
  EXPECT_EQ(ok("delete_product", Json{{"request", Json{{"remote_id", 1}, {"device_id", "d"}}}}), Json(nullptr));
  EXPECT_EQ(text_of("SELECT is_active || '|' || deleted_at || '|' || updated_at FROM products_local WHERE remote_id = 1"),
            std::string("0|") + kNowText + "|" + kNowText);
  // One stock row plus one price row, both still there after the deletion.
  EXPECT_EQ(count("product_warehouses_local") + count("product_prices_local"), 2);
  const std::string before = state();
  // A deleted product is reported as not found, and the unchanged state shows that the second call
  // does not stamp it again.
  EXPECT_EQ(refused("delete_product", Json{{"request", Json{{"remote_id", 1}, {"device_id", "d"}}}}),
            "Producto ID 1 no encontrado");
  EXPECT_EQ(state(), before);
}

TEST_F(DeleteProductsTest, BulkDeletionCountsAndListsMisses) {
  // The ids are handled one after another. The first 2 is deleted, the repeated 2 no longer finds
  // a live product and is listed as a miss, 77 does not exist, and 3 is deleted: two deletions and
  // the misses [2,77].
  const Json answer = ok("delete_products_bulk", Json{{"request", Json{{"remote_ids", {2, 2, 77, 3}}}}});
  EXPECT_EQ(json::write_text(answer), "{\"deleted_count\":2,\"not_found_ids\":[2,77]}");
  EXPECT_EQ(count("products_local", "is_active = 0"), 2);
}

// The order is permission, then the empty list, then the session. Each request breaks a later rule
// as well, so swapping two checks would change the sentence.
TEST_F(DeleteProductsTest, RefusalsComeInTheirOrder) {
  const std::string before = state();
  sign_out();
  EXPECT_EQ(refused("delete_products_bulk", Json{{"request", Json{{"remote_ids", Json::array()}}}}),
            "No tienes permiso para eliminar productos.");
  // Company 0 passes the permission check but is no usable session, which lets the empty-list
  // sentence be seen ahead of the session one.
  sign_in(0);
  EXPECT_EQ(refused("delete_products_bulk", Json{{"request", Json{{"remote_ids", Json::array()}}}}),
            "No se seleccionó ningún producto.");
  EXPECT_EQ(refused("delete_products_bulk", Json{{"request", Json{{"remote_ids", {1}}}}}), "Sin sesion activa");
  EXPECT_EQ(refused("delete_product", Json{{"request", Json{{"remote_id", 1}, {"device_id", "d"}}}}),
            "Sin sesion activa");
  EXPECT_EQ(state(), before);
}

// When the company id cannot be read, both deletion commands report the read error rather than
// treating the session as signed out.
TEST_F(DeleteProductsTest, AnUnreadableSessionDeletesNothing) {
  const testing::UnreadableColumn session{"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."};
  expect_refused_while_unreadable(session, "delete_product", Json{{"request", Json{{"remote_id", 1}, {"device_id", "d"}}}},
                                  {"products_local"});
  expect_refused_while_unreadable(session, "delete_products_bulk", Json{{"request", Json{{"remote_ids", {1, 2}}}}},
                                  {"products_local"});
}

TEST_F(DeleteProductsTest, BulkTaxUpdateSetsRateAndOptionalMethod) {
  // The marker 'K' shows whether a call without tax_method leaves the stored method alone.
  exec("UPDATE products_local SET tax_method = 'K'");
  exec("UPDATE products_local SET is_active = 0 WHERE remote_id = 3");
  // Unlike deletion, the tax update counts a repeated id twice and also reaches inactive products:
  // 1, 1 and 3 give three updates, and only 99 is missed.
  Json request{{"remote_ids", {1, 1, 3, 99}}, {"tax_id", 2}};
  EXPECT_EQ(json::write_text(ok("bulk_update_product_taxes", Json{{"request", request}})),
            "{\"updated_count\":3,\"not_found_ids\":[99]}");
  EXPECT_EQ(text_of("SELECT group_concat(tax_id || ':' || tax_percent || ':' || tax_method, ',') FROM products_local "
                    "WHERE remote_id IN (1, 3)"),
            "2:5.0:K,2:5.0:K");
  // Once the key is present its text replaces the stored method, whereas the first call left 'K'
  // in place.
  request["tax_method"] = "";
  ok("bulk_update_product_taxes", Json{{"request", request}});
  EXPECT_EQ(text_of("SELECT tax_method FROM products_local WHERE remote_id = 1"), "");
}

// Here tax id 0 is a request for a zero rate from the catalogue, not a missing choice as it is
// when a product is created.
TEST_F(DeleteProductsTest, TaxZeroTakesTheLowestZeroRate) {
  // A rate of 0.004 is close enough to zero to qualify, and the product receives that row's id and
  // its real rate, not a rounded 0.
  exec("INSERT INTO taxes_local (remote_id, name, rate, updated_at) VALUES (-3, 'Exento', 0.004, 'x')");
  ok("bulk_update_product_taxes", Json{{"request", Json{{"remote_ids", {2}}, {"tax_id", 0}}}});
  EXPECT_EQ(text_of("SELECT tax_id || ':' || tax_percent FROM products_local WHERE remote_id = 2"), "-3:0.004");

  // Raising every rate near zero leaves no candidate, so the next request for tax 0 has to be
  // refused.
  exec("UPDATE taxes_local SET rate = 12 WHERE ABS(rate) < 0.01");
  const std::string before = state();
  EXPECT_EQ(refused("bulk_update_product_taxes", Json{{"request", Json{{"remote_ids", {2}}, {"tax_id", 0}}}}),
            "No existe una tarifa de IVA 0% en el catalogo local. Crea una antes de continuar.");
  EXPECT_EQ(refused("bulk_update_product_taxes", Json{{"request", Json{{"remote_ids", {2}}, {"tax_id", 42}}}}),
            "Impuesto ID 42 no existe en el catalogo local de IVA.");
  // Tax 42 is unknown too, but the empty list is reported first.
  EXPECT_EQ(refused("bulk_update_product_taxes", Json{{"request", Json{{"remote_ids", Json::array()}, {"tax_id", 42}}}}),
            "No se seleccionó ningún producto.");
  EXPECT_EQ(state(), before);
}

// Products 1 and 2 are updated before product 3 fails, so an unchanged state proves that the whole
// batch is undone together. The refusal names the product that failed.
TEST_F(DeleteProductsTest, AFailingRowUndoesTheWholeCall) {
  // A trigger makes the third product's update fail.
  exec("CREATE TRIGGER refuse_three BEFORE UPDATE ON products_local WHEN NEW.remote_id = 3 "
       "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
  const std::string before = state();
  EXPECT_EQ(refused("delete_products_bulk", Json{{"request", Json{{"remote_ids", {1, 2, 3}}}}}),
            "Error eliminando producto 3: bloqueado");
  EXPECT_EQ(refused("bulk_update_product_taxes", Json{{"request", Json{{"remote_ids", {1, 2, 3}}, {"tax_id", 1}}}}),
            "Error actualizando IVA de producto 3: bloqueado");
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace mq
