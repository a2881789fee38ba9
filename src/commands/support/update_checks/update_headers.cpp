// Who asks for an update: the identifying headers of the update requests.
#include <charconv>

#include "commands/company/auth/auth.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/update_checks/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/version.hpp"
#include "platform/secrets.hpp"

namespace mq {
namespace {

// Context passed with the session query, for its error.
constexpr std::string_view kHeadersContext = "Error leyendo la identidad para actualizaciones";

// A missing session row becomes 0, which the caller treats as no company; a failed query stays an
// error.
Result<std::int64_t> session_company(db::Conn& c) {
  const auto company = TRY(db::query_value<std::int64_t>(c, kHeadersContext,
                                                         "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return company.value_or(0);
}

}  // namespace

// The bound id wins whenever it parses as a positive integer. Anything else, such as "0", "-4",
// "12a" or a number too large for 64 bits, falls through to the session rule instead of failing.
Result<std::optional<std::string>> resolve_update_company_id(db::Conn& c) {
  if (auto bound = TRY(rollback_meta_read(c, "db_company_id"))) {
    const std::string_view trimmed = text::trim_unicode_space(*bound);
    // A signed integer: an optional "+" or "-", then digits.
    std::string_view digits = trimmed;
    // std::from_chars accepts a leading "-" but not a "+", so the plus is removed before parsing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t id = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, id);
    // `ptr == end` demands that the whole text was consumed. The trimmed text is returned, not the
    // parsed number, so " +12 " yields "+12" and "007" stays "007".
    if (!digits.empty() && ec == std::errc() && ptr == end && id > 0) return std::optional<std::string>(trimmed);
  }
  // Read before the role is known, so a failed session query is an error even on a device that
  // would not use its company.
  const std::int64_t session = TRY(session_company(c));
  // Either sign is enough: the role "terminal" or a stored server URL. Without both, the session's
  // company is not used.
  if (TRY(rollback_meta_read(c, "device_role")) != "terminal" && !TRY(rollback_meta_read(c, "lan_server_url"))) {
    return std::optional<std::string>{};
  }
  if (session <= 0) return std::optional<std::string>{};
  return std::optional<std::string>(std::to_string(session));
}

Result<std::vector<cloud::Header>> update_request_headers(db::Database& db) {
  std::vector<cloud::Header> headers;
  // One guard covers all the reads below and is released on return, before the caller sends
  // anything.
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  // The identity first: its refusal names the version record it reads.
  const auto company = TRY(resolve_update_company_id(c));
  const auto device = TRY(rollback_meta_read(c, "device_id"));
  // A missing token, company or device just leaves its header out; the order of the pushes is the
  // order the header file promises.
  if (auto token = TRY(auth::read_cloud_access_token(c))) headers.push_back({"Authorization", "Bearer " + *token});
  if (company) headers.push_back({"X-Empresa-Id", *company});
  if (device) headers.push_back({"X-Device-Id", *device});
  headers.push_back({"X-App-Version", std::string(kRunningVersion)});
  return headers;
}

}  // namespace mq
