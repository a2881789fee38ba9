// What the LAN rows of every unit read from a terminal's request: its
// arguments by kind, the acting user and the program's database. A missing
// key, and any key when `args` is not an object, reads as JSON null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/table.hpp"
#include "core/json/decode.hpp"
#include "core/json/json.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::command {

const json::Json& lan_arg(const LanCall& call, std::string_view key);
// A JSON string (the empty one included); anything else is absent.
std::optional<std::string> lan_text_arg(const LanCall& call, std::string_view key);
// A JSON integer that fits 64 signed bits; a fraction, a larger integer or
// anything else is absent.
std::optional<std::int64_t> lan_whole_arg(const LanCall& call, std::string_view key);
// A decoded argument that does not read, refused with the sentence of every
// road (binding.hpp argument_refusal); `key` is empty when the failure's path
// starts at the whole arguments.
Error lan_refusal(const LanCall& call, std::string_view key, const Error& failure);
// The argument as the body's parameter, refused by lan_refusal when it does
// not read.
template <class T>
Result<T> lan_read_arg(const LanCall& call, std::string_view key) {
  auto value = json::decode<T>(lan_arg(call, key));
  if (!value.ok()) return lan_refusal(call, key, value.error());
  return value;
}
// The argument the page's way: a missing key is refused as the page refuses
// it, a value that does not read by lan_refusal, so a terminal meets the
// page's sentences.
template <class T>
Result<T> lan_required_arg(const LanCall& call, std::string_view key) {
  if (!call.args.is_object() || !call.args.contains(key)) {
    return lan_refusal(call, key, json::detail::missing_field(key));
  }
  return lan_read_arg<T>(call, key);
}
// An amount of money by the money kind (json/decode.hpp): none when the key is
// missing or null; a value that is no amount is refused by lan_refusal.
Result<std::optional<money::Money>> lan_money_arg(const LanCall& call, std::string_view key);
// The value under `request` when the key is there (null included), else the
// whole `args`.
json::Json lan_request_value(const LanCall& call);

// The session's user; none for a request without a session, whose operation
// then acts for the context's user.
std::optional<std::int64_t> lan_acting_user(const LanCall& call);

// The program's database; a refusal naming the command before start-up has
// shared it.
Result<db::Database*> lan_database(const LanCall& call);

}  // namespace mq::command
