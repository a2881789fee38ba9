// The fault sweep's rows of imports: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/imports/imports_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(imports) {
  return {
    {"bulk_import_clients", fila_import(3, [](int i) {
       return Json{{"name", "Cliente " + std::to_string(i + 1)}, {"dni", "010203040" + std::to_string(i)}};
     }), [this] { grant({"Customers_add"}); }},
    {"bulk_import_products", ImportsSweep::product_import()},
    {"bulk_import_suppliers", fila_import(3, [](int i) {
       return Json{{"name", "Proveedor " + std::to_string(i + 1)},
                   {"dni", "179001234" + std::to_string(i) + "001"}};
     }), [this] { grant({"Purchases_add"}); }},
  };
}
