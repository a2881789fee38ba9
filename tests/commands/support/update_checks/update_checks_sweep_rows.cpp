// The fault sweep's rows of update_checks: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(update_checks) {
  return {
    {"persist_lan_update_state",
     {{"latestVersion", " 2.1.0 "}, {"mandatory", true}, {"notesUrl", "https://x/notas"},
      {"serverVersion", "2.0.9"}}},
  };
}
