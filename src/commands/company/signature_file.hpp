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

// Writes the bytes as `name` inside `folder` (created when missing): first to
// a temporary name, then renamed over any earlier file, so a reader never
// sees half a file. Refuses a name that would leave the folder. Answers the
// full path written.
Result<std::filesystem::path> write_signature_file(const std::filesystem::path& folder, std::string_view name,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace mq::company::detail
