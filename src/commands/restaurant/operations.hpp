// The restaurant unit's operations, for its binding table and its own files.
#pragma once

#include <string>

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

}  // namespace mq::restaurant
