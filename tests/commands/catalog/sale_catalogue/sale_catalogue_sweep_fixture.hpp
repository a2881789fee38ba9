// The fault sweep's set-ups of the sale_catalogue rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct SaleCatalogueUnit;
template <>
struct SweepSetups<SaleCatalogueUnit> {
  // Water (product 9, code "AG-1") with stock in warehouse 2.
  static void water(FaultSweep& s) {
    s.add_product({.id = 9, .name = "Agua", .stock = 100.0});
    s.exec("UPDATE products_local SET code = 'AG-1' WHERE remote_id = 9");
  }
};
using SaleCatalogueSweep = SweepSetups<SaleCatalogueUnit>;

}  // namespace mq::testing
