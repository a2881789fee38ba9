/*
 * Opens a web address, a mail address or an existing absolute path with the desktop's xdg-open.
 * Each target passes validate_open_target before it is used, also when a test has replaced the
 * opener. start_opener launches the child process and returns its pid, and open_external leaves
 * the waiting to a detached thread. Success therefore means that xdg-open started, not that it
 * managed to open anything.
 */
#include "platform/open_external.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/failure/failure.hpp"

extern char** environ;

namespace mq::platform {
namespace {

// Only the text is folded to lower case, so the prefix must already be lower case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::mutex g_opener_for_test_mutex;
OpenerForTest g_opener_for_test;  // guarded by g_opener_for_test_mutex

// Returns a copy, so the opener is called with the mutex released and may itself replace the
// opener.
OpenerForTest opener_for_test() {
  std::lock_guard lock(g_opener_for_test_mutex);
  return g_opener_for_test;
}

}  // namespace

void for_test_replace_opener(OpenerForTest opener) {
  std::lock_guard lock(g_opener_for_test_mutex);
  g_opener_for_test = std::move(opener);
}

Result<void> validate_open_target(std::string_view target) {
  if (target.empty()) return Error{"No se indicó qué abrir.", ErrorKind::InvalidArgs};
  // Read as unsigned so that UTF-8 bytes pass: the first byte of "ó", 0xC3, would be negative as a
  // signed char and fall below 0x20.
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7f) {
      return Error{"La dirección o ruta contiene caracteres no válidos.", ErrorKind::InvalidArgs};
    }
  }
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (starts_with_ascii_ci(target, scheme) && target.size() > scheme.size()) return success();
  }
  if (target.front() == '/') {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(std::string(target)), ec)) return success();
    return Error{fmt::format("No existe el archivo o la carpeta: {}", target), ErrorKind::NotFound};
  }
  return Error{"Solo se pueden abrir direcciones web (http o https), de correo (mailto) o rutas "
               "absolutas de archivos o carpetas existentes.",
               ErrorKind::InvalidArgs};
}

Result<pid_t> start_opener(std::string_view target) {
  // An accepted target begins with a scheme or a slash, so xdg-open can't read it as an option.
  TRY(validate_open_target(target));
  std::string program = "xdg-open";
  std::string arg(target);
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps only standard input, output and error, not the program's other open files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so rc is used and not errno.
  if (rc != 0) return system_failure(rc, fmt::format("No se pudo abrir {}", target));
  return pid;
}

Result<void> open_external(std::string_view target) {
  if (const auto recorder = opener_for_test()) {
    TRY(validate_open_target(target));
    return recorder(target);
  }
  const pid_t pid = TRY(start_opener(target));
  // The child must be waited for or it stays a zombie; doing so here keeps the caller from
  // blocking.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return success();
}

}  // namespace mq::platform
