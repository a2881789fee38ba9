// The road of one invocation from the page: the admission rule, then the
// shell module or the command dispatcher. Every invocation is answered exactly
// once; a refused one is answered "Command {name} not allowed by ACL".
#pragma once

#include "core/command/binding.hpp"
#include "core/command/invocation.hpp"
#include "core/command/table.hpp"
#include "shell/command_access.hpp"
#include "shell/modules.hpp"

namespace mq::shell {

class PageRoad {
 public:
  // Everything given must outlive the road.
  PageRoad(const CommandAccessTable& access, const ModuleRegistry& modules,
           const command::Dispatcher& dispatcher, command::Shell shell);

  // Synchronous commands and module functions run on the calling thread;
  // asynchronous commands answer later from the worker pool.
  void invoke(const Caller& caller, command::Invocation&& inv) const;

  // A command that writes nothing (command::Kind::Read): the page's roads run
  // it beside their command thread, so it waits for no other page command.
  bool reads_only(std::string_view name) const;
  // Such a command, answered on the calling thread; a long one gives back
  // the heap it freed there (core/async/heap_release.hpp).
  void invoke_read(const Caller& caller, command::Invocation&& inv) const;

 private:
  const CommandAccessTable& m_access;
  const ModuleRegistry& m_modules;
  const command::Dispatcher& m_dispatcher;
  command::Shell m_shell;
};

}  // namespace mq::shell
