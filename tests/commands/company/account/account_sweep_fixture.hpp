// The fault sweep's set-ups of the account rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <mutex>

#include "commands/company/account/operations.hpp"
#include "commands/company/company/company_sweep_fixture.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct AccountUnit;
template <>
struct SweepSetups<AccountUnit> {
  // A PIN recovery for administrator 10 of the company, started with token
  // "tok-1" after `steps` 0, and its code verified after 1.
  static void recovery(FaultSweep& s, int steps) {
    s.use_fake_cloud();
    CompanySweep::seed(s);
    s.add_pin_user(10, "admin", "111111");
    auto& recovery = *s.app().states.find<PinRecoveryState>();
    recovery.for_test_freeze();
    {
      std::lock_guard lock(recovery.mutex);
      recovery.pending.reset();
    }
    s.cloud_answer("POST", "/auth/recovery/start",
                   testing::FakeReply::json(200, {{"token", "tok-1"}, {"email_masked", "a***@andes.ec"},
                                                  {"cooldown_seconds", 30}}));
    s.cloud_answer("POST", "/auth/recovery/verify", testing::FakeReply::json(200, {{"ok", true}}));
    if (steps >= 1) s.ok("pin_recovery_start");
  }
};
using AccountSweep = SweepSetups<AccountUnit>;

}  // namespace mq::testing
