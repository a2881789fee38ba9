/*
 * Reads a terminal's arguments through one lookup, which turns every absence into JSON null, so
 * the typed readers need only check the value's kind. Reads that can fail answer with an Error
 * carrying a sentence for the terminal.
 */
#include "core/command/lan_args.hpp"

#include <limits>

#include "core/command/binding.hpp"
#include "core/db/database.hpp"

namespace mq::command {

const json::Json& lan_arg(const LanCall& call, std::string_view key) {
  // Static because the function returns a reference, which must outlive the call; a found value
  // instead refers into `call.args`.
  static const json::Json kAbsent = nullptr;
  if (!call.args.is_object()) return kAbsent;
  const auto it = call.args.find(std::string(key));
  return it == call.args.end() ? kAbsent : *it;
}

std::optional<std::string> lan_text_arg(const LanCall& call, std::string_view key) {
  const json::Json& value = lan_arg(call, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::int64_t> lan_whole_arg(const LanCall& call, std::string_view key) {
  const json::Json& value = lan_arg(call, key);
  if (!value.is_number_integer()) return std::nullopt;
  // Unsigned values pass the integer test too: 9223372036854775808 stops here, where the signed
  // read below would turn it negative.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

Result<std::optional<money::Money>> lan_money_arg(const LanCall& call, std::string_view key) {
  return lan_read_arg<std::optional<money::Money>>(call, key);
}

Error lan_refusal(const LanCall& call, std::string_view key, const Error& failure) {
  return Error{argument_refusal(call.cmd, key, failure), ErrorKind::InvalidArgs};
}

json::Json lan_request_value(const LanCall& call) {
  if (call.args.is_object()) {
    const auto it = call.args.find("request");
    // {"request":{"id":7}} gives {"id":7}; a bare {"id":7} comes back whole.
    if (it != call.args.end()) return *it;
  }
  return call.args;
}

std::optional<std::int64_t> lan_acting_user(const LanCall& call) {
  const auto* lan = call.ctx.lan_session();
  // Both conditions must hold, so `lan` is never null when dereferenced.
  if (!call.has_session || lan == nullptr) return std::nullopt;
  return lan->user_id;
}

Result<db::Database*> lan_database(const LanCall& call) {
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) {
    return Error{"El programa no terminó de iniciar: " + std::string(call.cmd) + " no está disponible."};
  }
  return db;
}

}  // namespace mq::command
