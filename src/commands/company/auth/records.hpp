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

constexpr auto json_record(const AuthSession*) { return json::record_of<AuthSession>("AuthSession"); }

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

constexpr auto json_record(const SessionUser*) { return json::record_of<SessionUser>("SessionUser"); }

// What the cloud callers of this desktop need besides the token.
struct CloudIdentity {
  std::string base_url;
  std::string device_id;
  std::int64_t company_id = 0;  // 0: the company is not registered
};

}  // namespace mq::auth
