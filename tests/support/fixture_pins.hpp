// Stored forms of the fixture PINs, made once outside our code, for tests
// that only need a user with a known PIN: hashing at the program's cost on
// every set-up would dominate the run under the sanitizers.
#pragma once

#include <string_view>
#include <utility>

namespace mq::testing {

// bcrypt hashes at cost 4 (made with Python's crypt module, not our code), so
// that a sign-in over several users stays quick.
inline constexpr const char* kHash111111 = "$2b$04$VifydrOwuXd.0syybrwsmuoJhC/sdzqakB4QsS2zwjo/9pprxGc/a";
inline constexpr const char* kHash222222 = "$2b$04$RgSAzZmF9TqzMvk4cKAN1uNKTmYwrSLfwbgntwCWnAiyPjZ8lpPYu";
inline constexpr const char* kHash333333 = "$2b$04$qqwyo5ILyNx6VkIY.uFXC.i3s.JiRUeQgxHLuF6Q1dtB0uDYWHJc.";
inline constexpr const char* kHash555555a = "$2b$04$ZqJkHT1BNTC1mG1k0/CedebszYrvr6VY33TQQvjstb44sZ82IVG3G";
inline constexpr const char* kHash555555b = "$2b$04$xOtiayKPjcxeAsAtDrPkI.aJl6sGbwSUufF9hKUIi.8QnyC4Wbrei";
inline constexpr const char* kHash123456 = "$2b$04$zKoImTikwgFBu2yr4R7IFODBgVZW44quyN0u/aXwavx5inrQDpZja";
inline constexpr const char* kHash1234 = "$2b$04$YP1HQEccqK3hkysIVa/cPeptGWBh9jzfRDuNUPofclOOXAp/T18q2";

// The stored form of a fixture PIN: one of the hashes above, or of the
// administrators' PINs in the recovery tests; empty for any other PIN.
inline std::string_view fixture_pin_hash(std::string_view pin) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"111111", kHash111111},
      {"222222", kHash222222},
      {"333333", kHash333333},
      {"123456", kHash123456},
      {"1234", kHash1234},
      {"190000", "$2b$04$RkPulVYSMyv79hg.mNnIMuCtmU4z/h7WnCUZkjOOIYXuywmQckeQ."},
      {"200000", "$2b$04$e6rFkn.Gq5mMkP1kKw0fuurExVpYjzxVg6FYdDCmeOICTUFma5Swm"},
      {"210000", "$2b$04$sjhi1E/.wpN45GH73ltVnuaMitiwMt./yFCeSfvGaDPm6BDnmaEze"},
      {"220000", "$2b$04$.HjIogJNkPOeNnA0hTSY6eIQQMd7dXnjfhyl3Btxk6wXfUlf0Zgyy"},
      {"230000", "$2b$04$ppyJ8.pIcmvEvFL1tOzj5OJEfGXkMSooQ8lMU/NEBlVR9UG1eqxHK"},
      {"240000", "$2b$04$NvcP21Q/Csr.hpS5.wH76uxWEpxSfCLZfR7EA4UIHHx.376FUShFa"},
      {"250000", "$2b$04$KStjxzc28g48e1X9V1x.MuRKqgHq3J5y/1pfYxPpG8uwAtQYTRqoW"},
  };
  for (const auto& [known, hash] : kTable) {
    if (known == pin) return hash;
  }
  return {};
}

}  // namespace mq::testing
