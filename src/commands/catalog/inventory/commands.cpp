#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::inventory {

void register_inventory(command::CommandTable& t) {
  t.add(CMD("adjust_product_stock", Async, adjust_product_stock, "request"));
  t.add(CMD("get_product_dates",    Read,  get_product_dates,    "productId"));
  t.add(CMD("has_lot_inventory",    Read,  has_lot_inventory));
  t.add(CMD("reset_lot_inventory",  Sync,  reset_lot_inventory));

  t.add_lan({"adjust_product_stock", &lan_adjust_product_stock});
}

}  // namespace mq::inventory
