// Stock per warehouse and lots with expiry: what other units may call (a
// sale's lines draw from the lots, a purchase's lines fill them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- the stock's one writer (stock_owner.cpp) ----
// Every change of a product's stock figure in a warehouse goes through these
// and no other statement writes one. Quantities are in the product's own
// unit, converted once by in_own_unit (a caller keeps the converted figure
// with its line, so a later change of a unit's factor rewrites no history).
// A result that is not finite or beyond the quantity bound is refused, and
// on any refusal nothing is written.

// Where the stock is; with a company, only that company's row is touched.
struct StockPlace {
  std::int64_t warehouse_id = 0;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> empresa_id;
};

// What made a change, kept with it in the stock's ledger
// (stock_movements_local), which the pull's rebase reads: the kind of record
// (a stored name: "sale", "purchase", ...), its local id, and the type of
// the caller's own outbox event that carries the change to the cloud, with
// that event's entity when it is not the record (an order the cloud knows
// is completed by its payment's event). Without one, in cloud sync mode the
// owner tells the cloud itself with an adjustment event of the change, which
// the cloud counts as it counts any adjustment.
struct StockCause {
  std::string_view made_by;
  std::string_view local_id = {};
  std::string_view carried_by = {};
  std::string_view event_entity = {};
  // It undoes a change the cloud was never told of (one made before the
  // shop sent such changes): the cloud is not told of this one either.
  bool cloud_never_told = false;
};

// What one change did: the figure before and after (none: no row) and what
// it moved, after less before.
struct StockStep {
  std::optional<double> before;
  std::optional<double> after;
  double moved = 0;
};

// The quantity in the product's own unit by the unit's factor in force now
// (products::unit_quantity_factor), refused when it is not finite or beyond
// the quantity bound.
Result<double> in_own_unit(db::Conn& c, std::int64_t product_id, std::optional<std::int64_t> unit_id,
                           double quantity);

// How far a take may go. With `holds`, beyond the stock less what open
// orders hold is refused ("Stock insuficiente ..."). Without, the stock
// stops at 0: the caller has checked (a sale checks its whole cart against
// the holds first, a paid order takes what it held) or the settings let a
// take go beyond the stock.
struct TakeLimit {
  const OpenOrderHolds* holds = nullptr;
  std::int64_t empresa_id = 0;        // whose open orders
  std::string_view asked = "solicitado";  // how the refusal names the take
};

// Takes `quantity` out (a line stored with a negative quantity gives); a
// product without a row changes nothing. `known` is the figure as the caller read or wrote it in this transaction
// (none inside: no row), spared a read.
Result<StockStep> take_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                             std::string_view now, const TakeLimit& limit = {},
                             const std::optional<std::optional<double>>& known = std::nullopt);
// One take of several made together: `known` as take_stock's.
struct StockTakeOf {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::optional<double>> known;
};
// The takes in their order, as take_stock without a limit one after another
// in `warehouse_id` would make them (a product taken twice takes from what
// the first left), each figure and the ledger's rows written in a few
// statements: a sale's lines pay one statement each, not one a line.
// Answers each take's step, in the takes' order.
Result<std::vector<StockStep>> take_stocks(db::Conn& c, std::int64_t warehouse_id, const StockCause& cause,
                                           const std::vector<StockTakeOf>& takes, std::string_view now);
// Puts `quantity` back or in. Without a row: nothing, unless
// `make_row`, which needs the place's company.
Result<StockStep> give_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                             std::string_view now, bool make_row);
// Sets the figure (a count, an import's opening stock), making the row; a
// row another company holds is left alone and refused.
Result<StockStep> set_stock(db::Conn& c, const StockPlace& at, const StockCause& cause, double quantity,
                            std::string_view now);

// The figures a pull lays, each the cloud's with the shop's pending changes
// over it, written many rows to a statement. They are the cloud's, not the
// shop's changes: no movement is recorded.
struct LaidStock {
  std::int64_t product_id = 0;
  std::int64_t warehouse_id = 0;
  double qte = 0;
};
// A failed write answers `context` with the engine's text.
Result<void> lay_pulled_stock(db::Conn& c, std::int64_t empresa_id, const std::vector<LaidStock>& rows,
                              std::string_view now, std::string_view context);

void register_inventory(command::CommandTable& t);

}  // namespace mq::inventory
