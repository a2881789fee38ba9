// Combos: what other units may call. The restaurant orders and the kitchen
// tickets keep a combo line's choices in `sale_details`.`combo_selections_json`
// (a JSON array, one element per chosen option) and read them through these;
// the kitchen component they expand into is `ComandaExtra` (records.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/combos/records.hpp"  // ComandaExtra
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::combos {

void register_combos(command::CommandTable& t);

// The stored choices of a line: none for a NULL column; a column that is no
// JSON array fails the row's reading with a conversion error.
Result<std::optional<std::vector<json::Json>>> parse_combo_selections(std::optional<std::string_view> column);

// Writes the choices as compact JSON, keys as given, into the line's column;
// the engine's error text on failure.
Result<void> store_combo_selections(db::Conn& c, std::string_view line_local_id,
                                    const std::vector<json::Json>& choices);

// Whether the choice belongs to a choice group: a group id that is not null,
// or a non-empty group name.
bool choice_is_grouped(const json::Json& choice);

// The choices as an order line's `variantSelections` carry them to the
// cloud: variant, product and quantity (null when missing), and what a
// group's choice charged when it says so.
std::vector<json::Json> combo_selections_to_json(const std::vector<json::Json>& choices);

// The kitchen components of the choices. Choices of a group (a group id, or
// a non-empty group name) print per group, free units before charged ones,
// in the order the groups come (a group met again after another is a new
// one); ungrouped choices follow, and alone they print nothing. Missing or
// mistyped members take their defaults: it never fails.
std::vector<ComandaExtra> expand_combo_selections(const std::vector<json::Json>& choices);

// The line's note without the printed choices ("2x Papas, 1x Cola") and the
// " · " after them at its front; the whole note when it does not begin with
// them, or when the choices print nothing. An empty result is none.
std::optional<std::string> join_combo_selection_labels(std::optional<std::string> note,
                                                       const std::vector<json::Json>& choices);

}  // namespace mq::combos
