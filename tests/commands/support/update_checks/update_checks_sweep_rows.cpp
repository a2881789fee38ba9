// The fault sweep's rows of update_checks: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/support/update_checks/update_checks_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(update_checks) {
  return {
    {"persist_lan_update_state",
     {{"latestVersion", " 2.1.0 "}, {"mandatory", true}, {"notesUrl", "https://x/notas"},
      {"serverVersion", "2.0.9"}}},
  };
}

// The commands of update_checks that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(update_checks) {
  return {
    // No newer version offered.
    {"check_update", Json::object(), [this] { UpdateChecksSweep::no_offer(*this); }},
    {"download_and_install_update", Json::object(), [this] { UpdateChecksSweep::no_offer(*this); }},
  };
}
