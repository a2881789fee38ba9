// Starting this same program again, as a restart does: the new process gets the
// arguments and the environment this one started with.
#pragma once

#include <span>
#include <string>
#include <sys/types.h>

#include "core/result.hpp"

namespace mq::platform {

// Starts the running executable with `args` (args[0] is the program name) and
// answers the new process id. The caller ends this process afterwards.
Result<pid_t> start_program_again(std::span<const std::string> args);

}  // namespace mq::platform
