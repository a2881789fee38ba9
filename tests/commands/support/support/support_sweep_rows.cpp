// The fault sweep's rows of support: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/support/support/support_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(support) {
  return {
    // Its only writes are the count of tries in the data folder.
    {"support_unlock", {{"password", "Soporte-2026!x"}},
     [this] {
       SupportSweep::opened(*this);
       ok("support_lock");
     }},
  };
}

// The commands of support that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(support) {
  return {
    {"support_list_profiles", Json::object(), [this] { SupportSweep::opened(*this); }},
    {"support_rename_profile", {{"slug", "copia"}, {"name", "Copia vieja"}}, [this] { SupportSweep::opened(*this); }},
    {"support_delete_profile", {{"slug", "copia"}}, [this] { SupportSweep::opened(*this); }},
    {"support_export_db", Json::object(), [this] { SupportSweep::opened(*this); }},
  };
}
