// The two forms in which the page receives a session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::auth {

// The stored session as `auth_session` answers it, and the cloud sign-in's
// answer. The token is in clear here; it is protected only at rest.
struct AuthSession {
  std::int64_t user_id = 0;
  std::int64_t empresa_id = 0;
  std::string access_token;
  std::string timezone;
  std::string user_name;
  std::optional<std::string> user_type;
  std::string user_email;
  std::optional<std::string> company_ruc;
  std::optional<std::string> company_name;
  std::vector<std::string> permissions;
  std::vector<std::string> type_company;
  json::Json orders_context;  // an object, or null
};

constexpr auto json_record(const AuthSession*) {
  using json::field;
  return json::record_fields<AuthSession>(
      "AuthSession", field("user_id", &AuthSession::user_id), field("empresa_id", &AuthSession::empresa_id),
      field("access_token", &AuthSession::access_token), field("timezone", &AuthSession::timezone),
      field("user_name", &AuthSession::user_name), field("user_type", &AuthSession::user_type),
      field("user_email", &AuthSession::user_email), field("company_ruc", &AuthSession::company_ruc),
      field("company_name", &AuthSession::company_name), field("permissions", &AuthSession::permissions),
      field("type_company", &AuthSession::type_company), field("orders_context", &AuthSession::orders_context));
}

// The answer of every local sign-in (PIN, standalone start, PIN reset).
struct SessionUser {
  std::int64_t user_id = 0;
  std::string user_name;
  std::string user_email;  // "" when the user has none
  std::optional<std::string> user_type;
  std::int64_t empresa_id = 0;
  std::optional<std::string> empresa_name;
  std::vector<std::string> permissions;
  std::vector<std::string> type_company;
  json::Json orders_context;  // an object, or null
};

constexpr auto json_record(const SessionUser*) {
  using json::field;
  return json::record_fields<SessionUser>(
      "SessionUser", field("user_id", &SessionUser::user_id), field("user_name", &SessionUser::user_name),
      field("user_email", &SessionUser::user_email), field("user_type", &SessionUser::user_type),
      field("empresa_id", &SessionUser::empresa_id), field("empresa_name", &SessionUser::empresa_name),
      field("permissions", &SessionUser::permissions), field("type_company", &SessionUser::type_company),
      field("orders_context", &SessionUser::orders_context));
}

// What the cloud callers of this desktop need besides the token.
struct CloudIdentity {
  std::string base_url;
  std::string device_id;
  std::int64_t company_id = 0;  // 0: the company is not registered
};

}  // namespace mq::auth
