// One answer page of the restaurant orders pull applied to the database.
// Private to the unit.
//
// Until a scope has had one complete pull, its inbox rows are written as
// baseline, so the orders already open when this desktop first pulls raise no
// alerts.
#pragma once

#include <string_view>

#include "commands/sync/pull_orders/inbox.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/records.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_orders {

// Checks the page, then in one IMMEDIATE transaction of its own (the caller
// holds the lock; inside a caller's transaction it is a savepoint): writes its orders through the
// pulled order projection, fills the inbox and the kitchen snapshots, stores
// and applies closures, and moves the stage's cursors. Either all of the
// page is stored or none of it. `now` is the page time, RFC 3339 UTC. The
// answer's `warnings` are always empty.
Result<OrdersPullResult> apply_orders_page(db::Conn& c, const json::Json& page, const OrdersPullScope& held,
                                           std::string_view now, OrdersStage stage);

// The same for a page of the reconciliation stage, accepted only when the
// cloud confirms the reconciliation with opaque cursors.
Result<OrdersPullResult> apply_pending_orders_page(db::Conn& c, const json::Json& page,
                                                   const OrdersPullScope& held, std::string_view now);

}  // namespace mq::pull_orders
