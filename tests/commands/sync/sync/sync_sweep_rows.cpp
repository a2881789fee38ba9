// The fault sweep's rows of sync: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(sync) {
  return {
    {"fetch_sync_status", Json::object(),
     [this] {
       fake_cloud().script("/desktop-sync/v1/status", testing::FakeReply::json(200, {{"success", true}}));
     }},
  };
}
