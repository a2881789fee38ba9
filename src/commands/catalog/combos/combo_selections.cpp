// The choices of a combo line, kept with the line as a JSON array: reading
// and writing the column, the kitchen components they print as (included and
// charged quantities apart, per choice group), and the cook's own note once
// the printed choices are cut off its front.
#include <cmath>
#include <string>

#include "commands/catalog/combos/combos.hpp"
#include "core/db/query.hpp"
#include "core/json/number.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::combos {

namespace {

// A member of a choice, or null when it is absent or the choice is no object.
const json::Json& choice_member(const json::Json& choice, std::string_view key) {
  // Static because the function returns a reference, which has to outlive the call. A member
  // stored as null looks the same to callers as one that is absent.
  static const json::Json kAbsent;
  if (!choice.is_object()) return kAbsent;
  const auto found = choice.find(std::string(key));
  return found == choice.end() ? kAbsent : *found;
}

// A number held as text, such as "2", is not converted: it gives the fallback, as an absent member
// does.
double choice_number(const json::Json& choice, std::string_view key, double fallback) {
  const json::Json& value = choice_member(choice, key);
  return value.is_number() ? value.get<double>() : fallback;
}

std::string choice_text(const json::Json& choice, std::string_view key) {
  const json::Json& value = choice_member(choice, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Only a JSON true counts; 1 and "true" read as false.
bool choice_flag(const json::Json& choice, std::string_view key) {
  const json::Json& value = choice_member(choice, key);
  return value.is_boolean() && value.get<bool>();
}


// The group a choice joins: its trimmed name, else its id as JSON text (a
// text id keeps its quotation marks).
std::string choice_group_key(const json::Json& choice) {
  // The prefixes keep names and ids from meeting: a group named 5 gives n:5, the number id 5 gives
  // i:5. A name of spaces alone still makes a choice grouped, but here it falls through to the id.
  const std::string name = choice_text(choice, "group_name");
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (!trimmed.empty()) return "n:" + std::string(trimmed);
  return "i:" + json::write_text(choice_member(choice, "group_id"));
}

// One group's components: the free ones in choice order, then the charged.
void expand_choice_group(const std::vector<const json::Json*>& group, std::vector<ComandaExtra>& out) {
  // Settled over the whole group before any component is built: one choice with included units
  // marks every component of the group, also those of choices that come before it.
  bool with_included = false;
  for (const json::Json* choice : group) {
    if (choice_flag(*choice, "con_incluidos") || choice_number(*choice, "included_quantity", 0) > 0) {
      with_included = true;
    }
  }
  std::vector<ComandaExtra> charged_part;
  for (const json::Json* choice : group) {
    // A missing quantity counts as one unit and a negative one as zero.
    const double quantity = std::max(choice_number(*choice, "quantity", 1), 0.0);
    const double charged_amount = choice_number(*choice, "monto_cobrado", 0);
    const double excess =
        charged_amount > 0 ? std::max(quantity - choice_number(*choice, "included_quantity", 0), 0.0) : 0.0;
    // Splits the quantity into charged and free units. With 3 units, 1 included and an amount
    // charged, 2 are charged and 1 is free. With 2 units, 2 included and an amount charged,
    // nothing exceeds the included units, so both count as charged. Without a positive amount all
    // are free.
    const double charged = excess > 0 ? excess : (charged_amount > 0 ? quantity : 0.0);
    const double free = quantity - charged;
    const std::string group_name = choice_text(*choice, "group_name");
    const std::string product = choice_text(*choice, "product_name");
    ComandaExtra component;
    component.nombre = group_name.empty() ? product : group_name + ": " + product;
    component.grupo = group_name;
    component.con_incluidos = with_included;
    component.imprimir_con_anterior = choice_flag(*choice, "imprimir_con_anterior");
    // A choice with both kinds of unit gives two components, and a wholly charged one gives no
    // free component of zero. A choice of quantity 0 still gives one, with cantidad 0.
    if (charged <= 0 || free > 0) {
      component.cantidad = std::trunc(free);
      // Pushed as a copy, since the same component is changed below into the charged one; cobrado
      // is set only after this, so the free copy does not carry it.
      out.push_back(component);
    }
    if (charged > 0) {
      component.cantidad = std::trunc(charged);
      component.cobrado = true;
      charged_part.push_back(std::move(component));
    }
  }
  for (ComandaExtra& component : charged_part) out.push_back(std::move(component));
}

// A quantity as the page writes it: 2, 1.5.
std::string plain_quantity(double quantity) {
  // Drops the ".0" of a whole number, so 2.0 gives "2". join_combo_selection_labels compares this
  // text with the start of the note, so another number format here would leave the labels in the
  // note.
  std::string text = json::write_number(quantity);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

// The name is not trimmed here, and an id of 0 counts as a group, since only null means no id.
bool choice_is_grouped(const json::Json& choice) {
  return !choice_member(choice, "group_id").is_null() || !choice_text(choice, "group_name").empty();
}

// Gives one object per choice, in the same order. A choice that is no object still yields one,
// with its three members null.
std::vector<json::Json> combo_selections_to_json(const std::vector<json::Json>& choices) {
  std::vector<json::Json> out;
  out.reserve(choices.size());
  for (const json::Json& choice : choices) {
    json::Json selection = json::Json::object();
    for (const char* key : {"combo_product_variant_id", "product_id", "quantity"}) {
      selection[key] = choice_member(choice, key);
    }
    // Only a group's choice carries what it charged, even when that is null.
    if (choice_is_grouped(choice) && choice.is_object() && choice.contains("monto_cobrado")) {
      selection["monto_cobrado"] = choice["monto_cobrado"];
    }
    out.push_back(std::move(selection));
  }
  return out;
}

// None and an empty list are different answers: a NULL column gives none, "[]" gives a list
// without choices. The elements are not checked here, because the readers of a choice fall back to
// defaults when it is no object.
Result<std::optional<std::vector<json::Json>>> parse_combo_selections(std::optional<std::string_view> column) {
  if (!column) return std::optional<std::vector<json::Json>>{};
  auto parsed = json::parse(*column);
  if (!parsed.ok()) {
    return Error{"Invalid column value for combo_selections_json: " + parsed.error().message, ErrorKind::Database};
  }
  if (!parsed->is_array()) {
    return Error{"Invalid column value for combo_selections_json: expected a JSON array", ErrorKind::Database};
  }
  std::vector<json::Json> choices;
  choices.reserve(parsed->size());
  for (auto& choice : *parsed) choices.push_back(std::move(choice));
  return std::optional<std::vector<json::Json>>{std::move(choices)};
}

Result<void> store_combo_selections(db::Conn& c, std::string_view line_local_id,
                                    const std::vector<json::Json>& choices) {
  // Starts as an array so that no choices are stored as "[]" and not as null, which
  // parse_combo_selections would refuse.
  json::Json array = json::Json::array();
  for (const json::Json& choice : choices) array.push_back(choice);
  TRY(db::execute(
      c, "Error guardando las selecciones del combo",
      "UPDATE sale_details SET combo_selections_json=?1 WHERE local_id=?2", json::write_text(array),
      line_local_id));
  return success();
}

// Gathers neighbouring choices with the same key into groups, expands each group, then adds the
// ungrouped choices. The groups hold pointers into the caller's vector, which must not change
// while they are in use.
std::vector<ComandaExtra> expand_combo_selections(const std::vector<json::Json>& choices) {
  std::vector<ComandaExtra> out;
  std::vector<std::vector<const json::Json*>> groups;
  std::string last_key;
  std::vector<const json::Json*> ungrouped;
  for (const json::Json& choice : choices) {
    if (!choice_is_grouped(choice)) {
      ungrouped.push_back(&choice);
      // Leaves last_key untouched, so an ungrouped choice standing between two choices of one
      // group does not split that group.
      continue;
    }
    // A key met again after another group opens a group of its own.
    std::string key = choice_group_key(choice);
    if (groups.empty() || key != last_key) groups.emplace_back();
    groups.back().push_back(&choice);
    last_key = std::move(key);
  }
  // Drops the ungrouped choices as well when there is no group. join_combo_selection_labels relies
  // on this empty result to leave the note whole.
  if (groups.empty()) return out;
  for (const auto& group : groups) expand_choice_group(group, out);
  for (const json::Json* choice : ungrouped) {
    ComandaExtra component;
    component.nombre = choice_text(*choice, "product_name");
    component.cantidad = std::trunc(choice_number(*choice, "quantity", 1));
    out.push_back(std::move(component));
  }
  return out;
}

std::optional<std::string> join_combo_selection_labels(std::optional<std::string> note,
                                                       const std::vector<json::Json>& choices) {
  // Works by rebuilding the label text and cutting it off the front of the note: "2x Papas, 1x
  // Cola · sin sal" becomes "sin sal".
  if (expand_combo_selections(choices).empty() || !note) return note;
  std::string labels;
  for (const json::Json& choice : choices) {
    if (!labels.empty()) labels += ", ";
    // Labels come from all the choices in stored order, grouped or not, with the full quantity and
    // no group name. They differ from the kitchen components, which split and reorder the units.
    labels += plain_quantity(choice_number(choice, "quantity", 1)) + "x " + choice_text(choice, "product_name");
  }
  std::string_view rest = *note;
  if (rest.starts_with(labels)) rest.remove_prefix(labels.size());
  constexpr std::string_view kSeparator = " \u00b7 ";
  // The shorter length shows that the labels were cut. Without that test, a note that merely
  // begins with the separator would lose it.
  if (rest.size() < note->size() && rest.starts_with(kSeparator)) rest.remove_prefix(kSeparator.size());
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace mq::combos
