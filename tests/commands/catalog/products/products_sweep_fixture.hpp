// The fault sweep's set-ups of the products rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct ProductsUnit;
template <>
struct SweepSetups<ProductsUnit> {
  // Products 70 and 71 of the company, one with a price row, for the
  // product edits (with the permission to edit them).
  static void pair(FaultSweep& s) {
    s.grant({"products_edit"});
    s.seed_product(70, "Arroz");
    s.seed_product(71, "Azúcar");
    s.exec("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) "
           "VALUES (10000, 1, 70, 2, 'x')");
  }
};
using ProductsSweep = SweepSetups<ProductsUnit>;

}  // namespace mq::testing
