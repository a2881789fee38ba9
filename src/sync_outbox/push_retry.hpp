// When a pushed event that did not get through is tried again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// The wait before the next attempt of an event tried `attempts` times: 30 s,
// 2 min, 10 min, 30 min, then an hour; plus a spread of 0 to 20 % fixed by
// the event id's bytes, so events failed together do not return together.
std::chrono::seconds outbox_retry_delay(std::string_view event_id, std::int64_t attempts);

// Puts an open event ('pending', 'failed' or 'in_flight') back to 'pending'
// for its next attempt, with the message (its first 500 characters, masked)
// and one more attempt; a closed or missing event is left alone. `now` is
// the updated_at text; the next attempt counts from the clock. Errors: "No se
// pudo leer el reintento de sync: " or "No se pudo conservar el reintento de
// sync: " + the engine's text.
Result<void> schedule_outbox_retry(db::Conn& c, std::string_view event_id, std::string_view message,
                                   std::string_view now);

}  // namespace mq::sync_outbox
