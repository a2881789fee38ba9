// The fault sweep's set-ups of the scale rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "commands/catalog/scale/scale.hpp"
#include "support/fake_serial_ports.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct ScaleUnit;
template <>
struct SweepSetups<ScaleUnit> {
  // Serial ports that open and read nothing, and a port test that ends at once.
  static void ports(FaultSweep& s) {
    auto& station = *s.app().states.find<scale::ScaleStation>();
    auto ports = std::make_unique<testing::FakeSerialPorts>();
    ports->script_list(std::vector<std::string>{"/dev/ttyUSB0"});
    station.for_test_use(std::move(ports));
    station.for_test_set_timing(std::chrono::milliseconds(5), std::chrono::milliseconds(5));
  }
};
using ScaleSweep = SweepSetups<ScaleUnit>;

}  // namespace mq::testing
