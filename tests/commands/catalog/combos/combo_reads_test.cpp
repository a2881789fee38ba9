// The combo screens' reads through the command road: the list's pages,
// search and printer filter, one combo with its recipe, and the choice groups
// the sale screen asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq {
namespace {

using json::Json;

// Where the shape of an answer counts, the tests compare its written JSON text and not parsed
// values, so a renamed key, another key order, or 0 in place of 0.0 fails them.
class ComboReadsTest : public testing::ComboFixture {
 protected:
  // The names of a list_combos page, and its total.
  std::string listed(Json args) {
    // Each name is followed by its comma, the last one too, and the total comes after a space. One
    // combo therefore reads "Bebida, total 1", and a page without rows reads " total 4", which
    // still shows the count of all matches.
    const Json page = ok("list_combos", std::move(args));
    std::string names;
    for (const auto& combo : page["combos"]) names += combo["name"].get<std::string>() + ",";
    return names + " total " + std::to_string(page["total"].get<std::int64_t>());
  }
};

TEST_F(ComboReadsTest, ListPagesSearchAndPrinterFilter) {
  // Of the seven products added here four belong in the list. Borrado is marked deleted below,
  // Ajeno is of company 2, and Cena has the type COMBO in capitals, which is not taken for the
  // type combo that lists Almuerzo SAL.
  exec("INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (3, 9, 'Cocina', 'x')");
  add_combo_row(-1, "Sal y pimienta", "7", "K-1");
  add_combo_row(-2, "Almuerzo SAL", "combo", "K-2");
  add_combo_row(30, "Bebida", "ComboProducto", "BEB");
  add_combo_row(31, "Desayuno", "7", "100%");
  add_combo_row(-3, "Borrado", "7");
  add_combo_row(-4, "Ajeno", "7", "", 2);
  add_product(40, "Cena", "CENA", 0, "COMBO");
  exec("UPDATE products_local SET deleted_at = 'x' WHERE remote_id = -3");
  // Bebida is switched off and still expected in the results: the list leaves out deleted combos,
  // not inactive ones. Its printer 3 is the one inserted above, so the row can show the name
  // Cocina.
  exec("UPDATE products_local SET impresora_logica_id = 3, is_active = 0 WHERE remote_id = 30");
  // No printer 8 is inserted here. The combo must keep its printer id and stay in the list, with a
  // null name.
  exec("UPDATE products_local SET impresora_logica_id = 8 WHERE remote_id = -1");
  struct Case {
    const char* label;
    Json args;
    std::string names;
  };
  // A perPage of 0 works as 1, so page 2 holds the second name, Bebida; page -4 works as page 1.
  // The largest 64-bit page times 100000 does not fit in 64 bits, yet the answer must be an empty
  // page with its total. Search text is trimmed and looked for in name and code. Its wildcards
  // stay active: K_1 finds the code K-1 but not K-2, and % finds all four, not just the code 100%.
  const Case cases[] = {
      {"no arguments: all by name", Json::object(), "Almuerzo SAL,Bebida,Desayuno,Sal y pimienta, total 4"},
      {"pages of one", Json{{"perPage", 0}, {"page", 2}}, "Bebida, total 4"},
      {"the first page below 1", Json{{"perPage", 3}, {"page", -4}}, "Almuerzo SAL,Bebida,Desayuno, total 4"},
      {"past the end", Json{{"perPage", 500000}, {"page", 2}}, " total 4"},
      {"a page far past the end", Json{{"perPage", 100000}, {"page", 9223372036854775807LL}}, " total 4"},
      {"blank search", Json{{"search", "  "}}, "Almuerzo SAL,Bebida,Desayuno,Sal y pimienta, total 4"},
      {"search in any ASCII case", Json{{"search", " sal "}}, "Almuerzo SAL,Sal y pimienta, total 2"},
      {"search by code", Json{{"search", "beb"}}, "Bebida, total 1"},
      {"a percent sign is a wildcard", Json{{"search", "%"}}, "Almuerzo SAL,Bebida,Desayuno,Sal y pimienta, total 4"},
      {"an underscore is a wildcard", Json{{"search", "K_1"}}, "Sal y pimienta, total 1"},
      {"one printer", Json{{"impresoraId", 3}}, "Bebida, total 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(listed(c.args), c.names);
  }
  // Products 1 and 2 are not added in this test, yet the item count must be 2 and the variant
  // count 1: the counts follow the recipe rows, whether or not their products exist.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, updated_at) VALUES (30, 1, 'x'), (30, 2, 'x')");
  exec("INSERT INTO combo_variants_local (combo_product_id, product_id, updated_at) VALUES (30, 1, 'x')");
  const Json rows = ok("list_combos")["combos"];
  // The checks below pick rows by index, so the size is asserted first. In name order index 1 is
  // Bebida and index 3 is Sal y pimienta.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(json::write_text(rows[1]),
            "{\"remote_id\":30,\"name\":\"Bebida\",\"code\":\"BEB\",\"unit_price\":0.0,\"cost\":0.0,"
            "\"impresora_logica_id\":3,\"impresora_name\":\"Cocina\",\"item_count\":2,\"variant_count\":1}");
  EXPECT_EQ(json::write_text(rows[3]),
            "{\"remote_id\":-1,\"name\":\"Sal y pimienta\",\"code\":\"K-1\",\"unit_price\":0.0,\"cost\":0.0,"
            "\"impresora_logica_id\":8,\"impresora_name\":null,\"item_count\":0,\"variant_count\":0}");
}

TEST_F(ComboReadsTest, OneComboWithMissingProductsShownAsProducto) {
  add_product(1, "Papas", "P1", 1.5, "1", "4");
  add_combo_row(30, "Nube", "ComboProducto");
  // Item product 55 and variant product 56 are not added. Their lines must still be returned,
  // named Producto, with a null base unit and, for the item, cost 0.0. For Papas the line's own
  // unit 9 and the product's base unit 4 are separate values and both appear.
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) VALUES "
       "(30, 1, 2, 9, 'x'), (30, 55, 1, NULL, 'x')");
  exec("INSERT INTO combo_variants_local (combo_product_id, product_id, quantity, extra_price, unit_id, updated_at, "
       "combo_product_variant_id) VALUES (30, 56, 1, 0.75, 2, 'x', 901)");
  const Json combo = ok("get_combo", Json{{"remoteId", 30}});
  EXPECT_EQ(json::write_text(combo["items"]),
            "[{\"id\":1,\"product_id\":1,\"product_name\":\"Papas\",\"quantity\":2.0,\"unit_id\":9,\"base_unit_id\":4,"
            "\"cost\":1.5},{\"id\":2,\"product_id\":55,\"product_name\":\"Producto\",\"quantity\":1.0,\"unit_id\":null,"
            "\"base_unit_id\":null,\"cost\":0.0}]");
  EXPECT_EQ(json::write_text(combo["variants"]),
            "[{\"id\":1,\"combo_product_variant_id\":901,\"product_id\":56,\"product_name\":\"Producto\","
            "\"quantity\":1.0,\"extra_price\":0.75,\"unit_id\":2,\"base_unit_id\":null}]");
  add_combo_row(31, "Otra empresa", "7", "", 2);
  // Three reasons for one answer: 1 is a plain product, 31 is a combo of company 2, and 404 does
  // not exist. The sentence does not tell the caller which of them applied.
  for (std::int64_t id : {1, 31, 404}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refused("get_combo", Json{{"remoteId", id}}), "Combo no encontrado");
  }
}

// The page edits the recipe it is shown and saves it back whole: a part that
// cannot be read fails the read. Until then the combo came back without its
// variants, and a save from that form deleted them.
TEST_F(ComboReadsTest, AnUnreadablePartFailsTheComboRead) {
  add_product(1, "Papas", "P1", 1.5, "1", "4");
  add_combo_row(30, "Nube", "ComboProducto");
  exec("INSERT INTO combo_items_local (combo_product_id, product_id, quantity, updated_at) VALUES (30, 1, 2, 'x')");
  exec("INSERT INTO combo_variants_local (combo_product_id, product_id, quantity, extra_price, updated_at) VALUES "
       "(30, 1, 1, 0.75, 'x')");
  struct Case {
    testing::UnreadableColumn read;
    const char* command;
    Json args;
  };
  // The inner braces fill the UnreadableColumn, the outer ones add the command and its arguments.
  // The sentence names the part that failed: variants, components or the combo itself. An
  // unreadable extra_price gives the same sentence through get_combo and through
  // fetch_combo_variants.
  const std::vector<Case> cases = {
      {{"variants", "combo_variants_local", "extra_price",
        "Error leyendo las variantes del combo: la base de datos no autorizó la operación."},
       "get_combo", Json{{"remoteId", 30}}},
      {{"variants alone", "combo_variants_local", "extra_price",
        "Error leyendo las variantes del combo: la base de datos no autorizó la operación."},
       "fetch_combo_variants", Json{{"comboId", 30}}},
      {{"items", "combo_items_local", "quantity",
        "Error leyendo los componentes del combo: la base de datos no autorizó la operación."},
       "get_combo", Json{{"remoteId", 30}}},
      {{"header", "products_local", "cost", "Error leyendo el combo: la base de datos no autorizó la operación."},
       "get_combo", Json{{"remoteId", 30}}},
  };
  for (const auto& c : cases) {
    expect_refused_while_unreadable(c.read, c.command, c.args, {"combo_items_local", "combo_variants_local"});
  }
}

TEST_F(ComboReadsTest, ChoiceGroupsByOrderThenIdWithTheirOptions) {
  add_product(7, "Cola", "P7", 0, "1", "3");
  // Rows go in out of order on purpose: the answer must be 11, 10, 12, by orden 1, 2, 2 and then
  // by id. Group 13 belongs to combo 31 and must not appear.
  exec("INSERT INTO combo_variant_groups_local (id, combo_product_id, nombre, orden, minimo, maximo, incluidas, "
       "imprimir_con_anterior, base_product_id, updated_at) VALUES "
       "(12, 30, 'Postre', 2, 0, NULL, NULL, 0, NULL, 't1'), (11, 30, 'Bebida', 1, 1, 2, 1, 1, 7, 't2'), "
       "(10, 30, 'Extra', 2, 0, 3, 0, 0, NULL, 't3'), (13, 31, 'Ajeno', 0, 0, NULL, NULL, 0, NULL, 't4')");
  // Option 22 points to group 12 of combo 30 but carries combo 31 itself, so group 12 is answered
  // with no options. Options 21 and 20 come back by id, 20 first. Product 8 is not added and is
  // shown as Producto.
  exec("INSERT INTO combo_group_options_local (id, group_id, combo_product_id, product_id, quantity, unit_id, "
       "precio_exceso) VALUES (21, 11, 30, 8, 1, NULL, 0.5), (20, 11, 30, 7, 2, 5, 1), (22, 12, 31, 7, 1, NULL, 0)");
  // A null maximo or incluidas stays null and is not turned into 0: Extra has incluidas 0, Postre
  // has null, and the reader can tell them apart.
  EXPECT_EQ(json::write_text(ok("fetch_combo_variant_groups", Json{{"comboId", 30}})),
            "[{\"id\":11,\"combo_product_id\":30,\"nombre\":\"Bebida\",\"orden\":1,\"minimo\":1,\"maximo\":2,"
            "\"incluidas\":1,\"imprimir_con_anterior\":true,\"base_product_id\":7,\"updated_at\":\"t2\",\"options\":["
            "{\"id\":20,\"group_id\":11,\"combo_product_id\":30,\"product_id\":7,\"product_name\":\"Cola\","
            "\"quantity\":2.0,\"unit_id\":5,\"base_unit_id\":3,\"precio_exceso\":1.0},{\"id\":21,\"group_id\":11,"
            "\"combo_product_id\":30,\"product_id\":8,\"product_name\":\"Producto\",\"quantity\":1.0,\"unit_id\":null,"
            "\"base_unit_id\":null,\"precio_exceso\":0.5}]},{\"id\":10,\"combo_product_id\":30,\"nombre\":\"Extra\","
            "\"orden\":2,\"minimo\":0,\"maximo\":3,\"incluidas\":0,\"imprimir_con_anterior\":false,"
            "\"base_product_id\":null,\"updated_at\":\"t3\",\"options\":[]},{\"id\":12,\"combo_product_id\":30,"
            "\"nombre\":\"Postre\",\"orden\":2,\"minimo\":0,\"maximo\":null,\"incluidas\":null,"
            "\"imprimir_con_anterior\":false,\"base_product_id\":null,\"updated_at\":\"t1\",\"options\":[]}]");

  // SQLite keeps text that is no number even in a numeric column. One such option in group 10
  // fails the whole read, so no group comes back without it.
  exec("INSERT INTO combo_group_options_local (id, group_id, combo_product_id, product_id, quantity, precio_exceso) "
       "VALUES (23, 10, 30, 7, 1, 'caro')");
  EXPECT_EQ(refused("fetch_combo_variant_groups", Json{{"comboId", 30}}),
            "Error leyendo grupos de combo: Invalid column type Text at index: 8, name: precio_exceso");
  // The bad option 23 is still stored, but the error now names the group column. Group 12 sorts
  // after group 10, which owns that option, so the group rows are all read before any option is.
  exec("UPDATE combo_variant_groups_local SET nombre = X'41' WHERE id = 12");
  EXPECT_EQ(refused("fetch_combo_variant_groups", Json{{"comboId", 30}}),
            "Error leyendo grupos de combo: Invalid column type Blob at index: 2, name: nombre");
}

}  // namespace
}  // namespace mq
