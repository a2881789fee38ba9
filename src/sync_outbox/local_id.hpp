// Ids of rows made on this desktop and of outbox events.
#pragma once

#include <string>

namespace mq::sync_outbox {

// A new random version-4 UUID, lower-case hyphenated text (36 characters).
std::string new_local_id();

}  // namespace mq::sync_outbox
