/*
 * Adds the identification lookup to the command table as an Async command that takes one key, dni.
 */
#include "commands/client_lookup/client_lookup.hpp"
#include "commands/client_lookup/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::client_lookup {

void register_client_lookup(command::CommandTable& t) {
  t.add(CMD("consult_identification", Async, consult_identification, "dni"));
}

}  // namespace mq::client_lookup
