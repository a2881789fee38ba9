// A folder shared by a death test and the child process that re-runs it:
// the parent creates it and names it in the environment; the child, which
// runs the same test body again, finds the name there and uses that folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "support/temp_dir.hpp"

namespace mq::testing {

class CrashTestFolder {
 public:
  CrashTestFolder() {
    if (const char* inherited = std::getenv(kVariable)) {
      m_path = inherited;
      return;
    }
    m_own.emplace();
    m_path = m_own->path();
    ::setenv(kVariable, m_path.c_str(), 1);
  }
  ~CrashTestFolder() {
    if (m_own) ::unsetenv(kVariable);
  }
  CrashTestFolder(const CrashTestFolder&) = delete;
  CrashTestFolder& operator=(const CrashTestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  static constexpr const char* kVariable = "MQ_TEST_CRASH_FOLDER";
  std::optional<TempDir> m_own;
  std::filesystem::path m_path;
};

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mq::testing
