// What the command units' LAN rows share beyond the argument readers of
// `lan_args.hpp`: an argument decoded as a record, a required text, and the
// body's result as the JSON value of the "/rpc" answer.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "core/command/lan_args.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::command {

// The argument as the body's parameter; "Args inválidos: " and the reader's
// text when it does not read.
template <class T>
Result<T> lan_read_arg(const LanCall& call, std::string_view key) {
  auto value = json::decode<T>(lan_arg(call, key));
  if (!value.ok()) return Error{"Args inválidos: " + value.error().message};
  return value;
}

// The text under `key`, or `missing` as the error when it holds no text.
inline Result<std::string> lan_required_text(const LanCall& call, std::string_view key, std::string_view missing) {
  const json::Json& value = lan_arg(call, key);
  if (!value.is_string()) return Error{std::string(missing)};
  return value.get<std::string>();
}

template <class T>
Result<json::Json> lan_value(Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  if constexpr (std::is_void_v<T>) {
    return json::Json(nullptr);
  } else {
    return json::encode(result.value());
  }
}

}  // namespace mq::command
