// Sale events the cloud dismissed with one known push failure, put back to
// pending so that the next push sends them. Beside the outbox writer: these
// are the only other writes of `sync_events` rows.
//
// A stranded sale: one of the company's sales, not deleted, still without a
// remote id, whose "sale.created" event of this device stands dismissed with
// an error text holding "Unknown column 'is_default'" (case-sensitive).
// Only dismissed events of the company and device whose error carries that
// text are touched; they become pending with no attempts, no retry time, no
// error, and `updated_at` the time given.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::sync_outbox {

struct SaleRequeueScope {
  std::string_view now;  // RFC 3339 UTC
  std::int64_t empresa_id = 0;
  std::string_view device_id;
};

// The later events of stranded sales: their cancellation and SRI updates,
// their payments' events and their returns' events. Runs before
// requeue_stranded_sale_creations, which empties the stranded set. Answers
// the number of rows changed; a failure answers the engine's text.
Result<int> requeue_stranded_sale_dependents(db::Conn& c, const SaleRequeueScope& scope);

// The "sale.created" events of stranded sales.
Result<int> requeue_stranded_sale_creations(db::Conn& c, const SaleRequeueScope& scope);

}  // namespace mq::sync_outbox
