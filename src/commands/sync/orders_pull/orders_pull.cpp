/*
 * Answers each call with a default-constructed result, reading neither argument.
 */
#include "commands/sync/orders_pull/operations.hpp"

namespace mq::orders_pull {

Result<OrdersPullResult> pull_restaurant_orders(const RequestCtx&, db::Database&) { return OrdersPullResult{}; }

}  // namespace mq::orders_pull
