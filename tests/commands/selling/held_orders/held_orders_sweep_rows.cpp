// The fault sweep's rows of held_orders: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/held_orders/held_orders_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(held_orders) {
  return {
    {"hold_current_sale", HeldOrdersSweep::held_sale()},
    {"delete_held_order", {{"id", 1}}, [this] { ok("hold_current_sale", HeldOrdersSweep::held_sale()); }},
  };
}

// The commands of held_orders that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(held_orders) {
  return {
    {"get_held_orders", Json::object(), [this] { ok("hold_current_sale", HeldOrdersSweep::held_sale()); }},
    // Resuming answers the held sale; deleting it is the page's next call.
    {"resume_held_order", {{"id", 1}}, [this] { ok("hold_current_sale", HeldOrdersSweep::held_sale()); }},
  };
}
