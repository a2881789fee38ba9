// The fault sweep's rows of print_station: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(print_station) {
  return {
    {"deactivate_station_profile", {{"warehouseId", 2}}, [this] { print_station_profile(); }},
    {"register_print_station", {{"warehouseId", 2}}, [this] { print_station_cloud(); }},
    {"ensure_station_profile", {{"warehouseId", 2}}, [this] { print_station_cloud(); }},
    // The time of the last publication is only shown in the list of
    // profiles: the printers were published all the same.
    {"publish_station_printers", Json::object(), [this] { print_station_cloud(); },
     "SET last_published_at"},
  };
}
