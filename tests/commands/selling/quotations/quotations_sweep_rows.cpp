// The fault sweep's rows of quotations: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(quotations) {
  return {
    {"create_quotation", quotation()},
  };
}
