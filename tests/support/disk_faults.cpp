#include "support/disk_faults.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "platform/file_sync.hpp"

namespace mq::testing {

namespace {

// The engine allocates szOsFile bytes per open file: this head, then the
// system layer's own file right after it.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name;  // the engine keeps it valid until the file is closed
};
static_assert(sizeof(ShimFile) % 8 == 0);

struct Armed {
  std::mutex mutex;
  std::string folder;  // with its trailing '/'
  std::string database;  // the armed database's file
  DiskFaults* faults = nullptr;
};

Armed& armed() {
  static Armed* instance = new Armed();
  return *instance;
}

std::atomic<bool> g_armed{false};

// The statement the armed database's connection runs on this thread when it
// commits itself (run outside an explicit transaction, or a COMMIT, END or
// RELEASE): a failed step there fails that statement alone, as the statement
// seam's would. Inside a transaction the engine may roll the whole of it back
// on a full disk, so the step names its file only. Taken when the statement
// starts, so that naming a step never calls into a connection.
struct Running {
  sqlite3_stmt* stmt = nullptr;
  std::string file;  // the statement's own database
  std::string sql;
};
thread_local Running t_running;

bool ends_a_transaction(std::string_view sql) {
  for (std::string_view word : {"COMMIT", "END", "RELEASE"}) {
    if (sql.size() >= word.size() && std::equal(word.begin(), word.end(), sql.begin(), [](char a, char b) {
          return a == std::toupper(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

int trace_statement(unsigned event, void*, void* stmt, void* text) {
  auto* running = static_cast<sqlite3_stmt*>(stmt);
  if (event == SQLITE_TRACE_STMT) {
    const char* sql = static_cast<const char*>(text);
    // A trigger's own program runs inside the statement that fired it.
    if (sql != nullptr && std::string_view(sql).starts_with("--")) return 0;
    const char* own = sqlite3_sql(running);
    const std::string_view whole = own != nullptr ? own : "";
    sqlite3* conn = sqlite3_db_handle(running);
    const char* file = sqlite3_db_filename(conn, "main");
    if (file == nullptr || (sqlite3_get_autocommit(conn) == 0 && !ends_a_transaction(whole))) {
      t_running = {};
    } else {
      t_running = {running, file, std::string(whole)};
    }
  } else if (event == SQLITE_TRACE_PROFILE && t_running.stmt == running) {
    t_running = {};
  }
  return 0;
}

// " in <statement>" when the step, on `file`, is the running statement's own
// commit: of its database, its log or its journal.
std::string committing_statement(std::string_view file) {
  if (t_running.stmt == nullptr || t_running.file.empty() || !file.starts_with(t_running.file)) return "";
  const std::string_view rest = file.substr(t_running.file.size());
  if (!rest.empty() && rest != "-wal" && rest != "-journal") return "";
  return " in " + t_running.sql;
}

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_shim{};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

// False when this step of `file` must fail.
// A step of the shared index (`index`) changes nothing a new start reads: a
// kill waits for the next step of the database's own files.
// What becomes of a step: it runs, it fails, or it fails after its bytes
// reached the disk.
enum class Step { Runs, Fails, FailsLanded };

Step admit_step(const char* file_name, std::string_view what, bool index, bool by_hand);

Step admit(sqlite3_file* file, std::string_view what, bool index = false) {
  if (!g_armed.load(std::memory_order_relaxed)) return Step::Runs;
  return admit_step(reinterpret_cast<const ShimFile*>(file)->name, what, index, false);
}

// A step of a file the program writes by hand, under the file seam.
bool fails_by_hand(std::string_view step, const std::filesystem::path& path) {
  return admit_step(path.c_str(), step, false, true) != Step::Runs;
}

Step admit_step(const char* file_name, std::string_view what, bool index, bool by_hand) {
  // A background writer's (the error log's, on the same database) are no
  // command's steps: counted, they would fall between the command's own
  // at random.
  const bool background = db::thread_kept_out_of_write_faults();
  Armed& a = armed();
  std::lock_guard lock(a.mutex);
  if (a.faults == nullptr || file_name == nullptr) return Step::Runs;
  if (by_hand && !a.faults->files_too) return Step::Runs;
  if (background && !a.faults->background_too) return Step::Runs;
  const std::string_view name = file_name;
  if (!name.starts_with(a.folder) || name.substr(a.folder.size()).starts_with("logs/")) return Step::Runs;
  DiskFaults& faults = *a.faults;
  if (faults.syncs_only && what != "sync") return Step::Runs;
  if (!faults.reads_too && what == "read") return Step::Runs;
  ++faults.steps;
  faults.files.insert(std::string(name) + (index ? "-shm" : ""));
  if (faults.kill && !faults.failed.empty()) {
    if (index) return Step::Fails;
    if (!faults.killed) copy_database_files(a.database, faults.killed_copy);
    faults.killed = true;
    return Step::Fails;
  }
  const bool fail = faults.fail_at > 0 && (faults.stays ? faults.steps >= faults.fail_at : faults.steps == faults.fail_at);
  if (!fail) return Step::Runs;
  if (!faults.failed.empty()) return Step::Fails;
  faults.failed = std::string(what) + " " + std::string(name) +
                  (index ? "-shm" : by_hand ? "" : committing_statement(name));
  return faults.lands && !by_hand && !index ? Step::FailsLanded : Step::Fails;
}

int shim_close(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}
int shim_read(sqlite3_file* file, void* to, int amount, sqlite3_int64 offset) {
  if (admit(file, "read") != Step::Runs) return SQLITE_IOERR_READ;
  return real_of(file)->pMethods->xRead(real_of(file), to, amount, offset);
}
int shim_write(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  const Step step = admit(file, "write");
  if (step == Step::FailsLanded) (void)real_of(file)->pMethods->xWrite(real_of(file), from, amount, offset);
  if (step != Step::Runs) return SQLITE_FULL;
  return real_of(file)->pMethods->xWrite(real_of(file), from, amount, offset);
}
int shim_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int shim_sync(sqlite3_file* file, int flags) {
  const Step step = admit(file, "sync");
  if (step == Step::FailsLanded) (void)real_of(file)->pMethods->xSync(real_of(file), flags);
  if (step != Step::Runs) return SQLITE_IOERR_FSYNC;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int shim_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int shim_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int shim_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int shim_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int shim_file_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int shim_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int shim_device(sqlite3_file* file) { return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)); }
// The shared index grows by a write of its file's last byte of each new
// page, one the disk can refuse as any other write.
int shim_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** at) {
  if (extend != 0 && g_armed.load(std::memory_order_relaxed)) {
    const auto* shim = reinterpret_cast<const ShimFile*>(file);
    std::error_code ec;
    const auto has = shim->name != nullptr ? std::filesystem::file_size(std::string(shim->name) + "-shm", ec) : 0;
    if (!ec && has < static_cast<std::uintmax_t>(page + 1) * static_cast<std::uintmax_t>(size) &&
        admit(file, "write", true) != Step::Runs) {
      *at = nullptr;
      return SQLITE_IOERR_SHMSIZE;
    }
  }
  return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, at);
}
// The code a shared lock of the shared index is refused with while armed, 0
// for none; each refusal counted. A background writer's (the error log's)
// are refused only with `background_too`: counted, they would fall between
// the reads of the test at random.
int shared_lock_refusal(sqlite3_file* file) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  const bool background = db::thread_kept_out_of_write_faults();
  const auto* shim = reinterpret_cast<const ShimFile*>(file);
  Armed& a = armed();
  std::lock_guard lock(a.mutex);
  if (a.faults == nullptr || a.faults->shared_lock_refusal == 0 || shim->name == nullptr ||
      !std::string_view(shim->name).starts_with(a.folder) || (background && !a.faults->background_too)) {
    return 0;
  }
  ++a.faults->refused_locks;
  return a.faults->shared_lock_refusal;
}

int shim_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  if ((flags & SQLITE_SHM_LOCK) != 0 && (flags & SQLITE_SHM_SHARED) != 0) {
    if (const int refused = shared_lock_refusal(file); refused != 0) return refused;
  }
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int shim_shm_unmap(sqlite3_file* file, int remove) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), remove);
}
int shim_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** at) {
  return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, at);
}
int shim_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* at) {
  return real_of(file)->pMethods->xUnfetch(real_of(file), offset, at);
}

// The system layer's files answer version 3 (shared memory and mapping) or,
// for some locking styles, 1; each gets a table of its own version.
constexpr sqlite3_io_methods methods_of_version(int version) {
  return sqlite3_io_methods{version,        shim_close,      shim_read,         shim_write,         shim_truncate,
                            shim_sync,      shim_file_size,  shim_lock,         shim_unlock,        shim_check_reserved,
                            shim_file_control, shim_sector_size, shim_device,   shim_shm_map,       shim_shm_lock,
                            shim_shm_barrier,  shim_shm_unmap,   shim_fetch,    shim_unfetch};
}
constexpr sqlite3_io_methods kMethods[] = {methods_of_version(1), methods_of_version(2), methods_of_version(3)};

int shim_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->name = name;
  shim->base.pMethods = nullptr;
  const int rc = g_real->xOpen(g_real, name, shim->real, flags, out_flags);
  const sqlite3_io_methods* real = shim->real->pMethods;
  if (real != nullptr) {
    const int version = real->iVersion < 1 ? 1 : real->iVersion > 3 ? 3 : real->iVersion;
    shim->base.pMethods = &kMethods[version - 1];
  }
  return rc;
}

platform::FileFaults& by_hand_seam() {
  static platform::FileFaults seam{.decide = &fails_by_hand};
  return seam;
}

}  // namespace

void copy_database_files(const std::string& database, const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const fs::path from(database);
  for (const std::string suffix : {"", "-wal", "-journal"}) {
    const fs::path file = from.string() + suffix;
    const fs::path to = fs::path(folder) / (from.filename().string() + suffix);
    std::error_code ec;
    fs::remove(to, ec);
    if (fs::exists(file)) fs::copy_file(file, to, fs::copy_options::overwrite_existing);
  }
}

void install_disk_fault_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_real = sqlite3_vfs_find(nullptr);
    g_shim = *g_real;  // the system layer's own calls, with its own data
    g_shim.zName = kDiskFaultVfs;
    g_shim.pNext = nullptr;
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = shim_open;
    sqlite3_vfs_register(&g_shim, 1);
  });
}

// The file seam's lock is taken before this layer's (a step by hand asks
// this layer while the seam holds its own), so it is armed and disarmed
// outside this layer's lock.
void disarm_disk_faults() {
  bool files_too = false;
  {
    Armed& a = armed();
    std::lock_guard lock(a.mutex);
    files_too = a.faults != nullptr && a.faults->files_too;
    a.faults = nullptr;
  }
  if (files_too) platform::for_test_arm_file_faults(nullptr);
  g_armed.store(false, std::memory_order_relaxed);
}

bool arm_disk_faults(db::Database& db, DiskFaults* faults) {
  disarm_disk_faults();
  if (faults == nullptr) return true;
  sqlite3_vfs* vfs = nullptr;
  std::string database;
  {
    auto guard = db.lock();
    database = guard.conn().file_name();
    sqlite3* raw = guard.conn().raw();
    if (sqlite3_file_control(raw, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK) return false;
    if (vfs != &g_shim) return false;
    // Left on after the disarming: it only notes statements, on this
    // connection alone (one the command opens itself names its files only).
    sqlite3_trace_v2(raw, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &trace_statement, nullptr);
  }
  t_running = {};
  {
    Armed& a = armed();
    std::lock_guard lock(a.mutex);
    a.folder = db.data_dir().string() + "/";
    a.database = database;
    a.faults = faults;
  }
  g_armed.store(true, std::memory_order_relaxed);
  if (faults->files_too) platform::for_test_arm_file_faults(&by_hand_seam());
  return true;
}

}  // namespace mq::testing
