// The combos and point-of-sale settings sections of a pull page on the
// migrated schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"

namespace mq::testing {
namespace {

// Runs the combos and point-of-sale appliers through the shared fixture. Combo tests compare the
// four recipe tables flattened into one list, and settings tests compare the single snapshot row
// as text.
class PulledCombosPosTest : public PulledSectionFixture {
 protected:
  std::string apply_combos(const json::Json& section) {
    return apply_page(pull_sync::apply_pulled_combos, {{"combos", section}});
  }
  std::string apply_pos(const json::Json& section) {
    return apply_page(pull_sync::apply_pulled_pos_settings, {{"pos_settings", section}});
  }
  // Each row starts with a word for its table, and the tables are read in a fixed order, sorted by
  // id. A comparison therefore also checks the order in which items were written. Items and
  // variants are listed without their own row ids, while groups and options show theirs.
  std::vector<std::string> recipe() {
    std::vector<std::string> out;
    for (const char* sql :
         {"SELECT 'item', combo_product_id, product_id, quantity, IFNULL(unit_id, 'NULL') FROM combo_items_local "
          "ORDER BY id",
          "SELECT 'variant', combo_product_id, product_id, quantity, extra_price, IFNULL(combo_product_variant_id, "
          "'NULL') FROM combo_variants_local ORDER BY id",
          "SELECT 'group', id, combo_product_id, nombre, orden, minimo, IFNULL(maximo, 'NULL'), "
          "imprimir_con_anterior FROM combo_variant_groups_local ORDER BY id",
          "SELECT 'option', id, group_id, combo_product_id, product_id, quantity, precio_exceso FROM "
          "combo_group_options_local ORDER BY id"}) {
      for (auto& row : dump(sql)) out.push_back(std::move(row));
    }
    return out;
  }
  std::string pos_row() {
    const auto found = dump(
        "SELECT empresa_id, sale_weight, impresion_directa, mostrar_logo, show_note, show_customer, show_phone, "
        "pharmacy_mode, note_customer, IFNULL(default_sale_note, 'NULL') FROM pos_settings_snapshot WHERE id = 1");
    // A missing row gets its own text, so it cannot pass for a row of default values.
    return found.empty() ? "<no row>" : found.front();
  }
};

// A valid snapshot that also carries values needing conversion: quantity as text, unreadable
// numbers, an empty group name, a group without orden and one with an empty options list. The
// refusal cases are made by damaging copies of it, so a change here affects them too.
const json::Json kCombo42 = {
    {"id", 42},
    {"items", {{{"product_id", 1}, {"quantity", "2.5"}, {"unit_id", 3}}, {{"product_id", 2}, {"quantity", "dos"}}}},
    {"variants", {{{"product_id", 5}, {"extra_price", "abc"}, {"id", 77}}}},
    {"variant_groups",
     {{{"id", 8}, {"nombre", ""}, {"maximo", 2}, {"imprimir_con_anterior", 1},
       {"options", {{{"id", 81}, {"product_id", 6}, {"group_id", 8}, {"precio_exceso", 1.5}}}}},
      {{"id", 9}, {"nombre", "Bebida"}, {"orden", 2}, {"imprimir_con_anterior", true},
       {"options", json::Json::array()}}}}};

// What the combo above must become. The quantity "2.5" is read as 2.5, while "dos" falls back to
// 1.0 and the extra price "abc" to 0.0. For imprimir_con_anterior, 1 is stored as 0 and only true
// gives 1. A missing maximo is NULL, and group 9 adds no option row.
const std::vector<std::string> kRecipe42 = {
    "item|42|1|2.5|3",         "item|42|2|1.0|NULL",     "variant|42|5|1.0|0.0|77",
    "group|8|42||0|0|2|0",     "group|9|42|Bebida|2|0|NULL|1", "option|81|8|42|6|1.0|1.5",
};

TEST_F(PulledCombosPosTest, ACombosSnapshotReplacesItsRecipe) {
  ASSERT_EQ(apply_combos({{"created", {kCombo42}}}), "ok");
  EXPECT_EQ(recipe(), kRecipe42);
  // The same snapshot again: groups keep their ids, nothing doubles.
  ASSERT_EQ(apply_combos({{"created", {kCombo42, kCombo42}}}), "ok");
  // Six rows again: two items, one variant, two groups and one option, even though the combo was
  // applied twice more in one page.
  EXPECT_EQ(recipe().size(), kRecipe42.size());
  // Without "variant_groups" the groups are gone.
  ASSERT_EQ(apply_combos({{"created",
                           {{{"id", 42}, {"items", json::Json::array()}, {"variants", json::Json::array()}}}}}),
            "ok");
  // Empty items and variants lists are a valid snapshot that clears the recipe, whereas leaving
  // either out is refused.
  EXPECT_TRUE(recipe().empty());
}

TEST_F(PulledCombosPosTest, AComboDeletionLeavesItsProduct) {
  // The product shares remote id 42 with the combo, so a deletion that reached products_local
  // would be noticed.
  run_sql("INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (42, 7, 'Combo', 'x')");
  ASSERT_EQ(apply_combos({{"created", {kCombo42}}}), "ok");
  // Neither the text "42" nor the fraction 42.0 counts as an id to delete, so the recipe must
  // still be whole.
  ASSERT_EQ(apply_combos({{"deleted", {"42", 42.0}}}), "ok");
  EXPECT_EQ(recipe(), kRecipe42);
  ASSERT_EQ(apply_combos({{"deleted", {42}}}), "ok");
  EXPECT_TRUE(recipe().empty());
  EXPECT_EQ(dump("SELECT name FROM products_local WHERE remote_id = 42"), std::vector<std::string>{"Combo"});
}

TEST_F(PulledCombosPosTest, ARefusedSnapshotKeepsThePreviousRecipe) {
  ASSERT_EQ(apply_combos({{"created", {kCombo42}}}), "ok");
  // Changes one value in a fresh copy of the valid combo. A JSON pointer can set a value, null
  // included, but cannot remove a key, so the two cases with a missing key are built with erase
  // below.
  const auto with = [](const char* pointer, const json::Json& value) {
    json::Json combo = kCombo42;
    combo[json::Json::json_pointer(pointer)] = value;
    return combo;
  };
  json::Json no_items = kCombo42;
  no_items.erase("items");
  json::Json group_without_options = kCombo42;
  group_without_options["variant_groups"][1].erase("options");
  struct Case {
    json::Json combo;
    const char* error;
  };
  // Each case breaks one thing, so its message can come only from that rule. A null variant_groups
  // is refused, although leaving the key out is accepted and removes the groups. The option with
  // group_id 9 sits inside group 8, which is why it is said to belong to another group.
  const Case cases[] = {
      {with("/id", 0), "Combo sin ID válido; se conserva la ventana anterior."},
      {with("/id", -3), "Combo sin ID válido; se conserva la ventana anterior."},
      {with("/id", 42.5), "Combo sin ID válido; se conserva la ventana anterior."},
      {with("/id", "42"), "Combo sin ID válido; se conserva la ventana anterior."},
      {no_items, "Snapshot de combo incompleto; se conserva la receta anterior."},
      {with("/variants", nullptr), "Snapshot de combo incompleto; se conserva la receta anterior."},
      {with("/variant_groups", nullptr), "Snapshot de grupos de combo inválido."},
      {with("/variant_groups/0/id", "8"), "Grupo de combo sin ID remoto válido."},
      {with("/variant_groups/1/nombre", 5), "Grupo de combo sin nombre."},
      {group_without_options, "Grupo de combo sin opciones completas."},
      {with("/variant_groups/0/options/0/id", 0), "Opción de combo sin ID remoto válido."},
      {with("/variant_groups/0/options/0/product_id", nullptr), "Opción de combo sin producto válido."},
      {with("/variant_groups/0/options/0/group_id", 9), "Opción de combo pertenece a otro grupo."},
      {with("/items/1/product_id", -1), "Ingrediente sin ID válido; se conserva la receta anterior."},
      {with("/variants/0/product_id", "5"), "Variante sin ID válido; se conserva la receta anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo.dump());
    EXPECT_EQ(apply_combos({{"created", {c.combo}}}), c.error);
    // Checked after every refusal, which also means each case starts from the same stored recipe.
    EXPECT_EQ(recipe(), kRecipe42);
  }
}

TEST_F(PulledCombosPosTest, PosSettingsTakeTheCloudsRecordWithItsDefaults) {
  // Text "1" and "0" are read as numbers, "no" for show_phone ends up as 1, and 1.9 is cut down to
  // 1. The numeric note becomes an empty text, while the absent default_sale_note stays NULL.
  EXPECT_EQ(apply_pos({{"created", {{{"sale_weight", "1"}, {"show_customer", "0"}, {"show_phone", "no"},
                                     {"impresion_directa", 1.9}, {"note_customer", 4}}}}}),
            "ok");
  EXPECT_EQ(pos_row(), "7|1|1|0|0|0|1|0||NULL");
  // Only an "updated" record: nothing is written, the row stays.
  EXPECT_EQ(apply_pos({{"created", json::Json::array()}, {"updated", {{{"sale_weight", 0}}}}}), "ok");
  // Had the "updated" record been applied, sale_weight would now be 0.
  EXPECT_EQ(pos_row(), "7|1|1|0|0|0|1|0||NULL");
}

TEST_F(PulledCombosPosTest, TheDesktopsOwnPosValuesSurviveAPull) {
  // The print, logo, note and customer values are the opposite of the local row written in the
  // loop, so each column of the result tells which side it came from.
  const json::Json cloud_record = {{"sale_weight", 1},   {"impresion_directa", 0}, {"mostrar_logo", 1},
                                   {"show_note", 1},     {"show_customer", 0},     {"show_phone", 0},
                                   {"pharmacy_mode", 1}, {"note_customer", "nube"}, {"default_sale_note", "d"}};
  struct Case {
    const char* what;
    const char* preserved;
    const char* dirty;
    const char* expected;
  };
  // Keeping the print choice restores only impresion_directa, and only when the stored value is
  // exactly "1". The dirty mark restores the print, logo, note, customer and phone flags and the
  // customer note; sale_weight, pharmacy_mode and default_sale_note still come from the cloud.
  const Case cases[] = {
      {"nothing kept", nullptr, nullptr, "7|1|0|1|1|0|0|1|nube|d"},
      {"the local print choice", "1", nullptr, "7|1|1|1|1|0|0|1|nube|d"},
      {"a print choice other than 1", "true", nullptr, "7|1|0|1|1|0|0|1|nube|d"},
      {"local edits", nullptr, "1", "7|1|1|0|0|1|1|1|aquí|d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Marks left by the previous case would change the result of this one, so both are removed
    // before the local row is reset.
    run_sql("DELETE FROM app_meta WHERE key IN ('print_direct_local_preserved', 'pos_settings_local_dirty')");
    run_sql("INSERT OR REPLACE INTO pos_settings_snapshot (id, empresa_id, impresion_directa, mostrar_logo, "
            "show_note, show_customer, show_phone, note_customer, updated_at) VALUES (1, 7, 1, 0, 0, 1, 1, 'aquí', 'x')");
    // A null pointer means that no app_meta row exists at all, which is not the same as a row with
    // an empty value.
    if (c.preserved) {
      run_sql(std::string("INSERT INTO app_meta(key, value, updated_at) VALUES ('print_direct_local_preserved', '") +
              c.preserved + "', 'x')");
    }
    if (c.dirty) {
      run_sql(std::string("INSERT INTO app_meta(key, value, updated_at) VALUES ('pos_settings_local_dirty', '") +
              c.dirty + "', 'x')");
    }
    ASSERT_EQ(apply_pos({{"created", {cloud_record}}}), "ok");
    EXPECT_EQ(pos_row(), c.expected);
  }
  // No row yet: the cloud's record is written and nothing is put back.
  run_sql("DELETE FROM pos_settings_snapshot");
  ASSERT_EQ(apply_pos({{"created", {cloud_record}}}), "ok");
  // The dirty mark from the last case is still set, since the loop clears it only at its start.
  // Even so the cloud's values stand, because there was no earlier row to take local ones from.
  EXPECT_EQ(pos_row(), "7|1|0|1|1|0|0|1|nube|d");
}

}  // namespace
}  // namespace mq::testing
