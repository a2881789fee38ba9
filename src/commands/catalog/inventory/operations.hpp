// Stock adjustments, the lot rules and the lot commands: the unit's
// operations, for its binding table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
struct LanCall;
}

namespace mq::inventory {

// The payload of an `adjustment.created` event: `delta` of the product in
// the warehouse, under the adjustment's local id, with its notes (none:
// null). Both the adjustment and the stock owner's own events use it.
json::Json adjustment_event_payload(std::int64_t product_id, std::int64_t warehouse_id, double delta,
                                    std::string_view local_id, const std::optional<std::string>& notes,
                                    std::string_view now, std::string_view device_id);

// ---- stock adjustments ----
Result<StockAdjustmentResult> adjust_product_stock(const RequestCtx& ctx, db::Database& db,
                                                   OpenOrderHolds& holds, AdjustStockRequest request);
// The adjustment without the permission check, in a savepoint of its own:
// the stock row, the adjustment row, the lots and, in cloud sync mode, the
// outbox event are written together or not at all. Without an acting user
// the request's user acts. The answer warns when the new stock is below
// what `holds` says the open orders hold.
Result<StockAdjustmentResult> apply_stock_adjustment(const RequestCtx& ctx, db::Guard& g, const OpenOrderHolds& holds,
                                                     const AdjustStockRequest& request,
                                                     std::optional<std::int64_t> acting_user_id);

// ---- lots (run inside the caller's transaction, if any) ----
// Lot quantities compare with this tolerance, not the money ones.
inline constexpr double kLotTolerance = 0.000000001;

// Whether the product is marked "sin lote"; false for an unknown product. A
// failed read is an error ("Error consultando producto: ...").
Result<bool> product_is_sin_lote(db::Conn& c, std::int64_t product_id);

// ---- commands ----
Result<bool> has_lot_inventory(const RequestCtx& ctx, db::Database& db);
Result<std::int64_t> reset_lot_inventory(const RequestCtx& ctx, db::Database& db);
Result<std::vector<ProductLotEntry>> get_product_dates(db::Database& db, std::int64_t product_id);

// The step a paired terminal runs (lan.cpp).
Result<json::Json> lan_adjust_product_stock(const command::LanCall& call);

}  // namespace mq::inventory
