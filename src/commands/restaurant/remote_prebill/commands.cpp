/*
 * Adds the remote pre-bill and receipt print commands to the command table as reads, each taking
 * one job under the argument name "request".
 */
#include "commands/restaurant/remote_prebill/operations.hpp"
#include "commands/restaurant/remote_prebill/remote_prebill.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "platform/printers.hpp"

namespace mq::remote_prebill {

void register_remote_prebill(command::CommandTable& t) {
  t.add(CMD("print_remote_prebill", Read, print_remote_prebill, "request"));
  t.add(CMD("print_remote_receipt", Read, print_remote_receipt, "request"));
}

}  // namespace mq::remote_prebill
