// Where log lines go. Start-up calls init once the log folder is known and
// connects the local error log when its writer runs; the rest of the program
// only includes core/log/log.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/log/log.hpp"
#include "core/result.hpp"

namespace mq::log {

struct Options {
  std::uint64_t max_file_bytes = 5'000'000;
};

// Adds the file output "merquelia.log" in `log_dir` (created when missing),
// with its rotation. A second call moves the file output to the new folder.
// On failure the other outputs go on and the error says why.
Result<void> init(const std::filesystem::path& log_dir, const Options& options = {});

// Closes the file output; later records reach the other outputs only.
void shutdown() noexcept;

// One ERROR or WARN record as the error-log sink receives it. `line` is the
// formatted log line without its line feed. Views valid during the call only.
struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  std::string_view line;
};

using ErrorLogSink = std::function<void(const Record&)>;

// Installs (or, with an empty function, removes) the receiver of ERROR and
// WARN records. It may be called on any thread and may run after it has been
// replaced, for records already on their way. A record it logs itself does
// not come back to it, and an exception it throws is swallowed.
void set_error_log_sink(ErrorLogSink sink) noexcept;

// Where the console output goes. Standard output by default; a program whose
// standard output carries its answer sends log lines to standard error.
enum class Console { StandardOutput, StandardError };
void set_console(Console console) noexcept;

}  // namespace mq::log
