// The fault sweep's rows of held_orders: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(held_orders) {
  return {
    {"hold_current_sale", held_sale()},
    {"delete_held_order", {{"id", 1}}, [this] { ok("hold_current_sale", held_sale()); }},
  };
}
