// The swap of the file under the live connection, shared by the company
// switch and the restores, and the start-up's side of a swap it did not see
// end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "error_log/error_log.hpp"
#include "platform/file_sync.hpp"
#include "database_files/database_file.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSwapLogTarget = "app_lib::commands::support";

std::mutex g_swap_hook_mutex;
std::function<Result<void>(SwapStep)> g_swap_hook;  // guarded by g_swap_hook_mutex

Result<void> before_step(SwapStep step) {
  std::function<Result<void>(SwapStep)> hook;
  {
    std::lock_guard lock(g_swap_hook_mutex);
    hook = g_swap_hook;
  }
  if (hook) return hook(step);
  return success();
}

Error errno_error(int err) { return system_failure(err); }

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

fs::path staged_path(const fs::path& file) { return fs::path(file.string() + ".incoming"); }

// Beside the active file from before the previous file is kept until the
// swap has finished or gone back: while it is there, the start cannot tell
// whether the previous file is the data the user was last told is in use.
fs::path swap_mark_path(const fs::path& file) { return fs::path(file.string() + ".swapping"); }

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<void> remove_if_there(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_error(errno);
  return success();
}

Result<void> remove_companions(const fs::path& file) {
  for (const auto& companion : database_companions(file)) TRY(remove_if_there(companion));
  return success();
}

// A database file that carries its whole content: no journal beside it, and
// no log or an empty one. A file whose log could not be folded in (a write
// of the checkpoint failed) is half of a database without it.
Result<void> require_folded_log(const fs::path& file) {
  struct stat st {};
  const fs::path journal(file.string() + "-journal");
  if (::lstat(journal.c_str(), &st) == 0) return Error{"queda un diario sin aplicar: " + journal.string()};
  if (errno != ENOENT) return errno_error(errno);
  const fs::path wal(file.string() + "-wal");
  if (::lstat(wal.c_str(), &st) != 0) return errno == ENOENT ? success() : errno_error(errno);
  if (st.st_size != 0) return Error{"queda un registro de escritura sin incorporar: " + wal.string()};
  return success();
}

// The replacement beside the active file, where the last rename is atomic.
// What a killed swap left under the staged name goes first: a log left there
// would be read into the new file. The replacement's own log must be folded
// in already: it does not move with the file.
Result<void> stage(const fs::path& replacement, const fs::path& staged) {
  TRY(require_folded_log(replacement));
  TRY(remove_if_there(staged));
  TRY(remove_companions(staged));
  if (platform::rename_file(replacement, staged).ok()) {
    (void)::chmod(staged.c_str(), 0600);
    return success();
  }
  if (errno != EXDEV) return errno_error(errno);
  TRY(platform::copy_file_synced(replacement, staged));
  (void)::unlink(replacement.c_str());
  return success();
}

// The staged file must be a database that opens and passes the quick check;
// in rollback-journal mode it carries its whole content in the one file.
Result<void> check_staged(const fs::path& staged) {
  auto conn = TRY(db::open_outside_connection(staged));
  std::string mode;
  {
    auto journal = TRY(conn->prepare("PRAGMA journal_mode=DELETE"));
    if (TRY(journal.step())) mode = journal.text(0);
  }
  if (mode != "delete") return Error{"no se pudo dejar la copia en un solo archivo (" + mode + ")"};
  std::string verdict = "error";
  {
    auto check = TRY(conn->prepare("PRAGMA quick_check"));
    if (TRY(check.step())) verdict = check.text(0);
  }
  if (verdict != "ok") return db::failed_integrity_check("no pasó la comprobación", verdict, db::CheckedFile::Copy);
  TRY(conn->close());
  TRY(require_folded_log(staged));
  return platform::sync_file(staged);
}

// The live connection's write-ahead log folded into the file, then the file
// let go: no committed change of the old file stays in a companion.
Result<void> release(db::Database& db) {
  {
    auto guard = db.lock();
    auto checkpoint = TRY(guard.conn().prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (TRY(checkpoint.step()) && checkpoint.int64(0) != 0) {
      return Error{"la base de datos sigue en uso por otra conexión", ErrorKind::Busy};
    }
  }
  return db::release_database_file(db);
}

// A second name for the active file; a copy where the file system has no
// links.
Result<void> keep_previous(const fs::path& file, const fs::path& previous) {
  TRY(remove_if_there(previous));
  if (::link(file.c_str(), previous.c_str()) != 0) {
    const int err = errno;
    if (err != EPERM && err != EXDEV && err != EMLINK && err != EOPNOTSUPP) return errno_error(err);
    const fs::path copying(previous.string() + ".tmp");
    TRY(platform::copy_file_synced(file, copying));
    if (!platform::rename_file(copying, previous).ok()) {
      const int failed = errno;
      (void)::unlink(copying.c_str());
      return errno_error(failed);
    }
  }
  platform::sync_folder(folder_of(file));
  return success();
}

Result<void> rename_into_place(const fs::path& staged, const fs::path& file) {
  if (!platform::rename_file(staged, file).ok()) return errno_error(errno);
  platform::sync_folder(folder_of(file));
  return success();
}

Error with_cause(const std::string& sentence, const Error& cause) {
  return Error{sentence + cause.message, cause.kind};
}

error_log::ErrorLog& log_of(const DatabaseSwap& swap) {
  return swap.error_log != nullptr ? *swap.error_log : error_log::process_error_log();
}

void go_back_to(db::Database& db, const fs::path& file) {
  auto reopened = db::reopen_database(db, file);
  if (!reopened.ok()) {
    log::error(kSwapLogTarget, "No se pudo volver a la base de datos anterior: {}", reopened.error().message);
  }
}

// A file's identity, which a rename keeps: the start tells by it which of
// the two files ended under the active name.
std::string identity_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

constexpr std::string_view kMarkActiveKey = "activa ";
constexpr std::string_view kMarkStagedKey = "nueva ";

Result<void> mark_swap(const fs::path& file) {
  return platform::replace_file(swap_mark_path(file), "una base de datos se está reemplazando\n" +
                                                          std::string(kMarkActiveKey) + identity_of(file) + "\n" +
                                                          std::string(kMarkStagedKey) +
                                                          identity_of(staged_path(file)) + "\n");
}

// Which file the mark's swap left under the active name: the one it
// replaced, the one put in its place, or neither it knows of.
enum class LeftActive { Replaced, Replacement, Unknown };

LeftActive left_active(const fs::path& file) {
  std::ifstream mark(swap_mark_path(file));
  const std::string now = identity_of(file);
  std::string line;
  LeftActive left = LeftActive::Unknown;
  while (!now.empty() && std::getline(mark, line)) {
    if (line == std::string(kMarkActiveKey) + now) left = LeftActive::Replaced;
    if (line == std::string(kMarkStagedKey) + now) left = LeftActive::Replacement;
  }
  return left;
}

// The swap finished or went back. Unremoved, the mark only makes the next
// start keep the previous file.
void unmark_swap(const fs::path& file) {
  if (auto removed = remove_if_there(swap_mark_path(file)); !removed.ok()) {
    log::warn(kSwapLogTarget, "No se pudo borrar la marca del reemplazo {}: {}", swap_mark_path(file).string(),
              removed.error().message);
    return;
  }
  platform::sync_folder(folder_of(file));
}

// Where a failed replacement stands, so that going back undoes exactly what
// was done.
struct ReplacementProgress {
  bool left_file = false;  // the error log and the live connection let go
  bool marked = false;
  bool kept_previous = false;
  bool renamed = false;
};

// False when the swap neither finished nor went back: the old file could
// not be put back after the rename, or the live connection stays off the
// file.
bool put_old_file_back(db::Database& db, const DatabaseSwap& swap, const ReplacementProgress& done) {
  const fs::path& file = swap.file;
  const fs::path previous = previous_database_path(file);
  // The mark goes only once the old file is the active one again.
  bool back = true;
  if (done.renamed) {
    db::release_database_file(db).ignore("going back already: the rename below says whether the old file returns");
    auto restored = remove_companions(file);
    if (restored.ok()) restored = platform::rename_file(previous, file);
    if (!restored.ok()) {
      back = false;
      log::error(kSwapLogTarget, "No se pudo reponer la base de datos anterior {}: {}", previous.string(),
                 restored.error().message);
    }
    platform::sync_folder(folder_of(file));
  } else if (done.kept_previous) {
    // A second name of the active file: harmless if it stays.
    back = remove_if_there(previous).ok();
  }
  if (done.marked && back) unmark_swap(file);
  remove_if_there(staged_path(file)).ignore("a leftover beside the file is never opened");
  if (swap.on_going_back) swap.on_going_back();
  if (!done.left_file) return back;
  go_back_to(db, file);
  // Off every file (the stand-in in memory has no name): the reads put the
  // live connection back on the one the next start opens, once the disk
  // lets them.
  const bool off_file = db.lock().conn().file_name().empty();
  if (off_file) db.reopen_when_read(file.string(), [](const std::string& at) { return db::open_connection(at); });
  log_of(swap).follow_database(file);
  return back && !off_file;
}

// A failure whose way back failed too: which file the program works on
// is the next start's to say.
Error undecided(const DatabaseSwap& swap, const Error& cause) {
  return Error{swap.undecided + cause.message, ErrorKind::Unconfirmed};
}

Result<void> replace_active_file(db::Database& db, const DatabaseSwap& swap, const fs::path& replacement) {
  const fs::path& file = swap.file;
  const fs::path staged = staged_path(file);
  ReplacementProgress done;
  const auto fail = [&](const std::string& sentence, const Error& cause) -> Error {
    if (!put_old_file_back(db, swap, done) && done.renamed) return undecided(swap, cause);
    return with_cause(sentence, cause);
  };
  const auto run = [&](SwapStep step, const std::string& sentence, auto&& work) -> Result<void> {
    auto hooked = before_step(step);
    if (!hooked.ok()) return fail(sentence, hooked.error());
    auto worked = work();
    if (!worked.ok()) return fail(sentence, worked.error());
    return success();
  };

  TRY(run(SwapStep::Stage, swap.replace_failed, [&] { return stage(replacement, staged); }));
  TRY(run(SwapStep::Check, swap.replace_failed, [&] { return check_staged(staged); }));
  done.left_file = true;
  TRY(run(SwapStep::LeaveLog, swap.release_failed, [&]() -> Result<void> {
    log_of(swap).leave_database();
    return success();
  }));
  TRY(run(SwapStep::Release, swap.release_failed, [&] { return release(db); }));
  TRY(run(SwapStep::KeepPrevious, swap.replace_failed, [&]() -> Result<void> {
    if (!exists_no_follow(file)) return success();
    // A previous file the start could not judge is never replaced.
    if (exists_no_follow(swap_mark_path(file)) && exists_no_follow(previous_database_path(file))) {
      return Error{"queda sin confirmar el reemplazo anterior (" + previous_database_path(file).string() + ")"};
    }
    TRY(mark_swap(file));
    done.marked = true;
    TRY(keep_previous(file, previous_database_path(file)));
    done.kept_previous = true;
    return success();
  }));
  TRY(run(SwapStep::Companions, swap.replace_failed, [&] { return remove_companions(file); }));
  TRY(run(SwapStep::Rename, swap.replace_failed, [&]() -> Result<void> {
    TRY(rename_into_place(staged, file));
    done.renamed = done.kept_previous;
    return success();
  }));
  TRY(run(SwapStep::Reopen, swap.reopen_failed, [&] { return db::reopen_database(db, file); }));
  if (swap.before_migration) swap.before_migration();
  TRY(run(SwapStep::Migrate, swap.migrate_failed, [&] { return db::migrate(db); }));
  if (swap.after_migration) {
    if (auto finished = swap.after_migration(); !finished.ok()) {
      if (!put_old_file_back(db, swap, done) && done.renamed) return undecided(swap, finished.error());
      return std::move(finished).error();
    }
  }
  log_of(swap).follow_database(file);
  if (done.marked) unmark_swap(file);
  return success();
}

Result<void> move_to_file(db::Database& db, const DatabaseSwap& swap) {
  auto reopened = before_step(SwapStep::Reopen);
  if (reopened.ok()) reopened = db::reopen_database(db, swap.file);
  if (!reopened.ok()) {
    if (swap.on_going_back) swap.on_going_back();
    return with_cause(swap.reopen_failed, reopened.error());
  }
  if (swap.before_migration) swap.before_migration();
  auto migrated = before_step(SwapStep::Migrate);
  if (migrated.ok()) migrated = db::migrate(db);
  if (!migrated.ok()) {
    if (swap.on_going_back) swap.on_going_back();
    go_back_to(db, swap.from);
    return with_cause(swap.migrate_failed, migrated.error());
  }
  if (swap.after_migration) {
    if (auto finished = swap.after_migration(); !finished.ok()) {
      if (swap.on_going_back) swap.on_going_back();
      go_back_to(db, swap.from);
      return std::move(finished).error();
    }
  }
  log_of(swap).follow_database(swap.file);
  return success();
}

}  // namespace

std::vector<fs::path> database_companions(const fs::path& file) {
  fs::path replaced = file;
  replaced.replace_extension("db-wal");
  fs::path replaced_shm = file;
  replaced_shm.replace_extension("db-shm");
  return {file.string() + "-wal", file.string() + "-shm", file.string() + "-journal", replaced, replaced_shm};
}

fs::path previous_database_path(const fs::path& file) { return fs::path(file.string() + ".previous"); }

Result<void> swap_database_file(db::Database& db, const command::Gate::SwapHold& /*road_closed*/,
                                const DatabaseSwap& swap) {
  if (swap.replacement) return replace_active_file(db, swap, *swap.replacement);
  return move_to_file(db, swap);
}

void for_test_set_swap_step_hook(std::function<Result<void>(SwapStep)> hook) {
  std::lock_guard lock(g_swap_hook_mutex);
  g_swap_hook = std::move(hook);
}

Result<std::unique_ptr<db::Database>> open_active_database(const fs::path& file, fs::path data_dir) {
  const fs::path previous = previous_database_path(file);
  if (!exists_no_follow(previous)) return db::open_database(file, std::move(data_dir));
  Result<std::unique_ptr<db::Database>> opened = Error{"the active database file is missing"};
  if (exists_no_follow(file)) {
    opened = db::open_database(file, data_dir);
    if (opened.ok()) return opened;
  }
  auto restored = remove_companions(file);
  if (restored.ok() && ::rename(previous.c_str(), file.c_str()) != 0) restored = errno_error(errno);
  if (!restored.ok()) {
    log::error("app_lib", "[ARRANQUE] La base de datos activa no abrió ({}) y no se pudo reponer la anterior: {}",
               opened.error().message, restored.error().message);
    return opened;
  }
  platform::sync_folder(folder_of(file));
  log::warn("app_lib", "[ARRANQUE] La base de datos activa no abrió ({}); se repuso la anterior a su reemplazo.",
            opened.error().message);
  return db::open_database(file, std::move(data_dir));
}

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Read by the backups list: never rename.
constexpr std::string_view kUnconfirmedInfix = ".sin-confirmar-";

// The previous file of a swap that neither finished nor went back, put under
// a name no swap or start touches; why not when it cannot be.
Result<fs::path> set_unconfirmed_previous_aside(const fs::path& file, const fs::path& previous) {
  for (int n = 1; n < 1000; ++n) {
    const fs::path aside(file.string() + std::string(kUnconfirmedInfix) + std::to_string(n));
    if (exists_no_follow(aside)) continue;
    TRY(platform::rename_file(previous, aside));
    platform::sync_folder(folder_of(file));
    return aside;
  }
  return Error{"no queda un nombre libre para apartarlo"};
}

}  // namespace

std::optional<std::string> forget_replaced_database(const fs::path& file) {
  const fs::path previous = previous_database_path(file);
  const fs::path mark = swap_mark_path(file);
  std::optional<std::string> notice;
  bool keep_mark = false;
  // Marked, the swap neither finished nor went back: the previous file may
  // be the data the user was last told is in use (a refused restore whose
  // way back failed), or the active one may (a swap cut off after its
  // rename). Only a second name of the active file is nothing to keep.
  if (exists_no_follow(mark) && exists_no_follow(previous) && !same_file(previous, file)) {
    // Where it cannot be set aside it stays, and so does the mark, for the
    // next start to judge again.
    fs::path kept = previous;
    const auto aside = set_unconfirmed_previous_aside(file, previous);
    if (aside.ok()) {
      kept = *aside;
    } else {
      keep_mark = true;
      log::warn("app_lib", "[ARRANQUE] No se pudo apartar {}: {}", previous.string(), aside.error().message);
    }
    const LeftActive left = left_active(file);
    const std::string in_use = left == LeftActive::Replacement ? "la que la reemplazó (la restaurada o la de la empresa elegida)"
                               : left == LeftActive::Replaced  ? "la misma que antes del reemplazo"
                                                               : "la que está en uso";
    log::warn("app_lib",
              "[ARRANQUE] Un reemplazo de la base de datos no terminó de forma confirmada; se conservan la base en uso "
              "({}) y la anterior ({}).",
              in_use, kept.string());
    notice = "Un reemplazo de la base de datos (una restauración o un cambio de empresa) no terminó de forma "
             "confirmada. El programa trabaja con " + in_use + ". Se conservan las dos bases: la que está en uso y "
             "la anterior, guardada como " + kept.string() +
             ". Revisa que los datos en uso sean los correctos antes de seguir trabajando; si no lo son, pide ayuda "
             "a soporte y no borres ese archivo. Si lo son, bórralo desde Respaldos, donde aparece como base "
             "anterior sin confirmar.";
  }
  std::vector<fs::path> stale = {staged_path(file)};
  if (!keep_mark) stale.insert(stale.end(), {previous, fs::path(previous.string() + ".tmp"), mark});
  for (auto& companion : database_companions(staged_path(file))) stale.push_back(std::move(companion));
  if (!keep_mark) {
    for (auto& companion : database_companions(previous)) stale.push_back(std::move(companion));
  }
  for (const fs::path& left : stale) {
    if (!exists_no_follow(left)) continue;
    auto removed = remove_if_there(left);
    if (removed.ok()) {
      log::info("app_lib", "[ARRANQUE] Se borró {}, que quedó de un reemplazo de la base de datos.", left.string());
    } else {
      log::warn("app_lib", "[ARRANQUE] No se pudo borrar {}: {}", left.string(), removed.error().message);
    }
  }
  return notice;
}

std::vector<fs::path> unconfirmed_previous_copies(const fs::path& file) {
  const std::string prefix = file.filename().string() + std::string(kUnconfirmedInfix);
  std::vector<std::pair<int, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder_of(file), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 3) continue;
    const std::string_view number = std::string_view(name).substr(prefix.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::error_code status_ec;
    if (!fs::is_regular_file(it->symlink_status(status_ec))) continue;
    found.emplace_back(std::stoi(std::string(number)), it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> copies;
  for (auto& [n, path] : found) copies.push_back(std::move(path));
  return copies;
}

}  // namespace mq::database_files
