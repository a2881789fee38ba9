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

namespace mq::pull_orders {

// An order that entered the alert inbox: the cloud's id, the local sale (or
// "kitchen-order-<id>" for an order known only from the kitchen), and whether
// it still waits for its first acknowledgement.
struct NewOrderAlert {
  std::int64_t remote_id = 0;
  std::string local_id;
  std::int64_t warehouse_id = 0;
  double total = 0;  // written as null when not finite
  bool needs_delivery = false;
  std::string scope;
};
constexpr auto json_record(const NewOrderAlert*) { return json::record_of<NewOrderAlert>("NewOrderAlert"); }

// One line of an alert's preview. A kitchen snapshot's values are shown as
// the cloud sent them, whatever their kind.
struct OrderAlertItem {
  json::Json name;
  json::Json quantity;
  json::Json note;
};
constexpr auto json_record(const OrderAlertItem*) { return json::record_of<OrderAlertItem>("OrderAlertItem"); }

struct OrderAlertPreview {
  json::Json total;
  std::vector<OrderAlertItem> items;
};
constexpr auto json_record(const OrderAlertPreview*) { return json::record_of<OrderAlertPreview>("OrderAlertPreview"); }

// What one run applied: the orders written, the ones held back by their
// local copy, the codes of an early stop and the orders to announce (each
// the alert inbox's record).
struct OrdersPullResult {
  std::int64_t orders = 0;
  std::int64_t skipped_local_edits = 0;
  std::vector<std::string> warnings;
  std::vector<NewOrderAlert> new_orders;
};
constexpr auto json_record(const OrdersPullResult*) { return json::record_of<OrdersPullResult>("OrdersPullResult"); }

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

}  // namespace mq::pull_orders
