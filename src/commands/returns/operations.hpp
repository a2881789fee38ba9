// The creation of a return, for the unit's binding rows and tests.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/returns/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db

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

}  // namespace mq::returns
