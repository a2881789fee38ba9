// Stock per warehouse and lots with expiry: what other units may call (a
// sale's lines draw from the lots).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Guard; }
namespace mq::command { class CommandTable; }

namespace mq::inventory {

// Takes a quantity out of one chosen lot, or out of the lots in order
// (earliest expiry first when the methodology says "1", else order of
// entry), in a savepoint of its own: every lot changes or none. What the
// lots cannot cover is dropped.
Result<void> consume_lots(db::Guard& g, std::int64_t product_id, double quantity,
                          const std::optional<std::string>& date_local_id, std::string_view time);

void register_inventory(command::CommandTable& t);

}  // namespace mq::inventory
