// Refund payments made on a return after its creation: adding one, listing
// the live ones, removing one. Each add or removal keeps three amounts in
// step: the payment rows, the return's paid amount and state, and the paid
// amount of the returned sale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/returns/records.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::returns {

// In cents: "paid" when the live payments cover the grand total, "partial"
// when something was paid, else "unpaid".
const char* refund_payment_state(std::int64_t paid_cents, std::int64_t total_cents);

// One more refund payment, as long as the live payments then total at most
// the return's total and one cent; stamped with the acting user's open box
// and with what it takes off the sale's paid amount. The acting user is the
// session's when none is given. All or nothing, inside a savepoint of its own.
Result<SaleReturnPaymentRow> record_sale_return_payment(const RequestCtx& ctx, db::Guard& g,
                                                        const AddSaleReturnPaymentRequest& request,
                                                        std::optional<std::int64_t> acting_user);

// Marks a live payment removed, recomputes its return's paid amount and state
// and gives the sale back what the payment took off it (for a payment stored
// without that figure: its amount, up to the sale's total); all or nothing.
Result<void> remove_sale_return_payment(const RequestCtx& ctx, db::Guard& g, std::string_view payment_local_id);

Result<SaleReturnPaymentRow> add_sale_return_payment(const RequestCtx& ctx, db::Database& db,
                                                     AddSaleReturnPaymentRequest request);
Result<std::vector<SaleReturnPaymentRow>> get_sale_return_payments(const RequestCtx& ctx, db::Database& db,
                                                                   std::string sale_return_local_id);
Result<void> delete_sale_return_payment(const RequestCtx& ctx, db::Database& db, std::string payment_local_id);

}  // namespace mq::returns
