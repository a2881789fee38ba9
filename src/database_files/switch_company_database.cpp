// The switch of the live database to a company's own file, used by the cloud
// sign-in when the open database belongs to another company.
#include <fmt/format.h>

#include <mutex>

#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

std::mutex g_probe_mutex;
std::function<void()> g_before_migration;  // guarded by g_probe_mutex

// The probe is copied under the lock and called after it is released, so a probe that itself sets
// or clears the probe does not block on the mutex.
void run_before_migration_probe() {
  std::function<void()> probe;
  {
    std::lock_guard lock(g_probe_mutex);
    probe = g_before_migration;
  }
  if (probe) probe();
}

}  // namespace

Result<void> switch_company_database(db::Database& db, command::Gate& gate, std::int64_t company_id,
                                     const std::optional<std::string>& company_name) {
  // Held to the end of the function and handed to the swap below; if the gate cannot be closed
  // within kSwapWait, nothing has been changed yet.
  const auto road_closed = TRY(gate.close_for_swap(kSwapWait));
  const fs::path& data_dir = db.data_dir();
  const DbProfilesState previous = load_db_profiles(data_dir);
  // Taken before the new profiles are saved, because the same call further down must answer with
  // the new company's file.
  const fs::path previous_file = active_db_path(data_dir);

  DbProfilesState next = previous;
  const std::string slug = fmt::format("company_{}", company_id);
  bool known = false;
  // A known profile keeps its stored name and file, even when company_name differs now. Company 7
  // has the slug "company_7", so a second switch to it adds no duplicate.
  for (const auto& profile : next.profiles) known = known || profile.slug == slug;
  if (!known) {
    next.profiles.push_back(DbProfile{
        slug,
        company_name ? fmt::format("Empresa {}", *company_name) : fmt::format("Empresa #{}", company_id),
        fmt::format("databases/merquelia_company_{}.db", company_id)});
  }
  next.active = slug;
  TRY(save_db_profiles(data_dir, next));

  DatabaseSwap swap;
  swap.file = active_db_path(data_dir);
  swap.from = previous_file;
  swap.reopen_failed = fmt::format("Error al conmutar base de datos para la empresa {}: ", company_id);
  // Puts the earlier profile list back on disk. It captures by reference, so it may run only while
  // this function's locals live.
  swap.on_going_back = [&] {
    save_db_profiles(data_dir, previous).ignore("going back already: the swap's own error is the answer");
  };
  swap.before_migration = run_before_migration_probe;
  TRY(swap_database_file(db, road_closed, swap));
  {
    // Written after the swap, so the row lands in the database now open, not in the one just left.
    auto guard = db.lock();
    // The sign-in and the updater trust this binding: an unwritten one is a failed switch.
    TRY(db::execute(guard.conn(), "Error guardando la empresa de la base de datos",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', ?1, ?2)",
                    std::to_string(company_id), time::now_rfc3339()));
  }
  return success();
}

void for_test_set_before_migration(std::function<void()> probe) {
  std::lock_guard lock(g_probe_mutex);
  g_before_migration = std::move(probe);
}

}  // namespace mq::database_files
