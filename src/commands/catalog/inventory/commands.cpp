#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::inventory {

// A stock adjustment: without `record_view` only the acting user's own; another's is
// "Ajuste de inventario no encontrado", as the list leaves it out.
Result<void> require_stock_adjustment_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  if (!TRY(row_in_record_view(ctx, c, "stock_adjustments_local", local_id))) return Error{"Ajuste de inventario no encontrado"};
  return success();
}

void register_inventory(command::CommandTable& t) {
  t.add_kind({"stock_adjustment", "stock_adjustments_local", require_stock_adjustment_in_view});
  t.add(CMD("adjust_product_stock", Async, adjust_product_stock, "request"));
  t.add(CMD("get_product_dates",    Read,  get_product_dates,    "productId"));
  t.add(CMD("has_lot_inventory",    Read,  has_lot_inventory));
  t.add(CMD("reset_lot_inventory",  Sync,  reset_lot_inventory));

  t.add_lan({"adjust_product_stock", &lan_adjust_product_stock});
}

}  // namespace mq::inventory
