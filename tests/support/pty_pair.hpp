// A pseudo-terminal pair standing in for a serial device: the program opens
// the terminal end by its name, the test writes the device's bytes into the
// other end. The terminal end starts raw, so no byte is held for a line.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mq::testing {

class PtyPair {
 public:
  PtyPair() {
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&m_device, &m_terminal, name, &raw, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed: " << errno;
      return;
    }
    m_port = name;
  }
  ~PtyPair() {
    if (m_device >= 0) ::close(m_device);
    if (m_terminal >= 0) ::close(m_terminal);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& port() const { return m_port; }
  int terminal_fd() const { return m_terminal; }

  // Blocks until the reader has taken what does not fit in the line's buffer.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(m_device, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "write to the pseudo-terminal failed: " << errno;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int m_device = -1;
  int m_terminal = -1;
  std::string m_port;
};

}  // namespace mq::testing
