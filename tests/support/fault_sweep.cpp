/*
 * Collects what units register for the fault sweep: rows, readers, routes, wide setups and
 * fixtures. A registrar's constructor does its whole work, adding one entry to the matching
 * collection, which the accessors hand out by reference. Each collection is a static inside its
 * accessor, built on the first call, so a registrar run during static initialisation finds it
 * ready. A name registered twice ends the process, except among wide setups, which are not
 * compared.
 */
#include "support/fault_sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mq::testing {

std::map<std::string, SweepRowsOfUnit>& sweep_registry() {
  static std::map<std::string, SweepRowsOfUnit> units;
  return units;
}

namespace {

// Two units under one name would hide one's rows.
void register_unit_once(std::map<std::string, SweepRowsOfUnit>& units, const char* unit, SweepRowsOfUnit rows,
                        const char* what) {
  // emplace leaves an entry already there as it was and answers false.
  if (!units.emplace(unit, rows).second) {
    std::fprintf(stderr, "fault sweep: the %s of unit %s are registered twice\n", what, unit);
    std::abort();
  }
}

}  // namespace

SweepRegistrar::SweepRegistrar(const char* unit, SweepRowsOfUnit rows) {
  register_unit_once(sweep_registry(), unit, rows, "rows");
}

std::map<std::string, SweepRowsOfUnit>& sweep_reader_registry() {
  static std::map<std::string, SweepRowsOfUnit> units;
  return units;
}

SweepReadersRegistrar::SweepReadersRegistrar(const char* unit, SweepRowsOfUnit readers) {
  register_unit_once(sweep_reader_registry(), unit, readers, "readers");
}

std::map<std::string, SweepRowsOfUnit>& sweep_route_registry() {
  static std::map<std::string, SweepRowsOfUnit> units;
  return units;
}

SweepRoutesRegistrar::SweepRoutesRegistrar(const char* unit, SweepRowsOfUnit routes) {
  register_unit_once(sweep_route_registry(), unit, routes, "routes");
}

std::vector<SweepWideSetup>& sweep_wide_setups() {
  static std::vector<SweepWideSetup> setups;
  return setups;
}

SweepWideSetupRegistrar::SweepWideSetupRegistrar(SweepWideSetup setup) { sweep_wide_setups().push_back(setup); }

std::vector<SweptFixture>& swept_fixture_registry() {
  static std::vector<SweptFixture> fixtures;
  return fixtures;
}

SweptFixtureRegistrar::SweptFixtureRegistrar(SweptFixture fixture) {
  auto& all = swept_fixture_registry();
  const auto key = [](const SweptFixture& f) { return std::pair<std::string, std::string>(f.unit, f.name); };
  // Keeps the fixtures sorted by unit, then name, whatever order they register in: ("a", "z") goes
  // before ("b", "a").
  const auto at = std::lower_bound(all.begin(), all.end(), fixture,
                                   [&](const SweptFixture& a, const SweptFixture& b) { return key(a) < key(b); });
  // An equal key can only stand at the position found.
  if (at != all.end() && key(*at) == key(fixture)) {
    std::fprintf(stderr, "fault sweep: fixture %s of unit %s is registered twice\n", fixture.name, fixture.unit);
    std::abort();
  }
  all.insert(at, std::move(fixture));
}

}  // namespace mq::testing
