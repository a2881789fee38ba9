// The cloud's answers to an e-mail and password sign-in and to a PIN chosen
// through it, as the desktop reads them before keeping anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::auth {

// What the sign-in keeps of the cloud's answer.
struct CloudSession {
  std::string token;
  std::int64_t user_id = 0;
  std::int64_t company_id = 0;
  std::string user_name;
  std::string user_email;
  std::optional<std::string> user_type;
  std::string timezone;
  json::Json orders_context;  // an object, or null
  std::vector<std::string> permissions;
  std::vector<std::string> type_company;
  std::optional<std::string> company_ruc;
  std::optional<std::string> company_name;
  json::Json company;  // the answer's company object, or null
};

// The session of a successful answer's body. A body that is no JSON is
// "JSON invalido: ..." with the fault's position and kind only (the bytes
// may be the token); one without a text "access_token" is "Token no recibido".
// Members missing or of another kind read as their defaults.
Result<CloudSession> read_sign_in_answer(std::string_view body);

// The desktop user a PIN chosen through the cloud becomes.
struct PinUser {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> user_type;
  std::string pin_hash;
  std::string pin_lookup;
  std::optional<std::string> orders_context;  // the answer's object, as text
};

// The answer to "/auth/set-pin" with its HTTP status: the user, or the
// sentence a refusal is told with, which always says something (the cloud's
// own when it has one).
Result<PinUser> read_set_pin_answer(std::uint16_t status, std::string_view body);

}  // namespace mq::auth
