// The fault sweep's rows of payphone: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(payphone) {
  return {
    {"payphone_sync_local_artifacts", {{"isActive", true}}},
  };
}
