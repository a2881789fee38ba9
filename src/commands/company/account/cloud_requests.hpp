// The two ways the account commands reach the cloud: without credentials
// (the PIN reset runs before anyone signs in) and with the signed-in
// account's token. Each answers the cloud's JSON value or one Spanish
// sentence that the command hands to the page unchanged.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Database; }

namespace mq::account {

// POST base + "/" + path. Never holds the database lock.
Result<json::Json> post_recovery_request(std::string_view base_url, std::string_view path, const json::Json& body);
Result<json::Json> post_account_request(std::string_view base_url, std::string_view path, std::string_view token,
                                        const json::Json& body);

// The access token, or "No se pudo autenticar con la nube. Revisa tu
// conexión a internet e inténtalo de nuevo.".
Result<std::string> require_account_token(db::Database& db);

struct CloudRequestContext {
  std::string base_url;
  std::string device_id;
};
// Fails with cloud::current_device_id's error when the device id cannot be had.
Result<CloudRequestContext> load_cloud_request_context(db::Database& db);

}  // namespace mq::account
