// Raffles: their rules, the tickets stored sales earn, and the tickets'
// documents. Other units call the voiding of a sale's tickets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq {
namespace command {
class CommandTable;
}

namespace raffles {

void register_raffles(command::CommandTable& t);

// Voids the live tickets of each sale (any raffle, any company) inside the
// caller's hold; answers how many. Stops at the first failing sale with
// "Error anulando boletos: " and the engine's text.
Result<std::int64_t> void_sale_raffle_tickets(db::Conn& c, const std::vector<std::string>& sale_local_ids,
                                              std::string_view reason);

}  // namespace raffles
}  // namespace mq
