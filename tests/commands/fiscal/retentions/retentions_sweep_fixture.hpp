// The fault sweep's set-ups of the retentions rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct RetentionsUnit;
template <>
struct SweepSetups<RetentionsUnit> {
  // Sale "s-r" of 100 with 60 paid, and the retention permission;
  // `retained`: its retention of 10.
  static void sale(FaultSweep& s, bool retained) {
    s.grant({"sales_retention_manage"});
    s.store_sale({.local_id = "s-r", .grand_total = 100, .paid_amount = 60, .payment_statut = "partial"});
    if (retained) s.ok("save_sale_retention_local", args());
  }

  static Json args() {
    return {{"saleLocalId", "s-r"},
            {"documentNumber", "001-001-000000123"},
            {"dateRetention", "2025-03-01"},
            {"lines", Json::array({{{"kind", "renta"}, {"tax_code", "725"}, {"base", 100}, {"percentage", 10},
                                    {"value", 10}}})}};
  }
};
using RetentionsSweep = SweepSetups<RetentionsUnit>;

}  // namespace mq::testing
