// Document files: names in the private temporary folder, staged PDFs, copies
// the page saves where the user chose, and opening a document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/printing/a4/operations.hpp"
#include "commands/support/backup/backup.hpp"
#include "core/failure/failure.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "platform/paths.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestSavedText = 29'360'128;
constexpr std::size_t kLargestPdfBase64 = 52'428'800;
constexpr std::size_t kLongestNamePrefix = 64;
// A staged or generated document copied where the user chose, read whole
// for the copy: a staged PDF (at most 50 MB of base64) and a generated one
// fit well under it.
constexpr std::uintmax_t kLargestTempCopy = 67'108'864;

// A data URL's head goes; then blanks at both ends.
std::string_view base64_payload(std::string_view data) {
  if (const auto comma = data.find(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
  return text::trim_unicode_space(data);
}

Result<fs::path> temp_folder() {
  auto folder = platform::temp_documents_dir();
  if (!folder.ok()) return Error{"No se pudo resolver la carpeta temporal: " + folder.error().message};
  return std::move(folder).value();
}

// Creates or replaces the file at a path the user chose; the program's own
// files are refused, and so is a FIFO or a device there, at once, never
// waited on.
Result<void> save_user_file(db::Database& db, const std::string& destination, std::string_view bytes) {
  TRY(backup::refuse_kept_destination(db, fs::path(destination)));
  auto saved = platform::write_user_file(fs::path(destination), bytes);
  if (!saved.ok()) return Error{fmt::format("No se pudo guardar el archivo: {}", saved.error().message)};
  return success();
}

std::string_view bytes_view(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string document_prefix_or_default(const std::optional<std::string>& prefix) {
  if (prefix) {
    const auto trimmed = text::trim_unicode_space(*prefix);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "documento";
}

Result<fs::path> temp_document_path(std::string_view prefix, std::string_view extension) {
  const fs::path folder = TRY(temp_folder());
  // The prefix may come from the page: it must not reach another folder or
  // make a name the asset scope reads differently.
  std::string safe;
  for (const char c : prefix.substr(0, kLongestNamePrefix)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
    safe += plain ? c : '_';
  }
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return folder / fmt::format("merquelia_{}_{}.{}", safe, sync_outbox::new_local_id(), extension);
}

Result<void> write_new_private_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure(errno);
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return system_failure(failure);
  return success();
}

Result<fs::path> write_base64_pdf_to_temp(std::string_view data, std::string_view prefix) {
  const std::string_view payload = base64_payload(data);
  if (payload.size() > kLargestPdfBase64) return Error{"El PDF supera el límite permitido (50 MB)"};
  const auto bytes = text::base64_decode(payload);
  if (!bytes) return Error{"El PDF A4 está codificado incorrectamente: " + text::base64_fault(payload)};
  if (!bytes_view(*bytes).starts_with("%PDF-")) return Error{"El documento recibido no es un PDF válido"};
  auto path = temp_document_path(prefix, "pdf");
  if (!path.ok()) return Error{"No se pudo preparar el PDF A4: " + path.error().message};
  auto written = write_new_private_file(path.value(), bytes_view(*bytes));
  if (!written.ok()) return Error{"No se pudo preparar el PDF A4: " + written.error().message};
  return std::move(path).value();
}

Result<fs::path> resolve_temp_source(const std::string& path) {
  const fs::path folder = TRY(temp_folder());
  std::error_code ec;
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return system_failure(ec, "No se pudo resolver la carpeta temporal");
  const fs::path source = fs::canonical(fs::path(path), ec);
  if (ec || path.empty()) return Error{"El archivo temporal ya no existe"};
  // Compared part by part: "/run/merquelia2" is not inside "/run/merquelia".
  auto inside = source.begin();
  for (const auto& part : canonical_folder) {
    if (inside == source.end() || *inside != part) return Error{"Ruta no permitida"};
    ++inside;
  }
  if (inside == source.end()) return Error{"Ruta no permitida"};
  // A FIFO or a device would be read without end, or wait for ever.
  if (!fs::is_regular_file(source, ec)) return Error{"El archivo temporal no es un archivo regular"};
  return source;
}

Result<std::string> read_rendered_pdf(const fs::path& path, std::string_view unreadable) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kLargestRenderedPdf) return Error{"El PDF generado supera el límite permitido (32 MB)"};
  auto bytes = platform::read_regular_file(path);
  if (!bytes.ok()) return Error{std::string(unreadable) + bytes.error().message};
  // Grown past the bound since it was measured: still refused.
  if (bytes->size() > kLargestRenderedPdf) return Error{"El PDF generado supera el límite permitido (32 MB)"};
  return std::move(bytes).value();
}

Result<void> open_file_with_default_app(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Error{"El documento A4 no existe"};
  auto opened = platform::open_external(path.string());
  if (!opened.ok()) return Error{"No se pudo abrir el documento A4: " + opened.error().message};
  return success();
}

Result<void> save_text_file_as(const RequestCtx&, db::Database& db, const std::string& destination,
                               const std::string& content) {
  if (content.size() > kLargestSavedText) return Error{"El archivo supera el límite permitido"};
  return save_user_file(db, destination, content);
}

Result<void> save_base64_as(const RequestCtx&, db::Database& db, const std::string& destination,
                            const std::string& data_base64) {
  const std::string_view payload = base64_payload(data_base64);
  if (payload.size() > kLargestSavedText) return Error{"El archivo supera el límite permitido"};
  const auto bytes = text::base64_decode(payload);
  if (!bytes) return Error{"Contenido codificado incorrectamente: " + text::base64_fault(payload)};
  return save_user_file(db, destination, bytes_view(*bytes));
}

Result<void> save_temp_file_as(const RequestCtx&, db::Database& db, const std::string& source,
                               const std::string& destination) {
  const fs::path from = TRY(resolve_temp_source(source));
  std::error_code ec;
  if (const std::uintmax_t size = fs::file_size(from, ec); !ec && size > kLargestTempCopy) {
    return Error{"El archivo temporal supera el límite permitido (64 MB)"};
  }
  auto content = platform::read_regular_file(from);
  if (!content.ok()) return Error{"El archivo temporal ya no existe"};
  return save_user_file(db, destination, *content);
}

Result<std::string> write_temp_pdf(const RequestCtx&, const std::string& pdf_base64,
                                   const std::optional<std::string>& file_prefix) {
  const fs::path path = TRY(write_base64_pdf_to_temp(pdf_base64, document_prefix_or_default(file_prefix)));
  return path.string();
}

}  // namespace mq::a4
