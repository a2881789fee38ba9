/*
 * Registers five report commands as Read and opens three of them to LAN terminals, whose entries
 * are made by the lan_record_step template from the function and its argument keys.
 */
#include "commands/reports/reports/operations.hpp"
#include "commands/reports/reports/reports.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::reports {

void register_reports(command::CommandTable& t) {
  t.add(CMD("run_report",               Read, run_report,               "reportType", "from", "to", "params"));
  t.add(CMD("product_kardex",           Read, product_kardex,           "productId", "from", "to"));
  t.add(CMD("count_expiring_products",  Read, count_expiring_products));
  t.add(CMD("count_low_stock_products", Read, count_low_stock_products, "warehouseId"));
  t.add(CMD("get_dashboard_report",     Read, get_dashboard_report,     "dateFrom", "dateTo"));

  // Terminals send the page's argument keys; the same bodies run inside the
  // terminal user's LAN session.
  using command::lan_record_step;
  // The keys are matched to the function's parameters by place, after the context and the
  // database, so they keep the order of the page's registration above; two exchanged string keys
  // would still compile.
  t.add_lan({"run_report",               &lan_record_step<&run_report, "reportType", "from", "to", "params">});
  t.add_lan({"get_dashboard_report",     &lan_record_step<&get_dashboard_report, "dateFrom", "dateTo">});
  t.add_lan({"count_low_stock_products", &lan_record_step<&count_low_stock_products, "warehouseId">});
}

}  // namespace mq::reports
