/*
 * Builds the App and brings up its logging, data folder and database in that order. Logging
 * trouble is tolerated, while a missing data folder or a database that does not open returns an
 * Error and drops the half-built App.
 */
#include "lib/app.hpp"

#include <fmt/format.h>

#include "commands/catalogue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/log/log_setup.hpp"
#include "db/connection.hpp"
#include "lib/version.hpp"
#include "platform/paths.hpp"

namespace mq {

App::App(async::WorkerPool& worker_pool) : pool(worker_pool) {
  register_all(m_table);
  // Built only once the table is filled; the optional member allows this late construction.
  m_dispatcher.emplace(m_table);
}

// Defined here because the header only forward-declares Database, and unique_ptr needs the
// complete type to delete it.
App::~App() = default;

Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool) {
  auto app = std::make_unique<App>(pool);

  auto logs = platform::log_dir();
  if (logs.ok()) {
    app->log_dir = logs.value();
    // Without its file the log still reaches standard output: not fatal.
    auto logging = log::init(app->log_dir);
    if (!logging.ok()) log::warn("app_lib", logging.error().message);
  }
#ifdef NDEBUG
  constexpr bool debug_build = false;
#else
  constexpr bool debug_build = true;
#endif
  log::info("app_lib", "[ARRANQUE] Merquelia {} edición offline_full, debug={}",
            kRunningVersion, debug_build);

  auto data = platform::data_dir();
  if (!data.ok()) {
    return Error{fmt::format("ubicar el directorio de datos: {}", data.error().message)};
  }
  app->data_dir = data.value();

  // Installed before the open below, so that it is already in place then.
  db::install_connection_setup(db::company_time_setup());
  auto database = db::open_database(app->data_dir / "merquelia.db", app->data_dir);
  if (!database.ok()) {
    return Error{fmt::format("abrir la base de datos: {}", database.error().message)};
  }
  app->database = std::move(database).value();
  app->states.add(*app->database);
  return app;
}

}  // namespace mq
