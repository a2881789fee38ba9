// Which round of the read, file and disk faults a run fails, shared by the
// fault sweep and the disk fault test so that both turn alike.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace mq::testing {

inline constexpr int kFaultRounds = 16;

// MQ_FAULT_SWEEP=full: every step (the script).
inline bool full_fault_sweep() {
  const char* mode = std::getenv("MQ_FAULT_SWEEP");
  return mode != nullptr && std::string_view(mode) == "full";
}

// MQ_FAULT_ROUND=n picks round n of kFaultRounds; =day turns the round with
// the day, so that any kFaultRounds days in a row fail every step. Unset it is
// round 0, the one mended so far.
inline int fault_round() {
  const char* round = std::getenv("MQ_FAULT_ROUND");
  if (round == nullptr || *round == '\0') return 0;
  if (std::string_view(round) != "day") return std::abs(std::atoi(round)) % kFaultRounds;
  const auto days = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch());
  return static_cast<int>(days.count() % kFaultRounds);
}

}  // namespace mq::testing
