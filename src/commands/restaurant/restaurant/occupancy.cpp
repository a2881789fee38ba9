/*
 * Works out how occupied a table is by counting the sales rows that hold it, then answers that
 * state, refuses a full table or writes the result onto the table's row. The count is made afresh
 * from the orders each time, so the counters in tables_local are a copy and are not read back
 * here. The check and the store both go through the same reading, so a refusal and the stored
 * state follow one rule. A change to an order has to be written before its table is stored, or the
 * copy keeps the old count.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::restaurant {

namespace {

// The prepaid switch; a company without its settings row counts prepaid
// orders.
Result<bool> prepaid_orders_count(db::Conn& c, std::int64_t empresa_id) {
  const auto on = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el ajuste de órdenes prepago",
      "SELECT mostrar_ordenes_prepago <> 0 FROM settings_snapshot WHERE id = 1 AND empresa_id = ?1", empresa_id));
  // A stored NULL, like a missing row, leaves the switch on; just an explicit zero turns it off.
  return !on || *on != 0;
}

}  // namespace

// The COALESCE calls matter: in SQL a NULL compared with <> is not true, so an order without a
// kitchen status or payment flow would drop out of the count. With one 'Ordenado' order and one
// prepaid order completed but still 'preparing', the answer is 2, or 1 when the prepaid switch is
// off.
Result<std::int32_t> count_active_table_orders(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id) {
  const bool prepaid = TRY(prepaid_orders_count(c, empresa_id));
  // An open order occupies its table; a paid prepaid one while the kitchen
  // still works on it.
  const auto n = TRY(db::query_value<std::int64_t>(
      c, "Error contando las órdenes de la mesa",
      "SELECT COUNT(*) FROM sales WHERE empresa_id = ?1 AND table_id = ?2 AND deleted_at IS NULL"
      " AND COALESCE(kitchen_status, '') <> 'cancelled'"
      " AND (COALESCE(restaurant_payment_flow, '') <> 'prepaid' OR ?3)"
      " AND (statut IN ('Ordenado', 'pendiente')"
      " OR (restaurant_payment_flow = 'prepaid' AND statut IN ('completed', 'Completed')"
      " AND kitchen_status IN ('pending', 'preparing')))",
      empresa_id, table_id, prepaid));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n.value_or(0), 0, INT32_MAX));
}

// A table that is not found is no error: it reads as one place without capacity counting, and its
// orders are still counted.
Result<TableOccupancy> read_table_occupancy(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id) {
  TableOccupancy o;
  std::int32_t capacity = 1;
  bool counting = false;
  constexpr std::string_view kContext = "Error leyendo la mesa";
  auto st = c.prepare(
      "SELECT capacity, capacity_enabled FROM tables_local"
      " WHERE remote_id = ?1 AND (empresa_id = ?2 OR empresa_id = 0)");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, table_id).bind(2, empresa_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (*row) {
    const std::int64_t stored = st->int64(0);
    // A stored capacity below 2, zero and negatives included, reads as 1, and a huge one is capped
    // so the narrowing cannot wrap.
    capacity = stored >= 2 ? static_cast<std::int32_t>(std::min<std::int64_t>(stored, INT32_MAX)) : 1;
    counting = st->int64(1) != 0;
  }
  const std::int32_t n = TRY(count_active_table_orders(c, empresa_id, table_id));
  o.capacity = capacity;
  o.active_orders_count = n;
  o.capacity_enabled = counting;
  // With capacity 4, three orders leave 1 slot and a partly occupied table; five leave 0, not -1,
  // and a full one.
  if (counting) {
    o.available_slots = std::max(capacity - n, 0);
    o.is_full = n >= capacity;
    o.is_partially_occupied = n >= 1 && n < capacity;
  } else {
    // Without counting, the stored capacity plays no part: a single order fills the table.
    o.available_slots = n <= 0 ? 1 : 0;
    o.is_full = n >= 1;
  }
  return o;
}

// The label can pass its capacity, as in "5/4", when the capacity was lowered under the orders
// already there.
std::optional<std::string> occupancy_label(const TableOccupancy& o) {
  if (!o.capacity_enabled) return std::nullopt;
  return fmt::format("{}/{}", o.active_orders_count, o.capacity);
}

// An order already stored at the table counts against it, so this has to be asked before the new
// one is written.
Result<void> check_table_capacity(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id) {
  const TableOccupancy o = TRY(read_table_occupancy(c, empresa_id, table_id));
  if (!o.is_full) return {};
  if (o.capacity_enabled) {
    return Error{fmt::format("La mesa ya alcanzó su capacidad ({}/{}).", o.active_orders_count, o.capacity)};
  }
  return Error{"Esta mesa ya está ocupada. Ábrela desde la cola de órdenes para agregar más productos."};
}

// Being a recount and not a step up or down, it can be repeated without drifting. An update that
// matches no table row still succeeds.
Result<void> store_table_occupancy(db::Conn& c, std::int64_t empresa_id, std::int64_t table_id,
                                   std::string_view now) {
  const TableOccupancy o = TRY(read_table_occupancy(c, empresa_id, table_id));
  const std::optional<std::string> label = occupancy_label(o);
  const auto done = db::execute(c, "No se pudo actualizar la ocupación",
                                "UPDATE tables_local SET active_orders_count = ?1, is_full = ?2,"
                                " is_partially_occupied = ?3, occupancy_label = ?4, updated_at = ?5"
                                " WHERE remote_id = ?6 AND (empresa_id = ?7 OR empresa_id = 0)",
                                static_cast<std::int64_t>(o.active_orders_count), o.is_full,
                                o.is_partially_occupied, label, std::string(now), table_id, empresa_id);
  if (!done.ok()) return done.error();
  return {};
}

}  // namespace mq::restaurant
