/*
 * Offers the same eight combo handlers in two ways: to the page through add, and to the terminals
 * through add_lan. In both, the quoted names follow the order of the handler's parameters after
 * the context and the database, so perPage fills per_page of list_combos. A handler whose
 * parameters change needs its names changed in both lists.
 */
#include "commands/catalog/combos/combos.hpp"
#include "commands/catalog/combos/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::combos {

void register_combos(command::CommandTable& t) {
  // The handlers entered as Read take their connection from db.read(), and those entered as Sync
  // take db.lock(), so a handler that begins to write must change in both places.
  t.add(CMD("list_combos",                Read, list_combos,                "search", "page", "perPage", "impresoraId"));
  t.add(CMD("get_combo",                  Read, get_combo,                  "remoteId"));
  t.add(CMD("create_combo",               Sync, create_combo,               "input"));
  t.add(CMD("update_combo",               Sync, update_combo,               "remoteId", "input"));
  t.add(CMD("delete_combo",               Sync, delete_combo,               "remoteId"));
  t.add(CMD("fetch_combo_variants",       Read, fetch_combo_variants,       "comboId"));
  t.add(CMD("fetch_combo_variant_groups", Read, fetch_combo_variant_groups, "comboId"));
  t.add(CMD("import_combos",              Sync, import_combos,              "combos"));

  // A terminal's combos are its session's company's: without a session it
  // finds none, as the page with nobody signed in.
  using command::lan_record_step;
  // Here the handler and its argument names are template arguments, so each entry is a function
  // made for that one command.
  t.add_lan({"list_combos",                &lan_record_step<&list_combos, "search", "page", "perPage", "impresoraId">});
  t.add_lan({"get_combo",                  &lan_record_step<&get_combo, "remoteId">});
  t.add_lan({"create_combo",               &lan_record_step<&create_combo, "input">});
  t.add_lan({"update_combo",               &lan_record_step<&update_combo, "remoteId", "input">});
  t.add_lan({"delete_combo",               &lan_record_step<&delete_combo, "remoteId">});
  t.add_lan({"fetch_combo_variants",       &lan_record_step<&fetch_combo_variants, "comboId">});
  t.add_lan({"fetch_combo_variant_groups", &lan_record_step<&fetch_combo_variant_groups, "comboId">});
  t.add_lan({"import_combos",              &lan_record_step<&import_combos, "combos">});
}

}  // namespace mq::combos
