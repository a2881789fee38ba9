/*
 * Ends or restarts the process through replaceable hooks, each guarded by its own mutex.
 * end_program runs the shutdown hook first, then either the replacement ending or the log flush
 * and immediate exit.
 */
#include "updater/program_exit.hpp"

#include <cstdlib>
#include <mutex>

#include "core/log/log_setup.hpp"

namespace mq::updater {
namespace {

// Held while the shutdown runs, so that its owner cannot go away under it.
std::mutex g_shutdown_mutex;
std::function<void()> g_shutdown;  // guarded by g_shutdown_mutex

std::mutex g_exit_mutex;
std::function<void(int)> g_end;  // guarded by g_exit_mutex

std::mutex g_restart_mutex;
std::function<Result<void>()> g_restart;  // guarded by g_restart_mutex

}  // namespace

void end_program(int exit_code) {
  {
    // The hook runs with this non-recursive mutex held, so it must not call end_program or
    // set_program_shutdown itself.
    std::lock_guard lock(g_shutdown_mutex);
    if (g_shutdown) g_shutdown();
  }
  std::function<void(int)> end;
  {
    std::lock_guard lock(g_exit_mutex);
    end = g_end;
  }
  if (end) return end(exit_code);
  // Must come before _Exit, which runs neither destructors nor atexit handlers.
  log::shutdown();
  std::_Exit(exit_code);
}

void set_program_shutdown(std::function<void()> shutdown) {
  std::lock_guard lock(g_shutdown_mutex);
  g_shutdown = std::move(shutdown);
}

void set_restart_after_swap(std::function<Result<void>()> restart) {
  std::lock_guard lock(g_restart_mutex);
  g_restart = std::move(restart);
}

Result<void> restart_after_swap() {
  std::function<Result<void>()> restart;
  {
    std::lock_guard lock(g_restart_mutex);
    // Copied out so that the restart, which may end the process, runs without the lock.
    restart = g_restart;
  }
  if (!restart) return success();
  return restart();
}

void for_test_set_end_program(std::function<void(int exit_code)> end) {
  std::lock_guard lock(g_exit_mutex);
  g_end = std::move(end);
}

}  // namespace mq::updater
