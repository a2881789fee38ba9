#include "platform/process.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace mq::platform {

Result<pid_t> start_program_again(std::span<const std::string> args) {
  // The path the executable was started from, so that a restart after an
  // update runs the file now found there.
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
    return Error{"No se pudo ubicar el programa para reiniciarlo."};
  }
  exe.resize(static_cast<std::size_t>(n));

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(exe.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors this process holds (database, sockets, display) stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return Error{fmt::format("No se pudo reiniciar el programa: {}", std::strerror(rc))};
  }
  return pid;
}

}  // namespace mq::platform
