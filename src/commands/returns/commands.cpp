/*
 * Registers the sale return command in the given table, naming "request" as its argument.
 */
#include "commands/returns/operations.hpp"
#include "commands/returns/returns.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::returns {

void register_returns(command::CommandTable& t) {
  t.add(CMD("create_sale_return", Sync, create_sale_return, "request"));
}

}  // namespace mq::returns
