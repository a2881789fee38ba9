// What the start-up leaves behind for the command road: the managed states,
// the command table and its dispatcher, the worker pool.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/command/table.hpp"
#include "core/result.hpp"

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
  std::filesystem::path log_dir;
  std::unique_ptr<db::Database> database;

 private:
  command::CommandTable m_table;
  std::optional<command::Dispatcher> m_dispatcher;
};

// The start-up steps, in their order: logging, data folder, database. A
// failure names the step that failed.
Result<std::unique_ptr<App>> setup_app(async::WorkerPool& pool);

}  // namespace mq
