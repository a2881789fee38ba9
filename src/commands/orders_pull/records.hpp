// The answer of the restaurant orders pull, and the scope its pulled state is
// kept under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/sync_session.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::orders_pull {

// What one run applied: the orders written, the ones held back by their
// local copy, the codes of an early stop and the orders to announce (each
// the alert inbox's record).
struct OrdersPullResult {
  std::int64_t orders = 0;
  std::int64_t skipped_local_edits = 0;
  std::vector<std::string> warnings;
  std::vector<json::Json> new_orders;
};
constexpr auto json_record(const OrdersPullResult*) {
  using json::field;
  using R = OrdersPullResult;
  return json::record_fields<R>("OrdersPullResult", field("orders", &R::orders),
                                field("skipped_local_edits", &R::skipped_local_edits),
                                field("warnings", &R::warnings), field("new_orders", &R::new_orders));
}

// Who pulls which orders: the session, the warehouses and the visibility,
// with the cursors stored for that combination. Pulled orders, the inbox and
// the cursors are keyed by `scope_key`, so a change of any of these starts a
// separate cursor and inbox instead of mixing orders.
struct OrdersPullScope {
  cloud::SyncSession session;
  std::vector<std::string> warehouse_texts;  // warehouse_ids in decimal, same order
  // Compact JSON [empresa, user, base address, [warehouses], "own"|"company"];
  // stored verbatim in the inbox tables and as the per-scope app_meta suffix.
  std::string scope_key;
  std::vector<std::int64_t> warehouse_ids;  // ascending; empty means all
  std::vector<std::string> permission_names;  // enabled, as stored, by name
  std::optional<std::string> cursor;
  std::optional<std::string> pending_cursor;
  std::optional<std::string> selection_epoch;
  std::optional<std::string> legacy_cursor;  // never blank
  std::int64_t empresa_id = 0;
};

}  // namespace mq::orders_pull
