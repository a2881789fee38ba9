// The fault sweep's set-ups of the support rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <fstream>

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct SupportUnit;
template <>
struct SweepSetups<SupportUnit> {
  // Support mode opened, with a second profile "copia" beside the running one.
  static void opened(FaultSweep& s) {
    s.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('support_password_hash', "
           "'$2b$04$KaG9U28MVyQmBn4wyuFYgeBqhpkQM.BdhA2hkxxk2LMKPeyvMUT.C', 'x')");
    s.ok("support_unlock", {{"password", "Soporte-2026!x"}});
    std::ofstream(s.database().data_dir() / "db_profiles.json")
        << R"({"active":"principal","profiles":[{"slug":"principal","name":"Principal","file":"merquelia.db"},)"
        << R"({"slug":"copia","name":"Copia","file":"databases/copia.db"}]})";
  }
};
using SupportSweep = SweepSetups<SupportUnit>;

}  // namespace mq::testing
