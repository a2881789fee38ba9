// The carts of the sale screen put on hold. Other units reach them through
// the commands only.
#pragma once

#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command { class CommandTable; }
namespace mq::db { class Conn; }

namespace mq::held_orders {

// Whether the acting user may see or replace this held cart: another user's
// is "Orden en espera no encontrada" without `record_view`, as the list
// leaves it out; an unknown id passes.
Result<void> require_held_cart_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view id);

void register_held_orders(command::CommandTable& t);

}  // namespace mq::held_orders
