#include "commands/sales/sales.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/startup_steps.hpp"

namespace mq::sales {

void register_sales(command::CommandTable& t) {
  t.add(CMD("create_sale",      Sync, create_sale,      "request"));
  t.add(CMD("check_line_stock", Sync, check_line_stock, "warehouseId", "productId", "quantity", "saleUnitId",
            "productName"));
  t.add(CMD("get_tax_codes", Sync, get_tax_codes));
}

void register_sales_sql_functions(startup::StartupSteps& steps) {
  steps.sql_functions.push_back(&register_sale_cost_functions);
}

}  // namespace mq::sales
