// The database lock held by another thread, as while another command runs,
// until this goes out of scope: what code that only tries the lock meets.
#pragma once

#include <latch>
#include <thread>

#include "core/db/database.hpp"

namespace mq::testing {

class HeldDatabaseLock {
 public:
  explicit HeldDatabaseLock(db::Database& db)
      : m_holder([this, &db] {
          auto guard = db.lock();
          m_held.count_down();
          m_done.wait();
        }) {
    m_held.wait();
  }
  ~HeldDatabaseLock() {
    m_done.count_down();
    m_holder.join();
  }
  HeldDatabaseLock(const HeldDatabaseLock&) = delete;
  HeldDatabaseLock& operator=(const HeldDatabaseLock&) = delete;

 private:
  std::latch m_held{1};
  std::latch m_done{1};
  std::thread m_holder;
};

}  // namespace mq::testing
