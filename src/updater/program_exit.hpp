// Ending this program once it has handed over to another one (an update's
// restart, a rollback). Other threads may still be running commands, so the
// process ends at once, without destructors, after the log is flushed.
#pragma once

#include <functional>

namespace mq::updater {

void end_program(int exit_code);

// Test hook: end_program calls `end` instead; an empty function restores
// the real ending.
void for_test_set_end_program(std::function<void(int exit_code)> end);

}  // namespace mq::updater
