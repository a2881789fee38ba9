// The fault sweep's rows of print_station: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/restaurant/print_station/print_station_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(print_station) {
  return {
    {"deactivate_station_profile", {{"warehouseId", 2}}, [this] { PrintStationSweep::profile(*this); }},
    {"register_print_station", {{"warehouseId", 2}}, [this] { PrintStationSweep::cloud(*this); }},
    {"ensure_station_profile", {{"warehouseId", 2}}, [this] { PrintStationSweep::cloud(*this); }},
    // The time of the last publication is only shown in the list of
    // profiles: the printers were published all the same.
    {"publish_station_printers", Json::object(), [this] { PrintStationSweep::cloud(*this); },
     "SET last_published_at"},
  };
}

// The commands of print_station that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(print_station) {
  return {
    // print_station
    {"list_station_profiles", Json::object(), [this] { PrintStationSweep::profile(*this); }},
    // print_station
    {"station_set_offline", Json::object(), [this] { PrintStationSweep::cloud(*this); }},
    {"get_realtime_context", Json::object(), [this] { PrintStationSweep::cloud(*this); }},
    {"authorize_realtime_channel", {{"socketId", "1.2"}, {"channelName", "private-x"}, {"kitchen", false}},
     [this] { PrintStationSweep::cloud(*this); }},
    {"confirm_reverb_ready", Json::object(), [this] { PrintStationSweep::cloud(*this); }},
    {"ack_print_job", {{"eventId", "ev-1"}, {"status", "printed"}}, [this] { PrintStationSweep::cloud(*this); }},
  };
}
