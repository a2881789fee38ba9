#include "commands/fiscal/ruc_adicional/operations.hpp"
#include "commands/fiscal/ruc_adicional/ruc_adicional.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::ruc_adicional {

void register_ruc_adicional(command::CommandTable& t) {
  t.add(CMD("list_issuers",       Read, list_issuers));
  t.add(CMD("set_default_issuer", Sync, set_default_issuer, "key"));
  t.add(CMD("create_ruc_adicional",      Async, create_ruc_adicional,      "args"));
  t.add(CMD("update_ruc_adicional",      Async, update_ruc_adicional,      "remoteId", "args"));
  t.add(CMD("delete_ruc_adicional",      Async, delete_ruc_adicional,      "remoteId"));
  t.add(CMD("retry_pending_ruc_uploads", Async, retry_pending_ruc_uploads));
}

}  // namespace mq::ruc_adicional
