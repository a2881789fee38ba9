/*
 * Connects the combo operations to the names the page calls, all of them as Sync commands. Each
 * entry ties a command name to its function and lists the keys of its arguments.
 */
#include "commands/combos/combos.hpp"
#include "commands/combos/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::combos {

void register_combos(command::CommandTable& t) {
  t.add(CMD("list_combos",                Sync, list_combos,                "search", "page", "perPage", "impresoraId"));
  // Reading, updating and deleting one combo use the key remoteId, while the two variant commands
  // use comboId; the spelling must match what the page sends.
  t.add(CMD("get_combo",                  Sync, get_combo,                  "remoteId"));
  t.add(CMD("create_combo",               Sync, create_combo,               "input"));
  t.add(CMD("update_combo",               Sync, update_combo,               "remoteId", "input"));
  t.add(CMD("delete_combo",               Sync, delete_combo,               "remoteId"));
  t.add(CMD("fetch_combo_variants",       Sync, fetch_combo_variants,       "comboId"));
  t.add(CMD("fetch_combo_variant_groups", Sync, fetch_combo_variant_groups, "comboId"));
  t.add(CMD("import_combos",              Sync, import_combos,              "combos"));
}

}  // namespace mq::combos
