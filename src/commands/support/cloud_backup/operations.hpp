// The cloud backup unit's own declarations: the package, the cloud requests
// and the commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/support/cloud_backup/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::command {
class Gate;
}
namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::backup {
struct RestoreCarryOver;
}

namespace mq::cloud_backup {

inline constexpr std::string_view kCloudBackupLog = "app_lib::commands::cloud_backup";

// A new folder `kind`/<random UUID> in the data folder, 0700 like its
// parent. Error: `failure` followed by the system's text.
// The parents of the working folders of package builds and of restores.
inline constexpr std::string_view kPackageWorkFolders = "temp_cloud_backup";
inline constexpr std::string_view kRestoreWorkFolders = "temp_cloud_restore";

Result<std::filesystem::path> make_work_folder(const std::filesystem::path& data_dir, std::string_view kind,
                                               std::string_view failure);
// Removes the folder with everything in it; a failure is ignored.
void remove_work_folder(const std::filesystem::path& folder);
// Every working folder of `kind` with all it holds, while no package or
// restore runs (the start-up's): what a killed run left, a copy of a whole
// company each. "No se pudo borrar …: " and the system's text.
Result<void> remove_interrupted_work_folders(const std::filesystem::path& data_dir, std::string_view kind);

// A package ready in its own working folder, which the caller removes.
struct CloudBackupPackage {
  std::filesystem::path package_path;  // "respaldo_<UTC time>.zip"
  std::string package_sha256;
  json::Json manifest;                 // as written into the package
  std::filesystem::path working_folder;
};

// Packs the active database: a "VACUUM INTO" copy made under the lock,
// without the stored electronic documents, compacted and checked, its
// manifest and the signature files, in one ZIP. Takes the lock itself for
// the copy and for the signature rows only. A failure leaves the working
// folder as it is; the live database is changed by nothing but the
// checkpoint before the copy.
Result<CloudBackupPackage> build_cloud_backup_package(db::Database& db);

// Who asks the cloud: read under the caller's lock hold.
struct CloudRequestIdentity {
  std::string base_url;  // as resolved; callers join paths with cloud::cloud_url
  std::string device_id;
  std::int64_t company_id = 0;
  std::optional<std::string> token;  // in clear: only ever the Authorization header
};
// A failed read is an error: the requests never speak for a guessed device
// or company.
Result<CloudRequestIdentity> read_cloud_request_identity(db::Conn& c);

// The identity under one lock hold. Error without a token: "No se encontró
// token de acceso a la nube.".
Result<CloudRequestIdentity> read_identity_with_token(db::Database& db);

// GET of the cloud base's `path` with the identity's device and company in
// the query, Accept JSON and the token: the answer's JSON value, or the
// cloud's error sentence; a transport failure is `transport_context`
// followed by its text.
Result<json::Json> get_cloud_json(const CloudRequestIdentity& who, std::string_view path,
                                  std::string_view transport_context);

// The device id of the connection's database, created there when missing;
// an error when it can be neither read nor stored.
Result<std::string> device_id_or_new(db::Conn& c);

// "SELECT empresa_id FROM auth_session WHERE id = 1", 0 when it yields
// nothing; an error when it fails.
Result<std::int64_t> session_company_id(db::Conn& c);

// The downloaded package's database, checked and carrying this
// installation's identity, ready in `folder` (the restore's own working
// folder); its signature files written to the data folder's "signatures"
// beside the kept ones, under their plain names. Nothing else is written
// outside `folder`. A package of another company than `owner` is refused.
Result<std::filesystem::path> prepare_restored_database(const std::filesystem::path& folder,
                                                        const std::filesystem::path& data_dir,
                                                        const std::string& package_bytes,
                                                        const backup::RestoreCarryOver& carried,
                                                        std::optional<std::int64_t> owner);

// Commands.
Result<json::Json> cloud_backup_now(db::Database& db);
Result<CloudBackupStatus> cloud_backup_status(db::Database& db);
Result<bool> cloud_backup_settings(const RequestCtx& ctx, db::Database& db, std::string frequency);
Result<json::Json> cloud_backup_list(db::Database& db);
// Downloads the backup, checks it, carries this installation's identity into
// it and puts it in place of the active file, then restarts the program;
// answers (null) only where no restart is installed.
Result<void> cloud_backup_restore(const RequestCtx& ctx, db::Database& db, command::Gate& gate,
                                  std::int64_t backup_id);

}  // namespace mq::cloud_backup
