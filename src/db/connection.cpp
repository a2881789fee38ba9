#include "db/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "change_counters/change_counters.hpp"
#include "core/log/log.hpp"
#include "db/hash_functions.hpp"
#include "db/migrate.hpp"
#include "db/money_functions.hpp"
#include "platform/file_sync.hpp"

namespace mq::db {

namespace {

// READWRITE | CREATE | URI | NOMUTEX = 0x8046.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;

// `setup` is read and replaced only with `mutex` held; both accessors take it.
struct InstalledSetup {
  std::mutex mutex;
  ConnectionSetup setup;
};

// Allocated once and never deleted, so an open that runs while static objects are being destroyed
// still finds a live mutex.
InstalledSetup& installed() {
  static InstalledSetup* instance = new InstalledSetup();
  return *instance;
}

// Returns a copy, so the mutex is free again before the callbacks run; a callback may itself open
// a connection or install another setup without deadlock.
ConnectionSetup current_setup() {
  InstalledSetup& s = installed();
  std::lock_guard lock(s.mutex);
  return s.setup;
}

// Decodes each sequence to its code point and then checks the range. For the bytes C3 B1 the lead
// gives 3, and (3 << 6) | 0x31 = 0xF1, which a two-byte form may hold. An empty string is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is refused here, before the loop below would
    // read past it.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, so the
    // overlong form is refused along with surrogates and values above 0x10FFFF.
    const char32_t min_for_len = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min_for_len || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The engine receives the path through c_str(), so an embedded NUL would cut it short and open a
// different file.
Result<void> check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return Error{"database path contains a NUL character", ErrorKind::Database};
  }
  if (!is_valid_utf8(path)) return Error{"database path is not valid UTF-8", ErrorKind::Database};
  return success();
}

void on_row_change(void*, int kind, const char* database, const char* table, sqlite3_int64 rowid) {
  change_counters::record_table_change(kind, database, table, rowid);
}

Result<std::unique_ptr<Conn>> open_raw_once(const std::string& path) {
  set_up_engine();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, kOpenFlags, nullptr);
  // The engine hands back no handle when it could not even allocate one, so the text comes from
  // the code alone. With a handle, even a failed open must be closed, hence the Conn is made
  // before rc is examined.
  if (raw == nullptr) return Error{sqlite3_errstr(rc), ErrorKind::Database};
  auto conn = std::make_unique<Conn>(raw);
  if (rc != SQLITE_OK) return db_error(*conn);
  return conn;
}

// The engine opens a file it cannot write read-only without a word, and a
// whole run would then refuse every write: a failed open for writing is
// tried again a few times, then refused.
constexpr int kWritableOpenTries = 3;

// Only a read-only result is retried; an open error returns at once. The waits are 20 ms and 40
// ms, and the third read-only open returns the refusal without sleeping.
Result<std::unique_ptr<Conn>> open_raw(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    auto conn = TRY(open_raw_once(path));
    if (sqlite3_db_readonly(conn->raw(), "main") != 1) return conn;
    conn->close().ignore("opened read-only: it is dropped and the open tried again");
    if (attempt == kWritableOpenTries) {
      return Error{"No se pudo abrir la base de datos para escribir en ella: revisa los permisos del archivo y "
                   "que el disco no esté protegido contra escritura.",
                   ErrorKind::Database};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
  }
}

void create_parent_folder(const std::filesystem::path& path) {
  // A "file:" URI is no folder path; the engine resolves it.
  if (path.native().starts_with("file:")) return;
  const auto parent = path.parent_path();
  if (parent.empty()) return;
  platform::make_private_folders(parent).ignore("the engine's open says what failed");
}

// The shop's data is this user's alone: a new file is made 0600 before the
// engine opens it (its journal and WAL files take its mode), and a file or
// companion an older version left readable by others is narrowed. Refusals
// (another owner, a file system without modes) leave it as it is.
void keep_database_file_private(const std::filesystem::path& path) {
  if (path.empty() || path.native().starts_with("file:") || path.native() == ":memory:") return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return;
    // O_EXCL makes this fail if another process created the file since the stat, so an existing
    // file is never touched here. The empty file left behind is one the engine accepts as a new
    // database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    return;
  }
  for (const std::string& file : {path.native(), path.native() + "-wal", path.native() + "-shm",
                                  path.native() + "-journal"}) {
    // Only regular files with some group or other bit are changed: 0644 & 0700 gives 0600, while
    // 0600 is skipped. A missing companion fails the stat and is passed over.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
      (void)::chmod(file.c_str(), st.st_mode & 0700);
    }
  }
}

}  // namespace

void install_connection_setup(ConnectionSetup setup) {
  InstalledSetup& s = installed();
  std::lock_guard lock(s.mutex);
  s.setup = std::move(setup);
}

Result<std::unique_ptr<Conn>> open_connection(const std::filesystem::path& path) {
  TRY(check_path(path.native()));
  create_parent_folder(path);
  keep_database_file_private(path);
  auto conn = TRY(open_raw(path.native()));
  sqlite3_busy_timeout(conn->raw(), kBusyTimeoutMs);
  // Temporary storage in memory: a statement journal per savepoint (an
  // import's row, say) would otherwise be a file written and removed. The
  // writer's page cache bound (a read connection widens its own).
  TRY(conn->exec(fmt::format(
      "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-{};",
      kWriterCacheKib)));
  sqlite3_update_hook(conn->raw(), &on_row_change, nullptr);
  TRY(register_money_functions(*conn));
  TRY(register_hash_functions(*conn));
  const ConnectionSetup setup = current_setup();
  if (setup.register_functions) {
    TRY(setup.register_functions(*conn));
  }
  // This callback returns nothing, so unlike the registration above it cannot stop the open.
  if (setup.refresh_timezone) setup.refresh_timezone(*conn);
  // A commit the disk may have kept is read back on the file opened anew.
  conn->set_reopen([](const std::string& file) { return open_connection(file); });
  return conn;
}

void set_up_engine() {
  // The static initializer makes the call happen once per process, with concurrent first callers
  // waiting for it; sqlite3_config must not run in parallel with other engine calls.
  static const bool counts_no_memory = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  static_cast<void>(counts_no_memory);
}

// Does not pass through open_raw_once, so it has to call set_up_engine itself. Neither the parent
// folder nor the file's mode is prepared here.
Result<std::unique_ptr<Conn>> open_outside_connection(const std::filesystem::path& path) {
  set_up_engine();
  TRY(check_path(path.native()));
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  if (raw == nullptr) return Error{sqlite3_errstr(rc), ErrorKind::Database};
  auto conn = std::make_unique<Conn>(raw);
  if (rc != SQLITE_OK) return db_error(*conn);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  (void)sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return conn;
}

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                std::filesystem::path data_dir) {
  auto conn = TRY(open_connection(path));
  return std::make_unique<Database>(std::move(conn), std::move(data_dir));
}

namespace {

// A negative cache_size counts KiB rather than pages, so the bound does not depend on the page
// size. The lock is held for this one statement only.
Result<void> set_writer_cache(Database& db, int kib) {
  auto g = db.lock();
  return g.conn().exec(fmt::format("PRAGMA cache_size = -{}", kib));
}

}  // namespace

Result<WideWriterCache> widen_writer_cache(Database& db) {
  // On failure no WideWriterCache is made, so nothing is narrowed later.
  if (auto set = set_writer_cache(db, kReaderCacheKib); !set.ok()) {
    return db_error("No se pudo preparar la base de datos para el trabajo", set.error());
  }
  return WideWriterCache(db);
}

WideWriterCache::~WideWriterCache() {
  // A moved-from scope holds null. Without this test the temporary that widen_writer_cache moves
  // into its Result would narrow the cache straight away.
  if (m_db == nullptr) return;
  if (auto set = set_writer_cache(*m_db, kWriterCacheKib); !set.ok()) {
    log::warn(kDbLogTarget, "no se pudo devolver la caché de la base de datos a su tamaño: {}", set.error().message);
  }
}

Result<void> reopen_database(Database& db, const std::filesystem::path& path) {
  auto next = TRY(open_connection(path));
  // Declared outside the block so that the old connection outlives the guard and is closed with
  // the lock free.
  std::unique_ptr<Conn> old;
  {
    Guard held = db.lock();
    TRY(held.conn().exec("PRAGMA wal_checkpoint(TRUNCATE);"));
    old = db.swap_connection(held, std::move(next));
  }
  old.reset();
  return success();
}

Result<void> release_database_file(Database& db) {
  std::unique_ptr<Conn> old;
  {
    Guard held = db.lock();
    auto memory = TRY(open_raw(":memory:"));
    old = db.swap_connection(held, std::move(memory));
  }
  // Closed explicitly rather than by the destructor, which could not report to the caller that the
  // close failed.
  return old->close();
}

}  // namespace mq::db
