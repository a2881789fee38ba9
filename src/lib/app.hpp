// What the start-up leaves behind for the command road: the managed states,
// the command table and its dispatcher, the worker pool, the folders, the
// active database and the device identity.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/command/table.hpp"
#include "core/result.hpp"
#include "lib/shared_states.hpp"
#include "lib/startup_hooks.hpp"

namespace mq::async { class WorkerPool; }
namespace mq::db { class Database; }

namespace mq {

class App {
 public:
  explicit App(async::WorkerPool& pool);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  command::Shell shell() { return command::Shell{states, pool}; }
  const command::Dispatcher& dispatcher() const { return *m_dispatcher; }

  async::WorkerPool& pool;
  command::StateRegistry states;
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;        // empty when it could not be found
  std::filesystem::path database_path;  // the active database file of this run
  std::string device_id;
  std::unique_ptr<db::Database> database;
  ScaleState scale;
  SupportSessionState support_session;
  PinRecoveryState pin_recovery;

 private:
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
};

// The start-up steps, in their fixed order:
//   logging (file output, local error log capture); ScaleState; the banner
//   line; data folder; log folder and data folder recorded for the crash
//   handler; the active database file from the profiles; open; pre-migration
//   backup; migrate; device identity; "[device]" line; error-log writer;
//   Database state; SupportSessionState and PinRecoveryState; LAN autostart.
// The hooks' steps run at their places (see StartupHooks).
// Three failures end the process through startup_failure (dialog, exit code
// 1): the data folder cannot be found, the database does not open, the
// database update fails. Every other failure is logged and the start-up goes
// on, so the answer is always the started App.
Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool, const StartupHooks& hooks = {});

}  // namespace mq
