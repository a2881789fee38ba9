/*
 * Registers create_quotation in the command table as a Sync command with the single argument
 * "request".
 */
#include "commands/quotations/operations.hpp"
#include "commands/quotations/quotations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::quotations {

void register_quotations(command::CommandTable& t) {
  t.add(CMD("create_quotation", Sync, create_quotation, "request"));
}

}  // namespace mq::quotations
