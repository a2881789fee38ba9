// The two procedures every user of the active database file goes through:
// the consistent copy of the live database, and the swap of the file the
// live connection works on (company switch, restores, reset), with what the
// start-up does about a swap it did not see end.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/gate.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }
namespace mq::error_log { class ErrorLog; }

namespace mq::database_files {

// A copy of the live database as one committed state: SQLite's online backup
// from a read connection, inside its read transaction, into a new 0600 file beside
// `target`, flushed to disk and renamed over `target` (an existing file of
// that name is replaced). On failure nothing is left but what was at
// `target` before; the error is the engine's or the system's text. The
// folder must exist.
Result<void> copy_live_database(db::Database& db, const std::filesystem::path& target);

// The same in two steps, for a caller that records the copy in the database
// in the transaction that names it: the copy, flushed, under a temporary
// name beside `target` that no listing takes (a kill leaves it to
// remove_interrupted_copies); then the rename over `target` and the folder's
// flush. A failed rename removes the copy; remove_live_database_copy removes
// one that is not to be named.
Result<std::filesystem::path> copy_live_database_unnamed(db::Database& db, const std::filesystem::path& target);
Result<void> name_live_database_copy(const std::filesystem::path& copy, const std::filesystem::path& target);
void remove_live_database_copy(const std::filesystem::path& copy);

// The temporary files of copies that were cut off (the process killed or the
// machine stopped) removed from `folder`, each logged. Only for a folder this
// program alone writes copies into, while no copy runs: the start-up's.
void remove_interrupted_copies(const std::filesystem::path& folder);

// The files beside a database file that the engine could read as belonging
// to it: "-wal", "-shm" and "-journal" appended, and the extension replaced
// by "db-wal" and "db-shm" (appended when it has none). Some name the same
// file for a ".db".
std::vector<std::filesystem::path> database_companions(const std::filesystem::path& file);

// The old active file a replacement keeps until the restarted program has
// opened the new one.
std::filesystem::path previous_database_path(const std::filesystem::path& file);

// The steps of a swap, in their order. A swap without a replacement file
// (the company switch) runs Reopen and Migrate only.
enum class SwapStep {
  Stage,         // the replacement moved (or copied) beside the active file
  Check,         // the staged file opened, made self-contained and checked
  LeaveLog,      // the error-log writer lets go of the active file
  Release,       // the live connection lets go of the active file
  KeepPrevious,  // the active file kept as previous_database_path
  Companions,    // the active file's stale companions removed
  Rename,        // the staged file renamed over the active file
  Reopen,        // the live connection opened on the active file
  Migrate,       // the active file brought up to date
};
inline constexpr std::array<SwapStep, 9> kSwapSteps = {
    SwapStep::Stage,      SwapStep::Check,  SwapStep::LeaveLog, SwapStep::Release, SwapStep::KeepPrevious,
    SwapStep::Companions, SwapStep::Rename, SwapStep::Reopen,   SwapStep::Migrate};

struct DatabaseSwap {
  // The active file once the swap is done.
  std::filesystem::path file;
  // A prepared database file that takes the place of `file`, on which the
  // live connection works now (a restore); it is moved away (copied when on
  // another file system) and is not there afterwards. Without one the live
  // connection moves from `from` to `file` as that file is (the company
  // switch).
  std::optional<std::filesystem::path> replacement;
  std::filesystem::path from;
  // The sentences answered when a step fails, each followed by the cause.
  // An empty migrate_failed answers the migration's own text.
  std::string release_failed;  // LeaveLog, Release
  std::string replace_failed;  // Stage, Check, KeepPrevious, Companions, Rename
  std::string reopen_failed;
  std::string migrate_failed;
  // A failure after the rename whose way back failed too: the outcome is
  // unknown until the next start, which says which file it works on.
  std::string undecided =
      "No se pudo confirmar si la base de datos quedó reemplazada: falló después del cambio de archivo y no se pudo "
      "volver a la anterior. Reinicia el programa antes de seguir trabajando; al abrir dirá con qué base trabaja. "
      "Causa: ";
  // Runs once a failure has put the old file back, before the live
  // connection goes back to it (the switch puts its profile list back).
  std::function<void()> on_going_back;
  // Runs with the live connection on the new file, before the migration.
  std::function<void()> before_migration;
  // Runs on the migrated new file as the swap's last step: what must be in
  // it for the swap to count (a reset's support password). A failure goes
  // back to the old file as a failed step does, answering its error.
  std::function<Result<void>()> after_migration;
  // The error log that follows the active file; null is the process's.
  error_log::ErrorLog* error_log = nullptr;
};

// Puts the live database on `swap.file`, with the command road closed by the
// caller (Gate::close_for_swap(kSwapWait)) for the whole swap.
//
// With a replacement: the file is moved beside the active one and checked
// (it must open and pass PRAGMA quick_check; its journal is folded in, so it
// needs no companion); the error-log writer and the live connection let go
// of the active file (its write-ahead log folded in first); the active file
// is kept as previous_database_path; its stale companions are removed; the
// staged file is renamed over it, so there is always a complete active file
// and no foreign log is ever read into the new one; then the live connection
// reopens it, it is migrated, and the error log follows it. Until the
// rename nothing of the active file has changed. A failure of any step after
// the check puts the old file back, reopens it and lets the error log
// follow it; a failure before leaves nothing behind. From before the active
// file is kept until the swap has finished or gone back, a mark beside it
// says the swap is under way (forget_replaced_database reads it); a swap
// finding a marked previous file of an earlier one refuses.
//
// Without one: the live connection reopens on `file` and migrates it; a
// failed migration goes back to `from`. The error log follows on success.
Result<void> swap_database_file(db::Database& db, const command::Gate::SwapHold& road_closed,
                                const DatabaseSwap& swap);

// Test seam: runs before each step of every swap; an error stands for the
// failure of that step. Empty: nothing runs.
void for_test_set_swap_step_hook(std::function<Result<void>(SwapStep)> hook);

// The start-up's open of the active file. When the file does not open, or
// is missing, while a replacement's previous_database_path exists, that file
// is put back in its place (logged) and opened instead.
Result<std::unique_ptr<db::Database>> open_active_database(const std::filesystem::path& file,
                                                           std::filesystem::path data_dir);

// Once the start-up has opened and migrated the active file: the previous
// file a replacement kept, a staged file an interrupted swap left, and the
// companions of both (their logs, journals and the copy of the previous
// file under way) are removed, each logged. A previous file of a swap that
// neither finished nor went back (its mark is still there) is never
// removed: it is set aside under "<file>.sin-confirmar-<n>" (or left where it
// is when that fails, and then no later swap replaces it), logged, and the
// answer is the Spanish sentence for the user that says so; none otherwise.
std::optional<std::string> forget_replaced_database(const std::filesystem::path& file);

// The previous files set aside as "<file>.sin-confirmar-<n>" that are still
// there, regular files only, in the order of their numbers.
std::vector<std::filesystem::path> unconfirmed_previous_copies(const std::filesystem::path& file);

}  // namespace mq::database_files
