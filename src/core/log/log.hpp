// Log records: a level, a target (the module path of the emitter, such as
// "app_lib::startup") and a message, which starts with its bracketed tag
// where it has one.
//   mq::log::info("app_lib::startup", "[ARRANQUE] Carpeta de datos lista");
//   mq::log::warn("sync", "[sync] intento {} de {}", attempt, limit);
// Records below INFO are dropped. Every output masks credentials in the
// message (redact_credentials: bearer tokens, Authorization headers, values
// of password, PIN, token and similar keys), then escapes its control
// characters (text::escape_control_chars: a line feed is "\n"), so that
// every record is one line. Logging never throws and never
// fails the caller: a line an output cannot take is lost for that output
// only. Safe from any thread, and before init (then the file is left out).
#pragma once

#include <fmt/core.h>

#include <string_view>

namespace mq::log {

enum class Level { Error, Warn, Info, Debug, Trace };

void write(Level level, std::string_view target, std::string_view message) noexcept;

inline void error(std::string_view target, std::string_view message) noexcept {
  write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) noexcept {
  write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) noexcept {
  write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) noexcept {
  write(Level::Debug, target, message);
}

namespace detail {
void vwrite(Level level, std::string_view target, fmt::string_view format,
            fmt::format_args args) noexcept;
}  // namespace detail

// With arguments the message is a fmt format; without, it is taken as it is
// (braces and all).
template <class A, class... Args>
void error(std::string_view target, fmt::format_string<A, Args...> format, A&& a,
           Args&&... args) noexcept {
  detail::vwrite(Level::Error, target, format, fmt::make_format_args(a, args...));
}
template <class A, class... Args>
void warn(std::string_view target, fmt::format_string<A, Args...> format, A&& a,
          Args&&... args) noexcept {
  detail::vwrite(Level::Warn, target, format, fmt::make_format_args(a, args...));
}
template <class A, class... Args>
void info(std::string_view target, fmt::format_string<A, Args...> format, A&& a,
          Args&&... args) noexcept {
  detail::vwrite(Level::Info, target, format, fmt::make_format_args(a, args...));
}
template <class A, class... Args>
void debug(std::string_view target, fmt::format_string<A, Args...> format, A&& a,
           Args&&... args) noexcept {
  detail::vwrite(Level::Debug, target, format, fmt::make_format_args(a, args...));
}

}  // namespace mq::log
