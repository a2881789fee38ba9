// Starting programs: this same program again, as a restart does, or another
// program file, as an update or a rollback does. New processes get the
// environment this one started with and none of its open descriptors.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace mq::platform {

// Starts the running executable with `args` (args[0] is the program name) and
// answers the new process id. When the executable lies in a version folder
// of the per-user install it is started through the stable link, so a
// restart after an update runs the version now installed. The caller ends
// this process afterwards.
Result<pid_t> start_program_again(std::span<const std::string> args);

// The file of the running program (or the one a test put in its place).
Result<std::filesystem::path> running_program_file();
// Test hook: running_program_file() answers `file` until reset with nullopt.
void for_test_set_running_program_file(std::optional<std::filesystem::path> file);

// The arguments this process was started with, the program name first.
std::vector<std::string> running_program_args();

// Starts `program` with `args` after the program name (argv[0] is the path)
// and answers the new process id; the process is not waited for. The error
// is the system's reason.
Result<pid_t> start_program(const std::filesystem::path& program, std::span<const std::string> args);

// Runs `program` (looked up in PATH when it has no "/") with `args` after the
// program name, waits for it and answers its exit status; a process ended by
// a signal is an error.
Result<int> run_program(const std::string& program, std::span<const std::string> args);

}  // namespace mq::platform
