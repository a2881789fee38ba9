// Keeping the running program before an update replaces it, so that a
// rollback can return to it.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "platform/file_sync.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRollbackLogTarget = "app_lib::rollback";
constexpr std::size_t kArchivesKept = 2;

// Through a temporary name, so a half-copied file never stands at the
// destination.
Result<void> copy_program(const fs::path& from, const fs::path& to) {
  fs::path temporary = to;
  temporary += ".tmp";
  auto copied = platform::copy_file_synced(from, temporary);
  std::error_code ec;
  if (copied.ok()) {
    fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
    if (ec) copied = system_failure(ec);
  }
  if (copied.ok()) copied = platform::rename_file(temporary, to);
  if (!copied.ok()) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return copied;
}

void trim_archives(const fs::path& folder) {
  struct Entry {
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Entry> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    auto modified = it->last_write_time(entry_ec);
    // An unreadable time counts as the oldest.
    if (entry_ec) modified = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{});
    files.push_back(Entry{modified, it->path()});
  }
  if (files.size() <= kArchivesKept) return;
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
  for (std::size_t i = 0; i + kArchivesKept < files.size(); ++i) {
    std::error_code ignored;
    fs::remove(files[i].path, ignored);
  }
}

// The version and its archive together: a rollback never reads one without
// the other.
Result<void> record_archived_version(db::Database& db, std::string_view version, const fs::path& archive) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando el registro de versiones", tx.error());
  TRY(rollback_meta_set(c, "rollback_previous_version", version));
  TRY(rollback_meta_set(c, "rollback_previous_installer_path", archive.string()));
  TRY(tx->commit("Error guardando el registro de versiones"));
  return success();
}

}  // namespace

void archive_installer_for_rollback(db::Database& db, std::string_view running_version) {
  auto data_dir = platform::data_dir();
  if (!data_dir.ok()) return;
  const auto destination = archived_program_path(data_dir.value(), running_version);
  if (!destination) return;
  std::error_code ec;
  fs::create_directories(destination->parent_path(), ec);
  if (ec) return;
  auto program = platform::running_program_file();
  if (!program.ok()) return;

  if (!fs::exists(*destination, ec)) {
    auto copied = copy_program(program.value(), *destination);
    if (!copied.ok()) {
      log::warn(kRollbackLogTarget, "[ROLLBACK] No se pudo archivar ejecutable para rollback ({}): {}",
                destination->string(), copied.error().message);
    }
  }

  if (auto recorded = record_archived_version(db, running_version, *destination); !recorded.ok()) {
    log::warn(kRollbackLogTarget, "[ROLLBACK] No se pudo registrar la versión previa v{}: {}", running_version,
              recorded.error().message);
  } else {
    log::info(kRollbackLogTarget, "[ROLLBACK] Versión previa archivada: v{} en {}", running_version, destination->string());
  }
  trim_archives(destination->parent_path());
}

}  // namespace mq
