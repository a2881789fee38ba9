#include "core/command/binding.hpp"

namespace mq::command::detail {

std::string invalid_args(std::string_view key, std::string_view name, std::string_view problem) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, problem);
}

const json::Json* find_arg(const json::Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace mq::command::detail
