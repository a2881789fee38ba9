#include "shell/page_message.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/json.hpp"
#include "core/json/parse_error.hpp"

namespace mq::shell {
namespace {

Error bad_message(std::string_view why) {
  return Error{"invalid page message: " + std::string(why), ErrorKind::InvalidArgs};
}

}  // namespace

Result<command::Invocation> decode_page_message(std::string_view text) {
  auto parsed = json::parse_request(text);
  if (!parsed.ok()) return bad_message(json::without_read_bytes(parsed.error().message));
  json::Json& message = parsed.value();
  if (!message.is_object()) return bad_message("expected an object");
  const json::Member cmd = json::find_member(message, "cmd");
  const json::Member bytes = json::find_member(message, "bytes");
  const json::Member args = json::find_member(message, "args");
  for (const auto& [key, member] : {std::pair{"cmd", cmd}, std::pair{"bytes", bytes}, std::pair{"args", args}}) {
    if (member.repeated) return bad_message(json::detail::duplicate_field(key).message);
  }
  if (cmd.value == nullptr || !cmd.value->is_string()) return bad_message("missing command name");

  command::Invocation inv;
  inv.name = cmd.value->get<std::string>();
  if (bytes.value != nullptr) {
    auto decoded = json::decode<std::vector<std::uint8_t>>(*bytes.value);
    if (!decoded.ok()) return bad_message(decoded.error().message);
    inv.args = command::RawPayload{std::move(decoded).value()};
  } else if (args.value != nullptr) {
    // The parsed message is ours: its arguments are moved out, not copied.
    inv.args = std::move(*const_cast<json::Json*>(args.value));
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
