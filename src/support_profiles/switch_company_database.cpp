// The switch of the live database to a company's own file, used by the cloud
// sign-in when the open database belongs to another company.
#include <fmt/format.h>

#include <mutex>

#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "error_log/error_log.hpp"
#include "support_profiles/db_profiles.hpp"

namespace mq::support_profiles {
namespace {

namespace fs = std::filesystem;

std::mutex g_probe_mutex;
std::function<void()> g_before_migration;  // guarded by g_probe_mutex

// The probe is copied under the lock and called after it is released, so a probe that itself calls
// for_test_set_before_migration does not deadlock on the mutex.
void run_before_migration_probe() {
  std::function<void()> probe;
  {
    std::lock_guard lock(g_probe_mutex);
    probe = g_before_migration;
  }
  if (probe) probe();
}

// Back to the file the database was on, with the list that named it.
void go_back(db::Database& db, const DbProfilesState& previous_state, const fs::path& previous_file) {
  (void)save_db_profiles(db.data_dir(), previous_state);
  // The reopening is tried even if saving the list failed. Its own failure is only logged, because
  // the caller already returns the migration's error.
  auto reopened = db::reopen_database(db, previous_file);
  if (!reopened.ok()) {
    log::error("app_lib::commands::support", "No se pudo volver a la base de datos anterior: {}",
               reopened.error().message);
  }
}

}  // namespace

Result<void> switch_company_database(db::Database& db, command::Gate& gate, std::int64_t company_id,
                                     const std::optional<std::string>& company_name) {
  // Taken before anything is changed, so a gate that does not close in time leaves the list and
  // the database as they were. The result is held until the function returns.
  const auto road_closed = TRY(gate.close_for_swap(kSwapWait));
  const fs::path& data_dir = db.data_dir();
  const DbProfilesState previous = load_db_profiles(data_dir);
  // Must be read before the new list is saved: active_db_path follows the saved list, and the same
  // call further down gives the new file.
  const fs::path previous_file = active_db_path(data_dir);

  DbProfilesState next = previous;
  const std::string slug = fmt::format("company_{}", company_id);
  // Company 42 has the slug "company_42" and the file "databases/merquelia_company_42.db". A known
  // slug keeps its stored label and path, so repeated switches add no duplicates.
  bool known = false;
  for (const auto& profile : next.profiles) known = known || profile.slug == slug;
  if (!known) {
    next.profiles.push_back(DbProfile{
        slug,
        company_name ? fmt::format("Empresa {}", *company_name) : fmt::format("Empresa #{}", company_id),
        fmt::format("databases/merquelia_company_{}.db", company_id)});
  }
  next.active = slug;
  TRY(save_db_profiles(data_dir, next));

  const fs::path file = active_db_path(data_dir);
  auto reopened = db::reopen_database(db, file);
  if (!reopened.ok()) {
    (void)save_db_profiles(data_dir, previous);
    return Error{fmt::format("Error al conmutar base de datos para la empresa {}: {}", company_id,
                             reopened.error().message)};
  }
  run_before_migration_probe();
  auto migrated = db::migrate(db);
  if (!migrated.ok()) {
    go_back(db, previous, previous_file);
    return migrated;
  }
  {
    auto guard = db.lock();
    auto stmt = guard.conn().prepare(
        "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', ?1, ?2)");
    // The result is dropped on purpose: failing to record the company id does not undo a completed
    // switch.
    if (stmt.ok()) (void)stmt.value().bind(1, std::to_string(company_id)).bind(2, time::now_rfc3339()).run();
  }
  // Comes last, so after a failed reopening or migration the error log has not been moved to the
  // new file.
  error_log::process_error_log().follow_database(file);
  return success();
}

void for_test_set_before_migration(std::function<void()> probe) {
  std::lock_guard lock(g_probe_mutex);
  g_before_migration = std::move(probe);
}

}  // namespace mq::support_profiles
