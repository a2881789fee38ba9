// What the command units' LAN rows share: an argument read out of the
// request's `args` (a missing key, or any key of args that are no object,
// reads as null), the database state, the acting user of the LAN session,
// and the body's result as the JSON value of the "/rpc" answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::command {

inline const json::Json& lan_arg(const LanCall& call, std::string_view key) {
  static const json::Json kNull = nullptr;
  if (!call.args.is_object()) return kNull;
  const auto it = call.args.find(key);
  return it == call.args.end() ? kNull : *it;
}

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

// The session's user; none for a request without a session.
inline std::optional<std::int64_t> lan_session_user(const LanCall& call) {
  const auto* lan = call.ctx.lan_session();
  if (!call.has_session || lan == nullptr) return std::nullopt;
  return lan->user_id;
}

inline Result<db::Database*> lan_database(const LanCall& call) {
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) return Error{fmt::format("El programa no terminó de iniciar: {} no está disponible.", call.cmd)};
  return db;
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
