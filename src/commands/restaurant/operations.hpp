// The restaurant unit's operations, for its binding table and its own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/restaurant/records.hpp"
#include "commands/restaurant/restaurant.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::restaurant {

// The marker the order screen writes into a split account's note.
inline constexpr std::string_view kSplitMarker = "Cuenta dividida";

// A line's amount without VAT and its VAT: as sent, else worked out of the
// total with VAT at the line's rate. Each is derived on its own.
double line_net_amount(const RestaurantDetailItem& d);
double line_tax_amount(const RestaurantDetailItem& d);

// Opens an order with its dishes in one transaction; answers its local id.
Result<std::string> create_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                            RestaurantOrderRequest request);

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
