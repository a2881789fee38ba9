// Making a written file, and a rename inside a folder, survive a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::platform {

// Creates `folder` and its missing parents, each new one 0700, for every
// folder the program makes under its data and log folders is private;
// folders that exist are left as they are. The error is the system's text.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Flushes the file's contents to the disk; the error is the system's text.
Result<void> sync_file(const std::filesystem::path& path);

// Flushes the folder's entries (a rename just made in it). Best effort.
void sync_folder(const std::filesystem::path& folder);
// The same as a step that can fail (and the seam below fails): the error is
// the system's text.
Result<void> flush_folder(const std::filesystem::path& folder);

// The steps of a file written by hand, under the test seam below as the
// functions here are (`named` says which file in the seam's record); each
// error is the system's text. Writes all of `bytes` to `fd`, retrying
// interrupted writes.
Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& named);
// Flushes the open file to disk.
Result<void> sync_descriptor(int fd, const std::filesystem::path& named);
// Renames `from` to `to` (replacing a file there), as rename(2); on a
// failure errno is the rename's.
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a file; nullopt when there is no file of that name.
// Any other failure (no access, a folder in its place) is the system's text.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// Replaces the file `target` with `content` so that a reader, or a power
// cut, sees either the old file whole or the new one whole: the content is
// written to `target` + ".tmp" (a leftover of that name is replaced; the new
// file is 0600, for the data folder's files are private), flushed
// to disk, renamed over `target`, and the folder is flushed. On any failure
// the temporary file is removed and `target` is left as it was (put back
// when the folder's flush fails after the rename); the error is the
// system's text. Does not create the folder.
Result<void> replace_file(const std::filesystem::path& target, std::string_view content);

// Test seam: runs in replace_file after the temporary file is written and
// flushed, right before its rename. Null: nothing runs.
void for_test_set_before_rename(void (*hook)());

// A file open for reading that was a regular file when opened, with the size
// it had then; closed when dropped.
class RegularFile {
 public:
  RegularFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();
  int fd() const { return m_fd; }
  std::uint64_t size() const { return m_size; }
  // Gives the descriptor away: the caller closes it.
  int release();

 private:
  int m_fd;
  std::uint64_t m_size;
};

// Opens a file someone named for reading, its symbolic links followed: a
// device, a FIFO, a socket or a folder in its place is refused at once,
// without a read or a wait, with "no es un archivo regular" (ErrorKind::
// InvalidArgs); any other failure is the system's text (ErrorKind::NotFound
// when nothing has that name). Read it no further than size(): a file that
// grows meanwhile, or one the system answers without end, is cut there.
Result<RegularFile> open_regular_file(const std::filesystem::path& path);

// The whole content of a file someone named, read through
// open_regular_file (its refusals and errors), as many bytes as it had when
// opened.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Test seam, as the database's: while armed, the file steps of these
// functions (a file's write, flush or rename, a folder made, a folder's
// flush by flush_folder; sync_folder, best effort, is none) are counted, and the `fail_at`-th fails as a full disk would
// ("No space left on device") without running; with `stays`, every one from
// it on. One arming at a time; it must outlive the arming. Tests only.
struct FileFaults {
  int fail_at = 0;
  bool stays = false;
  int steps = 0;       // file steps started while armed
  std::string failed;  // the first step made to fail: "rename <path>"
  // When set, decides each step in place of the counting above: true fails
  // it (a disk layer below the database counting both kinds of step).
  bool (*decide)(std::string_view step, const std::filesystem::path& path) = nullptr;
};
void for_test_arm_file_faults(FileFaults* faults);

// Creates or replaces the file at a path someone named with `bytes`,
// through its symbolic links: a FIFO, a device, a socket or a folder in its
// place is refused before anything is written and without a wait, with "no
// es un archivo regular" (ErrorKind::InvalidArgs); so is a name in a folder
// that does not exist. Any other failure is said in Spanish
// (user_file_error_text). The file's steps are under the seam below.
Result<void> write_user_file(const std::filesystem::path& destination, std::string_view bytes);

// A Spanish sentence for a failed step on a file someone named (no access,
// a full disk, a missing folder ...); an errno it does not name is given by
// its number.
std::string user_file_error_text(int err);

// Copies `from`, which must be a regular file (open_regular_file), into a
// new file `to`, created 0600 and never through a symbolic link (a file of
// that name is replaced), as many bytes as `from` had when opened, and
// flushes it to disk. On failure `to` is removed; the error is the system's
// text, or open_regular_file's.
Result<void> copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to);
// The same from a file already open, read from where it stands.
Result<void> copy_file_synced(const RegularFile& from, const std::filesystem::path& to);

}  // namespace mq::platform
