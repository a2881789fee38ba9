#include "commands/accounts/receivables/operations.hpp"
#include "commands/accounts/receivables/receivables.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::receivables {

void register_receivables(command::CommandTable& t) {
  t.add(CMD("get_receivables",             Read, get_receivables,             "search", "page", "perPage", "sortBy", "sortOrder"));
  t.add(CMD("get_receivables_by_client",   Read, get_receivables_by_client,   "clientId", "clientLocalId"));
  t.add(CMD("register_receivable_payment", Sync, register_receivable_payment, "request"));
  t.add(CMD("register_batch_payments",     Sync, register_batch_payments,     "request"));
  t.add(CMD("get_sale_payments",           Read, get_sale_payments,           "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("send_receivable_reminder_whatsapp", Async, send_receivable_reminder_whatsapp, "saleLocalId", "number",
            "message").writing_nothing());

  using command::lan_record_step;
  t.add_lan({"get_receivables",             &lan_record_step<&get_receivables, "search", "page", "perPage", "sortBy",
                                                             "sortOrder">});
  t.add_lan({"get_receivables_by_client",   &lan_record_step<&get_receivables_by_client, "clientId", "clientLocalId">});
  t.add_lan({"register_receivable_payment", &lan_record_step<&register_receivable_payment, "request">});
  t.add_lan({"register_batch_payments",     &lan_record_step<&register_batch_payments, "request">});
  t.add_lan({"get_sale_payments",           &lan_record_step<&get_sale_payments, "saleLocalId">});
}

}  // namespace mq::receivables
