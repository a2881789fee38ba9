// The fault sweep's rows of inventory: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(inventory) {
  return {
    {"adjust_product_stock",
     {{"request", {{"product_id", 70}, {"warehouse_id", 2}, {"mode", "set"}, {"value", 7}}}},
     [this] {
       grant({"adjustment_add"});
       seed_product(70, "Arroz");
     }},
    {"reset_lot_inventory", Json::object(),
     [this] {
       grant({"adjustment_add"});
       seed_product(70, "Arroz");
       exec("INSERT INTO product_dates_local VALUES ('lot-1', NULL, 70, 'A', '2026-05-01', 4, 'x')");
     }},
  };
}
