#include "commands/company/auth/sign_in_answer.hpp"

#include <utility>

#include "commands/company/auth/answer_fields.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/json/parse_error.hpp"

namespace mq::auth {

Result<CloudSession> read_sign_in_answer(std::string_view body) {
  using detail::integer_member;
  using detail::object_member;
  using detail::text_member;
  auto answer = json::parse(body);
  if (!answer.ok()) return Error{"JSON invalido: " + std::string(json::without_read_bytes(answer.error().message))};
  auto token = text_member(*answer, "access_token");
  if (!token) return Error{"Token no recibido"};
  const json::Json& user = object_member(*answer, "user");
  const json::Json& company = object_member(*answer, "company");
  CloudSession s;
  s.token = std::move(*token);
  s.user_id = integer_member(user, "id").value_or(0);
  s.company_id = integer_member(company, "id").value_or(0);
  s.user_name = text_member(user, "name").value_or("");
  s.user_email = text_member(user, "email").value_or("");
  s.user_type = text_member(user, "user_type");
  if (!s.user_type) s.user_type = text_member(user, "userType");
  s.timezone = text_member(user, "timezone").value_or(std::string(detail::kDefaultTimezone));
  s.orders_context = object_member(user, "orders_context");
  s.permissions = detail::text_list_member(*answer, "permissions");
  s.type_company = detail::text_list_member(company, "type_company");
  s.company_ruc = text_member(company, "ruc");
  s.company_name = text_member(company, "legal_name");
  s.company = company;
  return s;
}

}  // namespace mq::auth
