// Sale returns: the return of all or part of a sale with its refund, restock
// and outbox event, in one transaction; refund payments after it; the return
// screen's reads.
#pragma once

namespace mq::command {
class CommandTable;
}

namespace mq::returns {

void register_returns(command::CommandTable& t);
// Refund payments, the return search and the sale offered for return.
void register_return_rest(command::CommandTable& t);

}  // namespace mq::returns
