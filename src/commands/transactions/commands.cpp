/*
 * Binds the four quotation commands to their functions; the quoted names are the request's
 * argument keys, listed in the order of each function's parameters after the context and the
 * database.
 */
#include "commands/transactions/operations.hpp"
#include "commands/transactions/transactions.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::transactions {

void register_transactions(command::CommandTable& t) {
  t.add(CMD("get_quotations",        Sync, get_quotations,        "page", "perPage", "search", "dateFrom", "dateTo"));
  t.add(CMD("get_quotation_detail",  Sync, get_quotation_detail,  "localId"));
  t.add(CMD("delete_quotation",      Sync, delete_quotation,      "localId"));
  t.add(CMD("mark_quotation_billed", Sync, mark_quotation_billed, "quotationLocalId", "saleLocalId"));
}

}  // namespace mq::transactions
