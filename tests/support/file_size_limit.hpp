// Makes every write past `bytes` into any file of this process fail (EFBIG),
// for the life of the object: how a test stops a file write half-way. The
// limit signal is ignored meanwhile, so the write fails instead of ending
// the process. Keep the scope to the one call under test.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

namespace mq::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0) std::abort();
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) std::abort();
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_signal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_signal)(int) = SIG_DFL;
};

}  // namespace mq::testing
