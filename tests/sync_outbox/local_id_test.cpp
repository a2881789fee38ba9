/*
 * Draws ids from several threads at once, then checks on the main thread that each has the form of
 * a version 4 UUID and that none occurs twice.
 */
#include "sync_outbox/local_id.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mq::sync_outbox {
namespace {

bool is_v4_uuid(const std::string& id) {
  // The length is tested first, which keeps the indexes 14 (version) and 19 (variant) in range.
  if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison rejects both a missing dash and a stray one.
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string("0123456789abcdef").find(id[i]) == std::string::npos) return false;
  }
  return true;
}

// Ids are drawn from blocks of random bytes kept by each thread: across
// several blocks and several threads, no id comes twice.
TEST(LocalId, EveryIdIsAFreshVersionFourUuidAcrossBlocksAndThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::array<std::vector<std::string>, kThreads> made;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread fills its own vector, so no lock is needed; t is captured by value because the
    // loop changes it.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(new_local_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> seen;
  for (const auto& ids : made) {
    for (const auto& id : ids) {
      EXPECT_TRUE(is_v4_uuid(id)) << id;
      seen.insert(id);
    }
  }
  // A set drops duplicates, so a repeated id would leave fewer than 400.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace mq::sync_outbox
