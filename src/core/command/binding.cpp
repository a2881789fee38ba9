#include "core/command/binding.hpp"

namespace mq::command::detail {

std::string invalid_args(std::string_view key, std::string_view name, std::string_view problem) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, problem);
}

json::Member find_arg(const json::Json& args, std::string_view key) { return json::find_member(args, key); }

}  // namespace mq::command::detail
