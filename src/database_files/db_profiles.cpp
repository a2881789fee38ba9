/*
 * Keeps the profile list as JSON and turns its active slug into a database path. The path lookup
 * by folder loads the list afresh on every call and caches nothing, so a saved change takes effect
 * at the next lookup. Loading and resolving share the same built-in profile as their fallback.
 */
#include "database_files/db_profiles.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "platform/file_sync.hpp"

namespace mq::database_files {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProfilesFile = "db_profiles.json";

DbProfile default_profile() { return DbProfile{"principal", "Principal", "merquelia.db"}; }

}  // namespace

DbProfilesState default_db_profiles() { return DbProfilesState{"principal", {default_profile()}}; }

DbProfilesState load_db_profiles(const fs::path& data_dir) {
  const fs::path path = data_dir / kProfilesFile;
  std::error_code ec;
  // With the error code passed, a failed status query counts as a missing file instead of
  // throwing.
  if (!fs::exists(path, ec)) return default_db_profiles();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened leaves the text empty, which fails to decode and ends in the
  // default list.
  if (in) text << in.rdbuf();
  // Read straight from the text: a key given twice, a byte-order mark or
  // text after the value make the file unusable, not half read.
  auto state = json::decode_text<DbProfilesState>(text.str());
  if (!state.ok()) return default_db_profiles();
  return std::move(state).value();
}

Result<void> save_db_profiles(const fs::path& data_dir, const DbProfilesState& state) {
  // The replace handler turns invalid UTF-8 in a name into U+FFFD; the default strict handler
  // would throw.
  const std::string text =
      json::encode(state).dump(2, ' ', false, json::Json::error_handler_t::replace);
  if (auto saved = platform::replace_file(data_dir / kProfilesFile, text); !saved.ok()) {
    return Error{fmt::format("Error guardando perfiles: {}", saved.error().message)};
  }
  return success();
}

fs::path active_db_path(const fs::path& data_dir) { return profile_db_path(data_dir, load_db_profiles(data_dir)); }

fs::path profile_db_path(const fs::path& data_dir, const DbProfilesState& state) {
  // Starting from the fallback covers an empty list too: folder "/d" then gives "/d/merquelia.db".
  DbProfile chosen = default_profile();
  for (const auto& profile : state.profiles) {
    if (profile.slug == state.active) {
      chosen = profile;
      break;
    }
  }
  const fs::path file(chosen.file);
  if (file.is_absolute()) return file;
  return data_dir / file;
}

}  // namespace mq::database_files
