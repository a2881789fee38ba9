// Ending the program from any thread: an update's restart, a rollback, or a
// program's own end when its commands did not finish in time. The program's
// shutdown runs first (the command road closes and the commands under way
// get a bounded time; the error log and the database are closed); then the
// log is flushed and the process ends at once, without destructors, since
// other threads may still be running.
#pragma once

#include <functional>

#include "core/result.hpp"

namespace mq::updater {

void end_program(int exit_code);

// What end_program runs before the process ends; an empty function removes
// it. A replacement waits for a shutdown under way.
void set_program_shutdown(std::function<void()> shutdown);

// The program's restart once a command has replaced the active database file
// (a restore): the window program installs the update's restart
// (restart_through_current_link: the installed program starts again and
// this one ends after its shutdown). Without one, as in the headless program
// and the tests, nothing restarts and the command answers. An empty
// function removes it.
void set_restart_after_swap(std::function<Result<void>()> restart);
// Runs the installed restart; returns only when there is none (success) or
// it failed to start the program.
Result<void> restart_after_swap();

// Test hook: after the shutdown, end_program calls `end` and returns to its
// caller instead of ending the process; an empty function restores the real
// ending.
void for_test_set_end_program(std::function<void(int exit_code)> end);

}  // namespace mq::updater
