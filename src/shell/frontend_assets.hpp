// The embedded page: files kept Brotli-compressed inside the program and
// decompressed per request; nothing is written to disk.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.hpp"
#include "core/result.hpp"

namespace mq {

struct FrontendFile {
  std::string_view content_type;
  std::string body;
};

// The page's files, from mq::embedded::frontend_files.
std::span<const embedded::EmbeddedFile> frontend_files();

// The file at `path` (a URL path without query or fragment; "/" is
// "/index.html"), decompressed; nullopt when no such file is embedded. Fails
// only on damaged compressed data.
Result<std::optional<FrontendFile>> load_frontend_file(std::string_view path);

// Looked up by the file name's extension; "application/octet-stream" when
// unknown.
std::string_view content_type_for(std::string_view path);

// Refuses truncated or damaged data and output beyond `max_bytes`.
Result<std::string> brotli_decompress(std::string_view compressed,
                                      std::size_t max_bytes = 64 * 1024 * 1024);

}  // namespace mq
