/*
 * Adds the three invoice commands to the table, all as Async; the quoted names follow the
 * operation's trailing parameters in order, after context, database and any A4 engine.
 */
#include "commands/a4/a4.hpp"
#include "commands/invoice/invoice.hpp"
#include "commands/invoice/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::invoice {

void register_invoice(command::CommandTable& t) {
  t.add(CMD("sign_invoice",         Async, sign_invoice,         "localUuid", "overrideDate"));
  t.add(CMD("check_invoice_status", Async, check_invoice_status, "localUuid"));
  t.add(CMD("send_invoice_email",   Async, send_invoice_email,   "saleLocalId", "emails"));
}

}  // namespace mq::invoice
