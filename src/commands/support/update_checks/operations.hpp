// Updates as the page sees them, the unit's operations: whether a newer
// version exists, installing it, and the update state the cloud or the LAN
// server announced.
//
// On Linux an update installs the signed package as a new version folder of
// the per-user install and switches the stable link to it, then restarts
// through the link (updater/updater.hpp, platform/install_layout.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/http_client.hpp"
#include "commands/support/update_checks/records.hpp"
#include "commands/support/update_checks/update_checks.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq {
namespace db {
class Conn;
class Database;
class Guard;
}  // namespace db

// The identifying headers of the update requests, in order:
// "Authorization" (with a cloud token), "X-Empresa-Id" (with a company id),
// "X-Device-Id" (with a stored device id) and "X-App-Version" (always). A
// failed read is an error: the request would ask as somebody else.
Result<std::vector<cloud::Header>> update_request_headers(db::Database& db);

// The bound company id ("db_company_id") when it is a positive integer;
// else the session's company on a LAN terminal or a paired device; nullopt
// otherwise. The caller holds the lock.
Result<std::optional<std::string>> resolve_update_company_id(db::Conn& c);

// Commands.
Result<std::optional<UpdateCheckAnswer>> check_update(db::Database& db);
// nullopt after the installed version was started and this program ended.
Result<std::optional<UpdateDownloadAnswer>> download_and_install_update(db::Database& db);
Result<UpdateState> get_update_state(db::Database& db);
Result<void> persist_lan_update_state(db::Database& db, std::optional<std::string> latest_version,
                                      bool mandatory, std::optional<std::string> notes_url,
                                      std::optional<std::string> server_version);

}  // namespace mq
