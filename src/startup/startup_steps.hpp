// The start-up steps of the units: each unit adds its own from its
// registration function, and setup_app runs them at their place in its fixed
// order, so the start-up keeps no list of the units that use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "core/result.hpp"
#include "startup/startup_failure.hpp"

namespace mq {

class App;

namespace startup {

// The places in setup_app's order where steps run, in that order.
enum class StepPoint {
  DatabaseOpened,    // the database is open, not yet backed up nor migrated
  DeviceIdentified,  // the device identity is settled; before its "[device]" line
  PendingWork,       // after the "[device]" line: work an earlier run left behind
  RunningVersion,    // the running version's records, before the error-log writer
  ErrorLogStarted,   // the error-log writer runs; the Database state is not registered yet
  DatabaseShared,    // the Database state is registered; the support states are not
  StatesShared,      // the start-up's own states are registered: units add theirs
  LanLaunch,         // last, posted to the worker pool, on a LAN server device only
};

struct StartupStep {
  std::string name;
  StepPoint point;
  // A failure is logged as a warning with the step's own text, and the
  // start-up goes on.
  std::function<Result<void>(App&)> run;
};

class StartupSteps {
 public:
  void add(StartupStep step) { m_steps.push_back(std::move(step)); }

  // The steps of one place, in the order they were added.
  std::vector<const StartupStep*> at(StepPoint point) const {
    std::vector<const StartupStep*> found;
    for (const auto& step : m_steps) {
      if (step.point == point) found.push_back(&step);
    }
    return found;
  }

  // The automatic support report of a failed database start-up; none when empty.
  StartupDbFailureReport database_failure_report;

  // The units' SQL functions, registered on every connection the program
  // opens, after the start-up's own, in the order they were added.
  std::vector<std::function<Result<void>(db::Conn&)>> sql_functions;

 private:
  std::vector<StartupStep> m_steps;
};

}  // namespace startup
}  // namespace mq
