/*
 * Finds the stored cloud token: the app_meta value is tried first, and the auth_session one only
 * when the first is missing, cannot be unprotected or fails the shape test.
 */
#include "commands/users/cloud_token.hpp"

#include <string_view>

#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"
#include "platform/secrets.hpp"

namespace mq::users_detail {
namespace {

std::optional<std::string> usable_token_from(db::Conn& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return std::nullopt;
  auto row = stmt->step();
  if (!row.ok() || !*row || stmt->column_type(0) != db::ColType::Text) return std::nullopt;
  auto plain = platform::unprotect_secret(stmt->text(0));
  if (!plain) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*plain);
  // A token must contain a dot, as a JWT does between its parts. Trimming serves this test only;
  // the returned text keeps its surrounding space.
  if (trimmed.empty() || trimmed.find('.') == std::string_view::npos) return std::nullopt;
  return plain;
}

}  // namespace

std::optional<std::string> read_cloud_token(db::Conn& c) {
  if (auto token = usable_token_from(c, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'")) {
    return token;
  }
  return usable_token_from(c, "SELECT access_token FROM auth_session WHERE id = 1");
}

}  // namespace mq::users_detail
