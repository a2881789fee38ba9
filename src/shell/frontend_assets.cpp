#include "shell/frontend_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace mq::embedded {
extern const std::span<const EmbeddedFile> frontend_files;
}  // namespace mq::embedded

namespace mq {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<TypeByExtension, 19> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".pdf", "application/pdf"},
    {".xml", "application/xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

}  // namespace

std::span<const embedded::EmbeddedFile> frontend_files() { return embedded::frontend_files; }

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& t : kContentTypes) {
      if (t.extension == ext) return t.type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t max_bytes) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Error{"No se pudo preparar la descompresión."};
  std::string out;
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    const BrotliDecoderResult rc = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (out.size() > max_bytes) return Error{"El archivo descomprimido es demasiado grande."};
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return Error{"Datos comprimidos dañados."};
      return out;
    }
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return Error{"Datos comprimidos dañados."};
  }
}

Result<std::optional<FrontendFile>> load_frontend_file(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& file : frontend_files()) {
    if (file.path != path) continue;
    std::string body = TRY(brotli_decompress(file.data));
    return std::optional<FrontendFile>(FrontendFile{content_type_for(path), std::move(body)});
  }
  return std::optional<FrontendFile>();
}

}  // namespace mq
