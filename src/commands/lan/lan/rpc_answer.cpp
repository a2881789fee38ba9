/*
 * Turns the text of an answer into the command's data or an error, testing each field's type
 * before reading it.
 */
#include "commands/lan/lan/rpc_answer.hpp"

namespace mq::lan {

Result<json::Json> read_rpc_answer(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed.ok()) return Error{parsed.error().message, ErrorKind::Corrupt};
  const json::Json& answer = parsed.value();
  if (answer.is_object()) {
    const auto ok = answer.find("ok");
    // Only a JSON true counts as success: 1 or "true" goes on to the error text below.
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
      const auto data = answer.find("data");
      return data == answer.end() ? json::Json(nullptr) : *data;
    }
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_string()) return Error{error->get<std::string>()};
  }
  return Error{"Error desconocido del servidor LAN"};
}

}  // namespace mq::lan
