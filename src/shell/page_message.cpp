#include "shell/page_message.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/json.hpp"
#include "core/json/parse_error.hpp"
#include "core/json/text_reader.hpp"
#include "core/log/log.hpp"
#include "shell/modules.hpp"

namespace mq::shell {
namespace {

constexpr std::string_view kLogTarget = "app_lib::shell";

// The page's own message is refused in Spanish; the reader's English, when
// there is one, goes to the log.
Error bad_message(std::string_view why, std::string_view detail = {}) {
  if (!detail.empty()) log::warn(kLogTarget, "Mensaje de la página no válido: {}", detail);
  return Error{"Mensaje de la página no válido: " + std::string(why), ErrorKind::InvalidArgs};
}

}  // namespace

Result<command::Invocation> decode_page_message(std::string_view text) {
  auto parsed = json::parse_request(text);
  if (!parsed.ok()) {
    // The reader's sentence says where, never what was read.
    return bad_message(parsed.error().message, parsed.error().detail);
  }
  json::Json& message = parsed.value();
  if (!message.is_object()) return bad_message("se esperaba un objeto");
  const json::Member cmd = json::find_member(message, "cmd");
  const json::Member bytes = json::find_member(message, "bytes");
  const json::Member args = json::find_member(message, "args");
  for (const auto& [key, member] : {std::pair{"cmd", cmd}, std::pair{"bytes", bytes}, std::pair{"args", args}}) {
    if (member.repeated) return bad_message(fmt::format("el campo `{}` está repetido", key));
  }
  if (cmd.value == nullptr || !cmd.value->is_string()) return bad_message("falta el nombre del comando");

  command::Invocation inv;
  inv.name = cmd.value->get<std::string>();
  if (bytes.value != nullptr) {
    auto decoded = json::decode<std::vector<std::uint8_t>>(*bytes.value);
    if (!decoded.ok()) {
      return bad_message("los bytes deben ser una lista de números de 0 a 255", decoded.error().message);
    }
    inv.args = command::RawPayload{std::move(decoded).value()};
  } else if (args.value != nullptr) {
    // The parsed message is ours: its arguments are moved out, not copied.
    inv.args = std::move(*const_cast<json::Json*>(args.value));
  }
  return inv;
}

namespace {

// A call of a command read without a parsed value: its name, and the text of
// its arguments for the command to read by each argument's kind. None when
// the text is anything else (not JSON, no object, a member repeated, bytes,
// a module's function, which takes parsed arguments).
std::optional<command::Invocation> call_of_text(std::string_view text) {
  json::TextReader reader(text);
  if (reader.peek() != '{' || !reader.enter_object()) return std::nullopt;
  std::optional<std::string> name;
  std::optional<std::string_view> args;
  bool first = true;
  bool more = false;
  std::string_view key;
  for (;;) {
    if (!reader.next_key(first, more, key)) return std::nullopt;
    if (!more) break;
    if (key == "cmd") {
      std::string read;
      if (name || reader.peek() != '"' || !reader.read_string(read)) return std::nullopt;
      name = std::move(read);
    } else if (key == "args") {
      std::string_view value;
      if (args || !reader.skip_value_text(value)) return std::nullopt;
      args = value;
    } else if (key == "bytes" || !reader.skip_value()) {
      return std::nullopt;
    }
  }
  if (!reader.finish() || !name || split_module_key(*name)) return std::nullopt;
  command::Invocation inv;
  inv.name = std::move(*name);
  if (args) inv.args = command::ArgsText{std::string(*args)};
  return inv;
}

}  // namespace

Result<command::Invocation> read_page_call(std::string_view text) {
  if (auto call = call_of_text(text)) return std::move(*call);
  return decode_page_message(text);
}

std::string answer_envelope(const command::Answer& answer) {
  std::string out = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  out += answer.json;
  out += '}';
  return out;
}

}  // namespace mq::shell
