// The consistent copy of the live database: a byte copy of the file could
// mix two states (a write between the checkpoint and the last page), the
// online backup under the connection's lock cannot.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/db/database.hpp"
#include "platform/file_sync.hpp"
#include "support_profiles/database_file.hpp"

namespace mq::support_profiles {
namespace {

namespace fs = std::filesystem;

// A new empty 0600 file beside `target`, named so that no listing of
// database files takes it (".tmp").
Result<fs::path> make_copy_file(const fs::path& target) {
  std::string name = target.string() + ".XXXXXX.tmp";
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return Error{std::generic_category().message(errno)};
  ::close(fd);
  return fs::path(name);
}

void remove_copy_file(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  fs::remove(file.string() + "-journal", ignored);
}

Result<void> backup_into(db::Database& db, const fs::path& file) {
  sqlite3* to = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = to != nullptr ? sqlite3_errmsg(to) : sqlite3_errstr(rc);
    sqlite3_close(to);
    return Error{message};
  }
  std::string message;
  {
    auto guard = db.lock();
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", guard.conn().raw(), "main");
    if (backup == nullptr) {
      message = sqlite3_errmsg(to);
    } else {
      // One step copies every page inside one read transaction of the source.
      rc = sqlite3_backup_step(backup, -1);
      const int finished = sqlite3_backup_finish(backup);
      if (rc != SQLITE_DONE) {
        message = sqlite3_errstr(rc);
      } else if (finished != SQLITE_OK) {
        message = sqlite3_errmsg(to);
      }
    }
  }
  const int closed = sqlite3_close(to);
  if (message.empty() && closed != SQLITE_OK) message = sqlite3_errstr(closed);
  if (!message.empty()) return Error{message, ErrorKind::Database};
  return success();
}

}  // namespace

Result<void> copy_live_database(db::Database& db, const fs::path& target) {
  const fs::path file = TRY(make_copy_file(target));
  auto copied = backup_into(db, file);
  if (copied.ok()) copied = platform::sync_file(file);
  if (copied.ok() && ::rename(file.c_str(), target.c_str()) != 0) {
    copied = Error{std::generic_category().message(errno)};
  }
  if (!copied.ok()) {
    remove_copy_file(file);
    return copied;
  }
  platform::sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return success();
}

}  // namespace mq::support_profiles
