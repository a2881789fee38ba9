// create_product through the command road: the checks and their sentences,
// the provisional id counter, the stored row and its price rows.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Each test starts with a signed-in session that holds the products_add permission, so a refusal
// comes from the form or from a fault the test sets up itself. The tests share one pattern: take
// touched() before a call, send the form through refuse() or create(), then compare the dump to
// see whether rows or the counter moved.
class CreateProductTest : public testing::ShopFixture {
 protected:
  // The base SetUp runs first because sign_in() and grant() write to the database that the later
  // statements of this fixture also use.
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add"});
  }
  Json create(const Json& form) { return ok("create_product", Json{{"request", form}}); }
  std::string refuse(const Json& form) { return refused("create_product", Json{{"request", form}}); }
  // Covers the product, its price rows and app_meta, where the id counter lives. Comparing this
  // text before and after a refusal therefore catches a half-written product as well as an id that
  // was used up for nothing.
  std::string touched() {
    return dump({"products_local", "product_prices_local", "app_meta"});
  }
};

// Each form breaks one rule and is otherwise acceptable, so the expected sentence can be tied to
// that rule. The two duplicate cases rely on the product created first.
TEST_F(CreateProductTest, RefusalsWriteNothing) {
  // Category 7 exists but belongs to company 2, so a lookup by id without the company would
  // wrongly accept it.
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (7, 2, 'Otra', 'x')");
  // This product supplies the name and the code that the duplicate cases collide with. It must be
  // stored before the first snapshot is taken.
  ASSERT_TRUE(create(product_form("Leche entera", "L1")).is_object());
  auto form = [](const char* name, const char* code = "") { return product_form(name, code); };
  struct Case {
    const char* label;
    Json form;
    const char* sentence;
  };
  // The length rule counts characters after trimming: "aé" takes three bytes in UTF-8 but is two
  // characters, so a byte count would let it through. The code is trimmed for the comparison too,
  // as " L1 " collides with the stored "L1", yet the sentence quotes it as it was sent.
  const Case cases[] = {
      {"blank name", form("   "), "El nombre del producto es requerido"},
      {"two letters with spaces", form("  ab  "), "El nombre del producto debe tener al menos 3 caracteres"},
      {"two characters in three bytes", form("aé"), "El nombre del producto debe tener al menos 3 caracteres"},
      {"negative first price", [&] {
         // The lambda is called on the spot, which lets a table entry change one key of a valid
         // form.
         Json f = form("Queso");
         f["prices"] = Json::array({Json{{"price", -1.0}}});
         return f;
       }(), "El precio del producto no puede ser negativo"},
      {"same name", form("Leche entera"), "Ya existe un producto con el nombre 'Leche entera' o codigo ''"},
      {"same trimmed code", form("Yogur", " L1 "), "Ya existe un producto con el nombre 'Yogur' o codigo ' L1 '"},
      {"no tax", [&] {
         Json f = form("Queso");
         // Zero is answered as "nothing selected", while 99 in the next case is looked up and
         // reported as missing from the catalogue.
         f["tax_id"] = 0;
         return f;
       }(), "Selecciona una tarifa de IVA valida para el producto."},
      {"unknown tax", [&] {
         Json f = form("Queso");
         f["tax_id"] = 99;
         return f;
       }(), "Impuesto ID 99 no existe en el catalogo local de IVA."},
      {"category of another company", [&] {
         Json f = form("Queso");
         f["category_id"] = 7;
         return f;
       }(), "Categoria ID 7 no existe"},
      {"negative cost", [&] {
         Json f = form("Queso");
         f["cost"] = -0.5;
         return f;
       }(), "El costo no puede ser negativo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The snapshot is taken again for each case, so a stray write is blamed on the case that made
    // it.
    const std::string before = touched();
    EXPECT_EQ(refuse(c.form), c.sentence);
    EXPECT_EQ(touched(), before);
  }
}

// The insert of the product row is the step that fails here. A retry with the same form has to
// receive the id that the failed attempt would have used.
TEST_F(CreateProductTest, AFailedInsertKeepsTheCounterAndWritesNothing) {
  // RAISE(ABORT) makes SQLite fail the insert with the given text, which then appears after the
  // "DB insert: " prefix in the refusal.
  exec("CREATE TRIGGER fails BEFORE INSERT ON products_local BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
  Json form = product_form("Queso fresco");
  form["prices"] = Json::array({Json{{"price", 2.0}, {"unit_id", 1}}});
  const std::string before = touched();
  EXPECT_EQ(refuse(form), "DB insert: sin disco");
  EXPECT_EQ(touched(), before);
  exec("DROP TRIGGER fails");
  // The id is still -1000, the first one of a fresh shop, so the refused attempt did not use it
  // up.
  EXPECT_EQ(create(form)["remote_id"], -1000);
}

// Here the product row is already inserted when a later step fails, so the unchanged dump shows
// that the earlier writes of the same call are undone.
TEST_F(CreateProductTest, AFailedWriteLeavesNoProductPriceOrCounterStep) {
  Json form = product_form("Queso fresco");
  // The two names let the trigger accept "Unidad" and stop "Caja", which puts the failure after a
  // price row has been written.
  form["prices"] = Json::array({Json{{"price", 2.0}, {"name", "Unidad"}}, Json{{"price", 9.0}, {"name", "Caja"}}});
  struct Case {
    const char* label;
    const char* trigger;
    const char* sentence;
  };
  const Case cases[] = {
      {"the second price row", "BEFORE INSERT ON product_prices_local WHEN NEW.name = 'Caja'",
       "Error guardando precios: sin disco"},
      {"the counter", "BEFORE UPDATE ON app_meta", "Error actualizando contador de productos: sin disco"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both cases reuse the trigger name, so the DROP at the end of the loop body is needed before
    // the next CREATE can succeed.
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    const std::string before = touched();
    EXPECT_EQ(refuse(form), c.sentence);
    EXPECT_EQ(touched(), before);
    exec("DROP TRIGGER fails");
  }
  // After two undone attempts the product still gets -1000, and the count below finds just the two
  // price rows of this successful call.
  EXPECT_EQ(create(form)["remote_id"], -1000);
  EXPECT_EQ(count("product_prices_local"), 2);
}

// A read that fails must stop the command. If it were taken as "no match", a duplicate or a
// foreign category could slip in.
TEST_F(CreateProductTest, AnUnreadableCheckRefusesTheProduct) {
  // The category belongs to the signed-in company and would pass its check, so the refusal comes
  // from the denied read. Its id is positive because provisional negative ids are not looked up
  // and would skip that read.
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (7, 1, 'Lácteos', 'x')");
  Json form = product_form("Queso fresco");
  form["category_id"] = 7;
  const testing::UnreadableColumn reads[] = {
      {"duplicates", "products_local", "code",
       "Error consultando duplicados: la base de datos no autorizó la operación."},
      {"category", "categories", "empresa_id",
       "Error consultando categoría: la base de datos no autorizó la operación."},
      {"counter", "app_meta", "value",
       "Error consultando contador de productos: la base de datos no autorizó la operación."},
      // Read as company 0, the product would be refused as signed out.
      {"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
  };
  for (const auto& read : reads) {
    expect_refused_while_unreadable(read, "create_product", Json{{"request", form}},
                                    {"products_local", "product_prices_local", "app_meta"});
  }
}

// The name "x" is too short, yet the permission sentence comes back, which fixes the permission
// check ahead of the form checks. With the permission restored, a session row whose company is 0
// counts as no session.
TEST_F(CreateProductTest, SessionAndPermissionComeFirst) {
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refuse(product_form("x")), "No tienes permiso para crear productos.");
  grant({"products_add"});
  exec("UPDATE auth_session SET empresa_id = 0 WHERE id = 1");
  EXPECT_EQ(refuse(product_form("Queso")), "Sin sesion activa");
}

// The name is trimmed for checking but stored and answered with its blanks.
TEST_F(CreateProductTest, StoresTheFormAsReceivedWithAProvisionalId) {
  Json form = product_form("  Café molido ", "C-01");
  form["category_id"] = -5;  // a provisional category is not looked up
  form["brand_id"] = 3;
  form["note"] = "Tostado";
  form["type_product"] = "4";
  form["stock_alert"] = 2.5;
  form["image"] = "";
  form["impresora_logica_id"] = 9;
  form["sin_lote"] = true;
  form["ubicacion"] = "Pasillo 3";
  form["prices"] = Json::array({Json{{"price", 3.0}, {"unit_id", 1}, {"name", "Unidad"}}});
  // The raw answer is kept so that key order and number spelling, such as 3.0 rather than 3, can
  // be compared as text.
  const auto raw = call("create_product", Json{{"request", form}});
  ASSERT_TRUE(raw.ok) << raw.json;
  // The answer is parsed to obtain the local_id, which differs on each run and has to be spliced
  // into the expected text.
  const Json answer = json::parse(raw.json).value();
  EXPECT_EQ(raw.json, "{\"local_id\":\"" + answer["local_id"].get<std::string>() +
                          "\",\"remote_id\":-1000,\"name\":\"  Café molido \",\"code\":\"C-01\",\"cost\":1.5,"
                          "\"price\":3.0,\"category_id\":-5,\"brand_id\":3,\"unit_id\":1,\"tax_id\":4,"
                          "\"tax_percent\":15.0,\"tax_method\":\"1\",\"type_product\":\"4\"}");
  EXPECT_EQ(answer["local_id"].get<std::string>().size(), 36u);
  // In SQLite a NULL operand makes the whole || chain NULL, so this comparison also shows that
  // none of these columns was left empty.
  EXPECT_EQ(text_of("SELECT name || '|' || sync_status || '|' || sync_version || '|' || vender_sin_ajuste || '|' "
                    "|| description || '|' || sinLote || '|' || local_price || '|' || stock_alert || '|' || "
                    "impresora_logica_id || '|' || sale_unit_id || '|' || last_seen_at FROM products_local"),
            std::string("  Café molido |local|desktop.products.v1|accepted|Tostado|1|3.0|2.5|9|1|") + kNowText);
  EXPECT_EQ(text_of("SELECT image_url FROM products_local"), "NULL");
  EXPECT_EQ(text_of("SELECT local_id FROM products_local"), answer["local_id"].get<std::string>());
  // The counter holds the next id to hand out: -1000 went to this product, so -1001 is stored.
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1001");
}

TEST_F(CreateProductTest, CounterMovesOneStepPerProduct) {
  EXPECT_EQ(create(product_form("Primero"))["remote_id"], -1000);
  EXPECT_EQ(create(product_form("Segundo"))["remote_id"], -1001);
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1002");
}

// The product's price comes from the first entry, here 0.0, although that entry produces no price
// row. Row ids are the product id times 10000 plus the entry's position, skipped entries included:
// -1000 * 10000 + 1 = -9999999 for the second entry.
TEST_F(CreateProductTest, FirstEntryGivesThePriceEvenWhenItWritesNoRow) {
  Json form = product_form("Galletas");
  form["prices"] = Json::array({Json{{"price", 0.0}}, Json{{"price", 2.5}}});
  const Json answer = create(form);
  EXPECT_EQ(json::write_text(answer["price"]), "0.0");
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || price) FROM product_prices_local"), "-9999999:2.5");
  EXPECT_EQ(real_of("SELECT total_price FROM products_local"), 0.0);
}

TEST_F(CreateProductTest, EmptyPriceListStoresZeroPrices) {
  create(product_form("Fideos"));
  // Four stored values of 0.0 joined without a separator give this text. A NULL in one of the
  // columns would turn the whole result into NULL.
  EXPECT_EQ(text_of("SELECT unit_price || net_price || total_price || local_price FROM products_local"),
            "0.00.00.00.0");
  EXPECT_EQ(count("product_prices_local"), 0);
}

// A name is taken only by a live product of the same company. "Harina" belongs to company 2,
// "Avena" is inactive and "Maicena" is marked deleted, so all three are free. The final "harina"
// follows the "Harina" just created in this company and still passes, so the comparison respects
// case.
TEST_F(CreateProductTest, DuplicateRulesFollowCompanyAndLiveness) {
  seed_product(1, "Harina", 2);
  seed_product(2, "Avena");
  exec("UPDATE products_local SET is_active = 0 WHERE remote_id = 2");
  seed_product(3, "Maicena");
  exec("UPDATE products_local SET deleted_at = 'x' WHERE remote_id = 3");
  for (const char* name : {"Harina", "Avena", "Maicena", "harina"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(create(product_form(name)).is_object());
  }
}

TEST_F(CreateProductTest, PriceRowOfAnotherProductIsNeverReplaced) {
  // Another product's row sits where the new product's first row would go.
  exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) "
       "VALUES (-10000000, 1, 55, 9.5, 'x'), (-20000000, 1, 56, 1.0, 'x')");
  // The first entry would take -1000 * 10000 = -10000000, which product 55 holds, so it moves one
  // below the lowest row id, -20000000, and becomes -20000001. The second entry's place, -9999999,
  // is free and is used as usual.
  Json form = product_form("Chocolate");
  form["prices"] = Json::array({Json{{"price", 4.0}}, Json{{"price", 5.0}}});
  create(form);
  EXPECT_EQ(text_of("SELECT product_id || ':' || price FROM product_prices_local WHERE remote_id = -10000000"),
            "55:9.5");
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || price, ',') FROM (SELECT * FROM product_prices_local "
                    "WHERE product_id = -1000 ORDER BY price)"),
            "-20000001:4.0,-9999999:5.0");
}

// Multiplying this product id by 10000 would overflow a signed 64-bit integer, so the usual row id
// cannot be formed. With the price table empty, the fallback numbering starts at -1.
TEST_F(CreateProductTest, ProductIdBeyondThePriceKeyRangeTakesFreshRowIds) {
  exec("UPDATE app_meta SET value = '-922337203685477580' WHERE key = 'next_local_product_id'");
  Json form = product_form("Enorme");
  form["prices"] = Json::array({Json{{"price", 4.0}}});
  EXPECT_EQ(create(form)["remote_id"], -922337203685477580LL);
  EXPECT_EQ(text_of("SELECT remote_id || ':' || product_id FROM product_prices_local"), "-1:-922337203685477580");
}

// The counter still points at -1000, which is taken. Stepping down by one could run into -1500
// later, so the new id goes one below the lowest product, -1501, and the counter is left at -1502.
TEST_F(CreateProductTest, ACounterLeftOnATakenIdMovesBelowTheLowestProduct) {
  seed_product(-1000, "Importado");
  seed_product(-1500, "Importado 2");
  EXPECT_EQ(create(product_form("Nuevo"))["remote_id"], -1501);
  EXPECT_EQ(text_of("SELECT value FROM app_meta WHERE key = 'next_local_product_id'"), "-1502");
}

}  // namespace
}  // namespace mq
