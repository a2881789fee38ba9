#include "support/fault_sweep.hpp"

#include <cstdio>
#include <cstdlib>

namespace mq::testing {

std::map<std::string, SweepRowsOfUnit>& sweep_registry() {
  static std::map<std::string, SweepRowsOfUnit> units;
  return units;
}

SweepRegistrar::SweepRegistrar(const char* unit, SweepRowsOfUnit rows) {
  // Two units under one name would hide one's rows.
  if (!sweep_registry().emplace(unit, rows).second) {
    std::fprintf(stderr, "fault sweep: the rows of unit %s are registered twice\n", unit);
    std::abort();
  }
}

}  // namespace mq::testing
