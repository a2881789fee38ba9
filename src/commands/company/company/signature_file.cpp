/*
 * Stores a signature file so that the write can still be undone while the caller's own save is
 * open. The caller turns the user's file name into a usable one with signature_file_name and
 * passes it to StagedSignatureFile::write, which puts the bytes in place and returns an object
 * that owns the undo. That object must live until the save is settled: keep() makes the new file
 * final, and destruction without keep() restores the folder.
 */
#include "commands/company/company/signature_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/failure/failure.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"
#include "platform/file_sync.hpp"

namespace mq::company::detail {
namespace {

namespace fs = std::filesystem;

// Below every file system's limit of 255 bytes, with room for the temporary
// name's prefix.
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::string_view kDefaultName = "firma.p12";

// Takes an unsigned char because a plain char may be signed: the bytes of accented UTF-8 letters
// would then be negative, fall below 0x20 and be removed.
bool removed_character(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// The first `limit` bytes or fewer, never splitting a UTF-8 sequence.
std::string cut_utf8(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t consumed = 0;
    std::size_t len = text::utf8_sequence(text, end, consumed);
    // A zero length falls back to the bytes consumed, so bytes that form no sequence are kept and
    // still count toward the limit.
    if (len == 0) len = consumed;
    // With limit 5, "abcdñ" stops at 4, because ñ takes two bytes and 4 + 2 is over the limit.
    if (end + len > limit) break;
    end += len;
  }
  return std::string(text.substr(0, end));
}

std::string random_suffix() { return text::random_uuid(); }


}  // namespace

Result<std::vector<std::uint8_t>> read_signature_bytes(const fs::path& path) {
  // The stored path may come from a restored file: only a regular file is read.
  auto read = platform::read_regular_file(path);
  if (!read.ok()) return Error{"No se pudo leer el archivo de firma local: " + read.error().message};
  return std::vector<std::uint8_t>(read->begin(), read->end());
}

std::string signature_file_name(const std::optional<std::string>& chosen) {
  if (!chosen || chosen->empty()) return std::string(kDefaultName);
  std::string name;
  for (char c : *chosen) {
    if (!removed_character(static_cast<unsigned char>(c))) name += c;
  }
  // Tested after the removal, since "/.." only becomes ".." once the slash is gone. Trimming
  // serves the test alone: a usable name keeps its outer blanks.
  if (text::trim_unicode_space(name).empty() || name == "." || name == "..") return std::string(kDefaultName);
  if (name.size() > kMaxNameBytes) {
    // Keep a short extension, so the file still reads as a .p12 or .pfx.
    const auto dot = name.rfind('.');
    // The 8 bytes include the dot. A 200-byte name ending in ".p12" keeps 116 bytes of its start
    // plus those 4, which makes 120; a longer ending is cut like the rest.
    const std::string ext = dot != std::string::npos && name.size() - dot <= 8 ? name.substr(dot) : "";
    name = cut_utf8(name, kMaxNameBytes - ext.size()) + ext;
  }
  return name;
}

Result<StagedSignatureFile> StagedSignatureFile::write(const fs::path& folder, std::string_view name,
                                                       std::span<const std::uint8_t> bytes) {
  const fs::path target = folder / fs::path(std::string(name));
  // An absolute name would replace the folder in the join, and one with a slash would land in a
  // subfolder; both change the parent path.
  if (name.empty() || target.parent_path() != folder || target.filename() != fs::path(std::string(name)) ||
      name == "." || name == "..") {
    return Error{"nombre de archivo no permitido"};
  }
  const std::string suffix = random_suffix();
  // In the same folder as the target, so the later rename stays within one file system and
  // replaces the name in one step.
  const fs::path temp = folder / (".firma-" + suffix + ".tmp");
  // Only this user reads the signature: it holds the company's private key.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  auto written =
      platform::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), target);
  // Synced before any rename, so the final name never points to contents that were not yet
  // flushed.
  if (written.ok()) written = platform::sync_descriptor(fd, target);
  // The descriptor is closed even after a failed write, but the first error is the one reported.
  if (::close(fd) != 0 && written.ok()) written = system_failure(errno);

  std::optional<fs::path> earlier;
  std::error_code ec;
  // symlink_status does not follow links, so a link under this name, even a dangling one, is
  // itself set aside.
  if (written.ok() && fs::exists(fs::symlink_status(target, ec))) {
    const fs::path aside = folder / (".firma-" + suffix + ".anterior");
    written = platform::rename_file(target, aside);
    if (written.ok()) earlier = aside;
  }
  if (written.ok()) {
    written = platform::rename_file(temp, target);
    // The earlier file has already left its name here, so it goes back before the failure is
    // reported.
    if (!written.ok() && earlier) ::rename(earlier->c_str(), target.c_str());
  }
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written.error();
  }
  return StagedSignatureFile(target, std::move(earlier));
}

// The moved-from object is marked done; otherwise its destructor would undo the write that the new
// object now owns.
StagedSignatureFile::StagedSignatureFile(StagedSignatureFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_earlier(std::move(other.m_earlier)),
      m_done(std::exchange(other.m_done, true)) {}

StagedSignatureFile::~StagedSignatureFile() {
  if (m_done) return;
  // Renaming the earlier file back also replaces the new one, so no separate delete is needed.
  if (m_earlier) {
    ::rename(m_earlier->c_str(), m_target.c_str());
  } else {
    ::unlink(m_target.c_str());
  }
}

void StagedSignatureFile::keep() {
  if (m_done) return;
  m_done = true;
  if (m_earlier) ::unlink(m_earlier->c_str());
}

}  // namespace mq::company::detail
