// The command table as the program registers it, built once per test
// program, for the tests made from the table.
#pragma once

#include "commands/catalogue.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq::testing {

inline const command::CommandTable& registered_command_table() {
  static const command::CommandTable table = [] {
    command::CommandTable t;
    startup::StartupSteps steps;
    register_all(t, steps);
    return t;
  }();
  return table;
}

}  // namespace mq::testing
