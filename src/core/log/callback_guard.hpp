// Code that a C library calls back (GTK and WebKit signals and schemes, curl's
// data functions) must not let an exception unwind through the library's
// frames: that is undefined behaviour, and in practice a crash far from the
// cause. guard_callback runs the body and turns an escaping exception into an
// ERROR line naming the callback; the callback then answers `on_exception`.
//   return guard_callback("app_lib", "[ventana] política de navegación", gboolean{TRUE},
//                         [&] { return decide(...); });
#pragma once

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/log/log.hpp"

namespace mq::log {

// The ERROR line for an exception caught at a C boundary.
inline void log_callback_exception(std::string_view target, std::string_view where,
                                   std::exception_ptr caught) noexcept {
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    error(target, "{}: excepción inesperada: {}", where, e.what());
  } catch (...) {
    error(target, "{}: excepción inesperada", where);
  }
}

template <class R, class Body>
R guard_callback(std::string_view target, std::string_view where, R on_exception,
                 Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    log_callback_exception(target, where, std::current_exception());
    return on_exception;
  }
}

template <class Body>
void guard_callback(std::string_view target, std::string_view where, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    log_callback_exception(target, where, std::current_exception());
  }
}

}  // namespace mq::log
