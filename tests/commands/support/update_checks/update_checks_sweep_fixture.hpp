// The fault sweep's set-ups of the update_checks rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct UpdateChecksUnit;
template <>
struct SweepSetups<UpdateChecksUnit> {
  static void no_offer(FaultSweep& s) {
    cloud::set_default_cloud_base_url(s.fake_cloud().base_url() + "/desktop-sync/v1");
    s.fake_cloud().script("GET", "/desktop-sync/v1/update/manifest", testing::FakeReply::status(204));
  }
};
using UpdateChecksSweep = SweepSetups<UpdateChecksUnit>;

}  // namespace mq::testing
