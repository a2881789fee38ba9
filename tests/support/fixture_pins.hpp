// Stored forms of the fixture PINs, made once outside our code, for tests
// that only need a user with a known PIN: hashing at the program's cost on
// every set-up would dominate the run under the sanitizers.
#pragma once

#include <string_view>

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
// 555555 again at cost 8 (made the same way): checked about sixteen times
// slower than the others, so that checking it ends after checking a later one.
inline constexpr const char* kHash555555Slow = "$2b$08$DPZS9vr0yqKucW0PIvNqcehJQqxvV0LvzEXL3YJV/vNrF.sM0iLE6";

// A fixture PIN with its two stored forms: the hash above (or of the
// administrators' PINs in the recovery tests) and its lookup, the SHA-256 of
// the PIN (from sha256sum, not our code).
struct FixturePin {
  std::string_view pin;
  std::string_view hash;
  std::string_view lookup;
};

inline constexpr FixturePin kFixturePins[] = {
    {"111111", kHash111111, "bcb15f821479b4d5772bd0ca866c00ad5f926e3580720659cc80d39c9d09802a"},
    {"222222", kHash222222, "4cc8f4d609b717356701c57a03e737e5ac8fe885da8c7163d3de47e01849c635"},
    {"333333", kHash333333, "68487dc295052aa79c530e283ce698b8c6bb1b42ff0944252e1910dbecdc5425"},
    {"555555", kHash555555a, "af41e68e1309fa29a5044cbdc36b90a3821d8807e68c7675a6c495112bc8a55f"},
    {"555555", kHash555555b, "af41e68e1309fa29a5044cbdc36b90a3821d8807e68c7675a6c495112bc8a55f"},
    {"555555", kHash555555Slow, "af41e68e1309fa29a5044cbdc36b90a3821d8807e68c7675a6c495112bc8a55f"},
    {"123456", kHash123456, "8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92"},
    {"1234", kHash1234, "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"},
    {"190000", "$2b$04$RkPulVYSMyv79hg.mNnIMuCtmU4z/h7WnCUZkjOOIYXuywmQckeQ.", "0304631267d2f0e1d30f0f31e619eced72e3b7a2113533699dfe310ebbc3c2d4"},
    {"200000", "$2b$04$e6rFkn.Gq5mMkP1kKw0fuurExVpYjzxVg6FYdDCmeOICTUFma5Swm", "b552e632666bbf6125e3109e28a4fecc08340d017e44109dadbf497a280b8f82"},
    {"210000", "$2b$04$sjhi1E/.wpN45GH73ltVnuaMitiwMt./yFCeSfvGaDPm6BDnmaEze", "451ea98fe45ef0d6db24baeaf4dd2bb5fd8334971b6c889fe06ec2c702d0069a"},
    {"220000", "$2b$04$.HjIogJNkPOeNnA0hTSY6eIQQMd7dXnjfhyl3Btxk6wXfUlf0Zgyy", "039a1ad855564a9fef70df68cb5e2bf08b3402dc985d7158a52cd8c0c2b09bbe"},
    {"230000", "$2b$04$ppyJ8.pIcmvEvFL1tOzj5OJEfGXkMSooQ8lMU/NEBlVR9UG1eqxHK", "60294b8b3ba8c97807f9b28de4fe670fbc3f67b5a6e8f2bea66c6bf163c9f73b"},
    {"240000", "$2b$04$NvcP21Q/Csr.hpS5.wH76uxWEpxSfCLZfR7EA4UIHHx.376FUShFa", "cf636823e14b5d2d47239eb0002d97fb78283d0b35a35bf81e8fa9db2f73b9a1"},
    {"250000", "$2b$04$KStjxzc28g48e1X9V1x.MuRKqgHq3J5y/1pfYxPpG8uwAtQYTRqoW", "f5b32f00fe05eee941f38440cb4208f97bd5af9e5613e7386d60666548060d23"},
};

// The stored hash of a fixture PIN; empty for any other PIN.
inline std::string_view fixture_pin_hash(std::string_view pin) {
  for (const auto& known : kFixturePins) {
    if (known.pin == pin) return known.hash;
  }
  return {};
}

// The lookup stored beside a fixture hash; empty for any other hash.
inline std::string_view fixture_lookup_of_hash(std::string_view hash) {
  for (const auto& known : kFixturePins) {
    if (known.hash == hash) return known.lookup;
  }
  return {};
}

}  // namespace mq::testing
