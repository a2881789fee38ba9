// The cash-turn unit's own operations (not for other units): denomination
// keys, the
// small readers of the sync units, and the fixed cash-turn commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/cash/cash_cycle/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::cash_cycle {

// ---- denominations ----

// The text key of an accepted banknote or coin value ("100" ... "1", "0.50",
// "0.25", "0.10", "0.05", "0.01"), matched by exact equality; none for any
// other value.
std::optional<std::string_view> canonical_denomination_key(double value);

// ---- small readers of the sync units ----

// Whether both objects carry the same `report_id` (missing counts as null;
// 7 and 7.0 differ).
bool same_report_id(const json::Json& a, const json::Json& b);
// `expected_revision` when it is a non-negative integer.
std::optional<std::int64_t> expected_revision_of(const json::Json& object);
// The stored `app_meta` value, untrimmed, unless it is missing, NULL or blank.
// A failed read counts as none: the sync summary shows nothing then.
std::optional<std::string> read_nonblank_meta(db::Conn& c, std::string_view key);
// The sentence of a failed dismissal of an outbox event.
std::string discard_error_text(const Error& database_error);

// ---- commands ----

Result<void> cash_cycle_close(const RequestCtx& ctx, db::Database& db, money::Money counted_amount,
                              std::vector<CashCount> cash_counts, std::string reason,
                              bool confirm_difference);
Result<void> cash_cycle_open(std::int64_t warehouse_id, std::int64_t cash_management_id);
Result<MovementAccountsAnswer> cash_cycle_movement_accounts(db::Database& db);

}  // namespace mq::cash_cycle
