/*
 * Looks up in the local database what a cloud request needs: a token, the device and company ids,
 * and the base address. The token reader runs on a connection its caller has locked, while the
 * identity reader takes the lock itself. Failed token or company reads come back as no token or
 * company 0, so callers test values, not errors.
 */
#include "commands/company/cloud_token.hpp"

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/secrets.hpp"

namespace mq::company {
namespace {

std::optional<std::string> usable_token(db::Conn& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return std::nullopt;
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->is_null(0)) return std::nullopt;
  auto token = platform::unprotect_secret(stmt->text(0));
  // The trim only tests for blankness: " a.b " is returned with its spaces.
  if (!token || text::trim_unicode_space(*token).empty() || token->find('.') == std::string::npos) {
    return std::nullopt;
  }
  return token;
}

// Does not test the sign itself; the query's WHERE must keep out values below 1.
std::int64_t first_positive(db::Conn& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return 0;
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->is_null(0)) return 0;
  return stmt->int64(0);
}

}  // namespace

std::optional<std::string> load_cloud_access_token(db::Conn& c) {
  // A stored app_meta token that is unusable also falls through to the session row.
  if (auto token = usable_token(c, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'")) return token;
  return usable_token(c, "SELECT access_token FROM auth_session WHERE id = 1");
}

void ensure_cloud_token(db::Database&) {}

CloudIdentity load_cloud_identity(db::Database& db) {
  auto guard = db.lock();
  auto& c = guard.conn();
  CloudIdentity id;
  id.device_id = cloud::current_device_id(c);
  id.company_id = first_positive(c, "SELECT remote_id FROM companies WHERE remote_id > 0 LIMIT 1");
  if (id.company_id == 0) {
    id.company_id = first_positive(c, "SELECT empresa_id FROM auth_session WHERE empresa_id > 0 LIMIT 1");
  }
  id.base_url = cloud::resolve_cloud_base_url(c);
  return id;
}

std::string cloud_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += path;
  return url;
}

}  // namespace mq::company
