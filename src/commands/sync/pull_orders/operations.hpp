// The restaurant orders pull's own declarations: the command's operation, the
// scope and its cursors, a pulled order as a local open order, and the
// connected run.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "commands/sync/pull_orders/pull_orders.hpp"
#include "commands/sync/pull_orders/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}

namespace mq::pull_orders {


// The command's operation. This edition has no connected pull: it answers
// the empty summary at once, touching neither the database nor the network.
Result<OrdersPullResult> pull_restaurant_orders(const RequestCtx& ctx, db::Database& db);

// ---- scope and cursors ----

// The scope of the session signed in now, with its stored cursors. Reads
// only, on the caller's locked connection.
Result<OrdersPullScope> load_orders_pull_scope(db::Conn& c);
// Fails with "Cambió el cursor o las bodegas durante el pull de órdenes;
// reintente." when the scope loaded now differs from `held` (or with the
// session check's text when the session changed), so an answer requested
// under one scope is never stored under another.
Result<void> ensure_orders_scope_unchanged(const OrdersPullScope& held, db::Conn& c);

// ---- the pulled order as a local open order ----
// All three run inside the caller's transaction and leave the rollback of a
// failure to it. `now` is the page time, RFC 3339 UTC.

// Writes the order's `sales` row and replaces its lines. Answers true, with
// nothing written, when the local copy wins: deleted, no longer open, or
// with edits still waiting in the outbox.
Result<bool> upsert_pulled_order(db::Conn& c, const json::Json& order, std::int64_t empresa_id,
                                 std::string_view now);
// Applies the cloud's close (payment, cancellation, kitchen state) to the
// open local order; changes nothing while local edits wait, or when the
// order is unknown or already closed.
Result<void> apply_order_close(db::Conn& c, const json::Json& close, std::int64_t empresa_id,
                               std::string_view now);
// Whether the outbox still holds an edit or a table move of the order that
// the cloud has not received.
Result<bool> has_pending_local_order_events(db::Conn& c, std::int64_t remote_id, std::int64_t empresa_id);

// ---- the connected run ----
// Reached only from the tests: this edition's command answers at once (above).
// Kept, with run.cpp, page_applier.cpp and projection.cpp, because it is the
// one writer of the pulled orders, the alert inbox and the kitchen snapshots
// that the reachable inbox commands read, and the cloud's answer shape in
// code: a connected build turns it on by having pull_restaurant_orders call
// run_restaurant_orders_pull. See README.md.

// What the run calls around its requests: the page appliers (each in its own
// transaction on the locked connection, given the held scope and the page
// time), the access rule, and the writers of the support flag and of the
// cursor reset (true: the reconciliation stage's cursor only).
struct OrdersRunSteps {
  using PageStep = std::function<Result<OrdersPullResult>(db::Guard&, const json::Json& page,
                                                          const OrdersPullScope&, std::string_view now)>;
  using ScopeWrite = std::function<Result<void>(db::Database&, const OrdersPullScope&, bool)>;
  PageStep apply_main_page;
  PageStep apply_pending_page;
  std::function<Result<void>(db::Conn&)> require_access;
  ScopeWrite store_support;
  ScopeWrite reset_cursors;
  // Main-stage pages per run; the next run continues from the stored cursor.
  int page_limit = 50;
};

// The page appliers, the access rule and the writers the program uses.
OrdersRunSteps connected_orders_run_steps();

// One run of the connected pull: the main stage's pages until the cloud has
// no more, then at most three pages of pending orders. Each page commits on
// its own, so a failed run keeps the pages it applied; its answer is then the
// error alone. Runs one at a time (sync_run::pull_orders_gate); the database
// is never locked while a request is out.
Result<OrdersPullResult> run_restaurant_orders_pull(db::Database& db, const OrdersRunSteps& steps);

}  // namespace mq::pull_orders
