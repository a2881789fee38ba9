#include "commands/sales/sales.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sales {

void register_sales(command::CommandTable& t) {
  t.add(CMD("create_sale",      Sync, create_sale,      "request"));
  t.add(CMD("check_line_stock", Sync, check_line_stock, "warehouseId", "productId", "quantity", "saleUnitId",
            "productName"));
}

}  // namespace mq::sales
