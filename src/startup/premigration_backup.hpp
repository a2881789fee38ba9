// The copy of the company database taken before the migrations of a new
// program version, once per version, into the folder "backups" of the data
// folder as "premig_<version>_<local %Y%m%d_%H%M%S>.db". The three newest
// copies (by version, then time) are kept. Nothing here stops the start-up:
// a failed copy is logged and tried again at the next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/time/clock.hpp"
#include "core/version.hpp"

namespace mq::db { class Database; }

namespace mq::startup {

inline constexpr std::size_t kPremigrationCopiesKept = 3;

// Skips the copy when the marker `last_premig_app_version` in app_meta
// already holds `version`. Otherwise copies the live database
// (database_files::copy_live_database), then
// moves the marker to `version` and trims the old copies. A database without
// any schema object (a brand-new file) has nothing to keep and is not copied;
// its marker can only be written once the migrations have made app_meta, so
// the answer tells the caller to record it then.
enum class PremigrationMarker { Recorded, AfterMigrations };
PremigrationMarker premigration_backup(const std::filesystem::path& data_dir, db::Database& db,
                                       std::string_view version = kRunningVersion);

// Writes the marker; an error of the statement is ignored.
void record_premigration_version(db::Database& db, std::string_view version);

// "premig_" + version + "_" + the local time of `at` as %Y%m%d_%H%M%S + ".db".
std::string premigration_backup_name(std::string_view version, time::TimePoint at);

// Deletes all but the `keep` newest copies named as above in `folder`,
// ordered by parsed version, then by time stamp. Other files, and
// "premig_" files whose names do not have that form, are left alone.
void trim_premigration_backups(const std::filesystem::path& folder,
                               std::size_t keep = kPremigrationCopiesKept);

}  // namespace mq::startup
