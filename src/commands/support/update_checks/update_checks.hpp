// Updates as the page sees them, and the keeping of the update block the
// cloud's status answer carries.
#pragma once

#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq {
namespace command { class CommandTable; }
namespace db { class Guard; }

// Saves the "update" block of the cloud's status answer in a savepoint of its
// own, whole or not at all; nothing when the block is missing or null. The
// sync status call runs it inside its own transaction.
// Error: "Error guardando el estado de actualización: …".
Result<void> store_update_info(db::Guard& g, const json::Json& status_answer);

void register_update_checks(command::CommandTable& t);

}  // namespace mq
