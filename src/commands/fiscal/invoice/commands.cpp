#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::invoice {

void register_invoice(command::CommandTable& t) {
  t.add(CMD("sign_invoice",         Async, sign_invoice,         "localUuid", "overrideDate").names("localUuid", "sale"));
  t.add(CMD("check_invoice_status", Async, check_sale_invoice_status, "localUuid").names("localUuid", "sale"));
  t.add(CMD("send_invoice_email",   Async, send_invoice_email,   "saleLocalId", "emails").writing_nothing().names("saleLocalId", "sale"));

  // A terminal's emission, check or e-mail runs to its end on the request's
  // thread, under the same per-document lock as the page's; a terminal that
  // leaves early loses only the answer.
  using command::lan_record_step;
  t.add_lan({"sign_invoice",         &lan_record_step<&sign_invoice, "localUuid", "overrideDate">});
  t.add_lan({"check_invoice_status", &lan_record_step<&check_sale_invoice_status, "localUuid">});
  t.add_lan({"send_invoice_email",   &lan_record_step<&send_invoice_email, "saleLocalId", "emails">});
}

}  // namespace mq::invoice
