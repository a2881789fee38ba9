// A command is an operation plus one binding row: name, kind, argument keys
// in parameter order. The row's wrapper decodes each argument from the
// invocation by its key, runs the operation and answers.
//
// How an operation's parameters are filled, by their declared type:
//   const RequestCtx&   the invocation's request context
//   T& (non-const)      the managed state of type T (Database, ...)
//   anything else       the next argument key, decoded by the JSON rules
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/command/invocation.hpp"
#include "core/command/states.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/result.hpp"

namespace mq::async { class WorkerPool; }

namespace mq::command {

// What a wrapper reaches besides its invocation.
struct Shell {
  StateRegistry& states;
  async::WorkerPool& pool;
};

struct CommandRow;
using Handler = void (*)(const CommandRow& row, const Shell& shell, Invocation& inv);
using ArgsCheck = void (*)(const CommandRow& row, Invocation& inv);

struct CommandRow {
  std::string_view name;
  Kind kind = Kind::Sync;
  std::vector<std::string_view> keys;  // argument keys, in parameter order
  Handler run = nullptr;               // decodes, runs the body and answers
  std::vector<bool> secret;            // per key: its value is a secret
  ArgsCheck decode_only = nullptr;     // decodes as `run` does, runs nothing
};

// An argument key whose value is a PIN, password, pass phrase or key file:
// a decoding failure names the kind of value found, never the value, so it
// stays out of the answer and the log line. Written in a binding row:
//   CMD("change_user_pin", Sync, change_user_pin, "id", SecretKey{"pin"})
struct SecretKey {
  std::string_view key;
};

// The one sentence of a decoded argument that does not read, on every road:
// "Dato inválido en «pagos[0].monto» del comando create_sale: se esperaba un
// número y llegó un texto". The field is the argument's key (none
// when the whole arguments were read as one record) and the failure's path
// under it. The value found is named by its kind alone, never quoted.
std::string argument_refusal(std::string_view command, std::string_view key, const Error& failure,
                             bool secret = false);
// The problem of arguments sent as raw bytes where a JSON value was expected.
inline constexpr std::string_view kBytesPayloadProblem = "se esperaba un objeto JSON y llegó un contenido binario";

namespace detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_result : std::false_type {};
template <class T> struct is_result<Result<T>> : std::true_type {};

template <class T>
inline constexpr bool is_json_arg = std::is_same_v<T, json::Json> || std::is_same_v<T, std::optional<json::Json>>;

template <class P>
inline constexpr bool is_ctx_param = std::is_same_v<P, const RequestCtx&>;
template <class P>
inline constexpr bool is_state_param =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
template <class P>
inline constexpr bool is_arg_param = !is_ctx_param<P> && !is_state_param<P>;

template <class P>
using Slot = std::conditional_t<is_arg_param<P>, std::optional<std::remove_cvref_t<P>>,
                                std::remove_reference_t<P>*>;

template <class F> struct OpTraits;
template <class R, class... Ps>
struct OpTraits<R (*)(Ps...)> {
  using Return = R;
  static constexpr std::size_t param_count = sizeof...(Ps);
  static constexpr std::size_t arg_count = (std::size_t{0} + ... + (is_arg_param<Ps> ? 1 : 0));
};


// Finds the key's value; no value when absent or when the arguments are not
// an object. A key the request gave twice is `repeated`.
json::Member find_arg(const json::Json& args, std::string_view key);

// Leaves the refusal where the caller reads it; the argument did not read.
inline bool refused(std::string& error, std::string refusal) {
  error = std::move(refusal);
  return false;
}

template <class T>
bool decode_arg_value(std::optional<T>& slot, std::string_view key, bool secret, const Invocation& inv,
                      const json::Json& args, std::string& error) {
  const json::Member arg = find_arg(args, key);
  if (arg.repeated) {
    error = argument_refusal(inv.name, key, json::detail::duplicate_field(key));
    return false;
  }
  const json::Json* value = arg.value;
  if (value == nullptr) {
    if constexpr (is_optional<T>::value) {
      slot.emplace(std::nullopt);
      return true;
    } else {
      error = argument_refusal(inv.name, key, json::detail::missing_field(key));
      return false;
    }
  }
  auto decoded = json::decode<T>(*value);
  if (!decoded.ok()) {
    error = argument_refusal(inv.name, key, decoded.error(), secret);
    return false;
  }
  slot.emplace(std::move(decoded).value());
  return true;
}

template <class T>
bool decode_arg(std::optional<T>& slot, std::string_view key, bool secret, const Invocation& inv,
                std::string& error) {
  if (std::holds_alternative<RawPayload>(inv.args)) {
    error = argument_refusal(inv.name, key, Error{std::string(kBytesPayloadProblem)});
    return false;
  }
  if (const auto* text = std::get_if<ArgsText>(&inv.args)) {
    // A JSON value passes on as parsed: the text reader keeps one of a
    // repeated key where the parsed arguments keep both.
    if constexpr (!is_json_arg<T>) {
      switch (json::decode_member_text(text->text, key, slot)) {
        case json::MemberRead::Read:
          return true;
        case json::MemberRead::Absent:
          return decode_arg_value(slot, key, secret, inv, json::Json::object(), error);
        case json::MemberRead::Other:
          break;
      }
    }
    // Anything else reads as the parsed arguments do, with their sentences.
    auto parsed = json::parse_request(text->text);
    if (!parsed.ok()) return refused(error, argument_refusal(inv.name, {}, parsed.error()));
    return decode_arg_value(slot, key, secret, inv, *parsed, error);
  }
  return decode_arg_value(slot, key, secret, inv, std::get<json::Json>(inv.args), error);
}

template <class P>
bool fill(Slot<P>& slot, const CommandRow& row, const Shell& shell, Invocation& inv,
          std::size_t& next_key, std::string& error) {
  if constexpr (is_ctx_param<P>) {
    slot = &inv.ctx;
    return true;
  } else if constexpr (is_state_param<P>) {
    using State = std::remove_reference_t<P>;
    slot = shell.states.find<State>();
    if (slot == nullptr) {
      error = fmt::format("El programa no terminó de iniciar: {} no está disponible.", row.name);
      return false;
    }
    return true;
  } else {
    const std::size_t index = next_key++;
    return decode_arg(slot, row.keys[index], index < row.secret.size() && row.secret[index], inv, error);
  }
}

template <class P>
decltype(auto) unwrap(Slot<P>& slot) {
  if constexpr (is_arg_param<P>) {
    return std::move(*slot);
  } else {
    return static_cast<P>(*slot);
  }
}

template <class R>
void answer(Invocation& inv, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result<T>::value) {
    if (!result.ok()) {
      inv.reply.reject(result.error().message);
    } else if constexpr (std::is_void_v<typename T::value_type>) {
      inv.reply.resolve("null");
    } else {
      inv.reply.resolve(json::encode_text(result.value()));
    }
  } else {
    inv.reply.resolve(json::encode_text(result));
  }
}

template <auto Op, class R, class... Ps, std::size_t... I>
void run_op(const CommandRow& row, const Shell& shell, Invocation& inv, R (*)(Ps...),
            std::index_sequence<I...>) {
  std::tuple<Slot<Ps>...> slots;
  std::string error;
  [[maybe_unused]] std::size_t next_key = 0;
  // Left to right; the first failing parameter ends the call.
  const bool decoded = (fill<Ps>(std::get<I>(slots), row, shell, inv, next_key, error) && ...);
  if (!decoded) {
    inv.reply.reject(error);
    return;
  }
  if constexpr (std::is_void_v<R>) {
    Op(unwrap<Ps>(std::get<I>(slots))...);
    inv.reply.resolve("null");
  } else {
    answer(inv, Op(unwrap<Ps>(std::get<I>(slots))...));
  }
}

// One argument parameter decoded as fill() decodes it and dropped; the
// request context and the states are not an argument's decoding.
template <class P>
bool decode_dropped(const CommandRow& row, const Invocation& inv, std::size_t& next_key, std::string& error) {
  if constexpr (is_arg_param<P>) {
    std::optional<std::remove_cvref_t<P>> slot;
    const std::size_t index = next_key++;
    return decode_arg(slot, row.keys[index], index < row.secret.size() && row.secret[index], inv, error);
  } else {
    return true;
  }
}

template <class R, class... Ps>
void check_args(const CommandRow& row, Invocation& inv, R (*)(Ps...)) {
  std::string error;
  [[maybe_unused]] std::size_t next_key = 0;
  if (!(decode_dropped<Ps>(row, inv, next_key, error) && ...)) return inv.reply.reject(error);
  inv.reply.resolve("null");
}

template <auto Op>
void args_check(const CommandRow& row, Invocation& inv) {
  check_args(row, inv, Op);
}

template <auto Op>
void wrapper(const CommandRow& row, const Shell& shell, Invocation& inv) {
  run_op<Op>(row, shell, inv, Op,
             std::make_index_sequence<OpTraits<decltype(Op)>::param_count>{});
}

constexpr std::string_view key_text(std::string_view key) { return key; }
constexpr std::string_view key_text(SecretKey key) { return key.key; }

}  // namespace detail

template <auto Op, class... Keys>
CommandRow make_row(std::string_view name, Kind kind, Keys... keys) {
  static_assert(sizeof...(Keys) == detail::OpTraits<decltype(Op)>::arg_count,
                "a binding row lists exactly one key per argument parameter");
  return CommandRow{name, kind, {detail::key_text(keys)...}, &detail::wrapper<Op>,
                    {std::is_same_v<Keys, SecretKey>...}, &detail::args_check<Op>};
}

}  // namespace mq::command

// Builds one binding row; the operation's argument count is checked against
// the keys at compile time.
#define CMD(name, kind, op, ...) \
  ::mq::command::make_row<&op>(name, ::mq::command::Kind::kind __VA_OPT__(, ) __VA_ARGS__)
