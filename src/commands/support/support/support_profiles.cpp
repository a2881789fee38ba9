// The profile list as support sees and edits it: list, rename, delete.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "commands/support/support/operations.hpp"
#include "core/db/database.hpp"
#include "startup/shared_states.hpp"
#include "database_files/database_file.hpp"

namespace mq::support {
namespace {

namespace fs = std::filesystem;
using database_files::DbProfilesState;

bool path_within(const fs::path& folder, const fs::path& target) {
  const auto [folder_end, target_at] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return folder_end == folder.end() && target_at != target.end();
}

// What a path names once every link and "." or ".." is resolved; empty when
// it cannot be resolved.
fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return {};
  return resolved;
}

// The profile's file and its companions, each only when it really lies in
// "databases" and is not the file the program runs on.
void delete_profile_files(const fs::path& data_dir, const std::string& file) {
  if (!file.starts_with("databases/")) return;
  const fs::path folder = resolved_path(data_dir / "databases");
  const fs::path active = resolved_path(database_files::active_db_path(data_dir));
  if (folder.empty()) return;
  std::vector<fs::path> doomed{data_dir / file};
  for (auto& companion : database_files::database_companions(data_dir / file)) doomed.push_back(companion);
  for (const auto& path : doomed) {
    const fs::path real = resolved_path(path);
    if (real.empty() || !path_within(folder, real) || real == active) continue;
    (void)::unlink(path.c_str());
  }
}

}  // namespace

Result<DbProfilesState> support_list_profiles(db::Database& db, SupportSessionState& session) {
  TRY(require_support_session(session));
  return database_files::load_db_profiles(db.data_dir());
}

Result<void> support_rename_profile(db::Database& db, SupportSessionState& session, const std::string& slug,
                                    const std::string& name) {
  TRY(require_support_session(session));
  DbProfilesState state = database_files::load_db_profiles(db.data_dir());
  const auto found = std::find_if(state.profiles.begin(), state.profiles.end(),
                                  [&](const auto& profile) { return profile.slug == slug; });
  if (found == state.profiles.end()) return Error{fmt::format("Perfil '{}' no encontrado.", slug)};
  found->name = name;
  return database_files::save_db_profiles(db.data_dir(), state);
}

Result<void> support_delete_profile(db::Database& db, SupportSessionState& session, const std::string& slug) {
  TRY(require_support_session(session));
  DbProfilesState state = database_files::load_db_profiles(db.data_dir());
  if (slug == state.active) return Error{"No puedes eliminar la base de datos activa."};
  const auto found = std::find_if(state.profiles.begin(), state.profiles.end(),
                                  [&](const auto& profile) { return profile.slug == slug; });
  if (found == state.profiles.end()) return Error{fmt::format("Perfil '{}' no encontrado.", slug)};
  const std::string file = found->file;
  state.profiles.erase(found);
  // The list first: a list that cannot be saved leaves the files in place.
  TRY(database_files::save_db_profiles(db.data_dir(), state));
  delete_profile_files(db.data_dir(), file);
  return success();
}

}  // namespace mq::support
