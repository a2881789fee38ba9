#include "commands/ruc_adicional/ruc_adicional.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::ruc_adicional {

void register_ruc_adicional(command::CommandTable& t) {
  t.add(CMD("list_issuers",       Sync, list_issuers));
  t.add(CMD("set_default_issuer", Sync, set_default_issuer, "key"));
}

}  // namespace mq::ruc_adicional
