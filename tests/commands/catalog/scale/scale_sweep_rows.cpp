// The fault sweep's rows of scale: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/scale/scale_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(scale) {
  return {
    {"connect_scale", {{"port", "/dev/ttyUSB0"}, {"baudRate", 9600}, {"dataBits", 8}, {"stopBits", 1},
                       {"parity", "none"}},
     [this] { ScaleSweep::ports(*this); }},
    {"save_scale_settings",
     {{"settings", {{"port", "/dev/ttyUSB0"}, {"baud_rate", 4800}, {"data_bits", 7}, {"stop_bits", 1},
                    {"parity", "even"}, {"protocol", "nci"}, {"transmission_mode", "demand"},
                    {"enabled", true}, {"last_connected_at", nullptr}, {"updated_at", ""}}}}},
  };
}

// The commands of scale that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(scale) {
  return {
    {"list_scale_ports", Json::object(), [this] { ScaleSweep::ports(*this); }},
    {"test_scale_connection",
     {{"port", "/dev/ttyUSB0"}, {"baudRate", 9600}, {"dataBits", 8}, {"stopBits", 1}, {"parity", "none"}},
     [this] { ScaleSweep::ports(*this); }},
  };
}
