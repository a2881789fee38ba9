// What both programs are made of: every unit, and the start-up steps only the
// programs run (tests' start-ups leave them out).
#pragma once

#include "commands/cash_register/cash_register.hpp"
#include "commands/catalogue.hpp"
#include "commands/rollback/rollback.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

inline void register_program(command::CommandTable& table, startup::StartupSteps& steps) {
  register_all(table, steps);
  register_rollback_startup(steps);
  cash_register::register_box_close_email_startup(steps);
}

}  // namespace mq
