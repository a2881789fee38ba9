// The consistent copy of the live database: a byte copy of the file could
// mix two states (a write between the checkpoint and the last page), the
// online backup inside one read transaction cannot.
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "platform/file_sync.hpp"
#include "database_files/database_file.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopySuffix = ".tmp";
// The reader's page cache while it copies, in KiB: the copy holds one page
// at a time.
constexpr int kCopyCacheKib = 1024;
constexpr std::size_t kCopyMarkChars = 6;  // mkstemps's XXXXXX

// The step of the copy that failed, before the engine's sentence.
constexpr std::string_view kOpenCopy = "no se pudo abrir la copia";
constexpr std::string_view kPrepareCopy = "no se pudo preparar la copia";
constexpr std::string_view kFillCopy = "no se pudo copiar la base de datos";

// A new empty 0600 file beside `target`, named so that no listing of
// database files takes it (".tmp").
Result<fs::path> make_copy_file(const fs::path& target) {
  std::string name = target.string() + "." + std::string(kCopyMarkChars, 'X') + std::string(kCopySuffix);
  const int fd = ::mkstemps(name.data(), static_cast<int>(kCopySuffix.size()));
  if (fd < 0) return system_failure(errno, kOpenCopy);
  ::close(fd);
  return fs::path(name);
}

void remove_copy_file(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(file.string() + "-journal", ignored);
}

bool is_copy_mark(std::string_view mark) {
  return mark.size() == kCopyMarkChars && std::all_of(mark.begin(), mark.end(), [](char ch) {
           return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
         });
}

// "<target>.XXXXXX.tmp" or its "-journal", as make_copy_file names them.
bool is_interrupted_copy(std::string_view name) {
  if (name.ends_with("-journal")) name.remove_suffix(std::string_view("-journal").size());
  if (!name.ends_with(kCopySuffix)) return false;
  name.remove_suffix(kCopySuffix.size());
  if (name.size() <= kCopyMarkChars + 1 || name[name.size() - kCopyMarkChars - 1] != '.') return false;
  return is_copy_mark(name.substr(name.size() - kCopyMarkChars));
}

Result<void> backup_into(db::Database& db, const fs::path& file) {
  sqlite3* to = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    Error failed = to != nullptr ? db::engine_failure(sqlite3_extended_errcode(to), sqlite3_errmsg(to), kOpenCopy)
                                 : db::engine_failure(rc, sqlite3_errstr(rc), kOpenCopy);
    sqlite3_close(to);
    return failed;
  }
  // The copy is a file of a passing name, synced whole once written and
  // removed if anything fails: its own journal and syncs would only repeat
  // that.
  if (rc = sqlite3_exec(to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
      rc != SQLITE_OK) {
    Error failed = db::engine_failure(sqlite3_extended_errcode(to), sqlite3_errmsg(to), kPrepareCopy);
    sqlite3_close(to);
    return failed;
  }
  std::string message;
  int failed_code = SQLITE_OK;
  {
    // On a read connection: a copy of a large file leaves the writer free.
    auto guard = db.read();
    if (!guard.ok()) {
      sqlite3_close(to);
      return std::move(guard).error();
    }
    // Every page passes once through the reader's cache: at its usual bound
    // the copy would only fill it with the file's last pages (memory a fresh
    // reader allocates meanwhile, slowing the calls beside it), which the
    // writer's next commit drops anyway. Where it cannot be narrowed the copy
    // is only slower.
    db::Conn& reader = guard->conn();
    const auto usual = db::query_value<std::int64_t>(reader, "cache_size", "PRAGMA cache_size");
    const bool narrowed = usual.ok() && usual->has_value() &&
                          reader.exec(fmt::format("PRAGMA cache_size = -{}", kCopyCacheKib)).ok();
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", reader.raw(), "main");
    if (backup == nullptr) {
      message = sqlite3_errmsg(to);
      failed_code = sqlite3_extended_errcode(to);
    } else {
      // One step copies every page inside one read transaction of the source.
      rc = sqlite3_backup_step(backup, -1);
      const int finished = sqlite3_backup_finish(backup);
      if (rc != SQLITE_DONE) {
        message = sqlite3_errstr(rc);
        failed_code = rc;
      } else if (finished != SQLITE_OK) {
        message = sqlite3_errmsg(to);
        failed_code = sqlite3_extended_errcode(to);
      }
    }
    // A reader whose cache cannot be given back is not kept: the next reads
    // open readers of the usual set-up.
    if (narrowed && !reader.exec(fmt::format("PRAGMA cache_size = {}", **usual)).ok()) {
      db.renew_read_connections();
    }
  }
  const int closed = sqlite3_close(to);
  if (message.empty() && closed != SQLITE_OK) {
    message = sqlite3_errstr(closed);
    failed_code = closed;
  }
  if (!message.empty()) return db::engine_failure(failed_code, message, kFillCopy);
  return success();
}

}  // namespace

Result<fs::path> copy_live_database_unnamed(db::Database& db, const fs::path& target) {
  const fs::path file = TRY(make_copy_file(target));
  auto copied = backup_into(db, file);
  if (copied.ok()) copied = platform::sync_file(file);
  if (!copied.ok()) {
    remove_copy_file(file);
    return std::move(copied).error();
  }
  return file;
}

Result<void> name_live_database_copy(const fs::path& copy, const fs::path& target) {
  if (auto renamed = platform::rename_file(copy, target); !renamed.ok()) {
    remove_copy_file(copy);
    return renamed;
  }
  platform::sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return success();
}

void remove_live_database_copy(const fs::path& copy) { remove_copy_file(copy); }

Result<void> copy_live_database(db::Database& db, const fs::path& target) {
  const fs::path file = TRY(copy_live_database_unnamed(db, target));
  return name_live_database_copy(file, target);
}

void remove_interrupted_copies(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(file, status_ec))) continue;
    if (!is_interrupted_copy(file.filename().native())) continue;
    std::error_code removed;
    fs::remove(file, removed);
    if (removed) {
      log::warn("app_lib", "[ARRANQUE] No se pudo borrar la copia interrumpida {}: {}", file.string(), removed.message());
    } else {
      log::info("app_lib", "[ARRANQUE] Se borró {}, que quedó de una copia interrumpida.", file.string());
    }
  }
}

}  // namespace mq::database_files
