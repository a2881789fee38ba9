#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/return_payments.hpp"
#include "commands/selling/returns/return_search.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::returns {

void register_returns(command::CommandTable& t) {
  t.add(CMD("add_sale_return_payment",    Sync, add_sale_return_payment,    "request"));
  t.add(CMD("get_sale_return_payments",   Read, get_sale_return_payments,   "saleReturnLocalId"));
  t.add(CMD("delete_sale_return_payment", Sync, delete_sale_return_payment, "paymentLocalId"));
  t.add(CMD("search_sales_for_return",    Read, search_sales_for_return,    "query"));
  t.add(CMD("get_sale_for_return",        Read, get_sale_for_return,        "saleLocalId"));

  using command::lan_text_key_step;
  t.add_lan({"get_sale_return_payments", &lan_text_key_step<&get_sale_return_payments, "saleReturnLocalId">});
  t.add_lan({"search_sales_for_return",  &lan_text_key_step<&search_sales_for_return, "query">});
  t.add_lan({"get_sale_for_return",      &lan_text_key_step<&get_sale_for_return, "saleLocalId">});

  t.add(CMD("create_sale_return", Sync, create_sale_return, "request"));

  t.add_lan({"create_sale_return",         &lan_create_sale_return});
  t.add_lan({"add_sale_return_payment",    &lan_add_sale_return_payment});
  t.add_lan({"delete_sale_return_payment", &lan_delete_sale_return_payment});
}

}  // namespace mq::returns
