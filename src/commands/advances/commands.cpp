#include "commands/advances/advances.hpp"
#include "commands/advances/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::advances {

void register_advances(command::CommandTable& t) {
  t.add(CMD("get_advance_balances", Sync, get_advance_balances, "entityType", "localIds"));
  t.add(CMD("get_advance_balance",  Sync, get_advance_balance,  "entityType", "entityLocalId"));
  t.add(CMD("get_advances",         Sync, get_advances,         "entityType", "entityLocalId"));
  t.add(CMD("add_advance",          Sync, add_advance,          "request"));
}

}  // namespace mq::advances
