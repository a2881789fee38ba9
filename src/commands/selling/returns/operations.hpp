// The creation of a return, for the unit's binding rows and tests, and what
// a refund takes off its sale, which creation and later refunds both record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/selling/returns/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
struct LanCall;
}

namespace mq::returns {

// Records the return, its lines, the refund payment, the saleable goods back
// in the return's warehouse, the sale's label and paid amount and the
// `sale_return.created` event, all or nothing: inside the caller's
// transaction as a savepoint of its own, else in a transaction of its own.
// The acting user is the given one (a LAN terminal's), else the session's.
// Answers the stored return, its `type_return` being the sale's new label.
Result<SaleReturnItem> create_sale_return_core(const RequestCtx& ctx, db::Guard& g,
                                               const CreateSaleReturnRequest& request,
                                               std::optional<std::int64_t> acting_user);
Result<SaleReturnItem> create_sale_return(const RequestCtx& ctx, db::Database& db, CreateSaleReturnRequest request);

// What a refund of `refund_cents` takes off the sale's paid amount, which
// never goes below 0: the paid amount less what is left of it; 0 when the
// sale is not the company's. Stored with the refund as `sale_paid_taken`, so
// removing the refund gives back exactly that. The caller holds the lock.
Result<std::int64_t> refund_take_from_sale(db::Conn& c, std::string_view sale_local_id, std::int64_t empresa_id,
                                           std::int64_t refund_cents);

// A refund paid with the store-credit method: its amount goes back into the
// store credit of the sale's client, against the refund payment, and no cash
// leaves the box. A refund by any other method writes nothing here. Refuses a
// sale whose client may not hold store credit. The caller holds the lock and
// the transaction.
struct RefundPayment {
  std::string_view sale_local_id;
  std::string_view payment_local_id;
  std::int64_t payment_method_id = 0;
  double amount = 0;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string_view now;
};
Result<void> refund_into_store_credit(db::Conn& c, const RefundPayment& refund);

// The steps a paired terminal runs (lan.cpp): the return and the refund
// payments, for the session's user.
Result<json::Json> lan_create_sale_return(const command::LanCall& call);
Result<json::Json> lan_add_sale_return_payment(const command::LanCall& call);
Result<json::Json> lan_delete_sale_return_payment(const command::LanCall& call);

}  // namespace mq::returns
