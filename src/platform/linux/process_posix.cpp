/*
 * Starts child processes through posix_spawn and reads this process's own path and arguments from
 * /proc/self. The start functions build a null-terminated argv that borrows the callers' strings,
 * then share one spawn helper that keeps descriptors from 3 up out of the child. Two of them
 * return the pid without waiting; run_program waits and gives the exit code. The shared state is a
 * path override behind a mutex, which running_program_file consults before it asks /proc.
 */
#include "platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/failure/failure.hpp"
#include "platform/install_layout.hpp"

extern char** environ;

namespace mq::platform {
namespace {

std::mutex g_program_mutex;
std::optional<std::filesystem::path> g_test_program;  // guarded by g_program_mutex

Result<std::filesystem::path> read_exe_link() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills all 4096
  // bytes counts as a failure; 4095 is the longest accepted.
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
    return Error{"No se pudo ubicar el archivo del programa en ejecución."};
  }
  exe.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(exe);
}

// argv[0] first, then `args`; the strings must outlive the vector.
std::vector<char*> argv_of(const std::string& first, std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(first.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

enum class Lookup { Path, Exact };

Result<pid_t> spawn(const std::string& program, std::vector<char*>& argv, Lookup lookup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors this process holds (database, sockets, display) stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // Path searches PATH when the name has no slash; Exact takes the name as a file path and never
  // searches.
  const int rc = lookup == Lookup::Path
                     ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, so rc is what gets reported.
  if (rc != 0) return system_failure(rc);
  return pid;
}

}  // namespace

Result<pid_t> start_program_again(std::span<const std::string> args) {
  auto exe = read_exe_link();
  if (!exe.ok()) return Error{"No se pudo ubicar el programa para reiniciarlo."};
  const std::string program = through_current_link(exe.value()).string();

  // Here `args` is the whole argv, its own argv[0] included, unlike in start_program; the program
  // path fills in only when `args` is empty.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  auto pid = spawn(program, argv, Lookup::Exact);
  if (!pid.ok()) return Error{fmt::format("No se pudo reiniciar el programa: {}", pid.error().message)};
  return pid;
}

Result<std::filesystem::path> running_program_file() {
  {
    std::lock_guard lock(g_program_mutex);
    if (g_test_program) return *g_test_program;
  }
  return read_exe_link();
}

void for_test_set_running_program_file(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(g_program_mutex);
  g_test_program = std::move(file);
}

std::vector<std::string> running_program_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so empty ones survive: "a\0\0b\0" gives "a", "" and "b", and the
  // last NUL adds no extra entry.
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

Result<pid_t> start_program(const std::filesystem::path& program, std::span<const std::string> args) {
  const std::string path = program.string();
  auto argv = argv_of(path, args);
  return spawn(path, argv, Lookup::Exact);
}

Result<int> run_program(const std::string& program, std::span<const std::string> args) {
  auto argv = argv_of(program, args);
  const pid_t pid = TRY(spawn(program, argv, Lookup::Path));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handler can interrupt the wait while the child still runs, so EINTR waits again.
    if (errno != EINTR) return system_failure(errno);
  }
  // A child killed by a signal has no exit code and becomes an error; a non-zero exit code is
  // returned as a normal value.
  if (!WIFEXITED(status)) return Error{fmt::format("{} terminó por la señal {}", program, WTERMSIG(status))};
  return WEXITSTATUS(status);
}

}  // namespace mq::platform
