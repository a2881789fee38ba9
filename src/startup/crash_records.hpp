// What the crash handler and the start-up failure report know about the
// process: the main thread, the data folder and the log file. Each is set at
// most once (the first value stays) and read from any thread without a lock,
// signal handlers included. Until they are set, crash lines go to
// "merquelia_crash.log" in the temporary folder and the dialogs name a fixed
// log path text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mq::startup {

void record_data_folder(const std::filesystem::path& data_dir);
// Records `log_dir` joined with "merquelia.log" as the log file.
void record_log_folder(const std::filesystem::path& log_dir);

// Forgets the recorded data folder and log file, so that the next run in the
// same test process records its own. One caller at a time.
void for_test_forget_crash_records();

std::optional<std::filesystem::path> recorded_data_folder();
// The folder of the recorded log file, or nullopt while none is recorded.
std::optional<std::filesystem::path> log_folder_path();
// The recorded log file path (invalid UTF-8 shown as U+FFFD), or the fixed
// text "$XDG_STATE_HOME/<app>/logs/merquelia.log" while none is recorded.
std::string log_file_path_text();

// Appends "[<local time, RFC 3339 with its offset>] <entry>\n" to "crash.log"
// beside the log file, or to "merquelia_crash.log" in the temporary folder.
// Creates the folder when missing. Never fails: an entry that cannot be
// written is lost.
void append_crash_log(std::string_view entry) noexcept;

namespace detail {

// The same steps with plain system calls on texts prepared beforehand, for
// the fatal-signal handler: no allocation, no lock.
void append_crash_log_signal_safe(std::string_view entry) noexcept;
// Appends one ERROR line in the log file's format straight to the recorded
// log file (and to standard error), without the logger and its locks.
void write_log_line_signal_safe(std::string_view target, std::string_view message) noexcept;
// log_file_path_text without the repair of invalid UTF-8.
std::string_view log_path_text_signal_safe() noexcept;
// Prepares the temporary-folder fallback and the local time offset used by
// the functions above. Called when the crash handler is installed.
void prepare_signal_safe_records() noexcept;

// "2025-03-01T17:05:09.5-05:00"-style local time of `seconds` and
// `nanoseconds` since the epoch at `offset_seconds` from UTC: the fraction
// has the fewest of 3, 6 or 9 digits that show it and is left out when zero;
// the offset is always numeric. Writes at most 40 characters into `out` and
// answers how many.
std::size_t format_local_rfc3339(long long seconds, long nanoseconds, long offset_seconds,
                                 char* out) noexcept;

}  // namespace detail
}  // namespace mq::startup
