// The pull of restaurant orders taken elsewhere into this desktop.
#pragma once

#include "commands/orders_pull/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Database; }

namespace mq::orders_pull {

void register_orders_pull(command::CommandTable& t);

// The command's operation. This edition has no connected pull: it answers
// the empty summary at once, touching neither the database nor the network.
Result<OrdersPullResult> pull_restaurant_orders(const RequestCtx& ctx, db::Database& db);

}  // namespace mq::orders_pull
