// The stock adjustment a paired terminal's user makes on this desktop: the
// session's permission, then the page's adjustment for that user.
#include "commands/catalog/inventory/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::inventory {

Result<json::Json> lan_adjust_product_stock(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto g = db->lock();
  if (!TRY(has_permission(call.ctx, g.conn(), "adjustment_add"))) {
    return Error{"No tienes permiso para ajustar el inventario."};
  }
  const auto request = TRY(command::lan_read_arg<AdjustStockRequest>(call, "request"));
  const auto* holds = call.shell.states.find<OpenOrderHolds>();
  if (holds == nullptr) return Error{"El programa no terminó de iniciar: adjust_product_stock no está disponible."};
  return json::encode(TRY(apply_stock_adjustment(call.ctx, g, *holds, request, command::lan_acting_user(call))));
}

}  // namespace mq::inventory
