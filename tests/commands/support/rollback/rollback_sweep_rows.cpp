// The fault sweep's rows of rollback: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "platform/process.hpp"
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(rollback) {
  return {
    // The version before this one archived by its update; the
    // earlier program started is a script that ends at once.
    {"execute_rollback", Json::object(),
     [this] {
       const auto program = home().path() / "running" / "bin" / "merquelia";
       std::filesystem::create_directories(program.parent_path());
       std::ofstream(program) << "#!/bin/sh\nexit 0\n";
       std::filesystem::permissions(program, std::filesystem::perms::owner_all);
       platform::for_test_set_running_program_file(program);
       archive_installer_for_rollback(database(), "0.3.124");
     },
     // Folding the log into the file before the safety copy only makes
     // it smaller: the copy takes the committed state either way.
     "PRAGMA wal_checkpoint"},
    {"dismiss_version_error", Json::object(),
     [this] {
       exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
            "('rollback_error_banner_active', '1', 'x')");
     }},
    // Inside the probation of a new version an exception raises the banner.
    {"record_client_exception", {{"source", "window.onerror"}, {"message", "TypeError: x is undefined"}},
     [this] {
       exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES "
            "('rollback_probation_expires_at', '2025-03-03T00:00:00+00:00', 'x')");
     }},
  };
}
