// What the desktop keeps and logs of the cloud's accounting of a pushed
// sale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_outbox/records.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// Upserts the receipt of an accepted `sale.created` into
// sync_accounting_receipts, keyed by company, device and
// event: 'pending' when the accounting's "status" is "pending", else
// 'complete' (also without accounting); its integer "error_id" and text
// "message" or NULL; confirmed_at now. Runs inside the caller's
// confirmation; answers the engine's text on failure.
Result<void> save_accounting_receipt(db::Conn& c, std::int64_t empresa_id, std::string_view device_id,
                                     std::string_view event_id, std::int64_t remote_sale_id,
                                     const std::optional<json::Json>& accounting);

// The "ACCOUNTING_PENDING ..." / "ACCOUNTING_RESULT ..." log line of one
// accepted event, its diagnostics' reason masked.
std::string accounting_diagnostics_line(std::string_view event_id, std::string_view local_sale_id,
                                        std::int64_t empresa_id, std::int64_t remote_sale_id,
                                        const AccountingSyncResponse& accounting, std::size_t warnings);

}  // namespace mq::sync_outbox
