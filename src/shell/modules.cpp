#include "shell/modules.hpp"

namespace mq::shell {

std::optional<ModuleKey> split_module_key(std::string_view name) {
  if (!name.starts_with(kModulePrefix)) return std::nullopt;
  std::string_view rest = name.substr(kModulePrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return ModuleKey{rest, {}};
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return ModuleKey{rest.substr(0, bar), command};
}

void ModuleRegistry::register_module(std::string_view module) {
  m_modules.try_emplace(std::string(module));
}

void ModuleRegistry::add(std::string_view module, std::string_view command,
                         ModuleFunction function) {
  auto [it, inserted] = m_modules.try_emplace(std::string(module));
  it->second.insert_or_assign(std::string(command), std::move(function));
}

bool ModuleRegistry::has_module(std::string_view module) const {
  return m_modules.find(module) != m_modules.end();
}

const ModuleFunction* ModuleRegistry::find(std::string_view module,
                                           std::string_view command) const {
  auto m = m_modules.find(module);
  if (m == m_modules.end()) return nullptr;
  auto c = m->second.find(command);
  return c == m->second.end() ? nullptr : &c->second;
}

}  // namespace mq::shell
