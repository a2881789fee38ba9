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

// Whether an unconfirmed outbox row of company ?1 carries cash-turn work:
// exactly the condition of the index idx_sync_events_open_cash_work, so
// that the question never reads the payloads of the whole queue.
inline constexpr const char* kOpenCashWorkEventSql =
    "SELECT EXISTS(SELECT 1 FROM sync_events INDEXED BY idx_sync_events_open_cash_work WHERE empresa_id=?1 "
    "AND status NOT IN ('synced','applied','done') AND CASE WHEN json_valid(payload_json)=0 "
    "THEN 1 ELSE json_type(payload_json,'$.cash_reservation') IS NOT NULL END)";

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
