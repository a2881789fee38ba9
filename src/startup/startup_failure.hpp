// The end of a start-up whose fatal step failed: the log line, the crash-log
// entry and automatic report of a database failure, the start-up error dialog
// and exit code 1.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mq::startup {

// The step texts that complete the dialog's first sentence.
inline constexpr std::string_view kStepDataFolder = "ubicar el directorio de datos";
inline constexpr std::string_view kStepOpenDatabase = "abrir la base de datos";
inline constexpr std::string_view kStepMigrateDatabase = "actualizar la base de datos";
inline constexpr std::string_view kStepBuildApplication = "iniciar la aplicación";

// Files the automatic support report of a failed database start-up, given the
// data folder and the log folder, and returns within about five seconds
// whether or not it got through.
using StartupDbFailureReport =
    std::function<void(const std::filesystem::path& data_dir,
                       const std::optional<std::filesystem::path>& log_dir)>;

// Logs "[ARRANQUE] Fallo al <step>: <error>" (ERROR, app_lib::startup). For
// the two database steps it also appends "STARTUP_DB_FAILURE: <error,
// redacted>" to the crash log and, when the data folder is recorded and
// `report` is set, files the report. Then shows the start-up error dialog
// and ends the process with exit code 1, without running destructors.
[[noreturn]] void startup_failure(std::string_view step, std::string_view error,
                                  const StartupDbFailureReport& report = {});

// The start-up error dialog's text. It tells that the data are safe in the
// folder "backups" only when that folder holds a backup (`backup`).
enum class BackupFound { No, Yes };
std::string startup_dialog_text(std::string_view step, std::string_view error, std::string_view log_path_text,
                                BackupFound backup);

// Whether the data folder's "backups" holds a backup: a regular, non-empty
// ".db" or ".zip" file. No data folder: none.
bool holds_a_backup(const std::optional<std::filesystem::path>& data_dir);

}  // namespace mq::startup
