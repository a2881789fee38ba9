// A file that lives only as long as the work that made it: removed when the
// holder goes out of scope, whatever happened to it; a failed removal is
// ignored.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace mq::platform {

class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(std::filesystem::path path) : m_path(std::move(path)) {}
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace mq::platform
