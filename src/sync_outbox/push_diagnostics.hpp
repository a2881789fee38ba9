// What a push run asks about cash-turn work before it sends, and the short
// code it keeps of its outcome ("channel_last_push_error:" + company).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// Whether the company has cash-turn work the cloud must settle first: an
// active or recovered turn reservation, or an unconfirmed outbox row whose
// payload carries "cash_reservation" (or is no valid JSON), or one listed in
// the cash-turn event tables. Missing tables are skipped; other database
// errors answer the engine's text.
Result<bool> cash_cycle_work_pending(db::Conn& c, std::int64_t empresa_id);

// One short code for any error text of a push or cash-turn exchange: a known
// cloud code found in it, an HTTP status class, else "SYNC_ERROR"
// ("PENDING_UPLOAD" for the empty text).
std::string normalize_cash_channel_error(std::string_view text);

}  // namespace mq::sync_outbox
