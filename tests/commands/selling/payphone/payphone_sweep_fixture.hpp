// The fault sweep's set-ups of the payphone rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PayphoneUnit;
template <>
struct SweepSetups<PayphoneUnit> {
  // Every payphone request answered by the fake cloud.
  static void cloud(FaultSweep& s) {
    s.point_at_fake_cloud();
    const auto reply = testing::FakeReply::json(200, {{"ok", true}});
    for (const char* path : {"/payphone/config", "/payphone/catalogs", "/payphone/onboarding",
                             "/payphone/charge/status/tx-42"}) {
      s.m_scripted_cloud.script("GET", path, reply);
    }
    for (const char* path : {"/payphone/check-company", "/payphone/verify-activation", "/payphone/disable",
                             "/payphone/preregister", "/payphone/charge/sale", "/payphone/charge/link"}) {
      s.m_scripted_cloud.script("POST", path, reply);
    }
  }
};
using PayphoneSweep = SweepSetups<PayphoneUnit>;

}  // namespace mq::testing
