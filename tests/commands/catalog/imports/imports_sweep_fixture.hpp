// The fault sweep's set-ups of the imports rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct ImportsUnit;
template <>
struct SweepSetups<ImportsUnit> {
  // Three products, each bringing along other writes: a price list with a
  // sale unit of its own, a category, an opening stock. The import takes
  // one product id per row up front, and a row that fails uses its id up
  // (an id left unused is never given later): a row left out is stood in
  // for by a row without a name, which keeps the counter where the import
  // of all three leaves it, and the product ids of the rows after a failed
  // one (with what is keyed or indexed by them) are not compared.
  static PerRowImport product_import() {
    PerRowImport rule = FaultSweep::fila_import(
        3,
        [](int i) {
          Json row{{"name", "Producto " + std::to_string(i + 1)}, {"code", "IMP" + std::to_string(i + 1)},
                   {"price", 2 + i}};
          if (i == 0) row["stock"] = 5;
          if (i == 1) {
            row["prices"] = Json::array({{{"price", 3}}, {{"price", 20}, {"unidadVenta", "Caja"}, {"contiene", 12}}});
          }
          if (i == 2) row["category"] = "Bebidas";
          return row;
        },
        Json{{"name", ""}});
    rule.used_up_ids = {"products_local.remote_id",      "product_prices_local.product_id",
                        "product_prices_local.remote_id", "product_warehouses_local.product_id",
                        "products_search_content.id",     "products_search_data.block"};
    return rule;
  }
};
using ImportsSweep = SweepSetups<ImportsUnit>;

}  // namespace mq::testing
