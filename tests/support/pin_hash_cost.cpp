/*
 * Lowers the PIN hash cost before the first test runs, through an environment registered during
 * static initialization.
 */
#include "support/pin_hash_cost.hpp"

#include <gtest/gtest.h>

namespace mq::testing {
namespace {

class CheapPinHashes final : public ::testing::Environment {
 public:
  void SetUp() override { for_test_set_pin_hash_cost(kTestPinHashCost); }
};

// GoogleTest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const kCheapPinHashes =
    ::testing::AddGlobalTestEnvironment(new CheapPinHashes);

}  // namespace
}  // namespace mq::testing
