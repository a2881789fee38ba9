// Database profiles: "db_profiles.json" in the data folder lists one
// database file per profile and names the active one. Every part that needs
// the database file in use asks active_db_path.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::command { class Gate; }
namespace mq::db { class Database; }

namespace mq::database_files {

struct DbProfile {
  std::string slug;  // unique among the profiles the program adds; reading does not check
  std::string name;  // shown to the user
  std::string file;  // relative to the data folder (as the program writes it) or absolute
};

struct DbProfilesState {
  std::string active;  // slug of the active profile
  std::vector<DbProfile> profiles;  // in the order they were added
};

constexpr auto json_record(const DbProfile*) { return json::record_of<DbProfile>("DbProfile"); }

constexpr auto json_record(const DbProfilesState*) { return json::record_of<DbProfilesState>("DbProfilesState"); }

// Active "principal", one profile {"principal", "Principal", "merquelia.db"}.
DbProfilesState default_db_profiles();

// The stored list, or the default one when the file is missing, unreadable,
// not JSON or lacks a required key. Nothing is repaired and nothing is written.
DbProfilesState load_db_profiles(const std::filesystem::path& data_dir);

// Replaces the file with `state`, pretty-printed (two-space indent, no final
// line break), through a temporary file flushed to disk and renamed over it:
// a failed save leaves the old file whole. Does not create the data folder.
// Fails with "Error guardando perfiles: ..." .
Result<void> save_db_profiles(const std::filesystem::path& data_dir, const DbProfilesState& state);

// The file of the first profile whose slug is the active one, or
// "merquelia.db" when none is (even if a "principal" profile exists). A
// relative file is joined to the data folder as written. Never fails.
std::filesystem::path active_db_path(const std::filesystem::path& data_dir);
// The file `state` makes active, resolved as active_db_path resolves it.
std::filesystem::path profile_db_path(const std::filesystem::path& data_dir, const DbProfilesState& state);

// How long a company switch waits for the commands under way.
inline constexpr std::chrono::seconds kSwapWait{10};

// Moves the live database onto the company's own file: adds the profile
// {"company_<id>", "Empresa <name>" (or "Empresa #<id>"),
// "databases/merquelia_company_<id>.db"} unless one with that slug exists,
// makes it active, reopens the database on its file, migrates it, records
// db_company_id in it and moves the local error log there. When the reopen
// or the migration fails, the previous file and profile list are put back and
// the error is answered: "Error al conmutar base de datos para la empresa
// <id>: ..." for the reopen, the migration's own text for the migration.
//
// The command road is closed from before the profile list changes until the
// new file is migrated, so no command sees an unmigrated file or spans both
// files: commands under way on other threads get up to kSwapWait to end
// (the caller's own command goes on), and commands that arrive meanwhile
// are refused. When the road cannot be closed, the gate's refusal is
// answered and nothing has changed.
Result<void> switch_company_database(db::Database& db, command::Gate& gate, std::int64_t company_id,
                                     const std::optional<std::string>& company_name);

// Test seam: runs on the switching thread while the live connection is on
// the company's file and before that file is migrated. Empty: nothing runs.
void for_test_set_before_migration(std::function<void()> probe);

}  // namespace mq::database_files
