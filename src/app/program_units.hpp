// What both programs are made of: every unit, the start-up steps only the
// programs run (tests' start-ups leave them out), and the work of later units
// that the self-repair calls.
#pragma once

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalogue.hpp"
#include "commands/restaurant/order_comandas/order_comandas.hpp"
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/support_worker/support_worker.hpp"
#include "commands/lan/lan/lan.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

// Everything but the LAN launch and the support worker: a one-command run
// (`invoke`) never serves the LAN.
inline void register_program_without_lan(command::CommandTable& table, startup::StartupSteps& steps) {
  register_all(table, steps);
  register_rollback_startup(steps);
  cash_register::register_box_close_email_startup(steps);
  sale_recovery::register_sale_recovery_startup(steps);
  set_rollback_hooks({.stop_lan_server = lan::stop_lan_server, .recover_dismissed_sale_events = [](db::Guard& guard) -> Result<void> {
                        auto recovered = sale_recovery::recover_dismissed_sale_events(guard);
                        if (!recovered.ok()) return std::move(recovered).error();
                        return success();
                      }});
}

// The window program and `serve`: the LAN server starts on a server device,
// and the support worker and the follower of comanda jobs run. A one-command run (`invoke`) has neither: it
// ends right after its answer, so a support cycle begun there would only be
// cut off, and every scripted call would ask the cloud again.
inline void register_program(command::CommandTable& table, startup::StartupSteps& steps) {
  register_program_without_lan(table, steps);
  support_worker::register_support_worker_startup(steps);
  order_comandas::register_comanda_job_follower_startup(steps);
  lan::register_lan_launch(steps);
}

}  // namespace mq
