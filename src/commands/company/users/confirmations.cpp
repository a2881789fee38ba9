/*
 * Turns the cloud's reply to the users' upload into the list of users it confirmed. The HTTP
 * status is judged first, then the body is parsed, and only then are the elements read one by one.
 */
#include "commands/company/users/confirmations.hpp"

#include "cloud/status_reason.hpp"
#include "core/json/decode.hpp"

namespace mq::users_detail {

std::vector<UserConfirmation> read_user_confirmations(const json::Json& answer) {
  std::vector<UserConfirmation> out;
  // Valid JSON of another shape gives an empty list and no error, so the upload then reports 0
  // confirmations.
  if (!answer.is_object()) return out;
  const auto synced = answer.find("synced");
  if (synced == answer.end() || !synced->is_array()) return out;
  for (const json::Json& element : *synced) {
    if (!element.is_object()) continue;
    const auto local_id = element.find("local_id");
    const auto status = element.find("status");
    if (local_id == element.end() || status == element.end()) continue;
    if (!status->is_string() || status->get_ref<const std::string&>() != "synced") continue;
    auto id = json::decode<std::int64_t>(*local_id);
    if (!id.ok()) continue;
    UserConfirmation confirmation{*id, std::nullopt};
    // A cloud id that is missing or not an integer does not cancel the confirmation; it only stays
    // empty.
    if (const auto cloud_id = element.find("cloud_user_id"); cloud_id != element.end()) {
      if (auto value = json::decode<std::int64_t>(*cloud_id); value.ok()) confirmation.cloud_user_id = *value;
    }
    out.push_back(confirmation);
  }
  return out;
}

Result<std::vector<UserConfirmation>> read_users_upload_answer(std::uint16_t status, std::string_view body) {
  // A 201 goes on to the parser, while a 302 or a 404 becomes an error that carries the body's
  // text.
  if (status < 200 || status > 299) return Error{"Error " + cloud::status_with_reason(status) + ": " + std::string(body)};
  auto answer = json::parse(body);
  if (!answer.ok()) return Error{"Respuesta no JSON: " + answer.error().message};
  return read_user_confirmations(*answer);
}

}  // namespace mq::users_detail
