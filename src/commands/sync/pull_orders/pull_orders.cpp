/*
 * Answers a pull request with a default, empty summary and leaves both arguments untouched.
 */
#include "commands/sync/pull_orders/operations.hpp"

namespace mq::pull_orders {

Result<OrdersPullResult> pull_restaurant_orders(const RequestCtx&, db::Database&) { return OrdersPullResult{}; }

}  // namespace mq::pull_orders
