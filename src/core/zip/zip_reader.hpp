// Reading ZIP archives that come from outside (backup packages): entries are
// walked by index and their bytes streamed out under a limit the caller
// sets, never trusting the sizes the archive declares; nothing is written
// outside the file or folder the caller names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

struct zip;

namespace mq::zip {

// The file steps of an extraction: write all of `bytes` to an open file,
// flush it to disk, rename a file over another. The program passes its
// platform's (platform/zip_file_steps.hpp), whose test seam then reaches
// extractions as it reaches every file the program writes. Each error is
// the system's text.
struct FileSteps {
  Result<void> (*write_all)(int fd, std::string_view bytes, const std::filesystem::path& named);
  Result<void> (*sync)(int fd, const std::filesystem::path& named);
  Result<void> (*rename)(const std::filesystem::path& from, const std::filesystem::path& to);
};

// A new file for an entry's bytes, open for writing: created 0600, a file
// of that name replaced, never through a symbolic link. Closed (and the name
// removed unless keep() was called) when dropped. Written and flushed
// through `steps`, which must outlive it.
class OutputFile {
 public:
  // The error is the system's text.
  static Result<OutputFile> create(const std::filesystem::path& path, const FileSteps& steps);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  int fd() const { return m_fd; }
  const std::filesystem::path& path() const { return m_path; }
  // Writes all of `bytes` at the end of what was written.
  Result<void> write(std::string_view bytes) const;
  // Flushes and closes the file and keeps it; on a failure the file is
  // removed. The error is the system's.
  Result<void> keep();

 private:
  OutputFile(int fd, std::filesystem::path path, const FileSteps& steps)
      : m_fd(fd), m_path(std::move(path)), m_steps(&steps) {}
  int m_fd = -1;
  std::filesystem::path m_path;
  const FileSteps* m_steps;
};

class ZipReader {
 public:
  // Opens `file` and reads the archive's directory. A file that cannot be
  // opened fails with the system's text; one that is no readable archive
  // with the reader's text and ErrorKind::Corrupt.
  static Result<ZipReader> open(const std::filesystem::path& file);
  // The same on a descriptor open for reading, which the reader owns from
  // then on, closed on failure too.
  static Result<ZipReader> open_descriptor(int fd);
  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&&) = delete;
  ZipReader(const ZipReader&) = delete;
  ~ZipReader();

  std::uint64_t entry_count() const;
  // The entry's full name as the archive stores it (folders included), or
  // the reader's error text.
  Result<std::string> entry_name(std::uint64_t index) const;
  // The entry named exactly `name`, or nullopt.
  std::optional<std::uint64_t> find(std::string_view name) const;

  // Streams the entry's bytes into `out`, at most `limit` of them: an entry
  // that inflates to more fails ("la entrada del archivo ZIP supera el
  // tamaño permitido"). The error is the reader's or the system's text; the
  // file is then left to `out`'s owner.
  Result<void> extract(std::uint64_t index, OutputFile& out, std::uint64_t limit) const;
  // The entry's bytes in memory, at most `limit` of them.
  Result<std::string> read(std::uint64_t index, std::uint64_t limit) const;

  // Writes the entry into `folder` under the last component of its name
  // (split on "/" and "\") when that is a plain name ending in `suffix`:
  // not ".", "..", nor only the suffix, and without control characters.
  // The file is written beside under a temporary name through `steps` and
  // renamed over a file of that name, so a failure leaves the old one whole
  // and no temporary file. Answers false when the name does not qualify; the
  // error is the reader's or the system's text.
  Result<bool> extract_into_folder(std::uint64_t index, const std::filesystem::path& folder,
                                   std::string_view suffix, std::uint64_t limit, const FileSteps& steps) const;

 private:
  explicit ZipReader(::zip* archive) : m_archive(archive) {}
  template <class Sink>
  Result<void> stream(std::uint64_t index, std::uint64_t limit, Sink&& sink) const;
  ::zip* m_archive = nullptr;
};

// The last component of an entry name when it is a plain file name ending
// in `suffix` (see extract_into_folder), else nullopt.
std::optional<std::string> plain_file_name(std::string_view entry_name, std::string_view suffix);

}  // namespace mq::zip
