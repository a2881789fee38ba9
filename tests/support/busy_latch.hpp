// Orders two connections on one file without sleeping: installed on a
// connection in place of its busy timeout, it reports the first time that
// connection finds the write lock taken, then keeps it waiting until the test
// releases it (after the holder committed), when it retries.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mq::testing {

class BusyLatch {
 public:
  explicit BusyLatch(sqlite3* raw) : m_raw(raw) { sqlite3_busy_handler(m_raw, &BusyLatch::on_busy, this); }
  ~BusyLatch() {
    release();
    sqlite3_busy_timeout(m_raw, 5000);
  }
  BusyLatch(const BusyLatch&) = delete;
  BusyLatch& operator=(const BusyLatch&) = delete;

  // Returns once the connection has waited for the lock. A write that never
  // waits fails the test instead of hanging it until ctest's timeout.
  void wait_until_blocked() {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_blocked; })) {
      ADD_FAILURE() << "the connection never waited for the write lock";
    }
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  static int on_busy(void* self, int) {
    auto& latch = *static_cast<BusyLatch*>(self);
    std::unique_lock lock(latch.m_mutex);
    latch.m_blocked = true;
    latch.m_changed.notify_all();
    latch.m_changed.wait(lock, [&] { return latch.m_released; });
    return 1;  // try again
  }

  sqlite3* m_raw;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_blocked = false;
  bool m_released = false;
};

}  // namespace mq::testing
