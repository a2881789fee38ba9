/*
 * Binds the four cash-turn command names to their handlers, along with the argument keys each one
 * takes; cash_cycle_movement_accounts alone is registered Sync and takes no arguments, the others
 * are Async.
 */
#include "commands/cash_cycle/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::cash_cycle {

void register_cash_cycle(command::CommandTable& t) {
  t.add(CMD("cash_cycle_close",             Async, cash_cycle_close,             "countedAmount", "cashCounts", "reason",
            "confirmDifference"));
  t.add(CMD("cash_cycle_state",             Async, cash_cycle_state,             "online"));
  t.add(CMD("cash_cycle_open",              Async, cash_cycle_open,              "warehouseId", "cashManagementId"));
  t.add(CMD("cash_cycle_movement_accounts", Sync,  cash_cycle_movement_accounts));
}

}  // namespace mq::cash_cycle
