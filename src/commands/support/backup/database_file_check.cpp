// The first look at a file offered as a database, before any of it is
// copied: its header and its size.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/support/backup/backup.hpp"
#include "core/failure/failure.hpp"
#include "platform/file_sync.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;

// The length is given because the literal holds a NUL: built from the pointer alone, the view
// would stop at 15 characters.
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr std::size_t kHeaderSize = 100;

// Joins bytes 16 and 17, high byte first, so 0x10 0x00 gives 4096; the caller must have made sure
// the header reaches that far.
std::uint32_t page_size_of(std::string_view header) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])); };
  const std::uint32_t stored = byte(16) << 8 | byte(17);
  return stored == 1 ? 65536 : stored;  // 65536 does not fit the two bytes
}

}  // namespace

Result<void> check_database_header(std::string_view header, std::uint64_t size) {
  if (header.size() < kHeaderSize || !header.starts_with(kSqliteMagic) || size < kHeaderSize) {
    return Error{"El respaldo no es una base de datos de Merquelia; no se restauró."};
  }
  const std::uint32_t page = page_size_of(header);
  const bool power_of_two = page != 0 && (page & (page - 1)) == 0;
  // The power-of-two test comes first and rejects 0, so the remainder never divides by zero. With
  // 4096-byte pages a size of 12288 passes as three pages and 12300 is refused.
  if (!power_of_two || page < 512 || page > 65536 || size % page != 0) {
    return Error{"El respaldo está dañado: su tamaño no corresponde a una base de datos; no se restauró."};
  }
  return success();
}

Result<void> check_database_file(const platform::RegularFile& file, const fs::path& destination_folder) {
  std::string header(kHeaderSize, '\0');
  std::size_t got = 0;
  while (got < header.size()) {
    // Reading at an explicit offset leaves the descriptor's own position where it was.
    const ssize_t n = ::pread(file.fd(), header.data() + got, header.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno, "Error leyendo el respaldo");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that ends early leaves fewer than 100 bytes, so the check refuses it instead of judging
  // the zero filling.
  header.resize(got);
  TRY(check_database_header(header, file.size()));
  std::error_code ec;
  const auto room = fs::space(destination_folder, ec);
  // Free space that cannot be read does not stop the restore.
  if (!ec && room.available < file.size()) {
    return Error{fmt::format("No hay espacio libre suficiente para copiar el respaldo ({} MB).",
                             (file.size() + (1 << 20) - 1) >> 20)};
  }
  return success();
}

}  // namespace mq::backup
