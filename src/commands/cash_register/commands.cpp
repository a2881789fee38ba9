/*
 * Enters the cash register's handlers in the command table, each under the name it is called by.
 * The quoted words after a handler name its request arguments, so a handler that needs only the
 * context and the database, such as cash_register_status, lists none. Closing a box, saving and
 * opening its report and mailing the close are entered as Async, the other commands as Sync.
 */
#include "commands/a4/a4.hpp"
#include "commands/cash_register/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::cash_register {

void register_cash_register(command::CommandTable& t) {
  t.add(CMD("cash_register_open",    Sync, cash_register_open,    "request"));
  // It only reads, but it takes the database through db.lock(), not db.read() as the combo reads
  // entered as Read do.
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
  t.add(CMD("get_box_report",           Sync,  get_box_report,           "boxLocalId"));
  t.add(CMD("build_box_report_a4_html", Sync,  build_box_report_a4_html, "boxLocalId"));
  t.add(CMD("save_and_open_box_report", Async, save_and_open_box_report, "boxLocalId"));
  t.add(CMD("send_box_close_email",     Async, send_box_close_email,     "boxLocalId"));
}

}  // namespace mq::cash_register
