// The fault sweep's rows of pull_run: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(pull_run) {
  return {
    // Without a cloud token the run stores only its result.
    {"pull_changes", {{"force", false}},
     [this] {
       exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'; "
            "UPDATE auth_session SET access_token = '' WHERE id = 1");
     }},
    {"reset_pull_recovery", Json::object()},
  };
}
