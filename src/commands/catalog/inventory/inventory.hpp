// Stock per warehouse and lots with expiry: what other units may call (a
// sale's lines draw from the lots, a purchase's lines fill them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
class Guard;
}  // namespace mq::db
namespace mq::command { class CommandTable; }

namespace mq::inventory {

// Takes a quantity out of one chosen lot, or out of the lots in order
// (earliest expiry first when the methodology says "1", else order of
// entry), in a savepoint of its own: every lot changes or none. What the
// lots cannot cover is dropped.
Result<void> consume_lots(db::Guard& g, std::int64_t product_id, double quantity,
                          const std::optional<std::string>& date_local_id, std::string_view time);

struct Lot {
  std::string code;
  std::string expiration_date;
};

// The lot an increase goes into, none, or the refusal of a missing or
// unreadable expiry date while tracking is on. Reads only; runs on the
// caller's connection.
Result<std::optional<Lot>> require_expiration_date(db::Conn& c, std::int64_t product_id,
                                                   const std::optional<std::string>& lote,
                                                   const std::optional<std::string>& expiration_date);
// Adds to the first lot row of (product, code, date), or makes one, inside
// the caller's transaction. A failure is the engine's error; callers word it.
Result<void> add_lot_quantity(db::Conn& c, std::int64_t product_id, std::string_view lote,
                              std::string_view expiration_date, double quantity, std::string_view time);

// Whether expiry tracking is on; false without a settings row. A failed read
// is an error ("Error consultando configuración de lotes: ..."), never "off".
Result<bool> read_lot_tracking_flags(db::Conn& c);

// What the company's open orders in a warehouse hold of a product, in the
// product's own unit: the selling unit's one reading of it, which that unit
// keeps at start (a managed state), since the orders sit above the stock. A
// count below it is taken, and answered with a warning.
struct OpenOrderHolds {
  std::function<Result<double>(db::Conn&, std::int64_t empresa_id, std::int64_t warehouse_id,
                               std::int64_t product_id)>
      of;
};

void register_inventory(command::CommandTable& t);

}  // namespace mq::inventory
