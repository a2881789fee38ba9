/*
 * One flag, m_running, is shared by callers running their own work and the thread inside run():
 * whoever sets it runs one piece with the mutex free.
 */
#include "core/async/main_queue.hpp"

#include <utility>

namespace mq::async {

void MainQueue::run_or_queue(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    // Waiting work counts as busy even while nothing runs, so a newcomer cannot overtake it.
    if (m_running || !m_work.empty()) {
      m_work.push_back(std::move(work));
      // While something runs no wake-up is needed: Release notifies, or run() looks at the deque
      // again on its next pass.
      if (!m_running) m_ready.notify_one();
      return;
    }
    m_running = true;
  }
  // Released however the work ends, so that the queue's thread takes what
  // arrived meanwhile.
  struct Release {
    MainQueue& queue;
    ~Release() {
      bool waiting = false;
      {
        std::lock_guard lock(queue.m_mutex);
        queue.m_running = false;
        waiting = !queue.m_work.empty();
      }
      if (waiting) queue.m_ready.notify_one();
    }
  } release{*this};
  work();
}

void MainQueue::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_ready.wait(lock, [&] { return (!m_running && !m_work.empty()) || (m_quit && m_work.empty()); });
    if (m_work.empty()) return;
    auto work = std::move(m_work.front());
    m_work.pop_front();
    m_running = true;
    lock.unlock();
    work();
    lock.lock();
    m_running = false;
  }
}

void MainQueue::quit() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_ready.notify_one();
}

}  // namespace mq::async
