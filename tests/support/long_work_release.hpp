// A road's long work gives its freed heap back: `call` runs a command that
// takes the given milliseconds of the program's clock, fixed here so the
// work takes no time; work of kLongWork releases once before its answer
// comes back, shorter work never.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/async/heap_release.hpp"
#include "core/time/clock.hpp"

namespace mq::testing {

inline void expect_release_after_long_work(const std::function<void(std::int64_t ms)>& call) {
  time::for_test_set_now(time::now());
  const auto long_work = std::chrono::duration_cast<std::chrono::milliseconds>(async::kLongWork).count();
  struct Case {
    std::int64_t ms;
    std::uint64_t releases;
  };
  for (const Case c : {Case{long_work, 1}, Case{long_work - 1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.ms);
    const auto before = async::heap_releases();
    call(c.ms);
    EXPECT_EQ(async::heap_releases() - before, c.releases);
  }
  time::for_test_set_now(std::nullopt);
}

}  // namespace mq::testing
