// Modal message boxes of the program: the crash dialog and the start-up error
// dialog. A program with a display installs a windowed box; until then, and
// in the headless program, the text goes to standard error.
#pragma once

#include <string_view>

namespace mq::platform {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // An error box with no owner window, above every other window; returns
  // when the user has closed it. May be called from any thread that is about
  // to end the process; never throws.
  virtual void show_error(std::string_view title, std::string_view text) noexcept = 0;
};

// The box in use: the installed one, or the standard-error box.
MessageBox& message_box() noexcept;

// Makes `box` the box in use; it must live until the process ends (the
// crash handler may use it at any moment). Install before starting threads.
void install_message_box(MessageBox& box) noexcept;

// The box that writes the title, an empty line and the text to standard
// error. Safe inside a signal handler (plain write calls, no allocation).
MessageBox& standard_error_message_box() noexcept;

}  // namespace mq::platform
