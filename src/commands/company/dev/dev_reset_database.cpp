// The developer's fresh start: the active database replaced by an empty one,
// which the swap migrates, then the program restarted on it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "commands/company/company/company.hpp"
#include "commands/company/dev/operations.hpp"
#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "core/failure/failure.hpp"
#include "core/log/log.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "updater/program_exit.hpp"

namespace mq::dev {
namespace {

namespace fs = std::filesystem;

// Set by the build for Debug builds only, so that a build of any other type,
// an unset one included, refuses.
#ifdef MQ_DEVELOPMENT_BUILD
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

std::atomic<bool> g_release_for_test{false};

// An empty file (a database without tables) beside the active one, 0600.
Result<fs::path> empty_database_beside(const fs::path& active) {
  std::string name = active.string() + ".reset-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  ::close(fd);
  return fs::path(name);
}

}  // namespace

bool is_development_build() { return kDevelopmentBuild && !g_release_for_test.load(); }

void for_test_act_as(BuildForTest build) { g_release_for_test.store(build == BuildForTest::Release); }

Result<void> dev_reset_database(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                const std::string& /*mode*/) {
  if (!is_development_build()) {
    return Error{"El reset de base de datos solo está disponible en builds de desarrollo."};
  }
  {
    auto guard = db.lock();
    TRY(company::require_setting_system_unless_no_users(ctx, guard.conn()));
  }
  const auto road_closed = TRY(gate.close_for_swap(database_files::kSwapWait));
  const fs::path active = database_files::active_db_path(db.data_dir());
  auto empty = empty_database_beside(active);
  if (!empty.ok()) return Error{"Error preparando la base de datos nueva: " + empty.error().message};

  database_files::DatabaseSwap swap;
  swap.file = active;
  swap.replacement = *empty;
  swap.from = active;
  swap.release_failed = "Error cerrando base de datos: ";
  swap.replace_failed = "Error eliminando " + active.string() + ": ";
  swap.reopen_failed = "Error reabriendo base de datos: ";
  swap.migrate_failed = "Error creando la base de datos nueva: ";
  auto swapped = database_files::swap_database_file(db, road_closed, swap);
  (void)::unlink(empty->c_str());  // still there only when it was never staged
  TRY(std::move(swapped));
  log::info("app_lib::commands::dev", "[dev] Base de datos reiniciada: {} (la anterior queda hasta el próximo inicio)",
            active.string());
  return updater::restart_after_swap();
}

}  // namespace mq::dev
