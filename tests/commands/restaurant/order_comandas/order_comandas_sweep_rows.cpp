// The fault sweep's rows of order_comandas: each command with the rows and
// arguments that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(order_comandas) {
  return {
    // Every printer refuses its job: the comandas are queued for the page to
    // deliver.
    {"print_order_commands", {{"saleLocalId", "ord-1"}},
     [this] {
       order_comandas_order();
       m_order_comandas_jobs->refuse_from = 0;
     }},
  };
}
