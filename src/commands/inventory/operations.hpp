// Stock adjustments, the lot rules and the lot commands: the unit's
// operations, for its binding table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/inventory/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::inventory {

// ---- stock adjustments ----
Result<StockAdjustmentResult> adjust_product_stock(const RequestCtx& ctx, db::Database& db,
                                                   AdjustStockRequest request);
// The adjustment without the permission check, in a savepoint of its own:
// the stock row, the adjustment row, the lots and, in cloud sync mode, the
// outbox event are written together or not at all. Without an acting user
// the request's user acts.
Result<StockAdjustmentResult> apply_stock_adjustment(const RequestCtx& ctx, db::Guard& g,
                                                     const AdjustStockRequest& request,
                                                     std::optional<std::int64_t> acting_user_id);

// ---- lots (run inside the caller's transaction, if any) ----
// Lot quantities compare with this tolerance, not the money ones.
inline constexpr double kLotTolerance = 0.000000001;

struct Lot {
  std::string code;
  std::string expiration_date;
};

// Whether expiry tracking is on; false without a settings row. A failed read
// is an error ("Error consultando configuración de lotes: ..."), never "off".
Result<bool> read_lot_tracking_flags(db::Conn& c);
// Whether the product is marked "sin lote"; false for an unknown product. A
// failed read is an error ("Error consultando producto: ...").
Result<bool> product_is_sin_lote(db::Conn& c, std::int64_t product_id);
// The lot an increase goes into, none, or the refusal of a missing or
// unreadable expiry date while tracking is on.
Result<std::optional<Lot>> require_expiration_date(db::Conn& c, std::int64_t product_id,
                                                   const std::optional<std::string>& lote,
                                                   const std::optional<std::string>& expiration_date);
// Adds to the first lot row of (product, code, date), or makes one. A failure
// is the engine's error; callers word it.
Result<void> add_lot_quantity(db::Conn& c, std::int64_t product_id, std::string_view lote,
                              std::string_view expiration_date, double quantity, std::string_view time);

// ---- commands ----
bool has_lot_inventory(const RequestCtx& ctx, db::Database& db);
Result<std::int64_t> reset_lot_inventory(const RequestCtx& ctx, db::Database& db);
Result<std::vector<ProductLotEntry>> get_product_dates(db::Database& db, std::int64_t product_id);

}  // namespace mq::inventory
