// The cloud's answer to an e-mail and password sign-in, as the desktop reads
// it before keeping anything.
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

}  // namespace mq::auth
