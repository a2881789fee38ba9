// The request records of the workshop, the report filters and the support
// request.
#include "commands/reports/reports/records.hpp"
#include "commands/selling/workshop/records.hpp"
#include "commands/support/support_worker/records.hpp"
#include "commands/lan/lan/conformance_roads.hpp"

namespace mq::testing {

// The map is changed in place and nothing is returned. WorkOrderFilters and ReportParams are
// filters rather than things to save, yet they are decoded from a request like the rest and so
// need their roads here as well.
void add_declared_workshop_roads(DeclaredRoads& roads) {
  roads.insert({
      {"SaveVehicleRequest", roads_of<workshop::SaveVehicleRequest>()},
      {"SaveWorkOrderStatusRequest", roads_of<workshop::SaveWorkOrderStatusRequest>()},
      {"SaveWorkOrderRequest", roads_of<workshop::SaveWorkOrderRequest>()},
      {"WorkOrderLineInput", roads_of<workshop::WorkOrderLineInput>()},
      {"WorkOrderFilters", roads_of<workshop::WorkOrderFilters>()},
      {"ReportParams", roads_of<reports::ReportParams>()},
      {"SupportRequest", roads_of<support_worker::SupportRequest>()},
  });
}

}  // namespace mq::testing
