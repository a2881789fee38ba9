#include "commands/inventory/inventory.hpp"
#include "commands/inventory/operations.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::inventory {
namespace {

// A terminal's adjustment: its permission is asked before its `request` is
// decoded (a missing member decodes as null), so a terminal user without it
// learns nothing of the record's form.
Result<json::Json> lan_adjust_product_stock(const command::LanCall& call) {
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) return Error{"El programa no terminó de iniciar: adjust_product_stock no está disponible."};
  {
    auto g = db->lock();
    if (!has_permission(call.ctx, g.conn(), "adjustment_add")) {
      return Error{"No tienes permiso para ajustar el inventario."};
    }
  }
  static const json::Json kAbsent = nullptr;
  const json::Json& request =
      call.args.is_object() && call.args.contains("request") ? call.args.at("request") : kAbsent;
  auto decoded = TRY(json::decode_prefixed<AdjustStockRequest>(request, "Args inválidos: "));
  auto adjusted = adjust_product_stock(call.ctx, *db, std::move(decoded));
  if (!adjusted.ok()) return std::move(adjusted).error();
  return json::encode(adjusted.value());
}

}  // namespace

void register_inventory(command::CommandTable& t) {
  t.add(CMD("adjust_product_stock", Async, adjust_product_stock, "request"));
  t.add(CMD("get_product_dates",    Sync,  get_product_dates,    "productId"));
  t.add(CMD("has_lot_inventory",    Sync,  has_lot_inventory));
  t.add(CMD("reset_lot_inventory",  Sync,  reset_lot_inventory));

  t.add_lan({"adjust_product_stock", &lan_adjust_product_stock});
}

}  // namespace mq::inventory
