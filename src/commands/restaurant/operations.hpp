// The restaurant unit's operations, for its binding table and its own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/restaurant/records.hpp"
#include "commands/restaurant/restaurant.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::restaurant {

// The marker the order screen writes into a split account's note.
inline constexpr std::string_view kSplitMarker = "Cuenta dividida";

// A line's amount without VAT and its VAT: as sent, else worked out of the
// total with VAT at the line's rate. Each is derived on its own.
double line_net_amount(const RestaurantDetailItem& d);
double line_tax_amount(const RestaurantDetailItem& d);

bool has_combo_choices(const RestaurantDetailItem& d);

struct OrderLineCost {
  double unit_cost = 0;
  double line_cost = 0;
  bool includes_tax = false;
};
// One cost per line: carried over from the split source order's line when
// it has one, else the catalogue's in the line's unit.
Result<std::vector<OrderLineCost>> resolve_order_line_costs(db::Conn& c, std::int64_t empresa_id,
                                                            const std::optional<std::string>& source,
                                                            const std::vector<RestaurantDetailItem>& details);
// The line's cost in the unit it is sold in, with that unit.
Result<void> store_line_cost(db::Conn& c, std::int64_t empresa_id, std::string_view line_id,
                             std::optional<std::int64_t> sale_unit_id, const OrderLineCost& cost);
// Stores a new dish of the order with its cost, its product's type and its
// combo choices; answers its id. `failure` words a failed insert.
Result<std::string> insert_order_line(db::Conn& c, std::string_view order_id, std::int64_t empresa_id,
                                      const RestaurantDetailItem& d, const OrderLineCost& cost, std::string_view now,
                                      std::string_view failure);

// Opens an order with its dishes in one transaction; answers its local id.
Result<std::string> create_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                            RestaurantOrderRequest request);

// The order's VAT by whole rate; a line at any other rate counts as
// untaxed, its tax only in the order's total.
struct AccountingBuckets {
  double subtotal0 = 0, subtotal5 = 0, subtotal8 = 0, subtotal15 = 0;
  double iva5 = 0, iva8 = 0, iva15 = 0;
  void add(double tax_percent, double net, double tax);
  json::Json to_json(double total_iva) const;
};

// Recomputes the order's buckets from its stored lines into its calculation
// snapshot, keeping the snapshot's other keys.
Result<void> refresh_order_accounting_buckets(db::Conn& c, std::string_view sale_local_id);
// Queues `order.updated` with the order's stored lines when the cloud knows
// the order and takes order edits; nothing otherwise.
Result<void> enqueue_order_updated_event(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                                         std::int64_t empresa_id, std::string_view now);

// What the kitchen must be told of a change, read before anything is written.
struct KitchenNotices {
  std::vector<json::Json> removed, decreased, increased;
};
Result<KitchenNotices> build_kitchen_change_notices(db::Conn& c, const UpdateOrderLinesRequest& request,
                                                    std::int64_t empresa_id);

// ---- order-taking rights and the order's presentation ----

// The signed-in user's context; none when nothing readable is stored.
Result<std::optional<OrdersContext>> load_orders_context(db::Conn& c);
// The pulled order's name and note for the screen; null when none is stored.
json::Json read_order_presentation(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id);
// Refuses when the acting user's stored context says `can_edit_orders`
// false; anything else allows.
Result<void> check_can_edit_orders(const RequestCtx& ctx, db::Conn& c);

// ---- editing an open order, in one transaction ----

Result<OrderLinesUpdateResult> update_restaurant_order_lines(const RequestCtx& ctx, db::Database& db,
                                                             UpdateOrderLinesRequest request);
// Answers the new lines' ids. A retried call adds the dishes again.
Result<std::vector<std::string>> append_restaurant_order_items(const RequestCtx& ctx, db::Database& db,
                                                               AppendOrderRequest request);

// ---- reading open orders ----

Result<std::vector<ActiveOrder>> fetch_active_orders(const RequestCtx& ctx, db::Database& db);
Result<std::vector<ActiveOrder>> fetch_kitchen_orders(const RequestCtx& ctx, db::Database& db);
Result<RestaurantOrderInfo> load_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id);

// ---- the kitchen's work, each one transaction ----

Result<KitchenProgress> toggle_kitchen_item(const RequestCtx& ctx, db::Database& db, ToggleKitchenRequest request);
Result<void> mark_kitchen_order_ready(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);

// ---- spaces and tables; the changes act for the desktop's signed-in company ----

Result<std::vector<SpaceWithTables>> fetch_restaurant_tables(const RequestCtx& ctx, db::Database& db);
Result<SpaceInfo> create_space(const RequestCtx& ctx, db::Database& db, std::string name,
                               std::optional<std::int64_t> warehouse_id);
Result<SpaceInfo> update_space(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, std::string name);
// Refused while tables of the company stand in it.
Result<void> delete_space(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);
Result<TableInfo> create_table(const RequestCtx& ctx, db::Database& db, std::int64_t space_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled);
// Recounts the table's stored counters after the change.
Result<TableInfo> update_table(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled);
// Refused while an order occupies it.
Result<void> delete_table(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);

}  // namespace mq::restaurant
