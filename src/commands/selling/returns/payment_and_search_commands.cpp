#include "commands/selling/returns/return_payments.hpp"
#include "commands/selling/returns/return_search.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::returns {

// Refund payments after creation and the return screen's reads.
void register_return_rest(command::CommandTable& t) {
  t.add(CMD("add_sale_return_payment",    Sync, add_sale_return_payment,    "request"));
  t.add(CMD("get_sale_return_payments",   Read, get_sale_return_payments,   "saleReturnLocalId"));
  t.add(CMD("delete_sale_return_payment", Sync, delete_sale_return_payment, "paymentLocalId"));
  t.add(CMD("search_sales_for_return",    Read, search_sales_for_return,    "query"));
  t.add(CMD("get_sale_for_return",        Read, get_sale_for_return,        "saleLocalId"));

  using command::lan_text_key_step;
  t.add_lan({"get_sale_return_payments", &lan_text_key_step<&get_sale_return_payments, "saleReturnLocalId">});
  t.add_lan({"search_sales_for_return",  &lan_text_key_step<&search_sales_for_return, "query">});
  t.add_lan({"get_sale_for_return",      &lan_text_key_step<&get_sale_for_return, "saleLocalId">});
}

}  // namespace mq::returns
