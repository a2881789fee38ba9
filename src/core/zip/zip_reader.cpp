/*
 * Opens ZIP archives through libzip and copies entries into memory or files. ZipReader owns the
 * libzip handle, OutputFile a descriptor and its file's name; a move empties the source, so each
 * is released once. Extracting and reading in memory share stream, which applies the limit, and
 * differ only in the sink. Extraction into a folder checks the name, fills a temporary file, keeps
 * it and renames it, in that order.
 */
#include "core/zip/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "core/failure/failure.hpp"

namespace mq::zip {
namespace {

namespace fs = std::filesystem;

Error system_text(int err) { return system_failure(err); }

// The reader's own texts for what an outside archive is likely to hold;
// anything rarer keeps the library's wording.
std::string reader_text(int code) {
  switch (code) {
    case ZIP_ER_NOZIP: return "no es un archivo ZIP";
    case ZIP_ER_INCONS: return "el archivo ZIP es inconsistente";
    case ZIP_ER_EOF: return "el archivo ZIP está incompleto";
    case ZIP_ER_CRC: return "la suma de control de la entrada no coincide";
    case ZIP_ER_COMPNOTSUPP: return "método de compresión no soportado";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return "la entrada está cifrada";
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: return "los datos comprimidos de la entrada están dañados";
    case ZIP_ER_MULTIDISK: return "los archivos ZIP de varios discos no están soportados";
    case ZIP_ER_MEMORY: return "memoria insuficiente";
    default: break;
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string before zip_error_fini, which may free the library's text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Error archive_error(::zip* archive) { return Error{reader_text(zip_error_code_zip(zip_get_error(archive)))}; }

bool is_control(unsigned char ch) { return ch < 0x20 || ch == 0x7f; }

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 12; ++i) out += kDigits[generator() % 36];
  return out;
}

}  // namespace

Result<OutputFile> OutputFile::create(const fs::path& path, const FileSteps& steps) {
  // Clears the name for O_EXCL below, which refuses an existing one. ENOENT only means there was
  // nothing to replace.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_text(errno);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_text(errno);
  return OutputFile(fd, path, steps);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_steps(other.m_steps) {}

OutputFile::~OutputFile() {
  if (m_fd < 0) return;
  ::close(m_fd);
  (void)::unlink(m_path.c_str());
}

// m_fd is -1 after keep() or a move, so a late write fails here and does not reach a descriptor
// number since reused.
Result<void> OutputFile::write(std::string_view bytes) const {
  if (m_fd < 0) return Error{"el archivo ya estaba cerrado"};
  return m_steps->write_all(m_fd, bytes, m_path);
}

Result<void> OutputFile::keep() {
  if (m_fd < 0) return Error{"el archivo ya estaba cerrado"};
  // Synced before closing, while the descriptor is still valid. The close runs even when the sync
  // failed, and the first error is the one reported.
  Result<void> outcome = m_steps->sync(m_fd, m_path);
  if (::close(m_fd) != 0 && outcome.ok()) outcome = system_text(errno);
  // Tells the destructor there is nothing left to close or remove; a failed file is therefore
  // unlinked here.
  m_fd = -1;
  if (!outcome.ok()) (void)::unlink(m_path.c_str());
  return outcome;
}

Result<ZipReader> ZipReader::open(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_text(errno);
  return open_descriptor(fd);
}

// On success the archive takes over fd, and zip_discard closes it with the archive. ZIP_CHECKCONS
// adds libzip's stricter consistency checks at opening.
Result<ZipReader> ZipReader::open_descriptor(int fd) {
  int code = ZIP_ER_OK;
  ::zip* archive = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    ::close(fd);  // kept open by a failed zip_fdopen
    return Error{reader_text(code), ErrorKind::Corrupt};
  }
  return ZipReader(archive);
}

ZipReader::ZipReader(ZipReader&& other) noexcept : m_archive(std::exchange(other.m_archive, nullptr)) {}

ZipReader::~ZipReader() {
  // Releases the archive without writing anything back.
  if (m_archive != nullptr) zip_discard(m_archive);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(m_archive, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<std::string> ZipReader::entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(m_archive, index, ZIP_FL_ENC_GUESS);
  if (name == nullptr) return archive_error(m_archive);
  return std::string(name);
}

std::optional<std::uint64_t> ZipReader::find(std::string_view name) const {
  const std::string wanted(name);
  // libzip takes a C string, which would end at an embedded NUL: "a\0b" would find the entry "a".
  if (wanted.find('\0') != std::string::npos) return std::nullopt;
  const zip_int64_t index = zip_name_locate(m_archive, wanted.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

// Hands the entry to `sink` in pieces of at most 64 KiB and stops at the first failure. Pieces
// already handed over stay with the sink, so on an error the caller holds a partial result to
// discard.
template <class Sink>
Result<void> ZipReader::stream(std::uint64_t index, std::uint64_t limit, Sink&& sink) const {
  zip_file_t* entry = zip_fopen_index(m_archive, index, 0);
  if (entry == nullptr) return archive_error(m_archive);
  Result<void> outcome = success();
  std::uint64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
    if (n < 0) {
      outcome = Error{reader_text(zip_error_code_zip(zip_file_get_error(entry)))};
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Checked on bytes actually inflated, before the sink sees them. With a limit of 100,000 and
    // full buffers, the first 65,536 bytes pass and the second piece, making 131,072, is refused
    // whole.
    if (total > limit) {
      outcome = Error{"la entrada del archivo ZIP supera el tamaño permitido"};
      break;
    }
    outcome = sink(buffer, static_cast<std::size_t>(n));
    if (!outcome.ok()) break;
  }
  zip_fclose(entry);
  return outcome;
}

Result<void> ZipReader::extract(std::uint64_t index, OutputFile& out, std::uint64_t limit) const {
  return stream(index, limit, [&](const char* data, std::size_t size) { return out.write(std::string_view(data, size)); });
}

Result<std::string> ZipReader::read(std::uint64_t index, std::uint64_t limit) const {
  std::string bytes;
  TRY(stream(index, limit, [&](const char* data, std::size_t size) -> Result<void> {
    bytes.append(data, size);
    return success();
  }));
  return bytes;
}

Result<bool> ZipReader::extract_into_folder(std::uint64_t index, const fs::path& folder, std::string_view suffix,
                                            std::uint64_t limit, const FileSteps& steps) const {
  const std::string name = TRY(entry_name(index));
  const auto file_name = plain_file_name(name, suffix);
  if (!file_name) return false;
  // The temporary file sits in the target folder so the rename stays within one directory:
  // "a/data.db" with suffix ".db" is written as ".data.db.", 12 random characters and ".tmp", then
  // becomes "data.db". If extract fails, the destructor of `out` removes it.
  auto out = TRY(OutputFile::create(folder / ("." + *file_name + "." + random_suffix() + ".tmp"), steps));
  TRY(extract(index, out, limit));
  const fs::path written = out.path();
  TRY(out.keep());
  // After keep() the destructor no longer removes the file, so a failed rename has to.
  if (auto renamed = steps.rename(written, folder / *file_name); !renamed.ok()) {
    (void)::unlink(written.c_str());
    return renamed.error();
  }
  return true;
}

std::optional<std::string> plain_file_name(std::string_view entry_name, std::string_view suffix) {
  const std::size_t cut = entry_name.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? entry_name : entry_name.substr(cut + 1);
  // The size test refuses a bare suffix and also the empty component of a folder entry such as
  // "dir/". "." and ".." need their own test because an empty suffix would let them through.
  if (last.size() <= suffix.size() || !last.ends_with(suffix) || last == "." || last == "..") return std::nullopt;
  for (char ch : last) {
    // The cast keeps bytes above 0x7f, as in UTF-8 names, from turning negative and counting as
    // control characters.
    if (is_control(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return std::string(last);
}

}  // namespace mq::zip
