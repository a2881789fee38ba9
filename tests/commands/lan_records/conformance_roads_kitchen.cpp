// The request records of the kitchen tickets a terminal sends.
#include "commands/lan_records/conformance_roads.hpp"
#include "commands/order_comandas/records.hpp"
#include "commands/printer/records.hpp"

namespace mq::testing {

void add_declared_kitchen_roads(DeclaredRoads& roads) {
  roads.insert({
      {"ComandaLine", roads_of<order_comandas::ComandaLine>()},
      {"ComandaProducto", roads_of<printer::ComandaProducto>()},
  });
}

}  // namespace mq::testing
