// Who asks for an update: the identifying headers of the update requests.
#include <charconv>

#include "commands/company/auth/auth.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/updater/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "core/version.hpp"
#include "platform/secrets.hpp"

namespace mq {
namespace {

// A failed prepare, a failed step and a missing row all give 0, which resolve_update_company_id
// takes as no company.
std::int64_t session_company(db::Conn& c) {
  auto stmt = c.prepare("SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!stmt.ok()) return 0;
  auto row = stmt->step();
  if (!row.ok() || !row.value()) return 0;
  return stmt->int64(0);
}

}  // namespace

// Tries the bound id first and the session's company second. The caller must hold the database
// lock, since both are read through its connection.
std::optional<std::string> resolve_update_company_id(db::Conn& c) {
  if (auto bound = rollback_meta_get(c, "db_company_id")) {
    const std::string_view trimmed = text::trim_unicode_space(*bound);
    // A signed integer: an optional "+" or "-", then digits.
    std::string_view digits = trimmed;
    // Needed because std::from_chars rejects a leading plus. "+-5" still fails: the rest parses as
    // -5, and the id must be above zero.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t id = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, id);
    // Trailing characters, as in "12 b", leave `ptr` short of the end and reject the value. The
    // text is returned as stored apart from the outer spaces, so a plus sign or leading zeros
    // stay.
    if (!digits.empty() && ec == std::errc() && ptr == end && id > 0) return std::string(trimmed);
  }
  const std::int64_t session = session_company(c);
  // An absent role also compares unequal to "terminal", so such a device needs a stored server URL
  // for its session to count.
  if (rollback_meta_get(c, "device_role") != "terminal" && !rollback_meta_get(c, "lan_server_url")) {
    return std::nullopt;
  }
  if (session <= 0) return std::nullopt;
  return std::to_string(session);
}

std::vector<cloud::Header> update_request_headers(db::Database& db) {
  std::vector<cloud::Header> headers;
  // Held until the return, so the token, company and device are read under one lock.
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  if (auto token = auth::load_cloud_access_token(c)) headers.push_back({"Authorization", "Bearer " + *token});
  if (auto company = resolve_update_company_id(c)) headers.push_back({"X-Empresa-Id", *company});
  if (auto device = rollback_meta_get(c, "device_id")) headers.push_back({"X-Device-Id", *device});
  // Added unconditionally, so the list is never empty.
  headers.push_back({"X-App-Version", std::string(kRunningVersion)});
  return headers;
}

}  // namespace mq
