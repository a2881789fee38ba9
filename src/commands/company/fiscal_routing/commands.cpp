/*
 * Adds the two emission configuration commands to the command table, the reading one as Read and
 * the saving one as Sync with its input named "config".
 */
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::fiscal_routing {

void register_fiscal_routing(command::CommandTable& t) {
  t.add(CMD("get_fiscal_emission_configuration",  Read, get_fiscal_emission_configuration));
  t.add(CMD("save_fiscal_emission_configuration", Sync, save_fiscal_emission_configuration, "config"));
}

}  // namespace mq::fiscal_routing
