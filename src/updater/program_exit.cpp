#include "updater/program_exit.hpp"

#include <cstdlib>
#include <mutex>

#include "core/log/log_setup.hpp"

namespace mq::updater {
namespace {

std::mutex g_exit_mutex;
std::function<void(int)> g_end;  // guarded by g_exit_mutex

}  // namespace

void end_program(int exit_code) {
  std::function<void(int)> end;
  {
    std::lock_guard lock(g_exit_mutex);
    end = g_end;
  }
  if (end) return end(exit_code);
  log::shutdown();
  std::_Exit(exit_code);
}

void for_test_set_end_program(std::function<void(int exit_code)> end) {
  std::lock_guard lock(g_exit_mutex);
  g_end = std::move(end);
}

}  // namespace mq::updater
