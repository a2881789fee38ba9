// The log file of one test: the logger writes into a fresh folder while the
// capture lives, and text() reads what reached it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/log/log_setup.hpp"
#include "support/temp_dir.hpp"

namespace mq::testing {

class LogFileCapture {
 public:
  LogFileCapture() { EXPECT_TRUE(log::init(m_dir.path()).ok()); }
  ~LogFileCapture() { log::shutdown(); }
  LogFileCapture(const LogFileCapture&) = delete;
  LogFileCapture& operator=(const LogFileCapture&) = delete;

  std::string text() const {
    std::ifstream in(m_dir / "merquelia.log", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  TempDir m_dir;
};

}  // namespace mq::testing
