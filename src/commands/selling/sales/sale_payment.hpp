// Payments made on a sale after it was created, kept away from orders the
// delivery platform collected. Private to the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::sales {

// The PedidosYa guard, then one payment of `amount` on the sale up to its
// balance (0.01 of tolerance), with a method of the catalogue (an inactive
// one too): the payment row, stamped with the session
// user's open box, and the sale's new paid amount and payment state, in a
// savepoint of their own. Answers the payment's local id.
Result<std::string> add_sale_payment_guarded(const RequestCtx& ctx, db::Guard& g, std::string_view sale_local_id,
                                             std::int64_t payment_method_id, money::Money amount, money::Money change,
                                             const std::optional<std::string>& notes);

Result<std::string> add_sale_payment(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                     std::int64_t payment_method_id, money::Money amount, money::Money change,
                                     std::optional<std::string> notes);

}  // namespace mq::sales
