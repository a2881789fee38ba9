// One ERROR or WARN log record on its way to the local error log: what the
// capture builds on the logging thread and the writer stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/log/log_setup.hpp"
#include "core/time/clock.hpp"

namespace mq::error_log {

struct ErrorLogEvent {
  std::string occurred_at;     // UTC, RFC 3339 with +00:00
  std::string occurred_local;  // the computer's local time, "%Y-%m-%d %H:%M:%S"
  std::string level;           // "error" or "warn"
  std::string source;          // "native", "panic" or "frontend"
  std::string scope;           // the record's target, first 120 characters
  std::string message;         // redacted, first 4000 characters
  std::string fingerprint;     // 12 lower-case hexadecimal characters
  std::optional<std::string> context_json;  // {"file":...,"line":...} when known
};

// The event of one record at `at`. The message is the text after the first
// "[<target>][<LEVEL>] " of the formatted line (the whole line when it has
// none), redacted and cut.
ErrorLogEvent make_error_event(const log::Record& record, time::TimePoint at);

// Digit runs (a digit, then digits or "-") become "#", ASCII letters lower
// case, the rest stays; cut to 400 characters.
std::string normalize_for_fingerprint(std::string_view message);

// First 12 hexadecimal characters of SHA-256(level "|" target "|"
// normalized message): the same problem gives the same fingerprint.
std::string error_fingerprint(std::string_view level, std::string_view target,
                              std::string_view message);

}  // namespace mq::error_log
