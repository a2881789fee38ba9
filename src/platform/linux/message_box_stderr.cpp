// Message boxes without a display: the title and the text on standard error.
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/message_box.hpp"

namespace mq::platform {
namespace {

// write may take only part of the text, so the loop goes on with the rest. Any failure other than
// an interruption drops what is left.
void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

class StandardErrorBox final : public MessageBox {
 public:
  void show_error(std::string_view title, std::string_view text) noexcept override {
    write_all(STDERR_FILENO, title);
    write_all(STDERR_FILENO, "\n\n");
    write_all(STDERR_FILENO, text);
    write_all(STDERR_FILENO, "\n");
  }
};

StandardErrorBox g_standard_error_box;
// Null until a box is installed; message_box then answers with the standard error box.
std::atomic<MessageBox*> g_installed{nullptr};

}  // namespace

MessageBox& standard_error_message_box() noexcept { return g_standard_error_box; }

MessageBox& message_box() noexcept {
  MessageBox* box = g_installed.load(std::memory_order_acquire);
  return box != nullptr ? *box : g_standard_error_box;
}

// Stores the address only, so the box must outlive every later use. The release store pairs with
// the acquire load in message_box, which makes the box's construction visible to other threads.
void install_message_box(MessageBox& box) noexcept {
  g_installed.store(&box, std::memory_order_release);
}

}  // namespace mq::platform
