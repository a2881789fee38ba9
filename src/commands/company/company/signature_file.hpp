// The stored signature file on disk: reading it back, and writing a new one
// into the signature folder of the data folder under a safe name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::company::detail {

// The whole file, or "No se pudo leer el archivo de firma local: " with the
// system's reason.
Result<std::vector<std::uint8_t>> read_signature_bytes(const std::filesystem::path& path);

// The name the signature is stored under, from the name the user chose:
// without the characters no file name may hold ('"', '*', '/', ':', '<', '>',
// '?', '\', '|') and without control characters, cut to a length every file
// system takes; "firma.p12" when nothing usable is left, or for "." and "..".
std::string signature_file_name(const std::optional<std::string>& chosen);

// A new signature file put in place under its name while the database change
// that records it is still open: until keep(), the earlier file under that
// name is only set aside, and dropping the object puts it back (or removes
// the new file when there was none), so a save that fails after the file was
// written leaves the folder as it was.
class StagedSignatureFile {
 public:
  // Writes the bytes as `name` inside `folder`: first to a temporary name,
  // then renamed over any earlier file, which is renamed aside first, so a
  // reader never sees half a file. Refuses a name that would leave the
  // folder.
  static Result<StagedSignatureFile> write(const std::filesystem::path& folder, std::string_view name,
                                           std::span<const std::uint8_t> bytes);
  StagedSignatureFile(StagedSignatureFile&& other) noexcept;
  StagedSignatureFile& operator=(StagedSignatureFile&&) = delete;
  StagedSignatureFile(const StagedSignatureFile&) = delete;
  ~StagedSignatureFile();

  // The full path written.
  const std::filesystem::path& path() const { return m_target; }
  // The change that records the file committed: the earlier file goes.
  void keep();

 private:
  StagedSignatureFile(std::filesystem::path target, std::optional<std::filesystem::path> earlier)
      : m_target(std::move(target)), m_earlier(std::move(earlier)) {}
  std::filesystem::path m_target;
  std::optional<std::filesystem::path> m_earlier;  // set aside, or none existed
  bool m_done = false;
};

}  // namespace mq::company::detail
