// The fault sweep's set-ups of the held_orders rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct HeldOrdersUnit;
template <>
struct SweepSetups<HeldOrdersUnit> {
  // A sale held from warehouse 2, for the commands on held orders.
  static Json held_sale() {
    return {{"request",
             {{"id", nullptr}, {"warehouse_id", 2}, {"client_id", 12}, {"client_name", "Luis"},
              {"client_json", "{}"}, {"cart_json", "[1,2]"}, {"discount", 5}, {"total", 10}, {"item_count", 2},
              {"is_quotation_mode", false}}}};
  }
};
using HeldOrdersSweep = SweepSetups<HeldOrdersUnit>;

}  // namespace mq::testing
