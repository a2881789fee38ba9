// The fault sweep's rows of support: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(support) {
  return {
    // Its only writes are the count of tries in the data folder.
    {"support_unlock", {{"password", "Soporte-2026!x"}},
     [this] {
       support_opened();
       ok("support_lock");
     }},
  };
}
