// Sale returns: the return of all or part of a sale with its refund, restock
// and outbox event, in one transaction; refund payments after it; the return
// screen's reads.
#pragma once

#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::command {
class CommandTable;
}
namespace mq::db {
class Conn;
class Database;
}

namespace mq::returns {

struct SaleReturnPaymentRow;

// The return's live refund payments of the request's company, newest date
// first, then newest written first. An unknown return gives an empty list.
Result<std::vector<SaleReturnPaymentRow>> load_sale_return_payments(const RequestCtx& ctx, db::Conn& c,
                                                                    std::string_view sale_return_local_id);

void register_returns(command::CommandTable& t);

// Whether the acting user may see this return: every command that reads,
// prints or pays out a return by id asks this first. With
// `Sale_Returns_view`, another user's return is "Devolución no encontrada"
// without `record_view`, as the list leaves it out; without the right only
// the return's own maker sees it ("No tienes permiso para ver
// devoluciones."). An unknown id passes for the command to answer.
Result<void> require_return_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
// The same on a read of its own, for a command that reads the return later.
Result<void> require_return_in_view(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

}  // namespace mq::returns
