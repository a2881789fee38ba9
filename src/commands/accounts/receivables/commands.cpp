/*
 * Binds the receivables operations to the names callers use, once as commands and once as LAN
 * steps, both in the table handed to `register_receivables`. A command entry carries its kind and
 * its argument names in the order of the function's parameters and, where the call is about given
 * sales, the path of the argument that names them. The two collection commands also run a company
 * check first, so that a missing session is answered ahead of a missing sale. The LAN entries run
 * the same functions with the same argument names; the WhatsApp reminder has no LAN entry.
 */
#include "commands/accounts/receivables/operations.hpp"
#include "commands/accounts/receivables/receivables.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::receivables {
namespace {

// Without a company no sale of it is found: the session's sentence first.
Result<void> collection_session_first(const RequestCtx& ctx, db::Conn& c) {
  // Company id 0 means no session here, while an id that cannot be read leaves through `TRY` with
  // its own error.
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return Error{"Sin sesion activa"};
  return success();
}

}  // namespace

void register_receivables(command::CommandTable& t) {
  t.add(CMD("get_receivables",             Read, get_receivables,             "search", "page", "perPage", "sortBy", "sortOrder"));
  t.add(CMD("get_receivables_by_client",   Read, get_receivables_by_client,   "clientId", "clientLocalId"));
  t.add(CMD("register_receivable_payment", Sync, register_receivable_payment, "request")
                                                 .names("request.sale_local_id", "receivable")
                                                 .first(collection_session_first));
  // The `[]` in the path stands for each element of `payments`, so the sale of every payment in
  // the list is named, not just one.
  t.add(CMD("register_batch_payments",     Sync, register_batch_payments,     "request")
                                                 .names("request.payments[].sale_local_id", "receivable")
                                                 .first(collection_session_first));
  t.add(CMD("get_sale_payments",           Read, get_sale_payments,           "saleLocalId").names("saleLocalId", "sale"));
  t.add(CMD("send_receivable_reminder_whatsapp", Async, send_receivable_reminder_whatsapp, "saleLocalId", "number",
            "message").writing_nothing().names("saleLocalId", "receivable"));

  using command::lan_record_step;
  t.add_lan({"get_receivables",             &lan_record_step<&get_receivables, "search", "page", "perPage", "sortBy",
                                                             "sortOrder">});
  t.add_lan({"get_receivables_by_client",   &lan_record_step<&get_receivables_by_client, "clientId", "clientLocalId">});
  t.add_lan({"register_receivable_payment", &lan_record_step<&register_receivable_payment, "request">});
  t.add_lan({"register_batch_payments",     &lan_record_step<&register_batch_payments, "request">});
  t.add_lan({"get_sale_payments",           &lan_record_step<&get_sale_payments, "saleLocalId">});
}

}  // namespace mq::receivables
