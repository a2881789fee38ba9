// The app_meta reads and writes of the update and rollback keys, the archive
// path of an earlier program, and the hooks set by later parts.
#include <mutex>

#include <fmt/format.h>

#include "commands/support/rollback/hooks.hpp"
#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/install_layout.hpp"

namespace mq {
namespace {

std::mutex g_hooks_mutex;
RollbackHooks g_hooks;  // guarded by g_hooks_mutex

}  // namespace

Result<std::optional<std::string>> rollback_meta_read(db::Conn& c, std::string_view key) {
  auto value = TRY(db::query_value<std::string>(c, "Error leyendo el registro de versiones",
                                                "SELECT value FROM app_meta WHERE key = ?1", key));
  if (!value || text::trim_unicode_space(*value).empty()) return std::optional<std::string>{};
  return value;
}

std::optional<std::string> rollback_meta_get(db::Conn& c, std::string_view key) {
  auto value = rollback_meta_read(c, key);
  return value.ok() ? std::move(value).value() : std::nullopt;
}

Result<void> rollback_meta_set(db::Conn& c, std::string_view key, std::string_view value) {
  if (auto done = db::set_meta_value(c, key, value, time::now_rfc3339()); !done.ok()) {
    return db::db_error("Error guardando el registro de versiones", done.error());
  }
  return success();
}

std::optional<std::filesystem::path> archived_program_path(const std::filesystem::path& data_dir,
                                                           std::string_view version) {
  if (!platform::is_plain_version(version)) return std::nullopt;
  return data_dir / "installers" / fmt::format("Merquelia_setup_v{}", version);
}

void set_rollback_hooks(RollbackHooks hooks) {
  std::lock_guard lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

RollbackHooks rollback_hooks() {
  std::lock_guard lock(g_hooks_mutex);
  return g_hooks;
}

}  // namespace mq
