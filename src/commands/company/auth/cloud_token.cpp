// The cloud access token: where it is kept (the app_meta copy outlives the
// session row's), which text counts as a token, and the identity cloud calls
// carry beside it.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/secrets.hpp"

namespace mq::auth {
namespace {

constexpr std::string_view kTokenContext = "Error leyendo el token de la nube";

// The usable token behind the first column of the query's first row.
Result<std::optional<std::string>> token_from(db::Conn& c, std::string_view sql) {
  const auto stored = TRY(db::query_value<std::string>(c, kTokenContext, sql));
  if (!stored) return std::optional<std::string>{};
  auto token = platform::unprotect_secret(*stored);
  if (!token || !is_usable_token(*token)) return std::optional<std::string>{};
  return token;
}

// The first positive id the query gives, or 0.
Result<std::int64_t> first_positive(db::Conn& c, std::string_view sql) {
  const auto id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la empresa local", sql));
  return id.value_or(0);
}

}  // namespace

bool is_usable_token(std::string_view token) {
  const std::string_view trimmed = text::trim_unicode_space(token);
  return !trimmed.empty() && trimmed.find('.') != std::string_view::npos;
}

Result<std::optional<std::string>> read_cloud_access_token(db::Conn& c) {
  auto kept = TRY(token_from(c, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'"));
  if (kept) return kept;
  return token_from(c, "SELECT access_token FROM auth_session WHERE id = 1");
}

Result<bool> has_cloud_token(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  return TRY(read_cloud_access_token(guard.conn())).has_value();
}

Result<CloudIdentity> load_cloud_identity(db::Database& db) {
  auto guard = TRY(cloud::hold_with_device_id(db));
  db::Conn& c = guard.conn();
  CloudIdentity identity;
  identity.device_id = TRY(cloud::current_device_id(c));
  identity.company_id = TRY(first_positive(c, "SELECT remote_id FROM companies WHERE remote_id > 0 LIMIT 1"));
  if (identity.company_id == 0) {
    identity.company_id =
        TRY(first_positive(c, "SELECT empresa_id FROM auth_session WHERE empresa_id > 0 LIMIT 1"));
  }
  identity.base_url = TRY(cloud::resolve_cloud_base_url(c));
  return identity;
}

void ensure_cloud_token(db::Database&, TokenRenewal) {
  // Nothing to renew with: the cloud issues tokens only at sign-in. Callers
  // read the kept token next and word their own sentence without one.
}

}  // namespace mq::auth
