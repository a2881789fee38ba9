// Writing the support bundle: the texts under the lock, the archive built in
// memory and written as one 0600 file, the log copies redacted line by line,
// the old bundles pruned.
#include "commands/support/diagnostics/support_bundle.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

#include "commands/support/backup/backup.hpp"
#include "commands/support/diagnostics/operations.hpp"
#include "config/build_config.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "core/time/local_stamp.hpp"
#include "core/version.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "platform/paths.hpp"

namespace mq::diagnostics {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundleLogTarget = "app_lib::commands::error_log";
constexpr std::string_view kBundlePrefix = "soporte_";
constexpr std::size_t kBundleStampChars = 15;  // "%Y%m%d_%H%M%S"

// Discarding frees the archive without writing its changes, which is what an early return before
// finish() needs.
struct BundleArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct BundleSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Takes over the error: the text is copied out first because zip_error_fini frees what the
// library's string may point into. The caller must not use the error again without initialising
// it.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// The file's last `tail` bytes from the start of a line (all of it when
// shorter), and how many bytes come before them; nullopt when it cannot be
// read. A FIFO or a device in its place is refused, never waited on.
struct LogTail {
  std::string bytes;
  std::uint64_t omitted = 0;
};
std::optional<LogTail> read_log_tail(const fs::path& file, std::uint64_t tail) {
  const auto opened = platform::open_regular_file(file);
  if (!opened.ok()) return std::nullopt;
  const std::uint64_t size = opened->size();
  // With size 12 and tail 5, omitted is 7 and the buffer holds 5 bytes, read from offset 7. With
  // size 3 and tail 5, omitted is 0 and the whole file is read.
  LogTail out{std::string(static_cast<std::size_t>(std::min(size, tail)), '\0'), size > tail ? size - tail : 0};
  std::size_t done = 0;
  while (done < out.bytes.size()) {
    const ssize_t n = ::pread(opened->fd(), out.bytes.data() + done, out.bytes.size() - done,
                              static_cast<off_t>(out.omitted + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file before the buffer is full means the file shrank after its size was taken; the
    // resize below then drops the unfilled zero bytes.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.bytes.resize(done);
  // The cut usually lands inside a line, so everything up to the first newline goes and is counted
  // as omitted. For "aaa\nbbb\n" with tail 6, the read starts at offset 2 with "a\nbbb\n"; 2 bytes
  // are erased, leaving "bbb\n" and omitted 4. If the tail has no newline, nothing is left of it.
  if (out.omitted > 0) {
    const auto nl = out.bytes.find('\n');
    const std::size_t partial = nl == std::string::npos ? out.bytes.size() : nl + 1;
    out.bytes.erase(0, partial);
    out.omitted += partial;
  }
  return out;
}

// The log file's last lines within `tail` bytes, each redacted and ended
// with "\n", after a line saying how much was left out; nullopt when it
// cannot be read.
std::optional<std::string> redacted_log_copy(const fs::path& file, std::uint64_t tail) {
  const auto read = read_log_tail(file, tail);
  if (!read) return std::nullopt;
  // Repaired before the split, so that the redaction and the archive get valid UTF-8. The offsets
  // below are positions in this repaired copy, not in the file.
  const std::string text = text::repair_utf8(read->bytes);
  std::string out;
  out.reserve(text.size());
  if (read->omitted > 0) out += fmt::format("[registro recortado: se omitieron los primeros {} bytes]\n", read->omitted);
  std::size_t start = 0;
  // A final newline does not produce an extra blank line: "a\r\nb\n" and "a\r\nb" both come out as
  // "a\nb\n". Blank lines in the middle are kept.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += bundle_safe_text(line);
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The archive in memory, so that the file is written once, whole and
// private, or not at all.
class BundleArchive {
 public:
  // Must succeed before add() or finish() is called, since both use m_archive without checking it.
  Result<void> open() {
    zip_error_t error;
    zip_error_init(&error);
    m_buffer.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!m_buffer) return Error{"Error creando ZIP: " + zip_error_text(&error)};
    // zip_open_from_source takes over one reference to the source, and zip_close gives that one
    // up. The extra reference taken here belongs to m_buffer, so finish() can still read the
    // finished bytes after the archive is gone.
    zip_source_keep(m_buffer.get());
    m_archive.reset(zip_open_from_source(m_buffer.get(), ZIP_TRUNCATE, &error));
    if (!m_archive) return Error{"Error creando ZIP: " + zip_error_text(&error)};
    zip_error_fini(&error);
    return success();
  }

  // A failed entry is left out; the bundle goes on without it.
  void add(std::string name, std::string content) {
    // The final 0 in the next call tells libzip not to free the data, and libzip does not copy it
    // either: it reads the content at zip_close. The string therefore has to stay in m_contents
    // until then.
    const std::string& kept = m_contents.emplace_back(std::move(content));
    zip_source_t* source = zip_source_buffer(m_archive.get(), kept.data(), kept.size(), 0);
    if (source == nullptr) return;
    // On success the archive owns the source; on failure it stays with the caller and must be
    // freed here. ZIP_FL_OVERWRITE makes a second entry of the same name replace the first instead
    // of failing.
    const zip_int64_t index = zip_file_add(m_archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return;
    }
    zip_set_file_compression(m_archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }

  // The archive's bytes once finished.
  Result<std::string> finish() {
    // A failed zip_close leaves the archive open and still owned by m_archive, so its error can be
    // read here and the destructor discards it.
    if (zip_close(m_archive.get()) != 0) {
      return Error{fmt::format("Error cerrando el ZIP: {}", zip_strerror(m_archive.get()))};
    }
    // A successful zip_close has already freed the archive. Using reset() here, or leaving the
    // pointer in place, would discard it a second time.
    m_archive.release();
    zip_source_t* buffer = m_buffer.get();
    if (zip_source_open(buffer) != 0) return Error{"Error cerrando el ZIP: " + source_error(buffer)};
    std::string bytes;
    char chunk[65536];
    for (;;) {
      const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
      if (n < 0) {
        zip_source_close(buffer);
        return Error{"Error cerrando el ZIP: " + source_error(buffer)};
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer);
    return bytes;
  }

 private:
  static std::string source_error(zip_source_t* source) { return zip_error_strerror(zip_source_error(source)); }

  // Declared before m_archive and so destroyed after it: the archive is discarded while its source
  // still exists.
  std::unique_ptr<zip_source_t, BundleSourceFree> m_buffer;
  std::unique_ptr<zip_t, BundleArchiveDiscard> m_archive;
  std::deque<std::string> m_contents;  // read at finish(): their addresses must not move
};

// The local time a bundle's name carries, or empty when it carries none.
std::string bundle_stamp(std::string_view name) {
  // The shortest name accepted has 27 characters: 8 of prefix, 15 of stamp and 4 of ".zip". The
  // stamp is taken from the end, so the edition and version before it may have any length.
  if (!name.ends_with(".zip") || name.size() < kBundlePrefix.size() + kBundleStampChars + 4) return {};
  const std::string_view stamp = name.substr(name.size() - 4 - kBundleStampChars, kBundleStampChars);
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // Only the shape is checked, an underscore at index 8 and digits elsewhere. "99999999_999999"
    // passes, which is enough for a key that is only compared as text.
    if (i == 8 ? stamp[i] != '_' : !digit) return {};
  }
  return std::string(stamp);
}

}  // namespace

void prune_support_bundles(const fs::path& folder, std::string_view just_written) {
  // By the time in the name, not the whole name: the version comes first and
  // "0.3.99" sorts after "0.3.124".
  struct Bundle {
    std::string stamp;
    std::string name;
  };
  std::vector<Bundle> others;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so a link named like a bundle is neither counted nor
    // removed. An entry whose type cannot be read is skipped as well.
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    std::string name = it->path().filename().string();
    if (!name.starts_with(kBundlePrefix) || !name.ends_with(".zip") || name == just_written) continue;
    // Braced initialisers are evaluated left to right, so the stamp is taken from the name before
    // the name is moved.
    others.push_back({bundle_stamp(name), std::move(name)});
  }
  constexpr std::size_t kOthersKept = 4;
  if (others.size() <= kOthersKept) return;
  // Oldest first. An empty stamp sorts before any other, so bundles without a readable time are
  // the first to go; equal stamps fall back to the name.
  std::sort(others.begin(), others.end(), [](const Bundle& a, const Bundle& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.name < b.name;
  });
  // With 6 others, indexes 0 and 1 are removed and 4 remain beside the one just written.
  for (std::size_t i = 0; i + kOthersKept < others.size(); ++i) {
    std::error_code removed;
    fs::remove(folder / others[i].name, removed);
  }
}

Result<SupportBundleTexts> read_support_texts(db::Database& db, time::TimePoint generated_at) {
  auto guard = TRY(db.read());
  return build_support_texts(guard.conn(), generated_at, error_log::process_error_log().counters());
}

Result<std::string> write_support_bundle(db::Database& db, SupportBundleTexts texts, time::TimePoint generated_at,
                                         std::uint64_t log_tail_bytes) {
  // Without a log folder the bundle is still written, with its five texts alone.
  const auto log_dir = platform::log_dir();
  const fs::path folder = db.data_dir() / "soporte";
  if (auto made = backup::make_private_folder(folder); !made.ok()) {
    return Error{fmt::format("Error creando carpeta: {}", made.error().message)};
  }
  // The stamp comes from the same moment the caller used for the texts, so the file name agrees
  // with the time printed in the summary.
  const std::string name = fmt::format("{}{}_{}_{}.zip", kBundlePrefix, config::kEdition, kRunningVersion,
                                       time::local_file_stamp(generated_at));
  BundleArchive archive;
  TRY(archive.open());
  archive.add("RESUMEN.txt", std::move(texts.summary));
  archive.add("errores.csv", std::move(texts.errors_csv));
  archive.add("impresion.txt", std::move(texts.print_events));
  archive.add("sync_fallidos.txt", std::move(texts.sync_failed));
  archive.add("entorno.txt", std::move(texts.environment));
  if (log_dir.ok()) {
    // A log that cannot be read is left out without failing the export. The loop after this one
    // takes names starting with "merquelia_", which "merquelia.log" does not match, so neither of
    // these two is added twice.
    for (const char* log_name : {"merquelia.log", "crash.log"}) {
      if (auto copy = redacted_log_copy(log_dir.value() / log_name, log_tail_bytes)) archive.add(log_name, std::move(*copy));
    }
    std::error_code ec;
    for (fs::directory_iterator it(log_dir.value(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string log_name = it->path().filename().string();
      if (log_name.size() < 10 || !log_name.starts_with("merquelia_") || !log_name.ends_with(".log")) continue;
      if (auto copy = redacted_log_copy(it->path(), log_tail_bytes)) archive.add(log_name, std::move(*copy));
    }
  }
  // The archive is complete in memory before the bundle's file is touched, so a failure here
  // leaves the folder's bundles as they were.
  const std::string bytes = TRY(archive.finish());
  if (auto written = platform::replace_file(folder / name, bytes); !written.ok()) {
    return Error{fmt::format("Error creando ZIP: {}", written.error().message)};
  }
  // Runs only once the new file is in place: a failed export never costs an older bundle.
  prune_support_bundles(folder, name);
  log::info(kBundleLogTarget, "[soporte] bundle generado: {}", text::repair_utf8((folder / name).string()));
  platform::open_external(folder.string()).ignore("the bundle is written; opening its folder is a courtesy");
  return name;
}

Result<std::string> export_support_bundle(db::Database& db) {
  const time::TimePoint now = time::now();
  // The read guard lives inside read_support_texts, so it is released before the archive is built
  // and written.
  return write_support_bundle(db, TRY(read_support_texts(db, now)), now);
}

// Looks only at regular files directly in the folder and goes by the ".tmp" extension alone, with
// no check of age or owner, so it must not run while an export is writing there. A missing folder
// sets ec and ends the loop at once; a file that cannot be removed is logged and the rest are
// still tried.
void remove_interrupted_exports(const fs::path& data_dir) {
  const fs::path folder = data_dir / "soporte";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    if (it->path().extension() != ".tmp") continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
    if (removed) {
      log::warn(kBundleLogTarget, "[ARRANQUE] No se pudo borrar {}: {}", it->path().string(), removed.message());
    } else {
      log::info(kBundleLogTarget, "[ARRANQUE] Se borró {}, que quedó de una exportación interrumpida.",
                it->path().string());
    }
  }
}

}  // namespace mq::diagnostics
