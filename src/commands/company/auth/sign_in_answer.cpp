/*
 * Turns the cloud's JSON answers to a sign-in and to a PIN change into plain structs, or into an
 * error sentence in Spanish that can be shown as it is. Both readers insist on one member, the
 * access token or the PIN hash, and let the others fall back to defaults, so a sparse answer still
 * succeeds. Nothing is stored here; the caller decides what to keep.
 */
#include "commands/company/auth/sign_in_answer.hpp"

#include <fmt/format.h>

#include <utility>

#include "commands/company/auth/answer_fields.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/json/parse_error.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::auth {
namespace {

// The cloud's own sentence, when it says something.
std::optional<std::string> said(std::optional<std::string> text) {
  // Blank text counts as nothing said, so the caller moves on to its next source; text that says
  // something is returned untrimmed.
  if (!text || text::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

// Tries the sources from the most specific to the least: "message", then the first entry of
// "errors.pin", then a sentence chosen by status. With status 422, {"errors":{"pin":["Ya
// existe"]}} gives "Ya existe", while a body that is no JSON gives the fixed 422 sentence; status
// 500 with such a body gives "No se pudo guardar el PIN (500).".
std::string set_pin_refusal(std::uint16_t status, std::string_view body) {
  if (auto parsed = json::parse(body); parsed.ok()) {
    if (auto message = said(detail::text_member(*parsed, "message"))) return *message;
    const json::Json& errors = detail::object_member(*parsed, "errors");
    if (const json::Json* pin = detail::member(errors, "pin");
        pin != nullptr && pin->is_array() && !pin->empty() && pin->front().is_string()) {
      if (auto first = said(pin->front().get<std::string>())) return *first;
    }
  }
  if (status == 401) return "Tu sesión expiró. Inicia sesión de nuevo.";
  if (status == 422) return "Ese PIN no es válido o ya está en uso.";
  return fmt::format("No se pudo guardar el PIN ({}).", status);
}

}  // namespace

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
  // An id of 0 stands for a missing one; it does not fail the sign-in.
  s.user_id = integer_member(user, "id").value_or(0);
  s.company_id = integer_member(company, "id").value_or(0);
  s.user_name = text_member(user, "name").value_or("");
  s.user_email = text_member(user, "email").value_or("");
  s.user_type = text_member(user, "user_type");
  // The second spelling is tried just when the first gives no text.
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

Result<PinUser> read_set_pin_answer(std::uint16_t status, std::string_view body) {
  using detail::object_member;
  using detail::text_member;
  // The status is checked before the body is parsed as a user, since a refusal may carry no JSON
  // at all.
  if (status < 200 || status > 299) return Error{set_pin_refusal(status, body)};
  auto answer = json::parse(body);
  if (!answer.ok()) return Error{"Respuesta inválida del servidor: " + answer.error().message};
  const json::Json& user = object_member(*answer, "user");
  auto pin_hash = text_member(user, "pin_hash");
  if (!pin_hash) return Error{"La nube no devolvió el PIN cifrado."};
  PinUser read;
  read.id = detail::integer_member(user, "id").value_or(0);
  read.name = text_member(user, "name").value_or("");
  read.email = text_member(user, "email");
  read.user_type = text_member(user, "user_type");
  if (!read.user_type) read.user_type = text_member(user, "userType");
  read.pin_hash = std::move(*pin_hash);
  read.pin_lookup = text_member(user, "pin_lookup").value_or("");
  // Without the object check, a null context would be written as the text "null" instead of
  // leaving the optional empty.
  if (const json::Json& context = object_member(user, "orders_context"); context.is_object()) {
    read.orders_context = json::write_text(context);
  }
  return read;
}

}  // namespace mq::auth
