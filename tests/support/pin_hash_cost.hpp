// New PINs are hashed at bcrypt's cheapest cost in the test program (each
// hash at the program's cost takes a third of a second under the
// sanitizers); a test of the program's own cost asks for it for its scope.
#pragma once

#include "commands/company/auth/pin_hash.hpp"

namespace mq::testing {

inline constexpr unsigned long kTestPinHashCost = 4;

class ProgramPinHashCost {
 public:
  ProgramPinHashCost() { for_test_set_pin_hash_cost(0); }
  ~ProgramPinHashCost() { for_test_set_pin_hash_cost(kTestPinHashCost); }
  ProgramPinHashCost(const ProgramPinHashCost&) = delete;
  ProgramPinHashCost& operator=(const ProgramPinHashCost&) = delete;
};

}  // namespace mq::testing
