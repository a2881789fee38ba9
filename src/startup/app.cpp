/*
 * Brings the program up in a fixed sequence and takes it down again. setup_app builds the App,
 * whose constructor collects the units' commands and steps, then prepares logging, folders, the
 * database and the device identity, running the units' steps in between. Failures the program
 * cannot work without go to startup_failure; failed unit steps are only logged. At the end,
 * shut_down stops the units' own work, closes the gate and then releases the error log and the
 * database, while the destructor covers runs that never called it.
 */
#include "startup/app.hpp"

#include <system_error>

#include "config/build_config.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "core/log/log_setup.hpp"
#include "core/version.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "device_identity/device_identity.hpp"
#include "error_log/error_log.hpp"
#include "platform/message_box.hpp"
#include "platform/paths.hpp"
#include "startup/crash_records.hpp"
#include "startup/lan_autostart.hpp"
#include "startup/open_error.hpp"
#include "startup/premigration_backup.hpp"
#include "startup/startup_failure.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq {
namespace {

constexpr std::string_view kAppLogTarget = "app_lib";

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

void start_logging(const Result<std::filesystem::path>& log_dir) {
  if (log_dir.ok()) {
    // Without its file the log still reaches the console and the error log.
    auto logging = log::init(log_dir.value());
    if (!logging.ok()) log::warn(kAppLogTarget, logging.error().message);
  }
  error_log::connect_to_logger();
}

// Steps run one after another on the calling thread, and a failed one does not stop those after
// it.
void run_steps(App& app, startup::StepPoint point) {
  for (const auto* step : app.steps.at(point)) {
    auto done = step->run(app);
    if (!done.ok()) log::warn(kAppLogTarget, "{}", logged_failure(done.error()));
  }
}

void launch_lan_steps(App& app) {
  const auto steps = app.steps.at(startup::StepPoint::LanLaunch);
  // Without LAN steps the setting is not even read from the database.
  if (steps.empty()) return;
  const auto wanted = startup::lan_autostart_wanted(*app.database);
  if (!wanted.ok()) {
    log::warn(kAppLogTarget, "[LAN] No se pudo iniciar el servidor al arranque: {}", wanted.error().message);
    return;
  }
  if (!*wanted) return;
  for (const auto* step : steps) {
    // The steps run on the pool, so a slow server start does not delay setup_app. The task refers
    // to the App itself, which must still exist when it runs.
    app.pool.post([&app, step] {
      auto started = step->run(app);
      if (!started.ok()) log::warn(kAppLogTarget, "{}", started.error().message);
    });
  }
}

}  // namespace

App::App(async::WorkerPool& worker_pool, const UnitRegistration& register_units) : pool(worker_pool) {
  // The units register first, so the table is filled before the dispatcher is built on it.
  register_units(m_table, steps);
  m_dispatcher.emplace(m_table, gate);
  states.add(gate);
}

App::~App() {
  // The installed callback holds a reference to this App, so it is removed before the rest is torn
  // down. The flag leaves alone a callback that this App did not install.
  if (m_owns_program_shutdown) updater::set_program_shutdown({});
  run_stop_hooks();
  // Without shut_down (the tests' end) the writer the start began would go
  // on, on this run's file, past the App and up to the process's exit.
  error_log::process_error_log().stop();
}

// Hooks run in the order they were added. shut_down calls this twice and the destructor once more,
// so a hook must tolerate finding its work already stopped.
void App::run_stop_hooks() {
  for (const auto& hook : m_stop_hooks) hook();
}

bool App::shut_down(std::chrono::milliseconds limit) {
  // Held for the whole shutdown, which makes a second caller wait for the result. The mutex is not
  // recursive, so a stop hook must not call shut_down.
  std::lock_guard lock(m_shutdown_mutex);
  if (m_shut_down) return *m_shut_down;
  run_stop_hooks();
  const bool ended = gate.close_for_exit(limit);
  // A server a launch step was still starting while the road closed.
  run_stop_hooks();
  if (!ended) {
    log::warn(kAppLogTarget, "[salida] Hay comandos en curso después de {} ms de espera; el programa termina igual.",
              limit.count());
    // The answer is stored here too, so a later call returns false at once instead of waiting out
    // the limit again.
    m_shut_down = false;
    return false;
  }
  error_log::process_error_log().stop();
  // Null when the run ended before a database was opened. A failed release is logged and does not
  // change the answer.
  if (database) {
    auto closed = db::release_database_file(*database);
    if (!closed.ok()) log::warn(kAppLogTarget, "[salida] No se pudo cerrar la base de datos: {}", closed.error().message);
  }
  m_shut_down = true;
  return true;
}

void install_program_shutdown(App& app) {
  // `app` is captured by reference and must outlive the callback; ~App clears it. The result is
  // dropped because the process ends either way.
  updater::set_program_shutdown([&app] { (void)app.shut_down(); });
  app.m_owns_program_shutdown = true;
}

db::ConnectionSetup program_connection_setup(const startup::StartupSteps& steps) {
  auto setup = db::company_time_setup();
  // `own` is a copy of the original function taken before the member is replaced, so the new one
  // does not call itself. `units` is copied as well, so the setup does not depend on the lifetime
  // of `steps`. The first function that fails to register ends the connection's set-up with its
  // error.
  setup.register_functions = [own = setup.register_functions,
                              units = steps.sql_functions](db::Conn& c) -> Result<void> {
    TRY(own(c));
    for (const auto& add : units) TRY(add(c));
    return success();
  };
  return setup;
}

Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool, const UnitRegistration& register_units) {
  auto app = std::make_unique<App>(pool, register_units);
  using startup::StepPoint;

  const auto log_dir = platform::log_dir();
  start_logging(log_dir);
  app->states.add(app->scale);
  log::info(kAppLogTarget, "Merquelia Desktop iniciando (edición: {}, debug: {})", config::kEdition, kDebugBuild);

  auto data_dir = platform::data_dir();
  // startup_failure ends the process, so value() below is reached only with a folder. The later
  // checks in this function rely on the same thing.
  if (!data_dir.ok()) startup::startup_failure(startup::kStepDataFolder, data_dir.error().message);
  app->data_dir = std::move(data_dir).value();
  if (log_dir.ok()) {
    app->log_dir = log_dir.value();
    startup::record_log_folder(app->log_dir);
  }
  startup::record_data_folder(app->data_dir);

  // One program per data folder: a start finding the folder held waits for
  // the holder, as an update's restart hands over, then gives up as a
  // database in use, before anything is opened or written.
  auto claimed = startup::claim_data_folder(app->data_dir, kDataFolderWait);
  if (!claimed.ok()) {
    startup::startup_failure(startup::kStepOpenDatabase, startup::friendly_open_error(claimed.error()),
                             app->steps.database_failure_report);
  }
  // Kept in the App for the whole run; dropping it earlier would let another program take the
  // folder while the database is open.
  app->data_folder_claim.emplace(std::move(claimed).value());

  app->database_path = database_files::active_db_path(app->data_dir);
  // Must come before the open below, so that the first connection already has the units' SQL
  // functions.
  db::install_connection_setup(program_connection_setup(app->steps));
  auto opened = database_files::open_active_database(app->database_path, app->data_dir);
  if (!opened.ok()) {
    startup::startup_failure(startup::kStepOpenDatabase, startup::friendly_open_error(opened.error()),
                             app->steps.database_failure_report);
  }
  app->database = std::move(opened).value();
  db::Database& db = *app->database;
  // These steps run before the backup and the migration, so they see the schema the file arrived
  // with.
  run_steps(*app, StepPoint::DatabaseOpened);
  // The backup must precede migrate to hold the data as it was. The marker tells whether the
  // running version is recorded further down, which happens only after a successful migration.
  const auto marker = startup::premigration_backup(app->data_dir, db);
  auto migrated = db::migrate(db);
  if (!migrated.ok()) {
    startup::startup_failure(startup::kStepMigrateDatabase, logged_failure(migrated.error()),
                             app->steps.database_failure_report);
  }
  // The start goes on: both databases are kept, and the user is told before
  // working on the one in use.
  if (const auto unconfirmed = database_files::forget_replaced_database(app->database_path)) {
    platform::message_box().show_error("Merquelia — Revisa la base de datos", *unconfirmed);
  }
  database_files::remove_interrupted_copies(app->data_dir / "backups");
  if (marker == startup::PremigrationMarker::AfterMigrations) {
    startup::record_premigration_version(db, kRunningVersion);
  }

  // An identity that cannot be read is treated as a database that does not open, and stops the
  // start.
  const auto stored_id = device_identity::stored_device_id(db);
  if (!stored_id.ok()) {
    startup::startup_failure(startup::kStepOpenDatabase, stored_id.error().message,
                             app->steps.database_failure_report);
  }
  app->device_id =
      device_identity::sync_device_identity(app->data_dir, *stored_id, device_identity::read_machine_guid());
  run_steps(*app, StepPoint::DeviceIdentified);
  // Only the first 8 characters are logged; substr also accepts a shorter id.
  log::info(kAppLogTarget, "[device] Identidad del equipo: {}…", app->device_id.substr(0, 8));

  run_steps(*app, StepPoint::PendingWork);
  run_steps(*app, StepPoint::RunningVersion);
  // Started after the migration, so the writer does not work on the file while its schema is
  // changing. It is given the path, not this connection.
  error_log::start_error_log_writer(app->database_path);
  run_steps(*app, StepPoint::ErrorLogStarted);
  // Commands can look the database up by type only from here on; steps at earlier points have to
  // use app.database.
  app->states.add(db);
  run_steps(*app, StepPoint::DatabaseShared);
  app->states.add(app->support_session);
  run_steps(*app, StepPoint::StatesShared);
  // Comes last because the posted tasks run alongside whatever follows, and by now the states are
  // registered.
  launch_lan_steps(*app);
  return app;
}

}  // namespace mq
