/*
 * Replaces the local copy of each pulled combo with the cloud's, as one unit of choice groups with
 * their options, ingredients and variants. Deleted combos lose their rows in the four combo tables
 * first, then each created record goes through a check for a change held here and a full rewrite.
 * The rewrite clears the old rows before inserting, so a line the cloud dropped does not linger.
 * An error at any step ends the section and is passed up, which leaves the undoing to the caller's
 * transaction.
 */
#include <string>

#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"

namespace mq::pull_sync {
namespace {

// A number, else a number written as text, else the default.
double pulled_amount(const json::Json& record, std::string_view key, double fallback) {
  // The default applies only when neither reading gives a value. A pulled quantity of 0 is
  // therefore stored as 0, not as the default 1.
  const auto& value = pulled_member(record, key);
  if (auto v = pulled_number(value)) return *v;
  return pulled_decimal_text(value).value_or(fallback);
}

// Zero and negative ids count as absent, so a caller needs only one test before using the id as a
// key.
std::optional<std::int64_t> positive_id(const json::Json& record, std::string_view key) {
  const auto id = pulled_integer(pulled_member(record, key));
  if (!id || *id < 1) return std::nullopt;
  return id;
}

// An absent value is bound as NULL rather than 0, so a group without a "maximo" stays distinct
// from one whose maximum is 0.
BoundValue optional_integer(const json::Json& record, std::string_view key) {
  if (auto v = pulled_integer(pulled_member(record, key))) return *v;
  return nullptr;
}

// Covers the ingredients and plain variants only; the choice groups have their own delete, and
// removing a combo entirely takes both.
Result<void> delete_combo_recipe_lines(db::Conn& c, std::int64_t combo_id) {
  TRY(run_bound(c, "DELETE FROM combo_items_local WHERE combo_product_id = ?1", {combo_id}));
  return run_bound(c, "DELETE FROM combo_variants_local WHERE combo_product_id = ?1", {combo_id});
}

// Inserts without replacing, so the combo's old groups and options must already be gone when this
// runs.
Result<void> write_combo_group(db::Conn& c, const json::Json& group, std::int64_t combo_id,
                               std::string_view time_text) {
  const auto group_id = positive_id(group, "id");
  if (!group_id) return Error{"Grupo de combo sin ID remoto válido."};
  const auto nombre = pulled_text(pulled_member(group, "nombre"));
  if (!nombre) return Error{"Grupo de combo sin nombre."};
  const auto& options = pulled_member(group, "options");
  // An empty array passes and stores a group with no options; a missing or non-array value is
  // refused before the group row is written.
  if (!options.is_array()) return Error{"Grupo de combo sin opciones completas."};
  TRY(run_bound(c,
                "INSERT INTO combo_variant_groups_local (id, combo_product_id, nombre, orden, minimo, maximo, "
                "incluidas, imprimir_con_anterior, base_product_id, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                {*group_id, combo_id, *nombre, pulled_integer(pulled_member(group, "orden")).value_or(0),
                 pulled_integer(pulled_member(group, "minimo")).value_or(0), optional_integer(group, "maximo"),
                 optional_integer(group, "incluidas"),
                 pulled_flag(pulled_member(group, "imprimir_con_anterior")).value_or(0),
                 optional_integer(group, "base_product_id"), std::string(time_text)}));
  for (const auto& option : options) {
    const auto option_id = positive_id(option, "id");
    if (!option_id) return Error{"Opción de combo sin ID remoto válido."};
    const auto product_id = positive_id(option, "product_id");
    if (!product_id) return Error{"Opción de combo sin producto válido."};
    // Comparing the optional directly also refuses an option with no readable group_id. In group
    // 7, an option naming 8 and one naming nothing both fail.
    if (pulled_integer(pulled_member(option, "group_id")) != *group_id) {
      return Error{"Opción de combo pertenece a otro grupo."};
    }
    // The option row carries the combo's id as well as the group's, which lets
    // delete_combo_group_rows find it without going through its group.
    TRY(run_bound(c,
                  "INSERT INTO combo_group_options_local (id, group_id, combo_product_id, product_id, quantity, "
                  "unit_id, precio_exceso) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  {*option_id, *group_id, combo_id, *product_id, pulled_amount(option, "quantity", 1),
                   optional_integer(option, "unit_id"), pulled_amount(option, "precio_exceso", 0)}));
  }
  return success();
}

// Tests and writes interleave: a failure may come after part of the combo
// was written, and the page's rollback removes it.
Result<void> write_combo_snapshot(db::Conn& c, const json::Json& combo, std::string_view time_text) {
  const auto combo_id = positive_id(combo, "id");
  if (!combo_id) return Error{"Combo sin ID válido; se conserva la ventana anterior."};
  const auto& items = pulled_member(combo, "items");
  const auto& variants = pulled_member(combo, "variants");
  // Both lists are required before the first delete. An empty list is a valid answer and leaves
  // the combo with no lines of that kind; only a list that is missing or of another type is an
  // error.
  if (!items.is_array() || !variants.is_array()) {
    return Error{"Snapshot de combo incompleto; se conserva la receta anterior."};
  }
  // Runs even when the record has no "variant_groups": such a combo ends with no groups, whatever
  // it had before.
  TRY(delete_combo_group_rows(c, *combo_id));
  if (combo.contains("variant_groups")) {
    const auto& groups = combo.at("variant_groups");
    if (!groups.is_array()) return Error{"Snapshot de grupos de combo inválido."};
    for (const auto& group : groups) {
      TRY(write_combo_group(c, group, *combo_id, time_text));
    }
  }
  TRY(delete_combo_recipe_lines(c, *combo_id));
  for (const auto& item : items) {
    const auto product_id = positive_id(item, "product_id");
    if (!product_id) return Error{"Ingrediente sin ID válido; se conserva la receta anterior."};
    TRY(run_bound(c,
                  "INSERT INTO combo_items_local (combo_product_id, product_id, quantity, unit_id, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  {*combo_id, *product_id, pulled_amount(item, "quantity", 1), optional_integer(item, "unit_id"),
                   std::string(time_text)}));
  }
  // A variant's own id may be missing and is then stored as NULL, but its product_id is required.
  for (const auto& variant : variants) {
    const auto product_id = positive_id(variant, "product_id");
    if (!product_id) return Error{"Variante sin ID válido; se conserva la receta anterior."};
    TRY(run_bound(c,
                  "INSERT INTO combo_variants_local (combo_product_id, product_id, quantity, extra_price, unit_id, "
                  "updated_at, combo_product_variant_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  {*combo_id, *product_id, pulled_amount(variant, "quantity", 1),
                   pulled_amount(variant, "extra_price", 0), optional_integer(variant, "unit_id"),
                   std::string(time_text), optional_integer(variant, "id")}));
  }
  return success();
}

// A combo is looked up as a product, its id being the product's remote_id. A row comes back only
// while local_edit_over is set, so an unknown product counts as not held.
Result<bool> combo_change_held(db::Conn& c, std::int64_t combo_id) {
  auto st = c.prepare("SELECT 1 FROM products_local WHERE remote_id = ?1 AND local_edit_over IS NOT NULL");
  if (!st.ok()) return db::db_error("Error leyendo el combo", st.error());
  st->bind(1, combo_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error("Error leyendo el combo", row.error());
  return *row;
}

}  // namespace

Result<void> delete_combo_group_rows(db::Conn& c, std::int64_t combo_id) {
  TRY(run_bound(c, "DELETE FROM combo_group_options_local WHERE combo_product_id = ?1", {combo_id}));
  return run_bound(c, "DELETE FROM combo_variant_groups_local WHERE combo_product_id = ?1", {combo_id});
}

// Deletions run before creations, so a combo named in both lists of one page ends up with the
// created record's recipe, unless a local change holds it back.
Result<void> apply_pulled_combos(db::Conn& c, const json::Json& changes, std::string_view time_text) {
  for (const auto& entry : section_list(changes, "combos", "deleted")) {
    const auto combo_id = pulled_integer(entry);
    // An unreadable entry in the deleted list is skipped, whereas a created combo without a valid
    // id falls through to write_combo_snapshot and fails the section.
    if (!combo_id) continue;
    TRY(delete_combo_group_rows(c, *combo_id));
    TRY(delete_combo_recipe_lines(c, *combo_id));
  }
  for (const auto& combo : section_list(changes, "combos", "created")) {
    // A combo edited or deleted here whose cloud record is still the one the
    // change was made over keeps the shop's recipe: the products section ran
    // first and cleared the mark of every combo the cloud changed since.
    if (const auto id = positive_id(combo, "id")) {
      if (TRY(combo_change_held(c, *id))) continue;
    }
    TRY(write_combo_snapshot(c, combo, time_text));
  }
  return success();
}

}  // namespace mq::pull_sync
