// Reading the installation's cloud access token and identity for the
// company and account commands.
//
// FIXME: the sign-in unit owns these readers; this small copy serves until
// its load_cloud_access_token, ensure_cloud_token and load_cloud_identity
// land, and then goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::company {

struct CloudIdentity {
  std::string base_url;   // resolve_cloud_base_url, untrimmed
  std::string device_id;  // the stored one, or a fresh UUID for this use only
  std::int64_t company_id = 0;  // 0: no company known
};

// A usable token (not blank, holding a "."), read back through the secret
// store: the `app_meta` copy first, then the session row's. The caller holds
// the database lock. Never fails.
std::optional<std::string> load_cloud_access_token(db::Conn& c);

// The step every cloud caller runs before reading the token. This build has
// no token refresh request: a missing token is renewed only by signing in
// again, so nothing is sent or written here.
void ensure_cloud_token(db::Database& db);

// Locks the database for its reads. Never fails.
CloudIdentity load_cloud_identity(db::Database& db);

// The base address without its trailing "/" characters, then `path`
// ("/company/logo").
std::string cloud_url(std::string_view base_url, std::string_view path);

}  // namespace mq::company
