// What the command units' LAN rows share beyond the argument readers of
// `lan_args.hpp`: an argument decoded as a record, a required text, the
// body's result as the JSON value of the "/rpc" answer, and the rows that run
// a page operation on the terminal's arguments read as one record.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/command/binding.hpp"
#include "core/command/lan_args.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::command {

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

// An argument key written as a template argument: `lan_record_step<&op, "localId">`.
// `lan_secret("pin")` marks a key whose value a decoding failure must not
// repeat (a PIN, a password), as the page's `SecretKey` does.
template <std::size_t N>
struct LanKey {
  char text[N]{};
  bool secret = false;
  constexpr LanKey(const char (&key)[N], bool is_secret = false) : secret(is_secret) {  // NOLINT: implicit
    for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <std::size_t N>
consteval LanKey<N> lan_secret(const char (&key)[N]) {
  return LanKey<N>(key, true);
}

namespace lan_detail {

template <class F> struct LanOpArgs;
template <class R, class... Ps>
struct LanOpArgs<R (*)(Ps...)> {
  template <class P>
  using Slot = std::conditional_t<detail::is_arg_param<P>, std::tuple<std::remove_cvref_t<P>>, std::tuple<>>;
  using Tuple = decltype(std::tuple_cat(std::declval<Slot<Ps>>()...));
};

// Where parameter `I` of the operation finds its argument in the record.
template <class... Ps, std::size_t I>
constexpr std::size_t lan_arg_index(std::integral_constant<std::size_t, I>) {
  constexpr bool kArg[] = {detail::is_arg_param<Ps>..., false};
  std::size_t n = 0;
  for (std::size_t i = 0; i < I; ++i) n += kArg[i] ? 1 : 0;
  return n;
}

template <class Tuple, std::size_t... I>
constexpr auto lan_args_table(const std::array<std::string_view, sizeof...(I)>& keys,
                              const std::array<bool, sizeof...(I)>& secret, std::index_sequence<I...>) {
  return json::record_fields<Tuple>("Args", (secret[I] ? json::element<I, Tuple>(keys[I]).as_secret()
                                                       : json::element<I, Tuple>(keys[I]))...);
}

// The context, a managed state or the record's field for one parameter; an
// error when the program has not shared that state.
template <class P, std::size_t Index, class Tuple>
std::optional<Error> lan_fill(const LanCall& call, Tuple& args, std::remove_reference_t<P>*& slot) {
  if constexpr (detail::is_ctx_param<P>) {
    slot = &call.ctx;
  } else if constexpr (detail::is_state_param<P>) {
    slot = call.shell.states.find<std::remove_reference_t<P>>();
    if (slot == nullptr) {
      return Error{"El programa no terminó de iniciar: " + std::string(call.cmd) + " no está disponible."};
    }
  } else {
    slot = &std::get<Index>(args);
  }
  return std::nullopt;
}

template <class P>
decltype(auto) lan_param(std::remove_reference_t<P>* p) {
  if constexpr (detail::is_arg_param<P>) {
    return std::move(*p);
  } else {
    return static_cast<P>(*p);
  }
}

template <auto Op, class Tuple, class R, class... Ps, std::size_t... I>
Result<json::Json> lan_run([[maybe_unused]] const LanCall& call, [[maybe_unused]] Tuple& args, R (*)(Ps...),
                           std::index_sequence<I...>) {
  std::tuple<std::remove_reference_t<Ps>*...> slots;
  std::optional<Error> failure;
  // Left to right; the first missing state ends the call.
  ((failure = failure ? failure
                      : lan_fill<Ps, lan_arg_index<Ps...>(std::integral_constant<std::size_t, I>{})>(
                            call, args, std::get<I>(slots))),
   ...);
  if (failure) return std::move(*failure);
  if constexpr (std::is_void_v<R>) {
    Op(lan_param<Ps>(std::get<I>(slots))...);
    return json::Json(nullptr);
  } else if constexpr (detail::is_result<R>::value) {
    return lan_value(Op(lan_param<Ps>(std::get<I>(slots))...));
  } else {
    return json::encode(Op(lan_param<Ps>(std::get<I>(slots))...));
  }
}

}  // namespace lan_detail

// A LAN row running the page's operation: `args` is read as one record whose
// fields are the operation's argument parameters under `Keys`, in order (an
// object by key, unknown keys ignored; an array by position, of exactly that
// length). A record that does not read is refused by lan_refusal, naming the
// field, before the operation runs. Without keys any object and the
// empty array pass; null and every other value are refused.
template <auto Op, LanKey... Keys>
Result<json::Json> lan_record_step(const LanCall& call) {
  using Tuple = typename lan_detail::LanOpArgs<decltype(Op)>::Tuple;
  static_assert(sizeof...(Keys) == std::tuple_size_v<Tuple>, "a LAN row names exactly one key per argument parameter");
  static constexpr std::array<std::string_view, sizeof...(Keys)> kKeys{Keys.view()...};
  static constexpr std::array<bool, sizeof...(Keys)> kSecret{Keys.secret...};
  static constexpr auto kTable =
      lan_detail::lan_args_table<Tuple>(kKeys, kSecret, std::make_index_sequence<sizeof...(Keys)>{});
  auto args = json::decode_record(call.args, kTable);
  if (!args.ok()) return lan_refusal(call, "", args.error());
  return lan_detail::lan_run<Op>(call, args.value(), Op,
                                 std::make_index_sequence<detail::OpTraits<decltype(Op)>::param_count>{});
}

// A LAN row running the page's operation without arguments: `args` is not
// read at all.
template <auto Op>
Result<json::Json> lan_no_args_step(const LanCall& call) {
  static_assert(detail::OpTraits<decltype(Op)>::arg_count == 0, "an operation without argument parameters");
  std::tuple<> none;
  return lan_detail::lan_run<Op>(call, none, Op,
                                 std::make_index_sequence<detail::OpTraits<decltype(Op)>::param_count>{});
}

// A LAN row whose one argument is a text read directly: a missing key, or one
// that holds no text, is the empty text, which the operation judges.
template <auto Op, LanKey Key>
Result<json::Json> lan_text_key_step(const LanCall& call) {
  static_assert(detail::OpTraits<decltype(Op)>::arg_count == 1, "an operation of one text argument");
  std::tuple<std::string> args{lan_text_arg(call, Key.view()).value_or("")};
  return lan_detail::lan_run<Op>(call, args, Op,
                                 std::make_index_sequence<detail::OpTraits<decltype(Op)>::param_count>{});
}

}  // namespace mq::command
