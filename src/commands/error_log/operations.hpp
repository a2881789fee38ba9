// The page's view of the local error log. Both commands read through the
// shared connection and never touch the log's writer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/error_log/records.hpp"
#include "core/result.hpp"
#include "error_log/error_log.hpp"

namespace mq::db { class Database; }

namespace mq::error_log {

// Never fails: a sum that cannot be read counts 0, an unreadable newest time
// is null.
ErrorLogSummary summarize_error_log(db::Database& db, const ErrorLogCounters& counters);
ErrorLogSummary error_log_summary(db::Database& db);

// Newest first; 100 rows without a limit, otherwise the limit held to 1..300.
Result<std::vector<ErrorLogEntry>> list_error_events(db::Database& db, std::optional<std::int64_t> limit);

}  // namespace mq::error_log
