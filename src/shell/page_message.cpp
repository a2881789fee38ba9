#include "shell/page_message.hpp"

#include <cstdint>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/json.hpp"

namespace mq::shell {
namespace {

Error bad_message(std::string_view why) {
  return Error{"invalid page message: " + std::string(why), ErrorKind::InvalidArgs};
}

}  // namespace

Result<command::Invocation> decode_page_message(std::string_view text) {
  auto parsed = json::parse_request(text);
  if (!parsed.ok()) return bad_message(parsed.error().message);
  const json::Json& message = parsed.value();
  if (!message.is_object()) return bad_message("expected an object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return bad_message("missing command name");

  command::Invocation inv;
  inv.name = cmd->get<std::string>();
  auto bytes = message.find("bytes");
  auto args = message.find("args");
  if (bytes != message.end()) {
    auto decoded = json::decode<std::vector<std::uint8_t>>(*bytes);
    if (!decoded.ok()) return bad_message(decoded.error().message);
    inv.args = command::RawPayload{std::move(decoded).value()};
  } else if (args != message.end()) {
    inv.args = *args;
  }
  return inv;
}

std::string answer_envelope(const command::Answer& answer) {
  std::string out = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  out += answer.json;
  out += '}';
  return out;
}

}  // namespace mq::shell
