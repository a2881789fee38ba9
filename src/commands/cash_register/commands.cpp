#include "commands/cash_register/cash_register.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::cash_register {

void register_cash_register(command::CommandTable& t) {
  t.add(CMD("cash_register_open",    Sync, cash_register_open,    "request"));
  t.add(CMD("cash_register_status",  Sync, cash_register_status));
  t.add(CMD("create_cash_movement",  Sync, create_cash_movement,  "request"));
  t.add(CMD("get_cash_movements",    Sync, get_cash_movements));
  t.add(CMD("cash_movement_totals",  Sync, cash_movement_totals));
  t.add(CMD("cash_register_summary", Sync, cash_register_summary));
  t.add(CMD("get_box_product_sales", Sync, get_box_product_sales, "boxLocalId"));
}

}  // namespace mq::cash_register
