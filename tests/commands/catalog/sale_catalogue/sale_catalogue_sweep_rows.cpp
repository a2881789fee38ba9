// The fault sweep's readers of sale_catalogue: each command that only reads with the rows
// and arguments it answers on (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/sale_catalogue/sale_catalogue_sweep_fixture.hpp"

// The commands of sale_catalogue that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(sale_catalogue) {
  return {
    // sale_catalogue
    {"fetch_products", {{"warehouseId", kWarehouse}, {"page", 1}, {"perPage", 20}, {"search", "agu"}},
     [this] { SaleCatalogueSweep::water(*this); }},
    {"find_product_by_exact_code", {{"warehouseId", kWarehouse}, {"code", "AG-1"}},
     [this] { SaleCatalogueSweep::water(*this); }},
    {"find_unsellable_products", {{"productIds", {9, 404}}}, [this] { SaleCatalogueSweep::water(*this); }},
    {"get_product_by_id", {{"warehouseId", kWarehouse}, {"productId", 9}},
     [this] { SaleCatalogueSweep::water(*this); }},
    {"get_product_info", {{"productId", 9}, {"warehouseId", kWarehouse}}, [this] { SaleCatalogueSweep::water(*this); }},
    {"resolve_product_code_match", {{"warehouseId", kWarehouse}, {"code", "AG"}},
     [this] { SaleCatalogueSweep::water(*this); }},
  };
}
