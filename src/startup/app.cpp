#include "startup/app.hpp"

#include "commands/catalogue.hpp"
#include "commands/shell/shell.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/log/log_setup.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "device_identity/device_identity.hpp"
#include "error_log/error_log.hpp"
#include "core/version.hpp"
#include "platform/paths.hpp"
#include "startup/crash_records.hpp"
#include "startup/lan_autostart.hpp"
#include "startup/open_error.hpp"
#include "startup/premigration_backup.hpp"
#include "startup/startup_failure.hpp"
#include "support_profiles/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq {
namespace {

constexpr std::string_view kTarget = "app_lib";

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

void start_logging(const Result<std::filesystem::path>& log_dir) {
  if (log_dir.ok()) {
    // Without its file the log still reaches the console and the error log.
    auto logging = log::init(log_dir.value());
    if (!logging.ok()) log::warn(kTarget, logging.error().message);
  }
  error_log::connect_to_logger();
}

void start_lan_server(App& app, const StartupHooks& hooks) {
  if (!startup::lan_autostart_wanted(*app.database) || !hooks.start_lan_server_at_launch) return;
  app.pool.post([&app, start = hooks.start_lan_server_at_launch] {
    auto started = start(app);
    if (!started.ok()) {
      log::warn(kTarget, "[LAN] No se pudo iniciar el servidor al arranque: {}", started.error().message);
    }
  });
}

}  // namespace

App::App(async::WorkerPool& worker_pool) : pool(worker_pool) {
  register_all(m_table);
  m_dispatcher.emplace(m_table, gate);
  states.add(gate);
}

App::~App() {
  if (m_owns_program_shutdown) updater::set_program_shutdown({});
}

bool App::shut_down(std::chrono::milliseconds limit) {
  std::lock_guard lock(m_shutdown_mutex);
  if (m_shut_down) return *m_shut_down;
  if (!gate.close_for_exit(limit)) {
    log::warn(kTarget, "[salida] Hay comandos en curso después de {} ms de espera; el programa termina igual.",
              limit.count());
    m_shut_down = false;
    return false;
  }
  error_log::process_error_log().stop();
  if (database) {
    auto closed = db::release_database_file(*database);
    if (!closed.ok()) log::warn(kTarget, "[salida] No se pudo cerrar la base de datos: {}", closed.error().message);
  }
  m_shut_down = true;
  return true;
}

void install_program_shutdown(App& app) {
  updater::set_program_shutdown([&app] { (void)app.shut_down(); });
  app.m_owns_program_shutdown = true;
}

Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool, const StartupHooks& hooks) {
  auto app = std::make_unique<App>(pool);

  const auto log_dir = platform::log_dir();
  start_logging(log_dir);
  app->states.add(app->scale);
  log::info(kTarget, "Merquelia Desktop iniciando (edición: {}, debug: {})", kEdition, kDebugBuild);

  auto data_dir = platform::data_dir();
  if (!data_dir.ok()) startup::startup_failure(startup::kStepDataFolder, data_dir.error().message);
  app->data_dir = std::move(data_dir).value();
  if (log_dir.ok()) {
    app->log_dir = log_dir.value();
    startup::record_log_folder(app->log_dir);
  }
  startup::record_data_folder(app->data_dir);

  app->database_path = support_profiles::active_db_path(app->data_dir);
  db::install_connection_setup(db::company_time_setup());
  auto opened = db::open_database(app->database_path, app->data_dir);
  if (!opened.ok()) {
    startup::startup_failure(startup::kStepOpenDatabase, startup::friendly_open_error(opened.error()),
                             hooks.send_startup_db_failure_report);
  }
  app->database = std::move(opened).value();
  db::Database& db = *app->database;
  if (hooks.support_reports_on_open) hooks.support_reports_on_open(db);
  const auto marker = startup::premigration_backup(app->data_dir, db);
  auto migrated = db::migrate(db);
  if (!migrated.ok()) {
    startup::startup_failure(startup::kStepMigrateDatabase, migrated.error().message,
                             hooks.send_startup_db_failure_report);
  }
  if (marker == startup::PremigrationMarker::AfterMigrations) {
    startup::record_premigration_version(db, kRunningVersion);
  }

  const auto stored_id = device_identity::stored_device_id(db);
  app->device_id =
      device_identity::sync_device_identity(app->data_dir, stored_id, device_identity::read_machine_guid());
  if (hooks.check_support_key_store && hooks.check_support_key_store(app->data_dir)) {
    log::warn(kTarget, "[support] SUPPORT_KEY_STORE_FAILED");
  }
  log::info(kTarget, "[device] Identidad del equipo: {}…", app->device_id.substr(0, 8));

  if (hooks.recover_dismissed_sale_events) {
    auto guard = db.lock();
    auto recovered = hooks.recover_dismissed_sale_events(guard.conn());
    if (!recovered.ok()) {
      log::warn(kTarget, "[sale_recovery] No se pudo recuperar la cola: {}", recovered.error().message);
    }
  }
  if (hooks.start_rollback_probation) hooks.start_rollback_probation(db, kRunningVersion);
  error_log::start_error_log_writer(app->database_path);
  if (hooks.load_print_charset_state) {
    auto guard = db.lock();
    hooks.load_print_charset_state(guard.conn());
  }
  app->states.add(db);
  if (hooks.start_support_snapshot_worker) hooks.start_support_snapshot_worker(*app);
  app->states.add(app->support_session);
  app->states.add(app->pin_recovery);
  start_lan_server(*app, hooks);
  return app;
}

}  // namespace mq
