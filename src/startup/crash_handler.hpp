// The crash handler: a fatal error anywhere in the process (an exception that
// leaves its thread, std::terminate, a fatal signal, mq::startup::panic)
// writes "PANIC: <text> en <file:line>" to the log (ERROR, target
// app_lib::startup) and to the crash log and, on the main thread only, shows
// the crash dialog. Then the process ends. The handler never waits on a lock
// that the failing code may hold for longer than a few seconds, and never
// waits at all inside a fatal signal.
#pragma once

#include <string>
#include <string_view>

namespace mq::startup {

// Records the calling thread as the main thread (the first call wins) and
// installs the handler for std::terminate and for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT, replacing what was installed before. The first thing a
// program does.
void install_panic_hook();

// A fatal error raised on purpose: reported with `message` and the caller's
// file and line, then the process ends. (The builtins rather than
// std::source_location: clang 14 cannot build libstdc++'s.)
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

// "PANIC: " + message + " en " + location.
std::string panic_line(std::string_view message, std::string_view location);

// The crash dialog's text for a PANIC line, naming `log_path_text`.
std::string crash_dialog_text(std::string_view panic_line, std::string_view log_path_text);

// The modal error dialog of the platform (standard error without a display).
void show_error_dialog(std::string_view title, std::string_view text) noexcept;

}  // namespace mq::startup
