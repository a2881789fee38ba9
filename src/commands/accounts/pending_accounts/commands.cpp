/*
 * Enters the four pending-account commands in the command table, each with the name of its one
 * argument: `request` for a single debt, `items` for a list to import.
 */
#include "commands/accounts/pending_accounts/operations.hpp"
#include "commands/accounts/pending_accounts/pending_accounts.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::pending_accounts {

void register_pending_accounts(command::CommandTable& t) {
  t.add(CMD("create_manual_receivable", Sync, create_manual_receivable, "request"));
  t.add(CMD("bulk_import_receivables",  Sync, bulk_import_receivables,  "items"));
  t.add(CMD("create_manual_payable",    Sync, create_manual_payable,    "request"));
  t.add(CMD("bulk_import_payables",     Sync, bulk_import_payables,     "items"));
}

}  // namespace mq::pending_accounts
