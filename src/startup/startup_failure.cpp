/*
 * Ends a start that failed: logs the error, shows a dialog and leaves the process without
 * returning to the caller. The two database steps also write a crash log entry and, when a data
 * folder is recorded, call the given report. The dialog speaks of a backup only when
 * holds_a_backup finds one in that folder.
 */
#include "startup/startup_failure.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/log/log.hpp"
#include "core/log/log_setup.hpp"
#include "core/redact/redact.hpp"
#include "startup/crash_handler.hpp"
#include "startup/crash_records.hpp"

namespace mq::startup {
namespace {

constexpr int kExitStartupFailure = 1;

bool is_database_step(std::string_view step) {
  return step == kStepOpenDatabase || step == kStepMigrateDatabase;
}

}  // namespace

bool holds_a_backup(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return false;
  std::error_code ec;
  // A missing folder sets ec, which ends the loop and answers that there is no backup.
  for (std::filesystem::directory_iterator it(*data_dir / "backups", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code status_ec;
    // symlink_status does not follow links, so a link to a backup is not counted.
    if (!std::filesystem::is_regular_file(it->symlink_status(status_ec))) continue;
    // A failed file_size answers the largest value, which would pass as more than 0; the error
    // code, tested after the call, rules it out.
    if ((name.ends_with(".db") || name.ends_with(".zip")) && it->file_size(status_ec) > 0 && !status_ec) return true;
  }
  return false;
}

std::string startup_dialog_text(std::string_view step, std::string_view error, std::string_view log_path_text,
                                BackupFound backup) {
  // The reassurance brings its own blank line, so the dialog shows no gap without it.
  const std::string_view reassurance =
      backup == BackupFound::Yes
          ? "Tus datos NO se han perdido: hay un respaldo automático en la carpeta \"backups\" "
            "dentro de los datos de la aplicación.\n"
            "\n"
          : "";
  return fmt::format(
      "Ocurrió un problema al {}.\n"
      "\n"
      "{}"
      "Detalle técnico:\n"
      "{}\n"
      "\n"
      "Si el problema persiste, envía a soporte este archivo:\n"
      "{}",
      step, reassurance, error, log_path_text);
}

void startup_failure(std::string_view step, std::string_view error,
                     const StartupDbFailureReport& report) {
  log::error("app_lib::startup", "[ARRANQUE] Fallo al {}: {}", step, error);
  if (is_database_step(step)) {
    append_crash_log("STARTUP_DB_FAILURE: " + redact::redact_text(error));
    const auto data_dir = recorded_data_folder();
    if (data_dir && report) {
      try {
        report(*data_dir, log_folder_path());
      } catch (...) {
        // The report is a courtesy; the dialog comes all the same.
      }
    }
  }
  show_error_dialog("Merquelia — No se pudo iniciar",
                    startup_dialog_text(step, error, log_file_path_text(),
                                        holds_a_backup(recorded_data_folder()) ? BackupFound::Yes : BackupFound::No));
  log::shutdown();
  // _Exit does not flush stdio, so buffered output would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still run: static destructors must not run under them.
  std::_Exit(kExitStartupFailure);
}

}  // namespace mq::startup
