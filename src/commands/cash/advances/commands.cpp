#include "commands/cash/advances/advances.hpp"
#include "commands/cash/advances/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::advances {

void register_advances(command::CommandTable& t) {
  t.add(CMD("get_advance_balances", Read, get_advance_balances, "entityType", "localIds"));
  t.add(CMD("get_advance_balance",  Read, get_advance_balance,  "entityType", "entityLocalId"));
  t.add(CMD("get_advances",         Read, get_advances,         "entityType", "entityLocalId"));
  t.add(CMD("add_advance",          Sync, add_advance,          "request"));

  using command::lan_record_step;
  t.add_lan({"get_advances",         &lan_record_step<&get_advances, "entityType", "entityLocalId">});
  t.add_lan({"add_advance",          &lan_record_step<&add_advance, "request">});
  t.add_lan({"get_advance_balance",  &lan_get_advance_balance});
  t.add_lan({"get_advance_balances", &lan_get_advance_balances});
}

}  // namespace mq::advances
