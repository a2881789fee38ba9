// The support unit's commands: support mode, opened by the support password,
// and the database-profile operations it opens to a technician at the desk.
//
// Support mode is a switch of this process, so it is closed at every start. It
// opens only against a stored hash in the "$2b$" form this program writes (no
// hash, no opening), and wrong passwords are limited like PINs. A database
// reset keeps the support password's hash, so the technician is not locked out
// of the new file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "database_files/db_profiles.hpp"

namespace mq { struct SupportSessionState; }
namespace mq::command { class Gate; }
namespace mq::db { class Database; }

namespace mq::support {

inline constexpr std::string_view kSupportLogTarget = "app_lib::commands::support";

// Opens support mode when `password` is the one whose bcrypt hash the
// setting "support_password_hash" of app_meta holds: 14 characters, compared
// exactly. A wrong password, a missing or malformed hash, answers
// "Contraseña incorrecta." and leaves the mode as it was.
Result<void> support_unlock(db::Database& db, SupportSessionState& session, const std::string& password);
Result<void> support_lock(SupportSessionState& session);
Result<bool> support_is_unlocked(SupportSessionState& session);

// "Sesión de soporte no autorizada." while support mode is closed.
Result<void> require_support_session(const SupportSessionState& session);

Result<database_files::DbProfilesState> support_list_profiles(db::Database& db, SupportSessionState& session);
Result<void> support_rename_profile(db::Database& db, SupportSessionState& session, const std::string& slug,
                                    const std::string& name);
// Files are deleted only for a profile under "databases/" whose real path
// lies inside the data folder's "databases" and is not the active file.
Result<void> support_delete_profile(db::Database& db, SupportSessionState& session, const std::string& slug);

// The three that change the database the program runs on copy the active one
// to "backups/auto_<stamp>.db" first, then swap the live database (the road
// closed, going back to the old file on any failure) and restart the program
// when a restart is installed; without one they answer once the swap is done.
// The switch first passes the profile's file through the restore's gate
// (a regular file, its header and size, then
// backup::check_replacement_database for backup::restore_company).
Result<void> support_switch_profile(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                    SupportSessionState& session, const std::string& slug);
Result<void> support_reset_db(db::Database& db, command::Gate& gate, SupportSessionState& session);
// Null when the new profile became the active one. The backup passes the
// restore's gate, active or not (backup::check_database_file before it is
// copied, then backup::check_replacement_database for
// backup::restore_company on the copy), so that no file a restore refuses
// becomes a profile; refused, the copy is removed and nothing else changes.
Result<std::optional<database_files::DbProfile>> support_import_from_backup(
    const RequestCtx& ctx, db::Database& db, command::Gate& gate, SupportSessionState& session, const std::string& backup_filename,
    const std::string& name, bool make_active);
// A consistent copy of the live database as "backups/export_<stamp>.db";
// answers the file name.
Result<std::string> support_export_db(db::Database& db, SupportSessionState& session);

// The imported profile's slug before it is made unique: lower case, every
// run of characters other than letters and digits one "-", none at either
// end; "base" for a blank name.
std::string slugify_profile_name(std::string_view name);

}  // namespace mq::support
