// The request records of the kitchen tickets a terminal sends.
#include "commands/printing/printer/records.hpp"
#include "commands/restaurant/order_comandas/records.hpp"
#include "commands/lan/lan/conformance_roads.hpp"

namespace mq::testing {

void add_declared_kitchen_roads(DeclaredRoads& roads) {
  roads.insert({
      {"ComandaLine", roads_of<order_comandas::ComandaLine>()},
      {"ComandaProducto", roads_of<printer::ComandaProducto>()},
  });
}

}  // namespace mq::testing
