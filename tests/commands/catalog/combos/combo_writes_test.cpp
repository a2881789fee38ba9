// The combo form's writes through the command road: prices and cost as
// stored, provisional ids, which combos this desktop may change, and that a
// failure half-way leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/catalog/combos/combo_fixture.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

class ComboWritesTest : public testing::ComboFixture {};

TEST_F(ComboWritesTest, PricesAndCostAreStoredByTheRule) {
  add_product(1, "Papas", "P1", 1.25);
  // The odd cost is there for rounding: 2 x 1.25 + 1 x 0.123456 is 2.623456, stored as 2.62346.
  // Product 3 below belongs to company 2, so its cost of 9 must not be counted.
  add_product(2, "Sal", "P2", 0.123456);
  add_product(3, "Ajeno", "P3", 9, "1", "NULL", "NULL", 2);
  struct Case {
    const char* label;
    double price;
    double tax_percent;
    const char* method;
    Json items;
    double net;
    double total;
    double cost;
  };
  // Method "2" has the tax inside the price: 11.5 / 1.15 gives net 10 and total 11.5. With "1" it
  // goes on top: net 11.5, total 11.5 x 1.15 = 13.225. Any other text works like "1", even " 2"
  // with its space. Results are rounded to five decimals with halves away from zero: 0.00125 / 2 =
  // 0.000625 becomes 0.00063. With tax on top the net price is the given one and is not rounded,
  // hence 1.000005 beside a total of 1.00001.
  const Case cases[] = {
      {"11.5 with 15 % included", 11.5, 15, "2", Json::array(), 10, 11.5, 0},
      {"11.5 with 15 % on top", 11.5, 15, "1", Json::array(), 11.5, 13.225, 0},
      {"3.99 with 12 % included", 3.99, 12, "2", Json::array(), 3.5625, 3.99, 0},
      {"3.99 with 12 % on top", 3.99, 12, "1", Json::array(), 3.99, 4.4688, 0},
      {"a half at the fifth decimal goes up", 1.000005, 0, "1", Json::array(), 1.000005, 1.00001, 0},
      {"a half below zero goes down", -1.000005, 0, "1", Json::array(), -1.000005, -1.00001, 0},
      {"a half of the net price", 0.00125, 100, "2", Json::array(), 0.00063, 0.00125, 0},
      {"method 2 without a rate", 10, 0, "2", Json::array(), 10, 10, 0},
      {"another method text", 10, 15, " 2", Json::array(), 10, 11.5, 0},
      {"two items cost to five decimals", 1, 0, "1",
       Json::array({Json{{"product_id", 1}, {"quantity", 2}}, Json{{"product_id", 2}, {"quantity", 1}}}), 1, 1, 2.62346},
      {"a missing product adds nothing", 1, 0, "1",
       Json::array({Json{{"product_id", 1}, {"quantity", 2}}, Json{{"product_id", 999}, {"quantity", 3}}}), 1, 1, 2.5},
      {"another company's product adds nothing", 1, 0, "1",
       Json::array({Json{{"product_id", 3}, {"quantity", 1}}}), 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json input = combo_input(c.label, c.price, c.method);
    input["tax_percent"] = c.tax_percent;
    input["items"] = c.items;
    const std::string id = std::to_string(create(input));
    // The price is stored exactly as typed in all cases; the two derived prices are kept in
    // columns of their own.
    EXPECT_DOUBLE_EQ(real_of("SELECT unit_price FROM products_local WHERE remote_id = " + id), c.price);
    EXPECT_DOUBLE_EQ(real_of("SELECT net_price FROM products_local WHERE remote_id = " + id), c.net);
    EXPECT_DOUBLE_EQ(real_of("SELECT total_price FROM products_local WHERE remote_id = " + id), c.total);
    EXPECT_DOUBLE_EQ(real_of("SELECT cost FROM products_local WHERE remote_id = " + id), c.cost);
  }
}

TEST_F(ComboWritesTest, ProvisionalIdsComeFromTheCounter) {
  // The counter holds the next id to give out and moves down by one for each combo: two creates
  // take -50 and -51 and leave -52.
  set_counter(-50);
  EXPECT_EQ(create(combo_input("  Menú del día  ")), -50);
  EXPECT_EQ(create(combo_input("Segundo")), -51);
  EXPECT_EQ(counter(), "-52");
  // The name is stored without its outer spaces. A new combo is of type 7, active, and stamped
  // with the fixed time of the fixture.
  EXPECT_EQ(text_of("SELECT name || '|' || type_product || '|' || is_active || '|' || updated_at FROM products_local "
                    "WHERE remote_id = -50"),
            std::string("Menú del día|7|1|") + kNowText);

  // A name of blanks is refused before an id is taken. The dump includes app_meta, so a counter
  // that had moved would show.
  const std::string before = dump({"products_local", "app_meta"});
  EXPECT_EQ(refused("create_combo", Json{{"input", combo_input(" \t ")}}), "El nombre del combo es requerido");
  EXPECT_EQ(dump({"products_local", "app_meta"}), before);

  // A file without the counter starts it below the products it holds.
  exec("DELETE FROM app_meta WHERE key = 'next_local_product_id'");
  // The lowest product held is -51, yet the first id is -1000, not -52, and the counter is written
  // back as -1001.
  EXPECT_EQ(create(combo_input("Sin contador")), -1000);
  EXPECT_EQ(counter(), "-1001");
}

TEST_F(ComboWritesTest, OnlyThisDesktopsCombosAndComboTypedOnesChange) {
  // A combo may be changed if its id is negative or its type is combo, and it must be of this
  // company. So 500 and 501 are refused for their types, -7 for its company, 600 is a plain
  // product, and 999 does not exist. Of the rows added here just 502 can be changed.
  add_combo_row(500, "Nube 7", "7");
  add_combo_row(501, "Nube", "ComboProducto");
  add_combo_row(502, "Tipo combo", "combo");
  add_combo_row(-7, "Otra empresa", "7", "", 2);
  add_product(600, "Papas", "P1");
  const std::vector<const char*> tables = {"products_local", "combo_items_local", "combo_variants_local"};
  for (std::int64_t id : {500, 501, -7, 600, 999}) {
    SCOPED_TRACE(id);
    // Dumped anew for each id, so that a change is pinned on the id that caused it. Both refusals
    // must leave product, items and variants as they were.
    const auto before = testing::table_dump(database(), {tables.begin(), tables.end()});
    EXPECT_EQ(refused("update_combo", Json{{"remoteId", id}, {"input", combo_input("Cambio")}}), "Combo no encontrado");
    EXPECT_EQ(refused("delete_combo", Json{{"remoteId", id}}), "Combo no encontrado");
    EXPECT_EQ(testing::table_dump(database(), {tables.begin(), tables.end()}), before);
  }
  Json input = combo_input("Cambiado");
  input["items"] = Json::array({Json{{"product_id", 600}, {"quantity", 1}}});
  ok("update_combo", Json{{"remoteId", 502}, {"input", input}});
  EXPECT_EQ(text_of("SELECT name FROM products_local WHERE remote_id = 502"), "Cambiado");
  // The recipe prints items before the bar and variants after it, each as product x quantity @
  // unit, with "-" for no unit. A variant has its extra price after a plus sign.
  EXPECT_EQ(recipe(502), "600x1.0@- | ");
  ok("delete_combo", Json{{"remoteId", 502}});
  EXPECT_EQ(text_of("SELECT is_active || '|' || deleted_at FROM products_local WHERE remote_id = 502"),
            std::string("0|") + kNowText);
}

TEST_F(ComboWritesTest, UpdateReplacesEverythingAndDeleteKeepsTheRow) {
  add_product(1, "Papas", "P1", 1);
  add_product(2, "Cola", "P2", 2);
  Json input = combo_input("Menú", 5);
  // These keys are merged into the basic input. The code is kept with its spaces, " C1 ", although
  // a combo's name is trimmed.
  input.update(Json{{"code", " C1 "}, {"category_id", 3}, {"tax_id", 4}, {"tax_percent", 15},
                    {"image_url", "img.png"}, {"impresora_logica_id", 2}});
  input["items"] = Json::array({Json{{"product_id", 1}, {"quantity", 2}, {"unit_id", 5}}});
  input["variants"] = Json::array({Json{{"product_id", 2}, {"quantity", 1}, {"extra_price", 0.5}}});
  const std::int64_t id = create(input);
  EXPECT_EQ(text_of("SELECT code FROM products_local WHERE remote_id = " + std::to_string(id)), " C1 ");
  EXPECT_EQ(recipe(id), "1x2.0@5 | 2x1.0+0.5@-");

  // The new input leaves out code, category, tax, image and printer, and all of them must read as
  // null afterwards: an update replaces the record and does not merge with the old one. A caller
  // has to send whatever should stay.
  Json changed = combo_input("Nuevo", 7);
  // A negative quantity is accepted and counts in the cost: 3 x 2 - 1 x 1 = 5, the cost expected
  // below. The item ids there are 2 and 3, so the new recipe has new rows and does not reuse row
  // 1.
  changed["items"] = Json::array({Json{{"product_id", 2}, {"quantity", 3}}, Json{{"product_id", 1}, {"quantity", -1}}});
  ok("update_combo", Json{{"remoteId", id}, {"input", changed}});
  EXPECT_EQ(recipe(id), "2x3.0@- 1x-1.0@- | ");
  EXPECT_EQ(json::write_text(ok("get_combo", Json{{"remoteId", id}})),
            "{\"remote_id\":-1000,\"name\":\"Nuevo\",\"code\":null,\"category_id\":null,\"tax_id\":null,"
            "\"tax_percent\":0.0,\"tax_method\":\"1\",\"price\":7.0,\"cost\":5.0,\"image_url\":null,"
            "\"impresora_logica_id\":null,\"items\":[{\"id\":2,\"product_id\":2,\"product_name\":\"Cola\","
            "\"quantity\":3.0,\"unit_id\":null,\"base_unit_id\":null,\"cost\":2.0},{\"id\":3,\"product_id\":1,"
            "\"product_name\":\"Papas\",\"quantity\":-1.0,\"unit_id\":null,\"base_unit_id\":null,\"cost\":1.0}],"
            "\"variants\":[]}");

  ok("delete_combo", Json{{"remoteId", id}});
  // The clock moves between the two deletes. The second one is accepted as well and its time
  // replaces the first.
  time::for_test_set_now(time::parse_rfc3339("2025-03-02T08:00:00+00:00"));
  ok("delete_combo", Json{{"remoteId", id}});
  EXPECT_EQ(text_of("SELECT is_active || '|' || deleted_at FROM products_local WHERE remote_id = -1000"),
            "0|2025-03-02T08:00:00+00:00");
  // A deleted combo can still be read by its id, under its last name, but its items and variants
  // are gone for good. The list no longer counts it.
  const Json deleted = ok("get_combo", Json{{"remoteId", id}});
  EXPECT_EQ(deleted["name"], "Nuevo");
  EXPECT_EQ(deleted["items"], Json::array());
  EXPECT_EQ(deleted["variants"], Json::array());
  EXPECT_EQ(ok("list_combos")["total"], 0);
  // A deleted combo of this desktop can still be changed; it stays deleted.
  ok("update_combo", Json{{"remoteId", id}, {"input", combo_input("Revivido")}});
  EXPECT_EQ(text_of("SELECT name || '|' || is_active FROM products_local WHERE remote_id = -1000"), "Revivido|0");
}

TEST_F(ComboWritesTest, AFailureHalfWayLeavesNothingBehind) {
  add_product(1, "Papas", "P1", 1);
  add_product(2, "Cola", "P2", 2);
  // The existing combo takes -20, so the next free id is -21. The last line of the test relies on
  // this to see whether failed creates used up any id.
  set_counter(-20);
  Json old_recipe = combo_input("Existente");
  // The existing recipe needs a row in both tables, because the delete triggers fire per row and
  // would never run on an empty recipe.
  old_recipe["items"] = Json::array({Json{{"product_id", 1}, {"quantity", 1}}});
  old_recipe["variants"] = Json::array({Json{{"product_id", 2}, {"quantity", 1}, {"extra_price", 1}}});
  const std::int64_t existing = create(old_recipe);
  Json two_items = combo_input("Nuevo");
  // Two items, so that the failure comes after one has already been written and there is something
  // to roll back.
  two_items["items"] = Json::array({Json{{"product_id", 1}, {"quantity", 2}}, Json{{"product_id", 2}, {"quantity", 1}}});
  two_items["variants"] = Json::array({Json{{"product_id", 2}, {"quantity", 1}, {"extra_price", 0.5}}});
  const Json update_args{{"remoteId", existing}, {"input", two_items}};
  const Json create_args{{"input", two_items}};
  const Json delete_args{{"remoteId", existing}};

  struct Case {
    const char* label;
    const char* trigger;
    const char* command;
    // A reference to the arguments built above, which outlive the table of cases.
    const Json& args;
    const char* sentence;
  };
  // The trigger counts the rows the combo already has: the first insert finds none and passes, the
  // second finds one and aborts.
  const char* second_item =
      "CREATE TRIGGER combo_fault BEFORE INSERT ON combo_items_local WHEN (SELECT COUNT(*) FROM combo_items_local "
      "WHERE combo_product_id = NEW.combo_product_id) >= 1 BEGIN SELECT RAISE(ABORT, 'item roto'); END";
  const char* variant =
      "CREATE TRIGGER combo_fault BEFORE INSERT ON combo_variants_local BEGIN SELECT RAISE(ABORT, 'variante rota'); END";
  const char* items_delete =
      "CREATE TRIGGER combo_fault BEFORE DELETE ON combo_items_local BEGIN SELECT RAISE(ABORT, 'no se borra'); END";
  const char* variants_delete =
      "CREATE TRIGGER combo_fault BEFORE DELETE ON combo_variants_local BEGIN SELECT RAISE(ABORT, 'no se borra'); END";
  // A failed insert is reported by what was being saved, recipe or variant. A failed removal of
  // old rows is reported by the command, updating or deleting.
  const Case cases[] = {
      {"second item of a new combo", second_item, "create_combo", create_args, "Error guardando receta: item roto"},
      {"second item of a new recipe", second_item, "update_combo", update_args, "Error guardando receta: item roto"},
      {"variant of a new combo", variant, "create_combo", create_args, "Error guardando variante: variante rota"},
      {"variant of a new recipe", variant, "update_combo", update_args, "Error guardando variante: variante rota"},
      {"old items on update", items_delete, "update_combo", update_args, "Error actualizando combo: no se borra"},
      {"old variants on update", variants_delete, "update_combo", update_args, "Error actualizando combo: no se borra"},
      {"old items on delete", items_delete, "delete_combo", delete_args, "Error eliminando combo: no se borra"},
      {"old variants on delete", variants_delete, "delete_combo", delete_args, "Error eliminando combo: no se borra"},
  };
  // app_meta is compared too, because a create that fails must give its id back along with the
  // rows.
  const std::vector<std::string> tables = {"products_local", "combo_items_local", "combo_variants_local", "app_meta"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec(c.trigger);
    const auto before = testing::table_dump(database(), tables);
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(testing::table_dump(database(), tables), before);
    // All the triggers share one name, so the next case could not create its own while this one
    // exists.
    exec("DROP TRIGGER combo_fault");
  }
  EXPECT_EQ(recipe(existing), "1x1.0@- | 2x1.0+1.0@-");
  // None of the failed creates has used an id: the first one that succeeds gets -21, right after
  // the existing combo.
  EXPECT_EQ(create(two_items), -21);
}

TEST_F(ComboWritesTest, WithoutASessionOnlyTheSaleScreenReadersAnswer) {
  // This test adds the variant alone, with no combo row for -5. The variants reader must return it
  // all the same.
  exec("INSERT INTO combo_variants_local (combo_product_id, product_id, quantity, extra_price, updated_at) "
       "VALUES (-5, 77, 1, 0.5, 'x')");
  sign_out();
  struct Case {
    const char* command;
    Json args;
  };
  // The arguments are well formed, and -5 has no combo in this test, yet the answer is the missing
  // session and not "Combo no encontrado": the session is checked before the combo is looked up.
  // Even an import with no rows is refused.
  const Case cases[] = {
      {"list_combos", Json::object()},
      {"get_combo", Json{{"remoteId", -5}}},
      {"create_combo", Json{{"input", combo_input("Menú")}}},
      {"update_combo", Json{{"remoteId", -5}, {"input", combo_input("Menú")}}},
      {"delete_combo", Json{{"remoteId", -5}}},
      {"import_combos", Json{{"combos", Json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(refused(c.command, c.args), "Sin sesion activa");
  }
  EXPECT_EQ(json::write_text(ok("fetch_combo_variants", Json{{"comboId", -5}})),
            "[{\"id\":1,\"combo_product_variant_id\":null,\"product_id\":77,\"product_name\":\"Producto\","
            "\"quantity\":1.0,\"extra_price\":0.5,\"unit_id\":null,\"base_unit_id\":null}]");
  // An id with nothing stored gives an empty list, not an error, from both readers.
  EXPECT_EQ(json::write_text(ok("fetch_combo_variants", Json{{"comboId", 4}})), "[]");
  EXPECT_EQ(json::write_text(ok("fetch_combo_variant_groups", Json{{"comboId", 4}})), "[]");
}

}  // namespace
}  // namespace mq
