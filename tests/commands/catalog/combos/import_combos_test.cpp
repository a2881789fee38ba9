// import_combos through the command road: every report line in the order
// met, which combo a code replaces, how items find their products and units,
// and rows that fail half-way leaving nothing of themselves.
#include <gtest/gtest.h>

#include <string>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "core/json/writer.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

// Imports lists of combos into a small catalogue and compares the exact report, then the product,
// item and variant rows that remain. SetUp makes products that differ in type, unit and company,
// so that a code can be found as an ingredient, only as a variant, or not at all. Tests of
// accepted imports go through run_import; those of refused ones call the command directly and
// compare table dumps from before and after. In a recipe text such as "1x2.0@6 | 4x1.0+0.5@-",
// items stand before the bar and variants after it, as product, quantity, extra price and unit,
// with "-" for no unit.
class ImportCombosTest : public testing::ComboFixture {
 protected:
  void SetUp() override {
    ComboFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // rows below would go into a half-built fixture.
    if (HasFatalFailure()) return;
    // The unit Docena belongs to company 2, so a search by name for company 1 must pass it by.
    exec("INSERT INTO units_local (remote_id, empresa_id, name, updated_at) VALUES (8, 1, 'Caja', 'x'), "
         "(9, 2, 'Docena', 'x')");
    // The fourth argument is the cost that recipes add up. The last one is the unit an item falls
    // back to: P1 gives 6, and P2, which has just the one unit, gives 5.
    add_product(1, "Papas", "P1", 1.5, "1", "5", "6");
    add_product(2, "Cola", "P2", 0.5, "1", "5");
    add_product(3, "Sin tipo", "P3", 0.1);
    add_product(4, "Tipo combo", "CMB", 1, "combo");
    add_product(5, "Combo nube", "C7", 2, "7");
    // With a NULL type, P3 exists and has a code but is still not found as an ingredient.
    exec("UPDATE products_local SET type_product = NULL WHERE remote_id = 3");
  }
  // Rows without a price are given one: it is required.
  Json run_import(Json rows) {
    // The rows came by value, so the price filled in here does not reach the caller's array.
    for (auto& row : rows) {
      if (!row.contains("price")) row["price"] = 1;
    }
    return ok("import_combos", Json{{"combos", std::move(rows)}});
  }
  static Json item(const char* code, double quantity = 1) {
    return Json{{"product_code", code}, {"quantity", quantity}};
  }
  static Json variant(const char* code, double quantity, double extra_price) {
    return Json{{"product_code", code}, {"quantity", quantity}, {"extra_price", extra_price}};
  }
  // This desktop's combos as id:code:name, newest first.
  std::string local_combos() {
    // The subquery sorts before group_concat joins, and COALESCE turns the NULL of an empty set
    // into an empty text. Deleted combos are not filtered out, so they show up here too.
    return text_of("SELECT COALESCE(group_concat(remote_id || ':' || code || ':' || name, ' '), '') FROM (SELECT * "
                   "FROM products_local WHERE type_product = '7' AND remote_id < 0 ORDER BY remote_id DESC)");
  }
  // The columns are pasted in as SQL, so one expression can join several of them into a single
  // text.
  std::string combo_columns(std::int64_t id, const std::string& columns) {
    return text_of("SELECT " + columns + " FROM products_local WHERE remote_id = " + std::to_string(id));
  }
};

// Ten rows meet every outcome in one import. A bad ingredient drops its whole combo, while an
// unknown variant is left out and the combo V1 is still created. CMB, of type "combo", is refused
// as an ingredient in R1 but accepted as a variant in V1.
TEST_F(ImportCombosTest, EveryProblemIsALineInTheOrderMet) {
  add_combo_row(-90, "Existente", "7", "U1");
  set_counter(-100);
  // Each trigger breaks one kind of write, and its WHEN ties it to particular rows, so the other
  // combos of the same import get through.
  for (const char* trigger : {
           "BEFORE UPDATE ON products_local WHEN NEW.name = 'Rompe update'",
           "BEFORE INSERT ON products_local WHEN NEW.name = 'Rompe insert'",
           "BEFORE INSERT ON combo_items_local WHEN NEW.quantity = 99",
           "BEFORE INSERT ON combo_variants_local WHEN NEW.quantity = 99",
       }) {
    // Being static, the number survives each turn of the loop and gives the four triggers
    // different names.
    static int n = 0;
    exec("CREATE TRIGGER import_fault_" + std::to_string(++n) + " " + trigger +
         " BEGIN SELECT RAISE(ABORT, 'rechazado'); END");
  }
  const Json rows = Json::array({
      Json{{"code", "  "}, {"name", "Sin código"}},
      Json{{"code", "A"}, {"name", " "}},
      Json{{"code", "R1"}, {"name", "Receta rota"},
           {"items", {item("NOPE"), item(" NADA "), item("P3"), item("CMB"), item("P1")}}},
      Json{{"code", " V1 "}, {"name", " Con variante "}, {"price", 11.5}, {"tax_percent", 15}, {"tax_method", "2"},
           {"impresora_logica_id", 4}, {"items", {item(" P1 ", 2), item("C7")}},
           {"variants", {variant("NOPE", 1, 1), variant(" CMB ", 1, 0.5)}}},
      Json{{"code", "T12"}, {"name", "Tasa"}, {"tax_percent", 12}},
      Json{{"code", "U1"}, {"name", "Rompe update"}},
      Json{{"code", "I1"}, {"name", "Rompe insert"}},
      Json{{"code", "G1"}, {"name", "Receta falla"}, {"items", {item("P1"), item("P2", 99)}}},
      Json{{"code", "G2"}, {"name", "Variante falla"}, {"items", {item("P1")}}, {"variants", {variant("P2", 99, 1)}}},
      Json{{"code", "OK"}, {"name", "Sano"}, {"items", {item("C7", 2)}}},
  });
  EXPECT_EQ(json::write_text(run_import(rows)),
            "{\"created\":2,\"updated\":0,\"errors\":[\"Fila sin código/nombre omitida\",\"Fila sin código/nombre "
            "omitida\",\"Combo 'R1': ingrediente 'NOPE' no encontrado\",\"Combo 'R1': ingrediente ' NADA ' no "
            "encontrado\",\"Combo 'R1': ingrediente 'P3' no encontrado\",\"Combo 'R1': ingrediente 'CMB' no "
            "encontrado\",\"Combo 'R1' omitido por errores en receta\",\"Combo 'V1': variante 'NOPE' no encontrada "
            "(se omite)\",\"Combo 'T12': No existe una tarifa de IVA del 12% en el catalogo local (tarifas "
            "disponibles: 0/5/8/15).\",\"Error actualizando 'U1': rechazado\",\"Error creando 'I1': rechazado\","
            "\"Error guardando receta de 'G1': Error guardando receta: rechazado\",\"Error guardando receta de 'G2': "
            "Error guardando variante: rechazado\"]}");
  // The failed rows took their ids back: the last good row has the next one.
  EXPECT_EQ(local_combos(), "-90:U1:Existente -100:V1:Con variante -101:OK:Sano");
  // V1 takes -100. I1, G1 and G2 fail and give back their id, so OK gets -101 and the next free
  // one is -102.
  EXPECT_EQ(counter(), "-102");
  // With tax method 2 the price includes the tax: 11.5 / 1.15 = 10.0 net. The cost is that of the
  // recipe: 2 x 1.5 for P1 plus 1 x 2 for C7 = 5.0.
  EXPECT_EQ(combo_columns(-100, "tax_id || '|' || tax_percent || '|' || tax_method || '|' || unit_price || '|' || "
                                "net_price || '|' || total_price || '|' || cost || '|' || impresora_logica_id || '|' "
                                "|| COALESCE(category_id, '-') || '|' || updated_at"),
            std::string("4|15.0|2|11.5|10.0|11.5|5.0|4|-|") + kNowText);
  EXPECT_EQ(recipe(-100), "1x2.0@6 5x1.0@- | 4x1.0+0.5@-");
  EXPECT_EQ(recipe(-101), "5x2.0@- | ");
  // V1 has two items and a variant and OK has one item, which makes four; the P1 items of G1 and
  // G2, good in themselves, went with their combos.
  EXPECT_EQ(count("combo_items_local") + count("combo_variants_local"), 4);
}

// Shows which rows a code may replace. Combo 70, type "7" with a positive id, and the deleted -50
// are passed over, so NUBE and DEL become new combos; 71, of type "combo", is updated although its
// id is positive. The second DOS finds the one the first has just created, hence three created and
// two updated.
TEST_F(ImportCombosTest, CodesFindOnlyThisDesktopsLiveCombos) {
  add_combo_row(70, "Nube", "7", "NUBE");
  add_combo_row(71, "Tipo combo", "combo", "TIPO");
  add_combo_row(-50, "Borrado", "7", "DEL");
  exec("UPDATE products_local SET deleted_at = 'x' WHERE remote_id = -50");
  exec("UPDATE products_local SET category_id = 3, image_url = 'img', impresora_logica_id = 2 WHERE remote_id = 71");
  // This old item must be gone after the update, since an import replaces the recipe and does not
  // add to it.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, updated_at) VALUES (71, 2, 'x')");
  set_counter(-60);
  const Json rows = Json::array({
      Json{{"code", "NUBE"}, {"name", "Gemelo"}},
      Json{{"code", "TIPO"}, {"name", "Tipo cambiado"}, {"items", {item("P1")}}},
      Json{{"code", "DEL"}, {"name", "Otra vez"}},
      Json{{"code", "DOS"}, {"name", "Primero"}, {"items", {item("P2")}}},
      Json{{"code", "DOS"}, {"name", "Segundo"}, {"items", {item("P1", 3)}}},
  });
  EXPECT_EQ(json::write_text(run_import(rows)), "{\"created\":3,\"updated\":2,\"errors\":[]}");
  EXPECT_EQ(local_combos(), "-50:DEL:Borrado -60:NUBE:Gemelo -61:DEL:Otra vez -62:DOS:Segundo");
  EXPECT_EQ(combo_columns(70, "name"), "Nube");
  // The code, category and picture are the combo's own; the printer follows the row.
  EXPECT_EQ(combo_columns(71, "name || '|' || code || '|' || category_id || '|' || image_url || '|' || "
                              "COALESCE(impresora_logica_id, '-')"),
            "Tipo cambiado|TIPO|3|img|-");
  EXPECT_EQ(recipe(71), "1x1.0@6 | ");
  EXPECT_EQ(recipe(-62), "1x3.0@6 | ");
}

// Names match whatever their case, so "cAJA" finds unit 8. An unknown, empty or null name falls
// back to the product's own unit, and C7, which has none, is stored without one.
TEST_F(ImportCombosTest, ItemUnitsByNameThenTheProductsUnits) {
  const Json rows = Json::array({Json{{"code", "U"}, {"name", "Unidades"}, {"items", {
      Json{{"product_code", "P2"}, {"quantity", 1}, {"unit_name", "cAJA"}},
      Json{{"product_code", "P2"}, {"quantity", 2}, {"unit_name", " caja"}},
      Json{{"product_code", "P1"}, {"quantity", 3}, {"unit_name", "Docena"}},
      Json{{"product_code", "P1"}, {"quantity", 4}, {"unit_name", ""}},
      Json{{"product_code", "P2"}, {"quantity", 5}, {"unit_name", nullptr}},
      Json{{"product_code", "C7"}, {"quantity", 6}},
  }}}});
  EXPECT_EQ(json::write_text(run_import(rows)), "{\"created\":1,\"updated\":0,\"errors\":[]}");
  // Another company's unit does not count; a name is not trimmed.
  EXPECT_EQ(recipe(-1000), "2x1.0@8 2x2.0@5 1x3.0@6 1x4.0@6 2x5.0@5 5x6.0@- | ");
}

// A unit that cannot be looked up fails the import, which leaves nothing,
// instead of putting the product's own unit into the recipe.
TEST_F(ImportCombosTest, AFailedUnitLookUpFailsTheImport) {
  const std::vector<std::string> tables = {"products_local", "combo_items_local", "app_meta"};
  // With the table renamed, a query on units_local gives an error, which is not the same as
  // finding no unit.
  exec("ALTER TABLE units_local RENAME TO units_local_gone");
  const auto before = testing::table_dump(database(), tables);
  const Json rows = Json::array({Json{{"code", "U"}, {"name", "Unidades"}, {"price", 1}, {"items", {
      Json{{"product_code", "P2"}, {"quantity", 1}, {"unit_name", "Caja"}},
  }}}});
  EXPECT_NE(refused("import_combos", Json{{"combos", rows}}).find("La base de datos no pudo hacer la consulta"),
            std::string::npos);
  EXPECT_EQ(testing::table_dump(database(), tables), before);
}

// A record without the code key is refused before the two good rows ahead of it leave a trace,
// whereas a blank code costs just its own row. The path in the message counts from zero, so the
// third record is combos[2].
TEST_F(ImportCombosTest, OneBadRecordRefusesTheWholeImport) {
  const std::vector<std::string> tables = {"products_local", "combo_items_local", "combo_variants_local", "app_meta"};
  const auto before = testing::table_dump(database(), tables);
  const Json rows = Json::array({Json{{"code", "A"}, {"name", "Uno"}, {"price", 1}},
                                 Json{{"code", "B"}, {"name", "Dos"}, {"price", 2}},
                                 Json{{"name", "Sin código"}, {"price", 3}}});
  EXPECT_EQ(refused("import_combos", Json{{"combos", rows}}),
            "Dato inválido en «combos[2].code» del comando import_combos: es obligatorio y no llegó");
  EXPECT_EQ(testing::table_dump(database(), tables), before);
  EXPECT_EQ(json::write_text(run_import(Json::array())), "{\"created\":0,\"updated\":0,\"errors\":[]}");
}

}  // namespace
}  // namespace mq
