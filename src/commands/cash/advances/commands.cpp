/*
 * Binds the store-credit commands to the command table, by CMD and again by add_lan for paired
 * terminals, and supplies the check that keeps a single movement within the caller's view.
 */
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/advances/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::advances {

// An advance's movement: without `record_view` only the acting user's own; another's is
// "Anticipo no encontrado", as the list leaves it out.
Result<void> require_advance_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Only a clean "no" becomes this text; a lookup that fails returns its own error through TRY.
  if (!TRY(row_in_record_view(ctx, c, "advance_transactions_local", local_id))) return Error{"Anticipo no encontrado"};
  return success();
}

void register_advances(command::CommandTable& t) {
  t.add_kind({"advance", "advance_transactions_local", require_advance_in_view});
  t.add(CMD("get_advance_balances", Read, get_advance_balances, "entityType", "localIds"));
  t.add(CMD("get_advance_balance",  Read, get_advance_balance,  "entityType", "entityLocalId"));
  t.add(CMD("get_advances",         Read, get_advances,         "entityType", "entityLocalId")
                                         .lists("advance"));
  t.add(CMD("add_advance",          Sync, add_advance,          "request"));

  using command::lan_record_step;
  // A terminal runs the same two functions as the CMD entries, so their checks hold there too; a
  // renamed key must change in both places.
  t.add_lan({"get_advances",         &lan_record_step<&get_advances, "entityType", "entityLocalId">});
  t.add_lan({"add_advance",          &lan_record_step<&add_advance, "request">});
  // The balance steps pass no RequestCtx on to advance_balance: a balance counts every user's
  // movements, even where `record_view` narrows the list.
  t.add_lan({"get_advance_balance",  &lan_get_advance_balance});
  t.add_lan({"get_advance_balances", &lan_get_advance_balances});
}

}  // namespace mq::advances
