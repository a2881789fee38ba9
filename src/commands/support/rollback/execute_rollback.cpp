// Going back to the version that ran before the last update: a safety copy
// of the database, the blacklist, the earlier program started through the
// stable link, and the end of this program.
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "commands/support/rollback/hooks.hpp"
#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/time/local_stamp.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "platform/install_layout.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "database_files/database_file.hpp"
#include "updater/program_exit.hpp"
#include "platform/file_sync.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRollbackLog = "app_lib::rollback";
constexpr std::chrono::milliseconds kExitDelay{600};

struct Target {
  std::string version;
  fs::path archived;
};

// The earlier version's folder in the per-user install, made from the
// archived program when it is gone, becomes the one the stable link names;
// the program starts through the link with this program's arguments.
Result<void> install_and_start(const Target& target) {
  const auto layout = TRY(platform::install_layout());
  const fs::path name = TRY(platform::running_program_file()).filename();
  std::error_code ec;
  if (!fs::exists(layout.version_dir(target.version) / "bin" / name, ec)) {
    auto staging = TRY(platform::StagingFolder::create(layout));
    const fs::path files = staging.path() / "files";
    fs::create_directories(files / "bin", ec);
    if (!ec) fs::copy_file(target.archived, files / "bin" / name, ec);
    if (!ec) {
      fs::permissions(files / "bin" / name, fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec, ec);
    }
    if (ec) return system_failure(ec);
    TRY(platform::place_version(layout, target.version, files));
  }
  TRY(platform::switch_current(layout, target.version));
  auto args = platform::running_program_args();
  if (!args.empty()) args.erase(args.begin());
  auto started = platform::start_program(layout.current() / "bin" / name, args);
  if (!started.ok()) return started.error();
  return success();
}

Result<Target> read_target(db::Database& db, const fs::path& data_dir) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const auto version = TRY(rollback_meta_read(c, "rollback_previous_version"));
  if (!version) return Error{"No se encontró el registro de la versión anterior."};
  if (!TRY(rollback_meta_read(c, "rollback_previous_installer_path"))) {
    return Error{"No se encontró la ruta del instalador de la versión anterior."};
  }
  const auto archived = archived_program_path(data_dir, *version);
  if (!archived) return Error{fmt::format("La versión anterior registrada no es válida: {}", *version)};
  if (auto warning = TRY(rollback_compat_warning(c, *version))) return Error{*warning};
  return Target{*version, *archived};
}

// The way back is recorded before the earlier program starts: a rollback
// that could not record it does not go ahead.
Result<void> record_rollback(db::Database& db, std::string_view running_version) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando el registro de versiones", tx.error());
  TRY(rollback_meta_set(c, "rollback_blacklisted_version", running_version));
  TRY(rollback_meta_set(c, "rollback_error_banner_active", "0"));
  TRY(rollback_meta_set(c, "rollback_executed_at", time::now_rfc3339()));
  TRY(tx->commit("Error guardando el registro de versiones"));
  return success();
}

}  // namespace

Result<std::string> execute_rollback(db::Database& db) { return execute_rollback_from(db, kRunningVersion); }

Result<std::string> execute_rollback_from(db::Database& db, std::string_view running_version) {
  auto data_dir = platform::data_dir();
  if (!data_dir.ok()) return Error{fmt::format("Error obteniendo app_data_dir: {}", data_dir.error().message)};
  const Target target = TRY(read_target(db, data_dir.value()));

  std::error_code ec;
  if (!fs::exists(target.archived, ec)) {
    return Error{fmt::format("El archivo instalador anterior no existe en el disco: {}", target.archived.string())};
  }
  const fs::path backups = data_dir.value() / "backups";
  if (auto made = platform::make_private_folders(backups); !made.ok()) {
    return Error{fmt::format("Error creando carpeta backups: {}", made.error().message)};
  }

  const fs::path copy =
      backups / fmt::format("pre_rollback_v{}_a_v{}_{}.db", running_version, target.version,
                            time::local_file_stamp(time::now()));
  {
    auto guard = db.lock();
    // The copy below must hold every committed write.
    if (auto flushed = guard.conn().exec("PRAGMA wal_checkpoint(TRUNCATE);"); !flushed.ok()) {
      return db::db_error("Error creando snapshot de seguridad antes del rollback", flushed.error());
    }
  }
  auto copied = database_files::copy_live_database(db, copy);
  if (!copied.ok()) {
    return Error{fmt::format("Error creando snapshot de seguridad antes del rollback: {}", copied.error().message)};
  }
  log::info(kRollbackLog, "[ROLLBACK] Snapshot de seguridad creado con éxito: {}", copy.string());

  // A rollback that does not go ahead leaves no copy of its own behind.
  if (auto recorded = record_rollback(db, running_version); !recorded.ok()) {
    if (fs::remove(copy, ec); ec) {
      log::warn(kRollbackLog, "[ROLLBACK] No se pudo quitar el snapshot {}: {}", copy.string(), ec.message());
    }
    return recorded.error();
  }
  log::info(kRollbackLog, "[ROLLBACK] Lanzando instalador previo: {} (v{})", target.archived.string(), target.version);

  // The earlier program's start-up takes the LAN port.
  if (auto stop = rollback_hooks().stop_lan_server) stop();
  auto installed = install_and_start(target);
  if (!installed.ok()) {
    auto direct = platform::start_program(target.archived, {});
    if (!direct.ok()) {
      return Error{fmt::format("Error ejecutando instalador previo: {} / {}", installed.error().message,
                               direct.error().message)};
    }
  }

  std::thread([] {
    std::this_thread::sleep_for(kExitDelay);
    updater::end_program(0);
  }).detach();
  return fmt::format("Rollback iniciado hacia v{}. La aplicación se reiniciará en breve.", target.version);
}

}  // namespace mq
