// The log file and its size-based rotation: "merquelia.log" in the log
// folder, and at most two rotated copies "merquelia_<UTC time>.log" beside it
// (plus any ".bak" left by two rotations within one second).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::log {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens the file for appending, creating the folder and the file when
  // missing. A file already at `max_bytes` or more is rotated at once, and
  // the rotated copies are trimmed to the two newest. `now` names a rotation.
  // Closes any file opened before.
  Result<void> open(const std::filesystem::path& dir, std::uint64_t max_bytes,
                    time::TimePoint now);

  // Appends one line (with its line feed), rotating first when the file is
  // not empty and the line would take it past the largest size. A line that
  // cannot be written is lost. Does nothing while closed.
  void write(std::string_view line, time::TimePoint now);

  void close();

 private:
  bool open_current();
  void rotate(time::TimePoint now);
  void trim_rotated(std::size_t keep);

  std::filesystem::path m_dir;
  std::uint64_t m_max_bytes = 0;
  int m_fd = -1;
  bool m_active = false;  // open() succeeded and close() has not run
};

}  // namespace mq::log
