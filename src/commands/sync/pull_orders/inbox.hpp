// The order alert inbox: its tables, the rule of who may see restaurant
// orders, the four commands of the page, and the two small writers of the
// pull's state. Private to the unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/sync/pull_orders/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::pull_orders {

// The two stages of a pull: the main pages, and the reconciliation of the
// orders the cloud still holds as pending.
enum class OrdersStage { Main, Reconciliation };

enum class OrderSyncSupport { Supported, Unsupported };

// Creates the five inbox tables when missing, on the caller's connection.
Result<void> ensure_order_inbox_tables(db::Conn& c);

// Whether the signed-in user may see restaurant orders: the stored orders
// context decides alone when there is one; otherwise the company must be a
// restaurant and the user a waiter or hold an orders permission. No session
// row is an error.
Result<bool> has_restaurant_order_access(db::Conn& c);
// The same as a refusal: "Sin acceso a órdenes de restaurante.".
Result<void> require_restaurant_order_access(db::Conn& c);

// Stores whether the cloud offers the orders pull, in its own transaction,
// after checking the scope the run holds is still the current one.
Result<void> store_order_sync_support(db::Database& db, const OrdersPullScope& held, OrderSyncSupport support);
// Forgets the stage's cursors (the main stage's three keys, or the pending
// cursor), in one transaction, under the same check.
Result<void> reset_orders_pull_cursors(db::Database& db, const OrdersPullScope& held, OrdersStage stage);

// ---- the page's commands ----

Result<std::vector<NewOrderAlert>> list_restaurant_order_alerts(const RequestCtx& ctx, db::Database& db);
Result<OrderAlertPreview> preview_restaurant_order_alert(const RequestCtx& ctx, db::Database& db,
                                                         std::int64_t remote_id);
// `action` is "read", "dismiss" or "delivered"; `expected_scope` the scope
// key the page listed the alert under.
Result<void> acknowledge_restaurant_order_alert(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                                std::string action, std::string expected_scope);
Result<void> select_restaurant_orders_warehouse(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id);

}  // namespace mq::pull_orders
