// Restaurant orders as other units meet them: the occupancy of a table,
// always worked out from the orders seated at it, and the stored copy of it
// on `tables_local`. Every function runs on the caller's locked connection
// and opens no transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq::command { class CommandTable; }

namespace mq::restaurant {

struct OrdersContext;

// Whether the acting user may see or act on this order: an open order of the
// company, on the order or the kitchen screen, is every waiter's, as those
// lists show it to everyone; any other sale is seen as the sales list sees
// it, "Orden no encontrada" when it is another user's. An unknown id passes,
// for the command to answer as unknown.
Result<void> require_order_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);
// A line of a sale is seen as its order is, found by the line's id.
Result<void> require_order_line_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view detail_local_id);

// The signed-in user's order-taking rights; none when nothing readable is
// stored.
Result<std::optional<OrdersContext>> load_orders_context(db::Conn& c);

struct TableOccupancy {
  std::int32_t capacity = 1;  // at least 1
  std::int32_t active_orders_count = 0;
  std::int32_t available_slots = 0;
  bool capacity_enabled = false;
  bool is_full = false;
  bool is_partially_occupied = false;  // only with counting on
};

// The orders of the company seated at the table that occupy it. A count that
// cannot be read is an error: it decides deletes and seating.
Result<std::int32_t> count_active_table_orders(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id);

// A table that cannot be read (another company's, missing) counts as one
// place without counting.
Result<TableOccupancy> read_table_occupancy(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id);

// The label a reader shows: "n/c" with counting on, none without.
std::optional<std::string> occupancy_label(const TableOccupancy& o);

// The refusal to seat one more order at a full table.
Result<void> check_table_capacity(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id);

// Recounts and stores the table's counters; "No se pudo actualizar la
// ocupación: " and the engine's text when the statement fails.
Result<void> store_table_occupancy(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id,
                                   std::string_view now);

// The pulled order's name and note for the screen; null when none is stored
// or it is no JSON; a failed read is "Error leyendo la presentación de la
// orden: …".
Result<json::Json> read_order_presentation(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id);

void register_restaurant(command::CommandTable& t);

}  // namespace mq::restaurant
