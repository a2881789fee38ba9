// The held carts of the sale screen: the unit's operations, for its binding
// table. Each body takes the connection whose lock the caller holds, so the
// LAN road can run it for a terminal's session.
//
// The page's cart and client texts are stored and answered byte for byte: the
// page alone reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/selling/held_orders/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::held_orders {

// Stores the cart for the session's company; an id of a held order of that
// company replaces it in place, any other id makes a new one.
Result<HeldOrderSummary> hold_current_sale_on(const RequestCtx& ctx, db::Conn& c, const HoldOrderRequest& request);
// The company's held orders, newest held first.
Result<std::vector<HeldOrderSummary>> held_orders_on(const RequestCtx& ctx, db::Conn& c);
// One held cart, only while its warehouse still takes sales.
Result<HeldOrderCart> resume_held_order_on(const RequestCtx& ctx, db::Conn& c, std::int64_t id);
// Removes one held order of the company; no such order is no error.
Result<void> delete_held_order_on(const RequestCtx& ctx, db::Conn& c, std::int64_t id);

Result<HeldOrderSummary> hold_current_sale(const RequestCtx& ctx, db::Database& db, HoldOrderRequest request);
Result<std::vector<HeldOrderSummary>> get_held_orders(const RequestCtx& ctx, db::Database& db);
Result<HeldOrderCart> resume_held_order(const RequestCtx& ctx, db::Database& db, std::int64_t id);
Result<void> delete_held_order(const RequestCtx& ctx, db::Database& db, std::int64_t id);

}  // namespace mq::held_orders
