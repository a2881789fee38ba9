/*
 * Registers the return commands for the page and for LAN terminals, together with the record kinds
 * that their id arguments name. A kind ties a table to the check that decides whether the asker
 * may see a row, and `names` ties an argument to a kind.
 */
#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/return_payments.hpp"
#include "commands/selling/returns/return_search.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::returns {

// A refund paid on a return is seen as its return is: its own `user_id` is
// the box user's, and refunds of before it was kept carry none.
Result<void> require_return_payment_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Reads the payment's return id and leaves the decision to require_return_in_view, so both kinds
  // follow one rule.
  return command::decide_by_parent(ctx, c, local_id, "Error leyendo el pago",
                                   "SELECT sale_return_local_id FROM payment_sale_returns_local WHERE local_id = ?1",
                                   require_return_in_view);
}

void register_returns(command::CommandTable& t) {
  t.add_kind({"return", "sale_returns_local", require_return_in_view});
  t.add_kind({"return_payment", "payment_sale_returns_local", require_return_payment_in_view});
  // The path reaches into the request, because the id to check is a member of it and not an
  // argument of its own.
  t.add(CMD("add_sale_return_payment",    Sync, add_sale_return_payment,    "request").names("request.sale_return_local_id", "return"));
  t.add(CMD("get_sale_return_payments",   Read, get_sale_return_payments,   "saleReturnLocalId").names("saleReturnLocalId", "return"));
  t.add(CMD("delete_sale_return_payment", Sync, delete_sale_return_payment, "paymentLocalId").names("paymentLocalId", "return_payment"));
  // Takes free text and no id, so it declares the kind of record it lists.
  t.add(CMD("search_sales_for_return",    Read, search_sales_for_return,    "query").lists("sale"));
  t.add(CMD("get_sale_for_return",        Read, get_sale_for_return,        "saleLocalId").names("saleLocalId", "sale"));

  using command::lan_text_key_step;
  // The three reads share one generic step; its key must be the argument name given to the command
  // above.
  t.add_lan({"get_sale_return_payments", &lan_text_key_step<&get_sale_return_payments, "saleReturnLocalId">});
  t.add_lan({"search_sales_for_return",  &lan_text_key_step<&search_sales_for_return, "query">});
  t.add_lan({"get_sale_for_return",      &lan_text_key_step<&get_sale_for_return, "saleLocalId">});

  t.add(CMD("create_sale_return", Sync, create_sale_return, "request").names("request.sale_return.sale_local_id", "sale"));

  // The three writes have LAN steps of their own, under the same command names.
  t.add_lan({"create_sale_return",         &lan_create_sale_return});
  t.add_lan({"add_sale_return_payment",    &lan_add_sale_return_payment});
  t.add_lan({"delete_sale_return_payment", &lan_delete_sale_return_payment});
}

}  // namespace mq::returns
