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
namespace mq::db { class Conn; }

namespace mq::command {

// What a wrapper reaches besides its invocation.
struct Shell {
  StateRegistry& states;
  async::WorkerPool& pool;
};

// A record a command's arguments name: the member's path ("localId", or
// "request.local_id" inside a record argument) and its kind ("sale"). The
// dispatcher asks the kind's decision before the command runs.
struct NamedRecord {
  std::string_view path;
  std::string_view kind;
};

// "list[].member" as the record positions read it: "list.member", into `out`.
void write_without_list_marks(std::string_view path, std::string& out);

// The refusals a command answers before it looks at any record (its module,
// its own right, a state of the user's), run by the dispatcher before the
// records' decisions so that the command's own sentence still comes first.
using RecordsFirst = Result<void> (*)(const RequestCtx& ctx, db::Conn& c);

// What a row declares of the records it reaches, read by the dispatcher and
// by the tests made from the table:
//   t.add(CMD("get_sale_detail", Read, get_sale_detail, "localId").names("localId", "sale"));
//   t.add(CMD("get_held_orders", Read, get_held_orders).lists("held_cart"));
struct RecordDeclarations {
  std::vector<NamedRecord> named;       // ids of existing records, read or touched
  std::vector<std::string_view> listed;  // kinds it lists or searches, narrowed by their decision
  RecordsFirst first = nullptr;
  // Put before each refusal the dispatcher answers for it: the code a
  // command's own refusals carry for its caller.
  std::string_view refused_as = {};
};

struct CommandRow;
using Handler = void (*)(const CommandRow& row, const Shell& shell, Invocation& inv);
// The position of a member in the array form of the record the argument of
// that index decodes to ("member", or "list.member" for the member of a
// list's element record); none when it is no record or has no such member.
using MemberPosition = std::optional<std::size_t> (*)(std::size_t arg, std::string_view member);
using ArgsCheck = void (*)(const CommandRow& row, Invocation& inv);

struct CommandRow {
  std::string_view name;
  Kind kind = Kind::Sync;
  std::string_view unit;               // the binding file's unit, "group/unit"
  std::vector<std::string_view> keys;  // argument keys, in parameter order
  Handler run = nullptr;               // decodes, runs the body and answers
  std::vector<bool> secret;            // per key: its value is a secret
  ArgsCheck decode_only = nullptr;     // decodes as `run` does, runs nothing
  MemberPosition member_position = nullptr;
  RecordDeclarations records = {};
  // A Sync or Async row that leaves the database as it was (files, a
  // device, the network; refused in this edition); a Read row never writes.
  bool writes_nothing = false;
  // A row that writes what the cloud sent (a pull): the pulled tables'
  // writer, which the checks of a change made here over them leave alone.
  bool writes_what_the_cloud_sent = false;

  bool writes() const { return kind != Kind::Read && !writes_nothing; }

  CommandRow&& names(std::string_view path, std::string_view kind) && {
    records.named.push_back({path, kind});
    return std::move(*this);
  }
  CommandRow&& lists(std::string_view kind) && {
    records.listed.push_back(kind);
    return std::move(*this);
  }
  CommandRow&& first(RecordsFirst check) && {
    records.first = check;
    return std::move(*this);
  }
  CommandRow&& refusing_as(std::string_view prefix) && {
    records.refused_as = prefix;
    return std::move(*this);
  }
  CommandRow&& writing_nothing() && {
    writes_nothing = true;
    return std::move(*this);
  }
  CommandRow&& pulling() && {
    writes_what_the_cloud_sent = true;
    return std::move(*this);
  }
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
  if (!decoded.ok()) return refused(error, argument_refusal(inv.name, key, decoded.error(), secret));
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
      inv.reply.reject_failure(result.error());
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

template <class T> struct is_list : std::false_type {};
template <class T> struct is_list<std::vector<T>> : std::true_type {};

// The position of the path's last member in the array form of the record
// that holds it: "member", or "payments.sale_local_id" through a member
// (a list's elements taken as one). Two records deep at most, as declared.
template <class T, int Depth = 2>
std::optional<std::size_t> record_member_position(std::string_view path) {
  if constexpr (is_optional<T>::value || is_list<T>::value) {
    return record_member_position<typename T::value_type, Depth>(path);
  } else if constexpr (json::Record<T>) {
    const auto& table = json_record(static_cast<const T*>(nullptr));
    const std::size_t dot = path.find('.');
    const auto found = json::match_key(table, path.substr(0, dot));
    if (dot == std::string_view::npos || !found) return found;
    if constexpr (Depth > 0) {
      std::optional<std::size_t> inner;
      json::detail::with_field(table, *found, [&](const auto& field) {
        using M = typename std::remove_cvref_t<decltype(field)>::member_type;
        inner = record_member_position<M, Depth - 1>(path.substr(dot + 1));
        return true;
      });
      return inner;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
}

template <class R, class... Ps>
std::optional<std::size_t> position_among(std::size_t arg, [[maybe_unused]] std::string_view member, R (*)(Ps...)) {
  std::optional<std::size_t> found;
  [[maybe_unused]] std::size_t next = 0;
  ((is_arg_param<Ps> && next++ == arg ? (found = record_member_position<std::remove_cvref_t<Ps>>(member), 0) : 0),
   ...);
  return found;
}

template <auto Op>
std::optional<std::size_t> member_position(std::size_t arg, std::string_view member) {
  return position_among(arg, member, Op);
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

// The unit a binding file belongs to: "selling/sales" of
// ".../src/commands/selling/sales/commands.cpp"; empty outside a unit.
constexpr std::string_view binding_unit(std::string_view file) {
  constexpr std::string_view root = "src/commands/";
  const auto start = file.rfind(root);
  const auto end = file.rfind('/');
  if (start == std::string_view::npos || end == std::string_view::npos || end < start + root.size()) return {};
  return file.substr(start + root.size(), end - start - root.size());
}

template <auto Op, class... Keys>
CommandRow make_row(std::string_view file, std::string_view name, Kind kind, Keys... keys) {
  static_assert(sizeof...(Keys) == detail::OpTraits<decltype(Op)>::arg_count,
                "a binding row lists exactly one key per argument parameter");
  return CommandRow{name, kind, binding_unit(file), {detail::key_text(keys)...}, &detail::wrapper<Op>,
                    {std::is_same_v<Keys, SecretKey>...}, &detail::args_check<Op>, &detail::member_position<Op>, {}};
}

}  // namespace mq::command

// Builds one binding row; the operation's argument count is checked against
// the keys at compile time.
#define CMD(name, kind, op, ...) \
  ::mq::command::make_row<&op>(__FILE__, name, ::mq::command::Kind::kind __VA_OPT__(, ) __VA_ARGS__)
