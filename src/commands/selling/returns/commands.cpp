#include "commands/selling/returns/operations.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::returns {

void register_returns(command::CommandTable& t) {
  t.add(CMD("create_sale_return", Sync, create_sale_return, "request"));

  t.add_lan({"create_sale_return",         &lan_create_sale_return});
  t.add_lan({"add_sale_return_payment",    &lan_add_sale_return_payment});
  t.add_lan({"delete_sale_return_payment", &lan_delete_sale_return_payment});
}

}  // namespace mq::returns
