// The fault sweep's rows of push_admin: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(push_admin) {
  return {
    {"retry_failed_sync_event", {{"eventId", "e-1"}}, [this] { push_admin_failed_event(); }},
    {"dismiss_sync_event", {{"eventId", "e-1"}}, [this] { push_admin_failed_event(); }},
  };
}
