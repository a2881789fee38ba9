/*
 * Prepares the base address and makes the shared JSON post, turning transport failures, refused
 * statuses and an explicit "success": false into one kind of error. A caller reads the base under
 * the database lock and passes it to the post, which does not use the database.
 */
#include "cloud/document_services.hpp"

#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"

namespace mq::cloud {

Result<std::string> read_cloud_base_url(db::Conn& c) {
  std::string base = TRY(cloud::resolve_cloud_base_url(c));
  // At most one tail is cut, then the slashes left before it: "BASE//desktop-sync/v1/" becomes
  // "BASE/" and finally "BASE".
  for (std::string_view tail : {"/desktop-sync/v1/", "/desktop-sync/v1"}) {
    if (base.size() >= tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0) {
      base.resize(base.size() - tail.size());
      break;
    }
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<std::string> cloud_text_member(const json::Json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find(key);
  // A number or null under the key counts as absent, so callers move on to their next choice of
  // text.
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<json::Json> post_cloud_json(std::string_view path, const json::Json& body, const std::string& token,
                                   const std::string& base_url) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  HttpRequest request = json_request(Method::Post, fmt::format("{}/{}", base_url, path), body);
  request.headers.push_back({"Accept", "application/json"});
  request.bearer = BearerToken{token, base_url};
  const HttpResult sent = shared_http_client().send(request);
  if (!sent.ok()) return Error{"Sin conexión con la nube: " + sent.failure().text};
  // Exceptions are off, so a body that is not JSON becomes an empty object: on a 2xx it is
  // returned as a success, otherwise the default refusal text is used.
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) answer = json::Json::object();
  if (!sent->is_success()) {
    const std::string message = cloud_text_member(answer, "message")
                                    .value_or(cloud_text_member(answer, "error").value_or("La nube rechazó la solicitud"));
    return Error{fmt::format("{} ({})", message, sent->status)};
  }
  // Only a JSON false refuses; an answer without "success" passes.
  if (answer.is_object() && answer.contains("success") && answer["success"] == false) {
    return Error{cloud_text_member(answer, "message")
                     .value_or(cloud_text_member(answer, "error").value_or("No se pudo completar la acción"))};
  }
  return answer;
}

}  // namespace mq::cloud
