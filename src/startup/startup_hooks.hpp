// Start-up steps that belong to parts of the program built after the
// start-up itself. setup_app calls each at its place in the order; an empty
// one is skipped. Their owners set them from the program's entry.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "startup/startup_failure.hpp"

namespace mq {

class App;
namespace db {
class Conn;
class Database;
}  // namespace db

struct StartupHooks {
  // Support reports: look at the freshly opened database (may queue a report).
  std::function<void(db::Database&)> support_reports_on_open;
  // Support reports: the automatic report of a failed database start-up.
  startup::StartupDbFailureReport send_startup_db_failure_report;
  // Support keys: true when "support-keys.json" cannot be loaded or saved.
  std::function<bool(const std::filesystem::path& data_dir)> check_support_key_store;
  // Invoice queue: put the sale events the cloud dismissed back to pending.
  std::function<Result<void>(db::Conn&)> recover_dismissed_sale_events;
  // Version health: start the rollback probation of the running version.
  std::function<void(db::Database&, std::string_view version)> start_rollback_probation;
  // Printer setup: load the printer character set into its process cache.
  std::function<void(db::Conn&)> load_print_charset_state;
  // Support worker: start it once per process.
  std::function<void(App&)> start_support_snapshot_worker;
  // LAN server: start it on a device whose role is "server" with LAN enabled.
  // Runs on the worker pool; nobody waits for it.
  std::function<Result<void>(App&)> start_lan_server_at_launch;
};

}  // namespace mq
