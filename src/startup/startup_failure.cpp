#include "startup/startup_failure.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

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

std::string startup_dialog_text(std::string_view step, std::string_view error,
                                std::string_view log_path_text) {
  return fmt::format(
      "Ocurrió un problema al {}.\n"
      "\n"
      "Tus datos NO se han perdido: hay un respaldo automático en la carpeta \"backups\" "
      "dentro de los datos de la aplicación.\n"
      "\n"
      "Detalle técnico:\n"
      "{}\n"
      "\n"
      "Si el problema persiste, envía a soporte este archivo:\n"
      "{}",
      step, error, log_path_text);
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
                    startup_dialog_text(step, error, log_file_path_text()));
  log::shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still run: static destructors must not run under them.
  std::_Exit(kExitStartupFailure);
}

}  // namespace mq::startup
