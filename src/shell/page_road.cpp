#include "shell/page_road.hpp"

#include <exception>

#include <fmt/format.h>

#include "core/async/heap_release.hpp"
#include "core/log/log.hpp"

namespace mq::shell {

PageRoad::PageRoad(const CommandAccessTable& access, const ModuleRegistry& modules,
                   const command::Dispatcher& dispatcher, command::Shell shell)
    : m_access(access), m_modules(modules), m_dispatcher(dispatcher), m_shell(shell) {}

bool PageRoad::reads_only(std::string_view name) const {
  const command::CommandRow* row = m_dispatcher.find(name);
  return row != nullptr && row->kind == command::Kind::Read;
}

void PageRoad::invoke_read(const Caller& caller, command::Invocation&& inv) const {
  const async::LongWorkRelease release;
  invoke(caller, std::move(inv));
}

void PageRoad::invoke(const Caller& caller, command::Invocation&& inv) const {
  const Admission admission = admit(m_access, inv.name, caller);
  if (!admission.admitted) {
    inv.reply.reject(fmt::format("Command {} not allowed by ACL", inv.name));
    return;
  }
  const auto key = split_module_key(inv.name);
  if (!key) {
    m_dispatcher.dispatch(m_shell, std::move(inv));
    return;
  }
  if (!m_modules.has_module(key->module)) {
    inv.reply.reject(fmt::format("plugin {} not found", key->module));
    return;
  }
  const ModuleFunction* function = m_modules.find(key->module, key->command);
  if (function == nullptr) {
    inv.reply.reject(fmt::format("Command {} is not available in this shell", inv.name));
    return;
  }
  try {
    (*function)(ModuleCall{key->command, inv.args, caller}, inv.reply);
  } catch (const std::exception& e) {
    log::error("app_lib", "función {} falló inesperadamente: {}", inv.name, e.what());
    inv.reply.reject(fmt::format("Ocurrió un error inesperado en {}. Inténtalo de nuevo.", inv.name));
  }
}

}  // namespace mq::shell
