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
  t.add(CMD("cash_register_close",   Async, cash_register_close,  "countedCash", "cashCounts", "expectedBoxLocalId"));
  t.add(CMD("list_boxes",            Sync, list_boxes,            "page", "perPage", "sortBy", "sortOrder", "search",
            "dateFrom", "dateTo"));
  t.add(CMD("reopen_box",            Sync, reopen_box,            "request"));
  t.add(CMD("delete_box",            Sync, delete_box,            "request"));
  t.add(CMD("delete_boxes",          Sync, delete_boxes,          "request"));
}

}  // namespace mq::cash_register
