/*
 * Turns cloud responses into JSON or into text fit for the user. read_cloud_answer checks the
 * status first: a refusal goes to cloud_error_message, which prefers the cloud's own words, and a
 * success that does not parse goes to describe_http_failure, which logs a masked excerpt and
 * returns a fixed sentence. Both tell web pages apart so that markup is not shown as a message.
 */
#include "cloud/failure_text.hpp"

#include <cstdio>
#include <optional>

#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::cloud {
namespace {

// Takes the first message of the alphabetically first field, so the choice does not depend on the
// order of the object: {"errors":{"name":["B"],"email":["A"]}} gives "A". The value must already
// be known to be an object.
std::optional<std::string> field_message(const json::Json& value) {
  const auto errors = value.find("errors");
  if (errors == value.end() || !errors->is_object() || errors->empty()) return std::nullopt;
  auto first = errors->begin();
  for (auto it = errors->begin(); it != errors->end(); ++it) {
    if (it.key() < first.key()) first = it;
  }
  const json::Json& messages = first.value();
  // Only the first field is tried; if its list is empty or does not start with a string, other
  // fields are not searched.
  if (!messages.is_array() || messages.empty() || !messages.front().is_string()) return std::nullopt;
  return messages.front().get<std::string>();
}

bool looks_like_web_page(std::string_view body) {
  // Only the leading white space is dropped: "<" must open the text.
  const std::string_view trimmed = text::trim_unicode_space(body);
  // The trimmed view's offset inside the body marks where the visible text starts; an all-blank
  // body is handled apart and gives an empty string.
  std::string lower(trimmed.empty() ? std::string_view{}
                                    : body.substr(static_cast<std::size_t>(trimmed.data() - body.data())));
  // Lowers ASCII letters only, whatever the locale, so "<!DOCTYPE" and "<HTML" match the searches
  // below.
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return (!lower.empty() && lower.front() == '<') || lower.find("<!doctype") != std::string::npos ||
         lower.find("<html") != std::string::npos;
}

bool says_something(std::string_view text) { return !text::shows_nothing(text); }

}  // namespace

std::string cloud_error_message(std::uint16_t status, std::string_view body) {
  bool blank_message = false;
  // A JSON body or a web page is a structure, not a message: without a
  // usable message in it, nothing of it is shown.
  auto parsed = json::parse(body);
  const bool no_message_text = parsed.ok() || looks_like_web_page(body);
  if (parsed.ok() && parsed->is_object()) {
    const auto message = parsed->find("message");
    if (message != parsed->end() && message->is_string()) {
      if (says_something(message->get_ref<const std::string&>())) return message->get<std::string>();
      blank_message = true;
    }
    if (auto field = field_message(*parsed)) {
      if (says_something(*field)) return *field;
      blank_message = true;
    }
  }
  // Placed after the message checks, so a reason given by the cloud wins over this fixed text.
  if (status == 403) return "La nube de Merquelia rechazó la operación (HTTP 403).";
  if (status < 500) {
    // A body excerpt may echo what was sent (a token, a password field): masked after the cut.
    std::string excerpt = redact::redact_text(text::first_repaired_chars(body, 300));
    // A 404 with the plain body "Not found" shows those words, while a 502 with the same body
    // skips this branch and shows only its status.
    if (!blank_message && !no_message_text && says_something(excerpt)) return excerpt;
    // A refusal is never shown as nothing.
    return "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP " + std::to_string(status) + ").";
  }
  return "La nube de Merquelia respondió con un error (HTTP " + std::to_string(status) + ").";
}

std::string describe_http_failure(std::uint16_t status, std::string_view body) {
  const std::string line = "[cloud] respuesta " + std::to_string(status) +
                           " no interpretable como JSON. Cuerpo (500 primeros chars): " +
                           redact::redact_text(text::first_repaired_chars(body, 500)) + "\n";
  std::fputs(line.c_str(), stderr);
  // Blank is tested first because it alone means the request was accepted without an answer; the
  // two texts below say the operation was not completed.
  if (text::trim_unicode_space(body).empty()) {
    return "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: "
           "espera un momento y vuelve a intentar.";
  }
  if (looks_like_web_page(body)) {
    return "El servidor no pudo completar la operación: uno de sus servicios (por ejemplo el envío de "
           "correo) no está respondiendo. La operación NO se completó. Espera unos minutos y vuelve a "
           "intentar; si sigue igual, avisa a soporte.";
  }
  return "El servidor respondió de una forma que la aplicación no pudo interpretar. La operación no se "
         "completó. Espera unos minutos y vuelve a intentar; si sigue igual, avisa a soporte.";
}

Result<json::Json> read_cloud_answer(const HttpResponse& response) {
  if (!response.is_success()) return Error{cloud_error_message(response.status, response.body)};
  auto parsed = json::parse(response.body);
  if (!parsed.ok()) return Error{describe_http_failure(response.status, response.body)};
  return std::move(parsed).value();
}

}  // namespace mq::cloud
