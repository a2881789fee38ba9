// What the start-up leaves behind for the command road: the managed states,
// the command table, its gate and its dispatcher, the worker pool, the
// folders, the active database and the device identity; and the end of the
// run.
#pragma once

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/command/gate.hpp"
#include "core/command/table.hpp"
#include "core/result.hpp"
#include "startup/data_folder.hpp"
#include "startup/shared_states.hpp"
#include "startup/startup_steps.hpp"

namespace mq::async { class WorkerPool; }
namespace mq::db {
class Database;
struct ConnectionSetup;
}  // namespace mq::db

namespace mq {

// How long the end of the program waits for the commands under way.
inline constexpr std::chrono::seconds kShutdownWait{10};

// How long a start waits for another program to let go of the data folder,
// so that an update's restart or a rollback can hand over to the new one.
inline constexpr std::chrono::seconds kDataFolderWait{5};

// What the program is made of: every unit adds its commands to the table and
// its start-up steps to the list.
using UnitRegistration = std::function<void(command::CommandTable&, startup::StartupSteps&)>;

class App {
 public:
  App(async::WorkerPool& pool, const UnitRegistration& register_units);
  // Removes the program's shutdown if install_program_shutdown made it, runs
  // the stop hooks and ends the error-log writer (shut_down may not have run).
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  command::Shell shell() { return command::Shell{states, pool}; }
  const command::Dispatcher& dispatcher() const { return *m_dispatcher; }

  // Ends the run's work before the process ends. The command road closes for
  // good (new commands are refused "El programa se está cerrando."), the
  // commands under way on other threads get up to `limit` to end, then the
  // error-log writer stores what is queued and lets go of its file, the
  // planner's statistics are brought up to date (a failure is logged) and the
  // database connection is closed, so no -wal or -shm file stays behind.
  // False when some command still ran at the limit: that is logged, and
  // nothing is closed under it; the caller then ends the process at once.
  // Runs once: later calls wait for the first and answer as it did. Never
  // call it while holding the database lock.
  bool shut_down(std::chrono::milliseconds limit = kShutdownWait);

  // Work a unit runs first at the end of the run, before the command road
  // closes, and again when the App is destroyed without shut_down (tests):
  // a server of its own stops taking requests and ends its threads, while
  // the table and the states its requests use still exist. Each hook must be
  // safe to run twice.
  void add_stop_hook(std::function<void()> hook) { m_stop_hooks.push_back(std::move(hook)); }

  // Makes a state a unit keeps for the run, owned by the App, and registers
  // it for commands to look up by type.
  template <class T>
  T& keep_state() {
    auto kept = std::make_shared<T>();
    T& state = *kept;
    m_kept_states.push_back(std::move(kept));
    states.add(state);
    return state;
  }

  // A state keep_state made, shared with work that may outlive the App (a
  // background task still running when the program ends). Null when the
  // state of that type was not made by keep_state.
  template <class T>
  std::shared_ptr<T> shared_state() const {
    T* state = states.find<T>();
    for (const auto& kept : m_kept_states) {
      if (state != nullptr && kept.get() == state) return std::shared_ptr<T>(kept, state);
    }
    return nullptr;
  }

  async::WorkerPool& pool;
  command::StateRegistry states;
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;        // empty when it could not be found
  std::filesystem::path database_path;  // the active database file of this run
  std::string device_id;
  // This program's claim on the data folder, let go when the App ends (or
  // the process does). Declared before the database so it outlives it.
  std::optional<startup::DataFolderClaim> data_folder_claim;
  // Shared with background tasks that may outlive the App.
  std::shared_ptr<db::Database> database;
  command::Gate gate;  // the command road's admission; a managed state for swaps
  ScaleState scale;
  SupportSessionState support_session;
  startup::StartupSteps steps;  // the units' start-up steps

 private:
  std::vector<std::shared_ptr<void>> m_kept_states;
  std::vector<std::function<void()>> m_stop_hooks;
  void run_stop_hooks();
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
  std::mutex m_shutdown_mutex;
  std::optional<bool> m_shut_down;  // the first shut_down's answer; guarded by m_shutdown_mutex
  bool m_owns_program_shutdown = false;

  friend void install_program_shutdown(App& app);
};

// Makes updater::end_program (an update's restart, a rollback, the programs'
// own ends) run app.shut_down() before the process ends.
void install_program_shutdown(App& app);

// The start-up steps, in their fixed order:
//   logging (file output, local error log capture); ScaleState; the banner
//   line; data folder; log folder and data folder recorded for the crash
//   handler; the data folder's locks (startup::claim_data_folder, waited for up to
//   kDataFolderWait while another program holds it); the active database
//   file from the profiles; open (when it does not open, the file a
//   replacement kept is put back first); pre-migration backup; migrate
//   (then what a replacement left beside the file, and what interrupted copies
//   left in "backups", is removed); device
//   identity; "[device]" line; error-log writer; Database state;
//   SupportSessionState; LAN autostart.
// The units' steps run at their places (see startup::StepPoint).
// Three failures end the process through startup_failure (dialog, exit code
// 1): the data folder cannot be found, the database does not open (a data
// folder still held by another program at the end of the wait counts as a
// database in use), the database update fails. Every other failure is logged
// and the start-up goes on, so the answer is always the started App.
// The set-up the programs give every connection: the company-time functions
// and zone refresh, then the units' SQL functions in their order.
db::ConnectionSetup program_connection_setup(const startup::StartupSteps& steps);

Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool, const UnitRegistration& register_units);

}  // namespace mq
