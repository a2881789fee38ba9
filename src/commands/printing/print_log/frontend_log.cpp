// The page's own lines in the program log.
#include <fmt/format.h>

#include "commands/printing/print_log/operations.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/debug_quote.hpp"

namespace mq::print_log {
namespace {

// Exact words only: "Warn" or "ERROR" log at info.
log::Level frontend_level(std::string_view level) {
  if (level == "error") return log::Level::Error;
  if (level == "warn") return log::Level::Warn;
  if (level == "debug") return log::Level::Debug;
  return log::Level::Info;
}

}  // namespace

Result<void> log_frontend(const RequestCtx&, const std::string& level, const std::string& scope,
                          const std::string& message) {
  // One line whatever the page sends: a line feed in the message is written
  // as \n, so page text cannot forge the lines around it.
  const std::string line =
      fmt::format("[{}] {}", text::escape_control_chars(scope), text::escape_control_chars(message));
  log::write(frontend_level(level), "app_lib::commands::print_log", redact::redact_credentials(line));
  return success();
}

}  // namespace mq::print_log
