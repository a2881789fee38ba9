// update_product through the command road.
#include <gtest/gtest.h>

#include <string>

#include "support/failing_statement.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Each test edits one product that create_product itself has made, with code AT1, two price rows
// and an image. These are the stored values against which a test can tell a kept field from a
// replaced one.
class UpdateProductTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add", "products_edit"});
    Json form = product_form("Atún en lata", "AT1");
    form["prices"] = Json::array({Json{{"price", 2.0}, {"name", "Unidad"}}, Json{{"price", 1.8}, {"name", "Caja"}}});
    form["image"] = "img.png";
    m_id = ok("create_product", Json{{"request", form}})["remote_id"].get<std::int64_t>();
  }
  // The form leaves out the prices, the image and sin_lote, so a test adds just the members it is
  // about. It reads m_id, which SetUp fills in. The negative cost is accepted by the command,
  // unlike a negative price.
  Json edit(std::string name, std::string code = "AT1") {
    return Json{{"remote_id", m_id}, {"name", std::move(name)}, {"code", std::move(code)}, {"unit_id", 2},
                {"tax_id", 2},       {"tax_method", "2"},       {"cost", -3.0},           {"price", 4.5},
                {"device_id", "d"}};
  }
  // The tail of a query on the product under test; it starts with a blank so that it can follow a
  // column list directly.
  std::string where() const { return " FROM products_local WHERE remote_id = " + std::to_string(m_id); }
  std::int64_t m_id = 0;
};

TEST_F(UpdateProductTest, RefusalsWriteNothing) {
  seed_product(5, "Sardinas");
  Json negative = edit("Atún");
  negative["price"] = -1;
  Json missing = edit("Atún");
  missing["remote_id"] = 999;
  Json no_tax = edit("Atún");
  no_tax["tax_id"] = -2;
  struct Case {
    const char* label;
    Json request;
    const char* sentence;
  };
  // Names are trimmed before they are checked: " xy " has two characters left, and " Sardinas "
  // clashes with the seeded product and is quoted without its blanks. In that case the code is
  // empty, so the name alone makes the duplicate.
  const Case cases[] = {
      {"short name", edit(" xy "), "El nombre del producto debe tener al menos 3 caracteres"},
      {"negative price", negative, "El precio del producto no puede ser negativo"},
      {"unknown product", missing, "Producto ID 999 no encontrado"},
      {"another product's name", edit(" Sardinas ", ""), "Ya existe otro producto con el nombre 'Sardinas' o codigo ''"},
      {"no tax", no_tax, "Selecciona una tarifa de IVA valida para el producto."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = dump({"products_local", "product_prices_local"});
    EXPECT_EQ(refused("update_product", Json{{"request", c.request}}), c.sentence);
    EXPECT_EQ(dump({"products_local", "product_prices_local"}), before);
  }
  // This comes after the loop because the cases above need the permission to get as far as their
  // own refusals.
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("update_product", Json{{"request", edit("Atún")}}), "No tienes permiso para editar productos.");
}

TEST_F(UpdateProductTest, AFailedWriteUndoesTheWholeEdit) {
  Json request = edit("Atún en agua");
  // The prices, the flag and the image are sent so that each trigger below has a write to stop;
  // without them some cases would simply succeed.
  request["prices"] = Json::array({Json{{"price", 2.5}, {"name", "Unidad"}}, Json{{"price", 2.2}, {"name", "Caja"}}});
  request["sin_lote"] = true;
  request["image"] = "nueva.png";
  struct Case {
    const char* label;
    const char* trigger;
    const char* sentence;
  };
  // The later the failure, the more there is to undo. In the last case the old price rows are
  // already replaced by "Unidad" when "Caja" is refused, and the dump must still show the old rows
  // and the old product.
  const Case cases[] = {
      {"main update", "BEFORE UPDATE ON products_local", "Error actualizando producto: sin disco"},
      {"a field the form sent", "BEFORE UPDATE OF sinLote ON products_local", "Error actualizando producto: sin disco"},
      {"the image", "BEFORE UPDATE OF image_url ON products_local", "Error actualizando producto: sin disco"},
      {"price rows", "BEFORE DELETE ON product_prices_local", "Error actualizando precios: sin disco"},
      {"the second price row", "BEFORE INSERT ON product_prices_local WHEN NEW.name = 'Caja'",
       "Error actualizando precios: sin disco"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    const std::string before = dump({"products_local", "product_prices_local"});
    EXPECT_EQ(refused("update_product", Json{{"request", request}}), c.sentence);
    EXPECT_EQ(dump({"products_local", "product_prices_local"}), before);
    // The name is used again by the next case, so the trigger has to go first.
    exec("DROP TRIGGER fails");
  }
}

TEST_F(UpdateProductTest, AnUnreadableDuplicateCheckRefusesTheEdit) {
  // The edit below takes this product's name. If the failed check were passed over, two products
  // would end up with the same name.
  seed_product(5, "Sardinas");
  expect_refused_while_unreadable(
      {"duplicates", "products_local", "code",
       "Error consultando duplicados: la base de datos no autorizó la operación."},
      "update_product", Json{{"request", edit("Sardinas")}}, {"products_local", "product_prices_local"});
}

TEST_F(UpdateProductTest, AnUnreadableSessionRefusesTheEdit) {
  expect_refused_while_unreadable({"session", "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."},
                                  "update_product", Json{{"request", edit("Atún")}},
                                  {"products_local", "product_prices_local"});
}

TEST_F(UpdateProductTest, KeepsWhatTheFormDidNotSend) {
  const Json answer = ok("update_product", Json{{"request", edit("Atún en lata")}});
  EXPECT_EQ(answer["local_id"], text_of("SELECT local_id" + where()));
  // The tax percent 5.0 comes from the rate of tax id 2, not from the form. The price 4.5 is
  // written to both price columns, unit_id becomes the sale unit, and the image from SetUp is
  // still there.
  EXPECT_EQ(text_of("SELECT cost || '|' || unit_price || '|' || local_price || '|' || tax_percent || '|' || tax_method "
                    "|| '|' || sale_unit_id || '|' || image_url || '|' || sync_status" + where()),
            "-3.0|4.5|4.5|5.0|2|2|img.png|local");
  // Both price rows from SetUp remain, because a form without "prices" does not touch them.
  EXPECT_EQ(count("product_prices_local"), 2);
}

TEST_F(UpdateProductTest, SentFieldsReplaceTheStoredOnes) {
  // A member sent empty is not the same as one left out: the empty code is stored as empty text,
  // the empty image becomes NULL, and the empty price list removes both rows.
  Json request = edit("Atún en aceite", "");
  request["image"] = "";
  request["prices"] = Json::array();
  request["sin_lote"] = true;
  request["health_record"] = "RS-1";
  ok("update_product", Json{{"request", request}});
  EXPECT_EQ(text_of("SELECT name || '|' || code || '|' || sinLote || '|' || health_record || '|' || "
                    "COALESCE(image_url, 'NULL')" + where()),
            "Atún en aceite||1|RS-1|NULL");
  EXPECT_EQ(count("product_prices_local"), 0);

  // The same form is sent again, now with one price, to a product that has no price rows left.
  request["prices"] = Json::array({Json{{"price", 7.0}, {"unit_id", 2}}});
  ok("update_product", Json{{"request", request}});
  // The id of the first price row is the product's id times 10000, so a product -1 gives -10000.
  EXPECT_EQ(text_of("SELECT group_concat(remote_id || ':' || price) FROM product_prices_local"),
            std::to_string(m_id * 10000) + ":7.0");
}

// The answer's local id is read with the edit: a read that fails refuses the
// whole edit rather than answering it without the id.
TEST_F(UpdateProductTest, AnUnreadableLocalIdRefusesTheEdit) {
  // Taken before the edit, to show that a failure in reading the answer also takes back what the
  // edit had written.
  const std::string before = dump({"products_local", "product_prices_local"});
  std::string sentence;
  {
    // The inner block ends the life of the failing statement before the tables are dumped again;
    // the sentence is declared outside to outlive it.
    testing::FailingStatement failing(database(), "SELECT local_id FROM products_local WHERE remote_id = ?1");
    sentence = refused("update_product", Json{{"request", edit("Atún en agua")}});
  }
  EXPECT_EQ(sentence, std::string("Error leyendo el producto guardado: ") + db::kWriteFaultMessage);
  EXPECT_EQ(dump({"products_local", "product_prices_local"}), before);
}

TEST_F(UpdateProductTest, MissingLocalIdAnswersEmptyText) {
  // A product without a local id is still edited, and the answer holds empty text instead of null.
  exec("UPDATE products_local SET local_id = NULL");
  EXPECT_EQ(ok("update_product", Json{{"request", edit("Atún en lata")}})["local_id"], "");
}

}  // namespace
}  // namespace mq
