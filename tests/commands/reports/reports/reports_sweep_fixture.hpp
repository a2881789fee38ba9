// The fault sweep's set-ups of the reports rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct ReportsUnit;
template <>
struct SweepSetups<ReportsUnit> {
  // The figures the reports read.
  static void shop(FaultSweep& s) {
    s.grant({"reports_view", "view_cost", "dashboard_view"});
    s.add_product({.id = 5, .name = "Arroz", .cost = 1, .stock = 10});
    s.store_sale({.local_id = "s1", .date = "2025-03-10T12:00:00+00:00", .grand_total = 10});
    s.store_line("s1", "d1", 5, 2);
  }
};
using ReportsSweep = SweepSetups<ReportsUnit>;

}  // namespace mq::testing
