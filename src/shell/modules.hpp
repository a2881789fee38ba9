// The shell's modules: the functions behind "plugin:" keys. A module can be
// registered without a function for some of its commands; an admitted key of
// such a command answers that it is not available in this shell.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/binding.hpp"
#include "core/command/invocation.hpp"
#include "core/json/decode.hpp"
#include "shell/command_access.hpp"

namespace mq::shell {

// What a module function receives. `args` and `caller` are valid during the
// call only; the reply may be kept and answered later, exactly once.
struct ModuleCall {
  std::string_view command;
  const command::Payload& args;
  const Caller& caller;
};

using ModuleFunction = std::function<void(const ModuleCall& call, command::Reply reply)>;

// A "plugin:" key taken apart: the module is the text between the prefix and
// the first "|"; the command runs from there to a further "|" or the end.
struct ModuleKey {
  std::string_view module;
  std::string_view command;
};

// nullopt when the name does not start with "plugin:".
std::optional<ModuleKey> split_module_key(std::string_view name);

class ModuleRegistry {
 public:
  void register_module(std::string_view module);
  // Registers the module too.
  void add(std::string_view module, std::string_view command, ModuleFunction function);

  bool has_module(std::string_view module) const;
  // nullptr when the module has no function for the command.
  const ModuleFunction* find(std::string_view module, std::string_view command) const;

 private:
  std::map<std::string, std::map<std::string, ModuleFunction, std::less<>>, std::less<>> m_modules;
};

// Decodes a module function's arguments as a record of type T (a JSON object,
// or an array in field order); a raw-bytes payload or a mismatch answers the
// decoder's error. nullopt after answering.
template <class T>
std::optional<T> decode_module_args(const ModuleCall& call, command::Reply& reply) {
  if (!std::holds_alternative<json::Json>(call.args)) {
    reply.reject(command::argument_refusal(call.command, "", Error{std::string(command::kBytesPayloadProblem)}));
    return std::nullopt;
  }
  auto decoded = json::decode<T>(std::get<json::Json>(call.args));
  if (!decoded.ok()) {
    reply.reject(command::argument_refusal(call.command, "", decoded.error()));
    return std::nullopt;
  }
  return std::move(decoded).value();
}

}  // namespace mq::shell
