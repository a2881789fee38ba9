// Records what the program would open with the desktop's default application
// while it lives, so that no viewer starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/open_external.hpp"

namespace mq::testing {

class OpenerRecorder {
 public:
  OpenerRecorder() {
    platform::for_test_replace_opener([this](std::string_view target) -> Result<void> {
      m_opened.emplace_back(target);
      return success();
    });
  }
  ~OpenerRecorder() { platform::for_test_replace_opener({}); }
  OpenerRecorder(const OpenerRecorder&) = delete;
  OpenerRecorder& operator=(const OpenerRecorder&) = delete;

  const std::vector<std::string>& opened() const { return m_opened; }

 private:
  std::vector<std::string> m_opened;
};

}  // namespace mq::testing
